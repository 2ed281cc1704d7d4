/*
 * Builds a zip archive in memory with libzip and stores it as a new file that never replaces an
 * existing one. ZipBytes adds each entry to an archive over a buffer source and reads the finished
 * bytes back. WriteNewZip writes them durably to a .part file, renames it to the first free name
 * among stem.zip, stem-2.zip and so on up to kMostNames, then flushes the folder.
 */
#include "util/report_zip.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "util/durable_file.h"

namespace util {
namespace {

constexpr int kMostNames = 100;

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

std::string ReadSource(zip_source_t* source, std::string& error) {
  if (zip_source_open(source) < 0) {
    error = zip_error_strerror(zip_source_error(source));
    return "";
  }
  std::string bytes;
  char chunk[65536];
  zip_int64_t got = 0;
  while ((got = zip_source_read(source, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(got));
  if (got < 0) error = zip_error_strerror(zip_source_error(source));
  zip_source_close(source);
  return got < 0 ? "" : bytes;
}

// Moves `from` to `to` unless `to` exists; EEXIST then. A file system without the no-replace
// rename gets a hard link instead, which refuses an existing name just the same.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only a missing or unsupported flag falls back to link; any other error, EEXIST included, goes
  // back to the caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::string ZipBytes(const std::vector<ZipEntry>& entries, std::string& error) {
  zip_error_t zip_error;
  zip_error_init(&zip_error);
  std::unique_ptr<zip_source_t, SourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &zip_error));
  if (!buffer) {
    error = zip_error_strerror(&zip_error);
    zip_error_fini(&zip_error);
    return "";
  }
  // The extra reference keeps the buffer alive after zip_close releases the archive's reference,
  // so its bytes can be read back afterwards.
  zip_source_keep(buffer.get());
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &zip_error);
  if (!archive) {
    error = zip_error_strerror(&zip_error);
    zip_error_fini(&zip_error);
    return "";
  }
  zip_error_fini(&zip_error);
  for (const ZipEntry& entry : entries) {
    // With freep 0 the entry data is not copied, so the entries must stay alive until zip_close.
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    if (!data || zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) < 0) {
      // A source that zip_file_add refused is still the caller's to free.
      if (data) zip_source_free(data);
      error = zip_strerror(archive);
      zip_discard(archive);
      return "";
    }
  }
  if (zip_close(archive) < 0) {
    error = zip_strerror(archive);
    zip_discard(archive);
    return "";
  }
  return ReadSource(buffer.get(), error);
}

std::string WriteNewZip(const std::string& folder, const std::string& stem, const std::vector<ZipEntry>& entries,
                        std::string& error) {
  const std::string bytes = ZipBytes(entries, error);
  // An empty result is taken as failure, with error already set by ZipBytes.
  if (bytes.empty()) return "";
  const std::string part = folder + "/" + stem + ".zip.part";
  ::unlink(part.c_str());  // left by a write that died; the name is ours
  const std::error_code written = WriteNewFile(part, 0644, [&](const FileSink& sink) { return sink(bytes); });
  if (written) {
    error = folder + ": " + written.message();
    return "";
  }
  // With report.zip and report-2.zip taken, the part file becomes report-3.zip.
  for (int n = 1; n <= kMostNames; ++n) {
    const std::string path = folder + "/" + stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".zip";
    const int failed = RenameNoReplace(part, path);
    if (failed == EEXIST) continue;
    if (failed != 0) {
      error = path + ": " + std::strerror(failed);
      break;
    }
    SyncFolder(folder);
    return path;
  }
  if (error.empty()) error = folder + ": " + std::strerror(EEXIST);
  ::unlink(part.c_str());
  return "";
}

}  // namespace util
