/*
 * Finds the folder for files the user asked for, from local configuration only. DownloadFolder
 * reads user-dirs.dirs under $XDG_CONFIG_HOME or ~/.config and asks DownloadDirFromUserDirs for
 * the XDG_DOWNLOAD_DIR path. It uses that path only if it is an existing folder, else ~/Downloads,
 * else $HOME.
 */
#include "util/report_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace util {
namespace {

constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
constexpr std::string_view kHome = "$HOME";

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string EnvText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::string DownloadDirFromUserDirs(std::string_view text, const std::string& home) {
  std::string found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (!line.starts_with(kKey)) continue;
    std::string_view value = Trim(line.substr(kKey.size()));
    // Quotes are stripped only when both ends have one; a value of "/x with a single quote keeps
    // it and is then skipped as relative.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    std::string path;
    // $HOME must be the whole value or be followed by "/", so "$HOME/Downloads" expands but
    // "$HOMEX" is skipped as relative.
    if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      // Without a home the line is skipped, and a path from an earlier line stays.
      if (home.empty()) continue;
      path = home + std::string(value.substr(kHome.size()));
    } else if (value.starts_with('/')) {
      path = std::string(value);
    } else {
      continue;  // a relative path means nothing here
    }
    found = path;  // the last line wins, as with a shell that sources the file
  }
  return found;
}

std::string DownloadFolder() {
  const std::string home = EnvText("HOME");
  if (home.empty()) return "";
  std::string config = EnvText("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') config = home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  if (file) {
    std::ostringstream text;
    text << file.rdbuf();
    std::string chosen = DownloadDirFromUserDirs(text.str(), home);
    std::error_code error;
    // The error_code form of is_directory reports a failure as false instead of throwing.
    if (!chosen.empty() && std::filesystem::is_directory(chosen, error)) return chosen;
  }
  std::error_code error;
  if (std::filesystem::is_directory(home + "/Downloads", error)) return home + "/Downloads";
  return home;
}

}  // namespace util
