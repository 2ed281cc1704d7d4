#pragma once
// For readers that take a root folder: the input becomes a small file tree under a folder of
// this process's own, laid anew for each input. The input is a run of files, each starting
// with a line "@@ <path under the root>" and holding everything up to the next such line:
//
//   @@ proc/meminfo
//   MemTotal: 100 kB
//   @@ sys/class/net/eth0/type
//   1
//
// Paths that would leave the root (absolute ones, "..") are skipped with their content. The
// root is under /dev/shm when there is one, else under $TMPDIR or /tmp.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzz {

class ScratchTree {
 public:
  // In memory where the system offers it: on a disk, writing a tree per input is a hundred
  // times slower.
  ScratchTree() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string pattern = folder + "/zel-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }
  ~ScratchTree() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::string& root() const { return root_; }

  // Empties the root, then writes the files the input describes.
  void LayOut(std::string_view input) {
    Clear();
    constexpr std::string_view kMark = "@@ ";
    std::size_t at = input.starts_with(kMark) ? 0 : input.find("\n@@ ");
    while (at != std::string_view::npos) {
      if (input[at] == '\n') ++at;
      const std::size_t name_end = std::min(input.find('\n', at), input.size());
      const std::string_view name = input.substr(at + kMark.size(), name_end - at - kMark.size());
      const std::size_t content_start = std::min(name_end + 1, input.size());
      const std::size_t next = input.find("\n@@ ", content_start);
      const std::size_t content_end = next == std::string_view::npos ? input.size() : next + 1;
      Write(name, input.substr(content_start, content_end - content_start));
      at = next;
    }
  }

 private:
  void Clear() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
      std::filesystem::remove_all(entry.path(), error);
    }
  }

  void Write(std::string_view name, std::string_view content) {
    const std::filesystem::path relative(name);
    if (name.empty() || name.size() > 200 || relative.is_absolute()) return;
    for (const auto& part : relative) {
      if (part == "..") return;
    }
    const std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
  }

  std::string root_;
};

}  // namespace fuzz
