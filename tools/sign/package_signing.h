#pragma once
// Making keys and signing update packages, for zel-sign and the tests. The private half of a
// key is kept as PEM (PKCS#8, as `openssl genpkey -algorithm ed25519` writes it); text before
// its BEGIN line is allowed, so a key file may say what it is for.

#include <optional>
#include <string>
#include <string_view>

#include "util/package_signature.h"

namespace sign {

struct KeyPair {
  std::string private_pem;
  util::PackageKey public_key{};
};

KeyPair MakeKey();

// The public half of a PEM private key; nullopt when the text holds no Ed25519 private key.
std::optional<util::PackageKey> PublicKeyOf(std::string_view private_pem);

// The 64-byte Ed25519 signature of `data`; nullopt when the text holds no Ed25519 private key.
std::optional<std::string> Sign(std::string_view private_pem, std::string_view data);

// As deploy.ini's update_key and ZEL_PACKAGE_KEY take it.
std::string HexOf(const util::PackageKey& key);

}  // namespace sign
