/*
 * Makes package bytes for updater tests: Noise gives repeatable filler, and DamageEntry finds an
 * entry's local header from its name and corrupts one byte of its data.
 */
#include "update/package_fixture.h"

#include <stdexcept>

namespace update::testing {

std::string Noise(std::size_t size, char seed) {
  std::string text(size, '\0');
  // One linear congruential step per byte, keeping bits 16 to 23 of the state. Seed 0 first gives
  // state 12345, below 65536, so the first byte is 0.
  unsigned state = static_cast<unsigned char>(seed);
  for (char& c : text) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return text;
}

std::string DamageEntry(std::string bytes, const std::string& name) {
  // The local header comes before the central directory, so the first match is the header's.
  const std::size_t name_at = bytes.find(name);
  if (name_at == std::string::npos || name_at < 30) throw std::invalid_argument("no entry " + name);
  // A local header is 30 bytes before the name; offset 18 holds the compressed size, 26 and 28 the
  // name and extra lengths, read little-endian by field.
  const std::size_t header = name_at - 30;
  auto field = [&](std::size_t offset, int width) {
    std::size_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value * 256 + static_cast<unsigned char>(bytes[header + offset + i]);
    return value;
  };
  const std::size_t data = name_at + field(26, 2) + field(28, 2);
  const std::size_t stored = field(18, 4);
  if (stored == 0) throw std::invalid_argument("entry " + name + " stores nothing");
  // The CRC and sizes are left as they were.
  bytes[data + stored / 2] ^= 0x5A;
  return bytes;
}

}  // namespace update::testing
