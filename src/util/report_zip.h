#pragma once
// A ZIP the user takes away (the diagnosis report): built in memory, written whole under a
// ".part" name and renamed into place, never over a file that is already there.
#include <cstdint>
#include <string>
#include <vector>

namespace util {

struct ZipEntry {
  std::string name;  // "report.html", "logs/zel.log"
  std::string data;
};

// The archive's bytes; empty with `error` when libzip fails.
std::string ZipBytes(const std::vector<ZipEntry>& entries, std::string& error);

// Writes `<folder>/<stem>.zip`, else `<stem>-2.zip`, `<stem>-3.zip`... whichever is free, and
// returns its path; empty with `error` (a sentence for the user) when it could not be written,
// and then no file of it is left.
std::string WriteNewZip(const std::string& folder, const std::string& stem, const std::vector<ZipEntry>& entries,
                        std::string& error);

}  // namespace util
