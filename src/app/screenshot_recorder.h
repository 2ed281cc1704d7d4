#pragma once
// Pictures of what the client went through, for demos and diagnosis where nobody watches its
// screen (ZEL_SCREENSHOTS=<folder>). Every couple of seconds the recorder takes a picture and,
// when it differs from the last one it saved, writes it as <folder>/NNN-<what>.png: NNN counts
// up from the highest number already in the folder, so an earlier run's pictures stay, and a
// file appears whole or not at all. A folder that cannot be written is reported in the log,
// once until a picture gets through again; the client carries on either way.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "loop/message_loop.h"

namespace app {

struct Screenshot {
  std::string what;  // the page ("report", "run", ...) or the dialog in front
  std::string png;
};

// Empty when there is nothing to take a picture of.
using ScreenshotSource = std::function<std::optional<Screenshot>()>;

inline constexpr loop::Duration kScreenshotPeriod{2000};

// The folder that ZEL_SCREENSHOTS names (`value`), made absolute against the folder the
// program started in; empty when the variable is unset or empty.
std::optional<std::filesystem::path> ScreenshotFolder(const char* value);

class ScreenshotRecorder : public loop::MessageHandler {
 public:
  ScreenshotRecorder(loop::MessageLoop& loop, std::filesystem::path folder, ScreenshotSource source,
                     loop::Duration period = kScreenshotPeriod);
  ~ScreenshotRecorder() override;
  ScreenshotRecorder(const ScreenshotRecorder&) = delete;
  ScreenshotRecorder& operator=(const ScreenshotRecorder&) = delete;

  // Takes a picture now, as each tick of the timer does.
  void Capture();
  // Pictures written so far.
  int saved() const { return saved_; }

  std::intptr_t OnMessage(const loop::Message&) override { return 0; }
  void OnTimer(std::uint32_t) override { Capture(); }

 private:
  bool Save(const Screenshot& shot, std::string& why);

  loop::MessageLoop& loop_;
  loop::WindowHandle handle_;
  std::filesystem::path folder_;
  ScreenshotSource source_;
  int next_number_ = 1;
  int saved_ = 0;
  std::string last_png_;
  bool failure_reported_ = false;
};

}  // namespace app
