/*
 * Wraps OpenSSL's EVP interface for Ed25519 package keys. unique_ptr deleters free each key, BIO
 * and digest context on every return path. ReadPrivateKey parses a PEM private key and accepts
 * only Ed25519, and PublicKeyOf and Sign both build on it. MakeKey generates a key and writes it
 * out as unencrypted PEM. HexOf renders a raw public key as lowercase hex.
 */
#include "sign/package_signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace sign {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key ReadPrivateKey(std::string_view pem) {
  // A read-only memory BIO over the caller's text; pem must stay alive while the key is read.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  // PEM reading looks for the BEGIN line, so text placed before it is skipped.
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  // A key that parses but is not Ed25519, such as an RSA key, is refused like unreadable text.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

util::PackageKey RawPublic(EVP_PKEY* key) {
  util::PackageKey raw{};
  std::size_t size = raw.size();
  // size goes in as the buffer's length and comes back as the number of bytes written.
  EVP_PKEY_get_raw_public_key(key, raw.data(), &size);
  return raw;
}

}  // namespace

KeyPair MakeKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // No cipher is given, so the private key is written unencrypted.
  PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* text = nullptr;
  // text points into the BIO's buffer. It is copied into the string before the BIO is freed at
  // return.
  const long size = BIO_get_mem_data(bio.get(), &text);
  return {std::string(text, static_cast<std::size_t>(size)), RawPublic(key.get())};
}

std::optional<util::PackageKey> PublicKeyOf(std::string_view private_pem) {
  Key key = ReadPrivateKey(private_pem);
  if (!key) return std::nullopt;
  return RawPublic(key.get());
}

std::optional<std::string> Sign(std::string_view private_pem, std::string_view data) {
  Key key = ReadPrivateKey(private_pem);
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  // Ed25519 takes no separate digest, so the digest argument is null and signing must be one-shot.
  if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return std::nullopt;
  }
  std::string signature(util::kPackageSignatureBytes, '\0');
  std::size_t size = signature.size();
  // One-shot signing over the whole package, which must therefore be held in memory. On success
  // size holds the signature length.
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    return std::nullopt;
  }
  return signature;
}

std::string HexOf(const util::PackageKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : key) {
    // High nibble first, e.g. byte 0x3a gives "3a".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace sign
