/*
 * Tests LoadSignedPackage, which reads a package file and the .sig beside it and verifies the
 * signature against trusted keys. It then checks every entry name, and checks the manifest version
 * against the running and offered versions. It returns the verified bytes with the version, or
 * fills refusal with a reason. Also covers the installed-version note that NoteInstalledVersion
 * writes and WasInstalled reads, and where UpdatePackageFile places the package in the private
 * cache folder. The fixture trusts only the demo key's public key.
 */
#include "util/signed_package.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "sign/package_signing.h"
#include "support/scratch_dir.h"
#include "support/signed_package_fixture.h"
#include "uikit/zip_fixture.h"

namespace util {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::ManifestOf;
using testing_support::PutSignedPackage;
using testing_support::ScratchDir;
using uikit::testing::MakeZip;

constexpr std::array<std::uint16_t, 4> kRunning{1, 0, 0, 0};

// A minimal package with a manifest of the given version, a program and a skin file, all of which
// pass the entry-name checks.
std::string GoodZip(const std::string& version = "1.2") {
  return MakeZip({{"zel-package.ini", ManifestOf(version)}, {"bin/zel", "new client"}, {"skin/frame.xml", "<W/>"}});
}

class SignedPackageTest : public ::testing::Test {
 protected:
  std::optional<SignedPackage> Load(std::string_view offered = "1.2") {
    // The offered version is a string, so "1.2" must match the package's 1.2.0.0.
    return LoadSignedPackage(file_.string(), keys_, kRunning, offered, refusal_);
  }
  void Truncate(const fs::path& path, std::size_t size) { ASSERT_EQ(::truncate(path.c_str(), size), 0); }

  ScratchDir scratch_;
  fs::path file_ = scratch_.path() / "cache" / "zel.zip";
  // The signature sits beside the package, under the same name plus .sig.
  fs::path signature_ = file_.string() + ".sig";
  std::vector<PackageKey> keys_{*sign::PublicKeyOf(testing_support::DemoKeyPem())};
  std::string refusal_;
};

TEST_F(SignedPackageTest, AGoodPackageGivesTheBytesThatWereVerifiedAndItsVersion) {
  const std::string zip = GoodZip();
  PutSignedPackage(file_, zip);
  const std::optional<SignedPackage> package = Load();
  ASSERT_TRUE(package) << refusal_;
  EXPECT_EQ(package->archive, zip);
  EXPECT_EQ(package->version, (VersionNumbers{1, 2, 0, 0}));
}

TEST_F(SignedPackageTest, EachAttackIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* refusal;
    std::string_view offered = "1.2";
  };
  const std::string zip = GoodZip();
  // Each case writes a good signed package and then damages one thing. The empty and oversized
  // cases get their own reasons instead of "does not verify", so size checks come before
  // verification.
  const Case cases[] = {
      {"another key", [&] { PutSignedPackage(file_, zip, sign::MakeKey().private_pem); }, "does not verify"},
      {"a tampered byte",
       [&] {
         std::string changed = zip;
         changed[changed.size() / 2] ^= 0x01;
         // Signs the original bytes and then overwrites the archive with the changed copy, so the
         // stored signature no longer matches.
         PutSignedPackage(file_, zip);
         scratch_.Write("cache/zel.zip", changed);
       },
       "does not verify"},
      {"cut short", [&] { PutSignedPackage(file_, zip), Truncate(file_, zip.size() - 10); }, "does not verify"},
      {"empty", [&] { PutSignedPackage(file_, zip), Truncate(file_, 0); }, "it is empty"},
      {"oversized", [&] { PutSignedPackage(file_, zip), Truncate(file_, kMaxPackageBytes + 1); }, "larger than"},
      {"no signature", [&] { PutSignedPackage(file_, zip), fs::remove(signature_); }, "its signature: it is missing"},
      {"an empty signature", [&] { PutSignedPackage(file_, zip), Truncate(signature_, 0); }, "its signature: it is empty"},
      {"a long signature", [&] { PutSignedPackage(file_, zip), Truncate(signature_, 65); }, "its signature: it is larger"},
      {"a linked package",
       [&] {
         PutSignedPackage(scratch_.path() / "elsewhere.zip", zip);
         fs::create_directories(file_.parent_path());
         // The package path is a symlink to a well-signed file, with a valid signature copied
         // beside it, and the link itself is refused as unreadable.
         fs::create_symlink(scratch_.path() / "elsewhere.zip", file_);
         fs::copy_file(scratch_.path() / "elsewhere.zip.sig", signature_);
       },
       "cannot be read"},
      {"deploy.ini",
       [&] {
         PutSignedPackage(file_, MakeZip({{"zel-package.ini", ManifestOf("1.2")}, {"bin/deploy.ini", "web_host=x"}}));
       },
       "entry \"bin/deploy.ini\" is refused"},
      {"config", [&] { PutSignedPackage(file_, MakeZip({{"zel-package.ini", ManifestOf("1.2")}, {"config/config.xml", "x"}})); },
       "entry \"config/config.xml\" is refused"},
      {"no manifest", [&] { PutSignedPackage(file_, MakeZip({{"bin/zel", "new"}})); }, "holds no readable zel-package.ini"},
      {"no version", [&] { PutSignedPackage(file_, MakeZip({{"zel-package.ini", "name = zel\n"}})); }, "names no version"},
      {"a downgrade", [&] { PutSignedPackage(file_, GoodZip("0.9")); }, "not newer than the installed 1.0.0.0", "0.9"},
      {"the same version", [&] { PutSignedPackage(file_, GoodZip("1.0")); }, "not newer", "1.0"},
      {"not the offer", [&] { PutSignedPackage(file_, GoodZip("1.1")); }, "is not the offered 1.2.0.0"},
      {"no ZIP", [&] { PutSignedPackage(file_, "signed, but no archive"); }, "it is no ZIP archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the cache folder and the link target, so each case starts from nothing.
    fs::remove_all(file_.parent_path());
    fs::remove_all(scratch_.path() / "elsewhere.zip");
    c.prepare();
    // Cleared so that the substring check sees only this case's reason.
    refusal_.clear();
    EXPECT_FALSE(Load(c.offered));
    EXPECT_THAT(refusal_, HasSubstr(c.refusal));
  }
}

TEST_F(SignedPackageTest, TheInstalledVersionIsNotedSoThatTheSameOfferIsNotInstalledAgain) {
  fs::create_directories(file_.parent_path());
  EXPECT_FALSE(WasInstalled(file_.string(), "1.2")) << "nothing noted yet";
  ASSERT_TRUE(NoteInstalledVersion(file_.string(), VersionNumbers{1, 2, 0, 0}));
  // The note file is readable and writable by its owner alone.
  EXPECT_EQ(fs::status(InstalledVersionFileOf(file_.string())).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // Offers compare as version numbers, so missing parts count as zeros.
  for (const char* same : {"1.2", "1.2.0", "1.2.0.0"}) EXPECT_TRUE(WasInstalled(file_.string(), same)) << same;
  for (const char* other : {"1.3", "1.2.0.1", "2"}) EXPECT_FALSE(WasInstalled(file_.string(), other)) << other;
  ASSERT_TRUE(NoteInstalledVersion(file_.string(), VersionNumbers{1, 3, 0, 0}));
  EXPECT_TRUE(WasInstalled(file_.string(), "1.3"));
  // A newer note replaces the old one instead of adding to it.
  EXPECT_FALSE(WasInstalled(file_.string(), "1.2"));
}

TEST_F(SignedPackageTest, TheUpdatePackageLivesInThePrivateCacheFolder) {
  const fs::path cache = scratch_.path() / "xdg-cache";
  const char* was = std::getenv("XDG_CACHE_HOME");
  const std::optional<std::string> saved = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
  ASSERT_EQ(setenv("XDG_CACHE_HOME", cache.c_str(), 1), 0);
  EXPECT_EQ(UpdatePackageFile(), (cache / "zel" / "zel.zip").string());
  // Asking for the path creates the cache's own folder with owner-only rights.
  EXPECT_EQ(fs::status(cache / "zel").permissions(), fs::perms::owner_all);
  // Someone else's link where the folder should be: no package place at all, never a fallback.
  fs::remove_all(cache / "zel");
  fs::create_directory_symlink(scratch_.path(), cache / "zel");
  // With a link in the folder's place, the result is an empty path.
  EXPECT_EQ(UpdatePackageFile(), "");
  saved ? setenv("XDG_CACHE_HOME", saved->c_str(), 1) : unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace util
