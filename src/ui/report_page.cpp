/*
 * Turns the session's segment-test events into the report page's three segment labels, their
 * tooltips and the tips text. Draw picks a handler by the event's alternative. A test start shows
 * placeholders or the not-connected tip, a run start puts "..." in each label, and ready results
 * are worded by SegmentVerdictTexts and logged. Every handler writes to control pointers that the
 * constructor looks up once.
 */
#include "ui/report_page.h"

#include "ui/frame_controls.h"
#include "ui/segment_words.h"
#include "util/script_log_lines.h"
#include "util/simple_log.h"

namespace ui {

namespace {

constexpr const char* kNotConnectedTip = "<f 9><c #7FFF2400>内网不通，请检查网线连接和拨号认证</c></f>";

// Sets a label's rich text and its tooltip together, and skips a control that was not found.
void Show(uikit::Control* label, const std::string& text, const std::string& tooltip) {
  if (label == nullptr) return;
  label->SetText(text);
  label->SetToolTip(tooltip);
}

}  // namespace

ReportPage::ReportPage(const uikit::WindowImplBase& window, std::vector<std::string>& missing) {
  FindControlOf(window, "lanscore", lanscore_, &missing);
  FindControlOf(window, "wanscore", wanscore_, &missing);
  FindControlOf(window, "idcscore", idcscore_, &missing);
  FindControlOf(window, "report_tips", report_tips_, &missing);
}

void ReportPage::Draw(const session::SessionEvent& event) {
  if (const auto* started = std::get_if<session::event::SegmentTestStarted>(&event)) {
    ShowMeasuring(started->network_alive);
  } else if (std::holds_alternative<session::event::SegmentRunStarted>(event)) {
    for (auto* label : {lanscore_, wanscore_, idcscore_}) SetText(label, "...");
  } else if (const auto* ready = std::get_if<session::event::SegmentResultsReady>(&event)) {
    ShowResults(*ready);
  }
}

void ReportPage::ShowMeasuring(bool network_alive) {
  // An earlier verdict's reasons no longer hold.
  Show(lanscore_, "<f 9><c 00FF00>......</c></f>", "");
  Show(wanscore_, "<f 9><c #00FF00>......</c></f>", "");
  Show(idcscore_, "<f 9><c #00FF00>......</c></f>", "");
  // With the network up, the tips keep what they held. A dead network clears the three labels,
  // tooltips included, and writes the not-connected tip, so no placeholder dots stay beside it.
  if (network_alive) return;
  for (auto* label : {lanscore_, wanscore_, idcscore_}) SetText(label, "");
  SetText(report_tips_, kNotConnectedTip);
}

void ReportPage::ShowResults(const session::event::SegmentResultsReady& ready) {
  const SegmentVerdicts verdicts = SegmentVerdictTexts(ready.results, ready.measured, ready.blame, ready.spoilers);
  Show(lanscore_, verdicts.lan_label, verdicts.lan_tooltip);
  Show(wanscore_, verdicts.wan_label, verdicts.wan_tooltip);
  Show(idcscore_, verdicts.idc_label, verdicts.idc_tooltip);
  SetText(report_tips_, verdicts.tips);
  // The log gets the plain words of the three labels, with their markup stripped.
  LOG_I("%s", util::script_log::SegmentResult(LabelWord(verdicts.lan_label), LabelWord(verdicts.wan_label),
                                               LabelWord(verdicts.idc_label))
                  .c_str());
}

}  // namespace ui
