#pragma once
// The history window: what the client kept of its segment tests and rated runs, over the last
// 24 hours, 7 days or 30 days. It reads the history file on its own, read-only, each time a span
// is chosen; a missing or unreadable file shows as an empty history.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/history_view.h"
#include "uikit/window_impl_base.h"
#include "util/adapters.h"

namespace ui {

// What the diagnosis report takes beyond the history; a missing part is left out of it.
struct ReportSources {
  std::string log_dir;
  std::function<std::string()> uid;
  std::function<std::vector<util::AdapterInfo>()> adapters;
  std::function<std::string()> folder;  // where the ZIP is written
};

class HistoryWindow : public uikit::WindowImplBase {
 public:
  static constexpr std::uint32_t kStyle = 0x96C80000;
  static constexpr std::uint32_t kExStyle = 0x80;
  static constexpr std::size_t kRunLines = 4;

  // `store_file`: the history.sqlite to read; `now`: unix seconds.
  HistoryWindow(uikit::Toolkit& toolkit, std::string store_file, std::function<std::int64_t()> now,
                ReportSources report = {})
      : WindowImplBase(toolkit), store_file_(std::move(store_file)), now_(std::move(now)), report_(std::move(report)) {}

  std::string GetWindowClassName() const override { return "ZelHistory"; }
  std::string GetSkinFolder() const override { return "skin\\"; }
  std::string GetSkinFile() const override { return "history.xml"; }
  int GetResourceId() const override { return 102; }
  void InitControls() override;
  void OnControlClick(const std::string& name, uikit::Control& sender) override;

  HistorySpan span() const { return span_; }
  void Show(HistorySpan span);
  // Writes the diagnosis report's ZIP on the window thread and says in export_result where it
  // went or why it could not; the path written, empty on failure.
  std::string ExportReport();

 private:
  std::string ControlPng(const std::string& name) const;

  std::string store_file_;
  std::function<std::int64_t()> now_;
  ReportSources report_;
  HistorySpan span_ = HistorySpan::kDay;
};

}  // namespace ui
