#include "uikit/skin_archive.h"

#include <zip.h>

#include <algorithm>

#include "uikit/ascii_case.h"
#include "util/zip_in_memory.h"

namespace uikit {

void SkinArchive::ZipCloser::operator()(zip* archive) const { zip_discard(archive); }

SkinArchive::SkinArchive(SkinArchive&&) noexcept = default;
SkinArchive& SkinArchive::operator=(SkinArchive&&) noexcept = default;
SkinArchive::~SkinArchive() = default;

std::optional<SkinArchive> SkinArchive::Open(std::string_view bytes, std::string* error) {
  // libzip takes nothing at all for an archive without entries; a skin is never that.
  if (bytes.empty()) {
    if (error != nullptr) *error = "no bytes";
    return std::nullopt;
  }
  SkinArchive archive;
  archive.bytes_ = std::make_shared<const std::string>(bytes);
  std::string failure;
  zip_t* opened = util::OpenZipInMemory(*archive.bytes_, 0, failure);
  if (opened == nullptr) {
    if (error != nullptr) *error = failure;
    return std::nullopt;
  }
  archive.zip_.reset(opened);
  const zip_int64_t entries = zip_get_num_entries(opened, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* name = zip_get_name(opened, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) continue;
    std::string_view spelled(name);
    if (spelled.empty() || spelled.back() == '/' || spelled.back() == '\\') continue;  // a folder
    archive.index_.emplace(NormalizePath(spelled), static_cast<std::uint64_t>(i));
  }
  return archive;
}

std::optional<std::string> SkinArchive::Read(std::string_view path) const {
  auto found = index_.find(NormalizePath(path));
  if (found == index_.end()) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip_.get(), found->second, 0, &stat) != 0) return std::nullopt;
  zip_file_t* file = zip_fopen_index(zip_.get(), found->second, 0);
  if (file == nullptr) return std::nullopt;
  // The declared size is only the archive's word: reserve no more than the archive's own
  // length (a compressed entry may still grow past it as it is read). An entry that yields
  // other than it declares fails in libzip's read.
  std::string content;
  if (stat.valid & ZIP_STAT_SIZE) content.reserve(std::min<std::uint64_t>(stat.size, bytes_->size()));
  char buffer[16384];
  zip_int64_t got = 0;
  while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(got));
  zip_fclose(file);
  if (got < 0) return std::nullopt;
  return content;
}

bool SkinArchive::Contains(std::string_view path) const { return index_.contains(NormalizePath(path)); }

std::vector<std::string> SkinArchive::Names() const {
  std::vector<std::string> names;
  for (const auto& [normalized, entry] : index_) names.emplace_back(zip_get_name(zip_.get(), entry, 0));
  return names;
}

std::string SkinArchive::NormalizePath(std::string_view path) {
  std::string normalized;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (!normalized.empty()) normalized += '/';
    normalized += AsciiLower(part);
  }
  return normalized;
}

}  // namespace uikit
