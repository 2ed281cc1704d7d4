/*
 * Checks an update archive's Ed25519 signature against a list of keys: the built-in key parsed
 * from ZEL_PACKAGE_KEY and, when it parses, deploy.ini's update_key. VerifyPackageSignature checks
 * the signature length, then tries each key through OpenSSL's one-shot EVP_DigestVerify and
 * accepts the first key that verifies. KeyFree and ContextFree let unique_ptr release the OpenSSL
 * objects on every return.
 */
#include "util/package_signature.h"

#include <openssl/evp.h>

#include <memory>

#include "util/deployment.h"

namespace util {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Verifies(std::string_view archive, std::string_view signature, const PackageKey& raw) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // Ed25519 signs the message itself, so there is no digest to name and no streaming.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(archive.data()), archive.size()) == 1;
}

}  // namespace

std::optional<PackageKey> ParsePackageKey(std::string_view hex) {
  PackageKey key{};
  // Exactly 64 digits are needed; any other length, an empty update_key included, gives nothing.
  if (hex.size() != key.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The high digit comes first: "a0" gives 160.
    key[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return key;
}

PackageKey BuiltInPackageKey() {
  // CMake checks the text's form, so this always parses.
  return *ParsePackageKey(ZEL_PACKAGE_KEY);
}

std::vector<PackageKey> TrustedPackageKeys(const Deployment& deployment) {
  std::vector<PackageKey> keys{BuiltInPackageKey()};
  // An update_key that does not parse is left out rather than failing, so the built-in key still
  // applies.
  if (std::optional<PackageKey> campus = ParsePackageKey(deployment.update_key)) keys.push_back(*campus);
  return keys;
}

bool VerifyPackageSignature(std::string_view archive, std::string_view signature, std::span<const PackageKey> keys) {
  // A wrong length is refused before any key is tried.
  if (signature.size() != kPackageSignatureBytes) return false;
  for (const PackageKey& key : keys) {
    if (Verifies(archive, signature, key)) return true;
  }
  return false;
}

}  // namespace util
