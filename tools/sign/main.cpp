// zel-sign: makes a campus's package key and signs its update packages.
//
//   zel-sign keygen KEYFILE           a new private key (mode 0600, never over a file); prints
//                                     the deploy.ini line that names its public half
//   zel-sign pubkey KEYFILE           prints that line for an existing key
//   zel-sign sign KEYFILE PACKAGE     writes PACKAGE.sig beside the package
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "sign/package_signing.h"

namespace {

constexpr const char* kUsage =
    "usage: zel-sign keygen KEYFILE | zel-sign pubkey KEYFILE | zel-sign sign KEYFILE PACKAGE\n";

bool ReadWhole(const std::string& path, std::string& content) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  content = text.str();
  return static_cast<bool>(file);
}

bool WriteNew(const std::string& path, const std::string& content, mode_t mode, int extra_flags) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | extra_flags, mode);
  if (fd < 0) return false;
  const bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return close(fd) == 0 && written;
}

int Fail(const std::string& message) {
  std::cerr << "zel-sign: " << message << "\n";
  return 1;
}

int PrintPublic(const std::string& key_file) {
  std::string pem;
  if (!ReadWhole(key_file, pem)) return Fail("cannot read " + key_file);
  std::optional<util::PackageKey> key = sign::PublicKeyOf(pem);
  if (!key) return Fail(key_file + " holds no Ed25519 private key");
  std::cout << "update_key = " << sign::HexOf(*key) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "keygen" && argc == 3) {
    const sign::KeyPair key = sign::MakeKey();
    if (!WriteNew(argv[2], key.private_pem, 0600, O_EXCL)) return Fail(std::string("cannot make ") + argv[2]);
    std::cout << "update_key = " << sign::HexOf(key.public_key) << "\n";
    return 0;
  }
  if (command == "pubkey" && argc == 3) return PrintPublic(argv[2]);
  if (command == "sign" && argc == 4) {
    std::string pem;
    std::string package;
    if (!ReadWhole(argv[2], pem)) return Fail(std::string("cannot read ") + argv[2]);
    if (!ReadWhole(argv[3], package)) return Fail(std::string("cannot read ") + argv[3]);
    std::optional<std::string> signature = sign::Sign(pem, package);
    if (!signature) return Fail(std::string(argv[2]) + " holds no Ed25519 private key");
    const std::string target = std::string(argv[3]) + ".sig";
    if (!WriteNew(target, *signature, 0644, O_TRUNC)) return Fail("cannot write " + target);
    return 0;
  }
  std::cerr << kUsage;
  return 2;
}
