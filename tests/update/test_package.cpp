/*
 * Tests the package reader. Package::Open turns zip bytes into a list of entries, or leaves the
 * optional empty and fills an error string. Extract then streams one entry's content into a
 * callback, and the callback may refuse a chunk. OpenBytes and ExtractAll wrap these two calls, so
 * each test checks one of three things: the listed entries, the reason an archive is refused, or
 * the text that extraction produced.
 */
#include "update/package.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "update/package_fixture.h"
#include "uikit/zip_fixture.h"

namespace update {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using uikit::testing::MakeZip;
using uikit::testing::MakeZipEntries;
using uikit::testing::ZipEntry;
using update::testing::DamageEntry;
using update::testing::Noise;

// Both outcomes of Package::Open in one value, so a test can print the error when the package is
// missing.
struct Opened {
  std::optional<Package> package;
  std::string error;
};

Opened OpenBytes(const std::string& bytes) {
  Opened opened;
  // Open fills `error` through the reference; on refusal the returned optional is empty and the
  // error text says why.
  opened.package = Package::Open(bytes, opened.error);
  return opened;
}

// Joins every chunk Extract hands over. The sink always returns true, so only Extract itself can
// fail. On failure the result is the marker "<failed>" rather than the partial content, so a
// failed read is never mistaken for short content. `error` is left as Extract set it.
std::string ExtractAll(const Package& package, const PackageEntry& entry, std::string& error) {
  std::string content;
  auto append = [&](std::string_view chunk) {
    content.append(chunk);
    return true;
  };
  return package.Extract(entry, append, error) ? content : "<failed>";
}

TEST(Package, ListsTheFilesInArchiveOrderWithTheirExecutableBits) {
  const std::string big = Noise(300000, 'z');  // more than one chunk
  // The folder entry "skin/" and the manifest are expected to be absent from the listing, and
  // "./skin//frame.xml" is expected as "skin/frame.xml". Entries under bin/ are expected
  // executable even with mode 0644 ("bin/dns") or no mode ("bin/zel"). Elsewhere only execute bits
  // count: "skin/run.sh" 0755 yes, "skin/readme.txt" 0644 no.
  Opened opened = OpenBytes(MakeZipEntries({{"bin/zel", big},
                                           {"skin/", ""},
                                           {"./skin//frame.xml", "<Window/>"},
                                           {"zel-package.ini", "version = 9\n"},
                                           {"skin/run.sh", "#!/bin/sh\n", S_IFREG | 0755},
                                           {"bin/dns", "an engine", S_IFREG | 0644},
                                           {"skin/readme.txt", "text", S_IFREG | 0644}}));
  ASSERT_TRUE(opened.package) << opened.error;
  std::vector<std::string> paths;
  std::vector<bool> executable;
  for (const PackageEntry& entry : opened.package->entries()) {
    paths.push_back(entry.path);
    executable.push_back(entry.executable);
  }
  // The manifest is read by the signature check, never installed.
  EXPECT_THAT(paths, ElementsAre("bin/zel", "skin/frame.xml", "skin/run.sh", "bin/dns", "skin/readme.txt"));
  EXPECT_THAT(executable, ElementsAre(true, false, true, true, false));
  std::string error;
  // entries()[0] is "bin/zel", so this reads the multi-chunk entry and checks that the chunks are
  // joined in order.
  EXPECT_EQ(ExtractAll(*opened.package, opened.package->entries()[0], error), big);
  EXPECT_EQ(opened.package->entries()[0].size, big.size());
  EXPECT_EQ(ExtractAll(*opened.package, opened.package->entries()[1], error), "<Window/>");
  // ExtractAll never clears `error`, so an empty string here means neither extraction wrote one.
  EXPECT_EQ(error, "");
}

TEST(Package, CutShortOrNoZipIsRefused) {
  const std::string whole = MakeZip({{"bin/zel", Noise(5000, 'a')}, {"skin/frame.xml", Noise(5000, 'b')}});
  ASSERT_TRUE(OpenBytes(whole).package);
  // Cuts range from nothing at all to one byte short. Every cut must be refused with a non-empty
  // reason, and none may open as a smaller archive.
  for (std::size_t keep : {std::size_t{0}, std::size_t{21}, whole.size() / 2, whole.size() - 30, whole.size() - 1}) {
    Opened opened = OpenBytes(whole.substr(0, keep));
    EXPECT_FALSE(opened.package) << "cut to " << keep << " of " << whole.size();
    EXPECT_NE(opened.error, "") << keep;
  }
  // Bytes that are no zip at all, such as an error page served in place of the package, must be
  // named as such.
  Opened html = OpenBytes("<html><body>404 Not Found</body></html>");
  EXPECT_FALSE(html.package);
  EXPECT_THAT(html.error, HasSubstr("Not a zip archive"));
}

TEST(Package, EntriesThatMayNotBeWrittenRefuseTheWholePackage) {
  // Each case pairs the archive's entries with a piece of the expected error. One bad entry beside
  // good ones refuses the whole package. Paths are compared after normalizing: "bin/./zel" repeats
  // "bin/zel", and a folder entry "skin/frame.xml/" clashes with the file. The newline in the last
  // name is expected shown as "?", so the name cannot add a line of its own to a log.
  const std::pair<std::vector<ZipEntry>, const char*> cases[] = {
      {{{"bin/zel", "x"}, {"../zel", "x"}}, "\"../zel\" is refused: a \"..\" part"},
      {{{"bin/../../etc/profile", "x"}}, "a \"..\" part"},
      {{{"/etc/profile", "x"}}, "an absolute path"},
      {{{"bin\\zel", "x"}}, "a backslash"},
      {{{"bin/zel", "/etc/passwd", S_IFLNK | 0777}}, "\"bin/zel\" is a symbolic link"},
      {{{"bin/pipe", "", S_IFIFO | 0644}}, "is a special file"},
      {{{"bin/zel", "a"}, {"bin/./zel", "b"}}, "holds \"bin/zel\" twice"},
      {{{"skin/img", "a"}, {"skin/img/logo.png", "b"}}, "\"skin/img\" is both a file and a folder"},
      {{{"skin/frame.xml/", ""}, {"skin/frame.xml", "b"}}, "\"skin/frame.xml\" is both a file and a folder"},
      {{{"bin/zel", "a"}, {"bin/deploy.ini", "web_host = x\n"}}, "\"bin/deploy.ini\" is refused"},
      {{{"skin/frame.xml", "a"}, {"routes/up.sh", "x"}}, "\"routes/up.sh\" is refused"},
      {{{"skin/", ""}, {"bin/", ""}}, "holds no file"},
      {{{"bin/zel\n[E] forged", "x"}}, "\"bin/zel?[E] forged\" is refused: a control character"},
  };
  for (const auto& [entries, reason] : cases) {
    Opened opened = OpenBytes(MakeZipEntries(entries));
    EXPECT_FALSE(opened.package) << reason;
    // Only a substring is checked, so the full message may add context around the reason.
    EXPECT_THAT(opened.error, HasSubstr(reason));
  }
}

TEST(Package, DamagedContentFailsAsItIsRead) {
  const std::string good = Noise(20000, 'g');
  // Only the content of "skin/frame.xml" is damaged; "bin/zel" comes first and stays whole.
  Opened opened = OpenBytes(DamageEntry(MakeZip({{"bin/zel", good}, {"skin/frame.xml", Noise(20000, 'd')}}),
                                        "skin/frame.xml"));
  // The directories are intact, so only reading finds the damage.
  ASSERT_TRUE(opened.package) << opened.error;
  std::string error;
  // The intact entry still extracts completely: damage in one entry does not fail the others.
  EXPECT_EQ(ExtractAll(*opened.package, opened.package->entries()[0], error), good);
  EXPECT_EQ(ExtractAll(*opened.package, opened.package->entries()[1], error), "<failed>");
  // The error names the damaged entry, so the log shows which file could not be read.
  EXPECT_THAT(error, HasSubstr("\"skin/frame.xml\" is damaged"));
}

TEST(Package, ASinkThatRefusesEndsTheExtraction) {
  Opened opened = OpenBytes(MakeZip({{"bin/zel", Noise(200000, 's')}}));
  ASSERT_TRUE(opened.package);
  int calls = 0;
  std::string error;
  // Returns true on the first call (calls becomes 1) and false on the second (calls becomes 2).
  // The 200000 bytes must span at least two chunks for this to be reached.
  auto refuse_second = [&](std::string_view) { return ++calls < 2; };
  EXPECT_FALSE(opened.package->Extract(opened.package->entries()[0], refuse_second, error));
  // Exactly two calls: after the sink says no, no further chunk is offered.
  EXPECT_EQ(calls, 2);
  EXPECT_THAT(error, HasSubstr("\"bin/zel\" could not be written"));
}

}  // namespace
}  // namespace update
