/*
 * Builds ZIP archives in memory for tests and reads them back from disk. MakeZip turns name and
 * content pairs into entries with no mode and passes them to MakeZipEntries, which has libzip
 * write an archive into a memory source and then copies that source's bytes out.
 * MakeZip64WithDeclaredSizes instead lays out one stored entry byte by byte, with Put writing
 * little-endian fields and Crc32 giving the checksum, so its headers can declare sizes that libzip
 * would never write. ReadZipFile opens a file read-only and returns each entry's name and whole
 * content, throwing when an entry cannot be read in full.
 */
#include "zip_fixture.h"

#include <zip.h>

#include <stdexcept>

namespace uikit::testing {

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<ZipEntry> entries;
  for (const auto& [name, content] : files) entries.push_back({name, content});
  return MakeZipEntries(entries);
}

std::string MakeZipEntries(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty buffer source; opening it with ZIP_TRUNCATE below starts a new archive inside it.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw std::runtime_error("zip buffer");
  zip_source_keep(buffer);  // the bytes are read back after the archive is closed
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip open");
  for (const ZipEntry& entry : entries) {
    // With freep 0 libzip does not free the entry's bytes; they are read when zip_close writes the
    // archive, and the entries vector outlives that call.
    zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = data == nullptr ? -1 : zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip add");
    // A mode of 0 keeps libzip's default attributes. The Unix mode goes in the high 16 bits: a
    // regular file 0100755 (0x81ED) is stored as 0x81ED0000.
    if (entry.unix_mode != 0 &&
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         entry.unix_mode << 16) != 0) {
      throw std::runtime_error("zip attributes");
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip close");
  zip_stat_t stat;
  zip_stat_init(&stat);
  std::string bytes;
  // After zip_close the source holds the finished archive; it is reopened, sized by stat and read
  // whole. If stat fails the read asks for zero bytes, and a negative count also leaves the string
  // empty.
  if (zip_source_open(buffer) == 0) {
    if (zip_source_stat(buffer, &stat) == 0) bytes.resize(stat.size);
    zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    zip_source_close(buffer);
  }
  // Releases the reference that zip_source_keep added.
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

namespace {

// Writes the low `width` bytes of value, least significant first; higher bytes are dropped, so
// with width 2 the value 70000 is written as 4464.
void Put(std::string& bytes, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// CRC-32 as ZIP headers carry it: start from all ones, fold in each byte low bit first, invert at
// the end. 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
// polynomial is XORed in only when a 1 bit is shifted out.
std::uint32_t Crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

std::string MakeZip64WithDeclaredSizes(const std::string& name, const std::string& content, std::uint64_t size,
                                       std::uint64_t compressed_size) {
  const std::uint32_t crc = Crc32(content);
  // Both 32-bit size fields say "see the ZIP64 extra field", which holds the real claim.
  auto common = [&](std::string& header) {
    Put(header, 45, 2);          // version needed: ZIP64
    Put(header, 0, 2);           // flags
    Put(header, 0, 2);           // stored
    Put(header, 0, 2);           // time
    Put(header, 0x21, 2);        // date: 1980-01-01
    Put(header, crc, 4);
    Put(header, 0xFFFFFFFFu, 4);
    Put(header, 0xFFFFFFFFu, 4);
    Put(header, name.size(), 2);
    // 4 bytes of tag and length plus two 8-byte sizes.
    Put(header, 20, 2);          // extra field length
  };
  std::string extra;
  // Tag 0x0001 is the ZIP64 extended information field; its 16 bytes hold the uncompressed size
  // first, then the compressed one.
  Put(extra, 0x0001, 2);
  Put(extra, 16, 2);
  Put(extra, size, 8);
  Put(extra, compressed_size, 8);

  std::string bytes;
  // Local file header; the name, the extra field and the stored content follow it.
  Put(bytes, 0x04034b50u, 4);
  common(bytes);
  bytes += name + extra + content;

  const std::size_t directory_at = bytes.size();
  // Central directory header for the same entry, with the same fields and extra field.
  Put(bytes, 0x02014b50u, 4);
  Put(bytes, 45, 2);             // made by
  common(bytes);
  Put(bytes, 0, 2);              // comment length
  Put(bytes, 0, 2);              // disk
  Put(bytes, 0, 2);              // internal attributes
  Put(bytes, 0, 4);              // external attributes
  // 0 because the local header starts the archive.
  Put(bytes, 0, 4);              // the local header's offset
  bytes += name + extra;
  const std::size_t directory_size = bytes.size() - directory_at;

  // End of central directory record: disks 0 and 0, one entry on this disk and in all, then the
  // directory's size and offset, and no comment.
  Put(bytes, 0x06054b50u, 4);
  Put(bytes, 0, 2);
  Put(bytes, 0, 2);
  Put(bytes, 1, 2);
  Put(bytes, 1, 2);
  Put(bytes, directory_size, 4);
  Put(bytes, directory_at, 4);
  Put(bytes, 0, 2);
  return bytes;
}

std::vector<std::pair<std::string, std::string>> ReadZipFile(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> files;
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return files;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t facts;
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    // A failing stat or open throws for that entry rather than skipping it.
    if (zip_stat_index(archive, i, 0, &facts) != 0 || file == nullptr) throw std::runtime_error("zip entry");
    std::string data(facts.size, '\0');
    const zip_int64_t got = zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    // A failed or short read throws, so damaged content shows up as an exception.
    if (got != static_cast<zip_int64_t>(data.size())) throw std::runtime_error("zip entry read");
    files.emplace_back(facts.name, std::move(data));
  }
  // Closes the read-only archive without writing anything.
  zip_discard(archive);
  return files;
}

}  // namespace uikit::testing
