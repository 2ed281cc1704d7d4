#pragma once
// Signed update packages for tests: signed with the demo key that the build trusts, or with
// another one.

#include <filesystem>
#include <string>

namespace testing_support {

// The private half of tools/sign's demo key.
const std::string& DemoKeyPem();

// A manifest entry's content naming `version`.
std::string ManifestOf(const std::string& version);

// Writes `zip` to `file` and its signature by `private_pem` to `file`.sig.
void PutSignedPackage(const std::filesystem::path& file, const std::string& zip,
                      const std::string& private_pem = DemoKeyPem());

}  // namespace testing_support
