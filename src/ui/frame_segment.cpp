// The segment test of the report page: the PC's own check, then a run that rates the campus,
// the carrier and the destination.
#include "diag/segment_rating.h"
#include "ui/ui_frame.h"
#include "uikit/rich_text.h"
#include "util/simple_log.h"

namespace ui {

namespace {

// Goes into report_tips when the network check fails, and the three score labels are emptied
// beside it.
constexpr const char* kNotConnectedTip = "<f 9><c #7FFF2400>内网不通，请检查网线连接和拨号认证</c></f>";

}  // namespace

// The host check runs synchronously and its score goes into state_.scores.lan. The labels then
// show a placeholder until ShowSegmentVerdicts replaces them.
void UIFrame::StartSegmentTest() {
  std::string advice;  // the report page shows the score only
  state_.scores.lan = services_.host_check(advice);
  SetText(controls_.lanscore, "<f 9><c 00FF00>......</c></f>");
  SetText(controls_.wanscore, "<f 9><c #00FF00>......</c></f>");
  SetText(controls_.idcscore, "<f 9><c #00FF00>......</c></f>");
  for (auto* label : {controls_.lanscore, controls_.wanscore, controls_.idcscore}) {
    if (label != nullptr) label->SetToolTip("");  // an earlier verdict's reasons no longer hold
  }
  // random_() % 4 gives 0 to 3, so the carrier score is 92 to 95; the destination's % 3 gives 82
  // to 84. Both are set before the network check, so they stay set even when no run starts.
  state_.scores.isp = 92 + static_cast<std::int32_t>(random_() % 4);
  state_.scores.idc = 82 + static_cast<std::int32_t>(random_() % 3);
  if (services_.network_alive()) {
    StartSegmentRun();
    return;
  }
  for (auto* label : {controls_.lanscore, controls_.wanscore, controls_.idcscore}) SetText(label, "");
  SetText(controls_.report_tips, kNotConnectedTip);
}

// Copies the parameters, so setting the window here leaves services_.segment unchanged. No
// observer is set, unlike the trace test, and results collect in segment_state_.
void UIFrame::StartSegmentRun() {
  diag::SegmentParams params = services_.segment;
  params.window = handle();
  diag::StartSegmentRun(std::move(params), segment_state_);
}

void UIFrame::ShowSegmentVerdicts() {
  const diag::SegmentVerdicts verdicts =
      diag::SegmentVerdictTexts(segment_state_->Results(), segment_state_->Measured());
  auto show = [](uikit::Control* label, const std::string& text, const std::string& tooltip) {
    if (label == nullptr) return;
    label->SetText(text);
    label->SetToolTip(tooltip);
  };
  show(controls_.lanscore, verdicts.lan_label, verdicts.lan_tooltip);
  show(controls_.wanscore, verdicts.wan_label, verdicts.wan_tooltip);
  show(controls_.idcscore, verdicts.idc_label, verdicts.idc_tooltip);
  SetText(controls_.report_tips, verdicts.tips);
  // The labels carry rich-text markup, so they are parsed and flattened to get plain words for the
  // log line.
  auto plain = [](const std::string& label) { return uikit::RichTextPlain(uikit::ParseRichText(label)); };
  LOG_I("segment test: campus %s, carrier %s, destination %s", plain(verdicts.lan_label).c_str(),
        plain(verdicts.wan_label).c_str(), plain(verdicts.idc_label).c_str());
}

}  // namespace ui
