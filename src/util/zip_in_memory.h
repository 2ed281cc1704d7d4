#pragma once
// A ZIP archive held in memory (the skin built into the program, a package read whole so that
// what was checked is what is opened), opened read-only with libzip.

#include <string>
#include <string_view>

struct zip;

namespace util {

// Opens `bytes`, which must outlive the handle, with libzip's `flags` (ZIP_RDONLY is always
// added); null with `error` when they hold no archive. Close the handle with zip_discard.
zip* OpenZipInMemory(std::string_view bytes, int flags, std::string& error);

}  // namespace util
