/*
 * Checks SkinArchive, which opens ZIP bytes, keeps its own copy of them and reads entries by a
 * normalized name. That name ignores ASCII case, separator style, doubled and leading separators,
 * and ./ segments. Entries whose declared sizes do not match their data read as nothing instead of
 * throwing, and bytes that are not an archive are refused with an error.
 */
#include "uikit/skin_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "uikit/embedded_skin.h"
#include "zip_fixture.h"

namespace uikit {
namespace {

using ::testing::UnorderedElementsAre;

TEST(SkinArchive, FindsNamesWithoutRegardToCaseOrSeparator) {
  auto archive = SkinArchive::Open(testing::MakeZip({{"skin/frame.xml", "<Window/>"}, {"skin/Img/Ping.png", "PNG"}}));
  ASSERT_TRUE(archive);
  for (const char* name : {"skin/frame.xml", "skin\\frame.xml", "SKIN\\Frame.XML", "/skin//frame.xml", "./skin/./frame.xml"}) {
    // Every spelling normalizes to the stored skin/frame.xml. A bare file name or a directory
    // prefix does not match, and Names reports names as stored.
    EXPECT_EQ(archive->Read(name), "<Window/>") << name;
  }
  EXPECT_EQ(archive->Read("skin\\img\\ping.png"), "PNG");
  EXPECT_TRUE(archive->Contains("skin/IMG/PING.PNG"));
  EXPECT_FALSE(archive->Read("frame.xml"));
  EXPECT_FALSE(archive->Read("skin/img"));
  EXPECT_FALSE(archive->Read(""));
  EXPECT_THAT(archive->Names(), UnorderedElementsAre("skin/frame.xml", "skin/Img/Ping.png"));
}

TEST(SkinArchive, EntriesWrittenWithBackslashesAreFoundToo) {
  auto archive = SkinArchive::Open(testing::MakeZip({{"skin\\RegInit.xml", "r"}}));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Read("skin/reginit.xml"), "r");
}

TEST(SkinArchive, ReadsLargeAndEmptyFilesWhole) {
  std::string large(300000, '\0');
  // A 300000-byte pattern that includes zero bytes must come back unchanged, and an empty entry
  // reads as an empty string rather than nothing.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  auto archive = SkinArchive::Open(testing::MakeZip({{"big.bin", large}, {"empty.txt", ""}}));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Read("big.bin"), large);
  EXPECT_EQ(archive->Read("empty.txt"), "");
}

TEST(SkinArchive, KeepsItsOwnCopyOfTheBytes) {
  std::string bytes = testing::MakeZip({{"a.txt", "alpha"}});
  auto archive = SkinArchive::Open(bytes);
  // Overwriting the source after Open and then moving the archive must leave reads intact, so the
  // archive owns its bytes.
  std::fill(bytes.begin(), bytes.end(), 'x');
  ASSERT_TRUE(archive);
  SkinArchive moved = std::move(*archive);
  EXPECT_EQ(moved.Read("a.txt"), "alpha");
}

TEST(SkinArchive, BytesThatAreNotAnArchiveAreRefused) {
  std::string zip = testing::MakeZip({{"a.txt", "alpha"}});
  const std::string cases[] = {"", "PK", "not a zip at all", zip.substr(0, zip.size() / 2), std::string(100, '\0')};
  for (const std::string& bytes : cases) {
    std::string error;
    EXPECT_FALSE(SkinArchive::Open(bytes, &error)) << bytes.size();
    EXPECT_FALSE(error.empty());
  }
}

TEST(SkinArchive, AnEntryClaimingMoreThanItHoldsIsUnreadable) {
  const std::string content = "<Window/>";
  const std::uint64_t size = content.size();
  struct Case {
    std::uint64_t size;
    std::uint64_t compressed_size;
    bool readable;
  };
  // Only declared sizes equal to the real content read back. Any larger, smaller or mismatched
  // size makes Read return nullopt, while the archive still opens and lists the entry.
  const Case cases[] = {
      {size, size, true},                         // the hand-made ZIP64 form itself is sound
      {std::uint64_t{1} << 62, size, false},      // would reserve 4 EiB
      {std::uint64_t{1} << 62, std::uint64_t{1} << 62, false},
      {size + 1, size + 1, false},                // one byte more than the archive holds for it
      {size + 1, size, false},
      {size - 1, size - 1, false},
  };
  for (const Case& c : cases) {
    auto archive = SkinArchive::Open(testing::MakeZip64WithDeclaredSizes("skin/frame.xml", content, c.size, c.compressed_size));
    ASSERT_TRUE(archive) << c.size;
    ASSERT_TRUE(archive->Contains("skin/frame.xml"));
    std::optional<std::string> read;
    EXPECT_NO_THROW(read = archive->Read("skin/frame.xml")) << c.size << " " << c.compressed_size;
    EXPECT_EQ(read, c.readable ? std::optional(content) : std::nullopt) << c.size << " " << c.compressed_size;
  }
}

TEST(SkinArchive, ACompressedEntryMayBeLargerThanTheWholeArchive) {
  const std::string zeros(1000000, '0');
  const std::string bytes = testing::MakeZip({{"zeros.txt", zeros}});
  // A million zeros compress to under 10000 bytes and Read still returns all of them, so an
  // entry's size is not capped by the archive's.
  ASSERT_LT(bytes.size(), zeros.size() / 100);
  auto archive = SkinArchive::Open(bytes);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->Read("zeros.txt"), zeros);
}

TEST(SkinArchive, TheEmbeddedSkinHoldsTheFourLayouts) {
  auto archive = SkinArchive::Open(EmbeddedSkinZip());
  ASSERT_TRUE(archive);
  for (const char* layout : {"skin\\frame.xml", "skin\\question.xml", "skin\\RegInit.xml", "skin\\user-edu.xml"}) {
    auto xml = archive->Read(layout);
    ASSERT_TRUE(xml) << layout;
    EXPECT_NE(xml->find("<Window"), std::string::npos) << layout;
  }
  // Packed from the working tree as it is, byte for byte.
  std::FILE* source = std::fopen(ZEL_SKIN_DIR "/frame.xml", "rb");
  ASSERT_NE(source, nullptr);
  std::string on_disk;
  char buffer[4096];
  // Reads the file in 4096-byte chunks until fread returns zero.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, source)) > 0;) on_disk.append(buffer, got);
  std::fclose(source);
  EXPECT_EQ(archive->Read("skin/frame.xml"), on_disk);
}

TEST(SkinArchive, NormalizedNames) {
  // Normalizing lowercases ASCII letters only, so non-ASCII names pass through unchanged, and it
  // drops leading and doubled separators.
  EXPECT_EQ(SkinArchive::NormalizePath("skin\\Img\\A.PNG"), "skin/img/a.png");
  EXPECT_EQ(SkinArchive::NormalizePath("\\\\skin\\\\x"), "skin/x");
  EXPECT_EQ(SkinArchive::NormalizePath("用户/界面.XML"), "用户/界面.xml");
}

}  // namespace
}  // namespace uikit
