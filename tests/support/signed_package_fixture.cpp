/*
 * Writes signed update packages for tests. The demo private key is read once from the path the
 * build defines. PutSignedPackage signs the zip bytes with sign::Sign, then writes the zip and its
 * .sig file side by side.
 */
#include "support/signed_package_fixture.h"

#include <stdexcept>

#include "sign/package_signing.h"
#include "support/scratch_dir.h"

namespace testing_support {
namespace {

void Write(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::FILE* out = std::fopen(file.c_str(), "wb");
  // A failed open and a short write both throw, so a test never goes on with a truncated file.
  if (out == nullptr || std::fwrite(content.data(), 1, content.size(), out) != content.size()) {
    throw std::runtime_error("cannot write " + file.string());
  }
  std::fclose(out);
}

}  // namespace

const std::string& DemoKeyPem() {
  // The key is read on the first call and kept for the rest of the process.
  static const std::string pem = ReadFile(ZEL_DEMO_PACKAGE_KEY);
  return pem;
}

std::string ManifestOf(const std::string& version) { return "# made by a test\nversion = " + version + "\n"; }

void PutSignedPackage(const std::filesystem::path& file, const std::string& zip, const std::string& private_pem) {
  // The signature is made before anything is written, so a key that cannot sign leaves no files
  // behind.
  const std::optional<std::string> signature = sign::Sign(private_pem, zip);
  if (!signature) throw std::runtime_error("the test key does not sign");
  Write(file, zip);
  Write(file.string() + ".sig", *signature);
}

}  // namespace testing_support
