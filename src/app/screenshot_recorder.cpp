/*
 * Saves the client's screen as numbered PNG files on a loop timer. The constructor creates the
 * folder, picks the first number above any picture already there, attaches to the loop and starts
 * the timer. Each tick calls Capture, which asks the source for a picture, skips it when it is
 * empty or identical to the last one saved, and hands it to Save. next_number_, saved_ and
 * last_png_ advance only after Save's rename succeeds.
 */
#include "app/screenshot_recorder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "util/simple_log.h"

namespace app {

namespace {

// The timer id given to SetTimer; OnTimer ignores the id, so this is the only timer the recorder
// sets.
constexpr std::uint32_t kTimerCapture = 1;

// The number a picture of an earlier run begins with ("017-run.png": 17); 0 for other files.
int NumberOf(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dash = name.find('-');
  // The dash must be the first non-digit after at least one digit: "017-run.png" passes with the
  // dash at 3, while "-x.png" and "a17-x.png" give 0.
  if (dash == 0 || dash == std::string::npos || name.find_first_not_of("0123456789") != dash) return 0;
  // At most nine digits keeps std::stoi within int.
  if (file.extension() != ".png" || dash > 9) return 0;
  return std::stoi(name.substr(0, dash));
}

int FirstFreeNumber(const std::filesystem::path& folder) {
  int highest = 0;
  std::error_code error;
  // A folder that cannot be listed stops the loop with `error` set and counts as empty, so
  // numbering starts at 1.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    highest = std::max(highest, NumberOf(it->path()));
  }
  return highest + 1;
}

}  // namespace

std::optional<std::filesystem::path> ScreenshotFolder(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(value, error);
  // When absolute() fails, the value is kept as given, relative or not.
  return error ? std::filesystem::path(value) : folder;
}

ScreenshotRecorder::ScreenshotRecorder(loop::MessageLoop& loop, std::filesystem::path folder, ScreenshotSource source,
                                       loop::Duration period)
    : loop_(loop), folder_(std::move(folder)), source_(std::move(source)) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  next_number_ = FirstFreeNumber(folder_);
  handle_ = loop_.Attach(*this);
  loop_.SetTimer(handle_, kTimerCapture, period);
  LOG_I("screenshots go to %s, from %03d on", folder_.c_str(), next_number_);
}

ScreenshotRecorder::~ScreenshotRecorder() { loop_.Detach(handle_); }

void ScreenshotRecorder::Capture() {
  std::optional<Screenshot> shot = source_();
  // Comparing with last_png_ keeps an unchanged screen from being saved again on every tick.
  if (!shot || shot->png.empty() || shot->png == last_png_) return;
  std::string why;
  if (!Save(*shot, why)) {
    // The warning is logged once per run of failures; the next successful save clears the flag.
    if (!failure_reported_) LOG_W("a screenshot could not be saved in %s: %s", folder_.c_str(), why.c_str());
    failure_reported_ = true;
    return;
  }
  failure_reported_ = false;
  last_png_ = std::move(shot->png);
  ++next_number_;
  ++saved_;
}

bool ScreenshotRecorder::Save(const Screenshot& shot, std::string& why) {
  char number[16];
  // %03d pads to three digits (7 gives "007"); from 1000 on the number simply grows wider.
  std::snprintf(number, sizeof number, "%03d", next_number_);
  const std::filesystem::path target = folder_ / (std::string(number) + "-" + shot.what + ".png");
  // The hidden .part file is written first and then renamed onto `target`.
  const std::filesystem::path partial = folder_ / ("." + target.filename().string() + ".part");
  std::error_code error;
  std::filesystem::create_directories(folder_, error);  // it may have been removed meanwhile
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(shot.png.data(), static_cast<std::streamsize>(shot.png.size()));
    out.close();
    if (!out) {
      why = "cannot write " + partial.string();
      std::filesystem::remove(partial, error);
      return false;
    }
  }
  std::filesystem::rename(partial, target, error);
  if (error) {
    why = error.message();
    std::filesystem::remove(partial, error);
    return false;
  }
  return true;
}

}  // namespace app
