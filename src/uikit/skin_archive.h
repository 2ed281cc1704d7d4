#pragma once
// The skin: a ZIP archive of layout files and images, read from memory. Names are matched
// without regard to case, and "\" and "/" both separate folders, so "skin\\Img\\ping.PNG"
// finds "skin/img/ping.png".
//
// The archive keeps its own copy of the bytes. Reading happens on the window thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace uikit {

class SkinArchive {
 public:
  // Nothing, with `error` set, when the bytes are not a ZIP archive.
  static std::optional<SkinArchive> Open(std::string_view bytes, std::string* error = nullptr);

  SkinArchive(SkinArchive&&) noexcept;
  SkinArchive& operator=(SkinArchive&&) noexcept;
  ~SkinArchive();

  // The content of the file at `path`; nothing when there is no such file or it cannot be read.
  std::optional<std::string> Read(std::string_view path) const;
  bool Contains(std::string_view path) const;
  // The files of the archive, as the archive spells them.
  std::vector<std::string> Names() const;

  // The form in which names are compared: "/" between parts, lower case, no leading "/" or
  // "./", no empty parts.
  static std::string NormalizePath(std::string_view path);

 private:
  struct ZipCloser {
    void operator()(zip* archive) const;
  };

  SkinArchive() = default;

  std::shared_ptr<const std::string> bytes_;
  std::unique_ptr<zip, ZipCloser> zip_;
  std::map<std::string, std::uint64_t, std::less<>> index_;  // normalized name -> entry
};

}  // namespace uikit
