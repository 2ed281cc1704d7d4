#include "ui/trace_page.h"

#include "ui/frame_controls.h"
#include "ui/segment_words.h"
#include "ui/trace_view.h"

namespace ui {

TracePage::TracePage(uikit::WindowImplBase& window, uikit::TabLayout* pages, std::vector<std::string>& missing)
    : window_(window), pages_(pages) {
  FindControlOf(window, "trace_hop_list", hop_list_, &missing);
  FindControlOf(window, "resultDestURL", dest_url_, &missing);
  FindControlOf(window, "resultPing", ping_, &missing);
  FindControlOf(window, "resultTrace", trace_, &missing);
  // A label the skin lacks is still pushed, as null, so index k of lines_ always stands for
  // resultLine k; SetLine skips the null ones.
  for (const char* name : {"resultLine0", "resultLine1", "resultLine2", "resultLine3", "resultLine4"}) {
    uikit::Label* line = nullptr;
    FindControlOf(window, name, line, &missing);
    lines_.push_back(line);
  }
}

void TracePage::Draw(const session::SessionEvent& event) {
  namespace e = session::event;
  if (const auto* started = std::get_if<e::TraceStarted>(&event)) {
    ShowStarted(started->host);
  } else if (const auto* stopped = std::get_if<e::TraceStopped>(&event)) {
    ShowStopped(stopped->why);
  } else if (const auto* hop = std::get_if<e::TraceHop>(&event)) {
    // AddHopRow numbers the new row from the list's current row count, so hops must arrive in
    // route order after the start that emptied the list.
    if (hop_list_ != nullptr) AddHopRow(*hop_list_, hop->address, hop->delay_ms);
  } else if (const auto* done = std::get_if<e::TraceDone>(&event)) {
    SetText(trace_, "Trace测试完成，您到" + done->host + "的路由跳数共" + std::to_string(done->hops) + "跳");
  } else if (const auto* unresolved = std::get_if<e::TraceUnresolved>(&event)) {
    SetText(trace_, "Trace测试未完成：无法解析" + unresolved->host);
  } else if (const auto* ping = std::get_if<e::TracePing>(&event)) {
    ShowPing(*ping);
  } else if (const auto* locations = std::get_if<e::HopLocations>(&event)) {
    ShowLocations(locations->answer);
  } else if (const auto* verdict = std::get_if<e::TraceVerdict>(&event)) {
    ShowVerdict(*verdict);
  }
}

void TracePage::ShowStarted(const std::string& host) {
  SelectPage(pages_, kTracePage);
  SetText(dest_url_, host);
  SetText(ping_, "网络分段诊断中..");
  SetText(trace_, "");
  for (std::size_t line = 0; line < lines_.size(); ++line) SetLine(line, "", diag::Rating::kGood);
  // The rows of an earlier trace are another host's route.
  if (hop_list_ != nullptr) hop_list_->RemoveAll();
  SetLine(0, "电脑设置良好", diag::Rating::kGood);
}

void TracePage::ShowStopped(session::event::TraceStop why) {
  if (why == session::event::TraceStop::kNotConnected) {
    SetText(ping_, "网络未连接");
    SetLine(0, "", diag::Rating::kGood);
  } else {
    SetLine(0, "请设置网关", diag::Rating::kCongested);
    SetText(ping_, "");
  }
}

void TracePage::ShowPing(const session::event::TracePing& ping) {
  // A zero delay returns without writing, so the ping label keeps its earlier text, such as the
  // start's "网络分段诊断中..".
  if (ping.delay_ms == 0) return;
  const std::string delay = std::to_string(ping.delay_ms);
  SetText(ping_, ping.done ? "Ping测试完成，您到" + ping.host + "的网络时延为 " + delay + "毫秒"
                           : "您到" + ping.host + "的网络时延为 " + delay + "毫秒...");
}

void TracePage::ShowLocations(const std::string& answer) {
  const std::vector<std::string> pieces = HopLocationPieces(answer);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    // Piece k goes to the label named for hop k + 1 (piece 0 to "trace-addr-1"), which is the name
    // AddHopRow gave that row's location label.
    SetText(window_.FindControl(HopLocationName(static_cast<int>(k) + 1)), pieces[k]);
  }
}

void TracePage::ShowVerdict(const session::event::TraceVerdict& verdict) {
  SetText(ping_, verdict.unresolved ? "<f 8><c #2FFF2000>无法解析该域名</c></f>"
                                    : "<f 8><c #2FFF2000>测试完成！小岚为你分析如下:</c></f>");
  const auto texts = TraceVerdictLines(verdict.results, verdict.measured);
  const auto ratings = TraceVerdictRatings(verdict.results, verdict.measured);
  for (std::size_t line = 1; line <= 4; ++line) SetLine(line, texts[line - 1], ratings[line - 1]);
}

// A congested or unmeasured point in the skin's green would read as good at a glance.
void TracePage::SetLine(std::size_t line, const std::string& text, std::optional<diag::Rating> rating) {
  // An index past the five labels, or a label the skin lacks, makes the call do nothing.
  if (line >= lines_.size() || lines_[line] == nullptr) return;
  SetText(lines_[line], text);
  lines_[line]->SetTextColor(uikit::Color{TraceLineColor(rating)});
}

}  // namespace ui
