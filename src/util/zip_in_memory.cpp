/*
 * Opens an archive over the caller's buffer without copying it; on failure libzip's message is
 * copied into error.
 */
#include "util/zip_in_memory.h"

#include <zip.h>

namespace util {

zip* OpenZipInMemory(std::string_view bytes, int flags, std::string& error) {
  zip_error_t failure;
  zip_error_init(&failure);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &failure);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY | flags, &failure);
  if (archive == nullptr) {
    error = zip_error_strerror(&failure);
    // Freed here only when opening failed; on success the archive owns the source.
    if (source != nullptr) zip_source_free(source);
  }
  zip_error_fini(&failure);
  return archive;
}

}  // namespace util
