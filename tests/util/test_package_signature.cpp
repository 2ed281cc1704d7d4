/*
 * Tests the package trust checks. ParsePackageKey reads a 32-byte key from exactly 64 hex digits.
 * VerifyPackageSignature accepts an archive only when its signature over the whole byte string
 * verifies against one of the given keys. TrustedPackageKeys builds that list from the built-in
 * key plus any update_key that a parsed deploy.ini names. Signing keys come from sign::MakeKey, so
 * no fixed private key is needed except the demo one.
 */
#include "util/package_signature.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sign/package_signing.h"
#include "support/signed_package_fixture.h"
#include "util/deployment.h"

namespace util {
namespace {

// Any byte string serves here, since verification does not look inside the archive.
const std::string kArchive = "PK\x03\x04 the bytes of a package, signed whole";

TEST(ParsePackageKey, TakesExactly64HexDigits) {
  // Mixed-case digits are accepted, byte 0 comes from the first two digits and byte 31 from the
  // last two.
  const std::string hex = "0F0cf74b787f0ed83cc42dfb73986541435815bca9f84b6fe813d89f13ab948f";
  const std::optional<PackageKey> key = ParsePackageKey(hex);
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)[0], 0x0F);
  EXPECT_EQ((*key)[31], 0x8F);
  // Rejected inputs: empty, 63 digits, 65 digits, a non-hex digit, a leading space in place of a
  // digit, and an embedded line feed; the last two are still 64 characters long.
  for (const std::string& bad : {std::string(), hex.substr(1), hex + "0", hex.substr(0, 63) + "g",
                                 " " + hex.substr(1), hex.substr(0, 62) + "\n0"}) {
    EXPECT_FALSE(ParsePackageKey(bad)) << bad;
  }
}

TEST(VerifyPackageSignature, OnlyTheWholeArchiveSignedByATrustedKeyPasses) {
  const sign::KeyPair trusted = sign::MakeKey();
  const sign::KeyPair other = sign::MakeKey();
  const std::vector<PackageKey> keys{trusted.public_key};
  const std::string signature = *sign::Sign(trusted.private_pem, kArchive);
  EXPECT_TRUE(VerifyPackageSignature(kArchive, signature, keys));

  EXPECT_FALSE(VerifyPackageSignature(kArchive, *sign::Sign(other.private_pem, kArchive), keys)) << "another key";
  // Flips one bit at the start, middle and end of the archive, and at the same index modulo the
  // signature length in the signature, and each change must fail.
  for (std::size_t at : {std::size_t{0}, kArchive.size() / 2, kArchive.size() - 1}) {
    std::string tampered = kArchive;
    tampered[at] ^= 0x01;
    EXPECT_FALSE(VerifyPackageSignature(tampered, signature, keys)) << "byte " << at;
    std::string bent = signature;
    bent[at % bent.size()] ^= 0x01;
    EXPECT_FALSE(VerifyPackageSignature(kArchive, bent, keys)) << "signature byte " << at;
  }
  EXPECT_FALSE(VerifyPackageSignature(kArchive.substr(0, kArchive.size() - 1), signature, keys)) << "cut short";
  EXPECT_FALSE(VerifyPackageSignature(kArchive + "x", signature, keys)) << "grown";
  EXPECT_FALSE(VerifyPackageSignature(kArchive, signature.substr(0, 63), keys)) << "short signature";
  EXPECT_FALSE(VerifyPackageSignature(kArchive, signature + "x", keys)) << "long signature";
  EXPECT_FALSE(VerifyPackageSignature(kArchive, "", keys)) << "no signature";
  // An empty key list trusts nothing, even for a correct signature.
  EXPECT_FALSE(VerifyPackageSignature(kArchive, signature, {})) << "no key";
}

TEST(VerifyPackageSignature, AnyOfTheTrustedKeysMaySign) {
  const sign::KeyPair first = sign::MakeKey();
  const sign::KeyPair second = sign::MakeKey();
  const std::vector<PackageKey> keys{first.public_key, second.public_key};
  EXPECT_TRUE(VerifyPackageSignature(kArchive, *sign::Sign(second.private_pem, kArchive), keys));
}

TEST(TrustedPackageKeys, TheBuiltInKeyAndTheOneDeployIniNames) {
  const sign::KeyPair campus = sign::MakeKey();
  std::ostringstream errors;
  const Deployment named = ParseDeployment("update_key = " + sign::HexOf(campus.public_key) + "\n", "deploy.ini", errors);
  EXPECT_EQ(errors.str(), "");
  // The comparison is ordered: the built-in key comes first and the deploy.ini key second.
  EXPECT_EQ(TrustedPackageKeys(named), (std::vector<PackageKey>{BuiltInPackageKey(), campus.public_key}));
  EXPECT_EQ(TrustedPackageKeys(Deployment{}), std::vector<PackageKey>{BuiltInPackageKey()});

  // A malformed update_key is reported on the error stream with file and line and is then left
  // out, leaving only the built-in key; the stream was empty before, so this message is all it
  // holds.
  const Deployment bad = ParseDeployment("update_key = 12ab\n", "deploy.ini", errors);
  EXPECT_EQ(errors.str(), "deploy.ini:1: ignored: \"12ab\" is not an Ed25519 public key in 64 hexadecimal digits\n");
  EXPECT_EQ(TrustedPackageKeys(bad), std::vector<PackageKey>{BuiltInPackageKey()});
}

TEST(BuiltInPackageKey, IsTheDemoKeyUnlessTheBuildNamesAnother) {
  // A campus build passes its own ZEL_PACKAGE_KEY; this one is the default.
  EXPECT_EQ(sign::PublicKeyOf(testing_support::DemoKeyPem()), BuiltInPackageKey());
}

}  // namespace
}  // namespace util
