/*
 * Makes, stores, loads and compares the admin token. NewAdminToken fills 32 bytes from getrandom
 * and hex-encodes them. WriteAdminToken puts the token in an owner-only file by way of a temporary
 * and a rename. ReadAdminToken loads an operator's file only after checking its mode and contents,
 * and SameToken compares a request's token with the loaded one.
 */
#include "refserver/admin_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace refserver {
namespace {

std::string SystemError(const std::string& what, const std::string& file) {
  return what + " " + file + ": " + std::strerror(errno);
}

}  // namespace

std::string AdminTokenFileFor(const std::string& database) { return database + ".admin-token"; }

std::string NewAdminToken() {
  unsigned char bytes[32];
  std::size_t have = 0;
  // A short or interrupted call just repeats, continuing where the last one stopped, until all 32
  // bytes are filled.
  while (have < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + have, sizeof bytes - have, 0);
    if (got > 0) have += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // High nibble first: a byte of 0xa7 becomes "a7", so 32 bytes give 64 characters.
  for (unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0xF];
  }
  return token;
}

std::string WriteAdminToken(const std::string& file, const std::string& token) {
  // Written beside and renamed over, so the file is never seen half written or with looser modes.
  const std::string temporary = file + ".new";
  ::unlink(temporary.c_str());
  // O_EXCL with O_NOFOLLOW refuses a file or link that appears after the unlink instead of writing
  // through it. The fchmod below then sets the mode to exactly 0600, whatever the umask left.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SystemError("cannot write the admin token to", temporary);
  const std::string text = token + "\n";
  const bool written =
      ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // errno is saved before close can overwrite it, so the message names the failed fchmod or write;
  // after a failed rename, the rename's own errno is reported.
  const int saved = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    if (!written) errno = saved;
    std::string why = SystemError("cannot write the admin token to", file);
    ::unlink(temporary.c_str());
    return why;
  }
  return {};
}

AdminTokenRead ReadAdminToken(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {{}, SystemError("cannot read the admin token file", file)};
  struct stat status {};
  AdminTokenRead read;
  if (::fstat(fd, &status) != 0) {
    read.error = SystemError("cannot read the admin token file", file);
  } else if ((status.st_mode & 077) != 0) {
    // Any permission bit for group or others refuses the file before its contents are read.
    read.error =
        "the admin token file " + file + " may be read by others; make it readable by its owner alone (chmod 600)";
  } else {
    char buffer[4096];
    const ssize_t size = ::read(fd, buffer, sizeof buffer);
    if (size < 0) read.error = SystemError("cannot read the admin token file", file);
    if (size > 0) read.token.assign(buffer, static_cast<std::size_t>(size));
  }
  ::close(fd);
  while (!read.token.empty() && (read.token.back() == '\n' || read.token.back() == '\r')) read.token.pop_back();
  // Trailing CR and LF are already stripped here, so a file holding "token\r\n" is measured
  // without them. An empty file fails as too short.
  if (read.error.empty() && read.token.size() < kMinAdminToken) {
    read.error = "the admin token in " + file + " needs at least " + std::to_string(kMinAdminToken) + " characters";
  }
  if (read.error.empty() && read.token.find_first_of(" \t\r\n") != std::string::npos) {
    read.error = "the admin token in " + file + " must be one line without blanks";
  }
  // On any error the token is cleared, so a caller never receives a partial or refused token.
  if (!read.error.empty()) read.token.clear();
  return read;
}

bool SameToken(std::string_view given, std::string_view expected) {
  if (expected.empty()) return false;
  // Starts at 1 on a length mismatch and ORs in each byte's XOR, so any difference leaves it
  // nonzero. The modulo keeps the index inside expected when given is longer, and an empty
  // expected token matches nothing.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
  }
  return difference == 0;
}

}  // namespace refserver
