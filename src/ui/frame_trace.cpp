// The trace test: a segment run towards the host the user typed, its hops as rows with their
// locations, its ping figures, and fifteen seconds later five lines on the path.
#include "network/endpoints.h"
#include "network/http_client.h"
#include "network/http_result_list.h"
#include "ui/trace_view.h"
#include "ui/ui_frame.h"
#include "uikit/message_box.h"
#include "util/url.h"

namespace ui {

namespace {

// The trace page's index in controls_.pages, chosen as soon as a test starts.
constexpr int kTracePage = 4;
// The delay of kTimerTraceVerdict, which ShowTraceVerdict kills. The verdict follows this fixed
// time whether or not the trace has finished.
constexpr std::chrono::milliseconds kTraceVerdictDelay{15000};

// The trace view's side of a run: each report goes to the window thread as a closure that
// owns its text.
class TraceObserver : public diag::SegmentObserver {
 public:
  // Keeps the window handle so reports can be posted from whatever thread the run uses. Each
  // closure captures the address and delays by value.
  explicit TraceObserver(UIFrame& frame) : frame_(&frame), window_(frame.handle()) {}

  void Hop(const std::string& address, std::int32_t delay_ms) override {
    window_.PostTask([frame = frame_, address, delay_ms] { frame->OnTraceHop(address, delay_ms); });
  }
  void TraceDone(int hops) override {
    window_.PostTask([frame = frame_, hops] { frame->OnTraceDone(hops); });
  }
  void PingProgress(std::uint32_t delay_ms) override {
    window_.PostTask([frame = frame_, delay_ms] { frame->OnPingReport(delay_ms, false); });
  }
  void PingDone(std::uint32_t delay_ms) override {
    window_.PostTask([frame = frame_, delay_ms] { frame->OnPingReport(delay_ms, true); });
  }

 private:
  UIFrame* frame_;  // alive whenever a post reaches it: posts to a closed window are dropped
  loop::WindowHandle window_;
};

// Returns the first adapter that is up and has a gateway. An empty string means none, which
// StartTraceTest treats as no gateway being set.
std::string FirstGateway(const std::vector<util::AdapterInfo>& adapters) {
  for (const auto& adapter : adapters) {
    if (adapter.up && !adapter.gateway.empty()) return adapter.gateway;
  }
  return {};
}

}  // namespace

void UIFrame::StartTraceTest() {
  const std::string typed = controls_.diyurl != nullptr ? controls_.diyurl->text() : "";
  std::string host = util::ParseUrl(typed).host;
  // When the typed text does not parse to a host, it is used as it stands, but only if it is
  // non-empty and resolvable. Otherwise a message box shows and no state changes.
  if (host.empty()) {
    if (typed.empty() || !services_.resolvable(typed)) {
      uikit::MessageBox(*this, "请输入有效的域名或IP进行诊断测试", "提示", uikit::kMbOk | uikit::kMbIconInformation);
      return;
    }
    host = typed;
  } else {
    // Only a parsed host becomes segment_state_'s destination and is logged; a bare typed name
    // goes only into trace_target.
    segment_state_->SetDestination(host);
    LogUserAction("click", "&type=tracetest_new&value=" + util::PercentEncode(host));
  }
  state_.trace_target = host;
  // manual_busy is set before the early exits, so each exit goes through EndTraceTest to clear it
  // and signal cancel_.
  state_.manual_busy = true;
  if (controls_.pages != nullptr) controls_.pages->SelectItem(kTracePage);
  SetText(FindControl("resultDestURL"), host);
  const std::string gateway = FirstGateway(services_.list_adapters());
  SetText(FindControl("resultPing"), "网络分段诊断中..");
  // Clears resultLine0 through resultLine4, all five lines of the verdict.
  for (int line = 0; line <= 4; ++line) SetText(FindControl("resultLine" + std::to_string(line)), "");
  if (!services_.network_connected()) {
    SetText(FindControl("resultPing"), "网络未连接");
    EndTraceTest();
    return;
  }
  if (gateway.empty()) {
    SetText(FindControl("resultLine0"), "请设置网关");
    SetText(FindControl("resultPing"), "");
    EndTraceTest();
    return;
  }
  SetText(FindControl("resultLine0"), "电脑设置良好");
  diag::SegmentParams params = services_.segment;
  params.window = handle();
  // The observer sends hops and ping figures to this window as they arrive.
  params.observer = std::make_shared<TraceObserver>(*this);
  diag::StartSegmentRun(std::move(params), segment_state_);
  SetTimer(kTimerTraceVerdict, kTraceVerdictDelay);
}

void UIFrame::EndTraceTest() {
  state_.manual_busy = false;
  cancel_->Signal();
}

void UIFrame::ShowTraceVerdict() {
  KillTimer(kTimerTraceVerdict);
  EndTraceTest();
  SetText(FindControl("resultPing"), "<f 8><c #2FFF2000>测试完成！小岚为你分析如下:</c></f>");
  // Entries 0 to 3 fill resultLine1 to resultLine4; resultLine0 keeps the PC check's text.
  const auto lines = TraceVerdictLines(segment_state_->Results());
  for (int line = 1; line <= 4; ++line) SetText(FindControl("resultLine" + std::to_string(line)), lines[line - 1]);
}

void UIFrame::OnTraceHop(const std::string& address, std::int32_t delay_ms) {
  state_.hop_addresses += address + "|";
  if (auto* list = FindControl<uikit::Container>("trace_hop_list")) AddHopRow(*list, address, delay_ms);
}

void UIFrame::OnTraceDone(int hops) {
  SetText(FindControl("resultTrace"),
          "Trace测试完成，您到" + state_.trace_target + "的路由跳数共" + std::to_string(hops) + "跳");
  EndTraceTest();
  // The answer comes back to this window under kMsgHopAddresses, where ShowHopAddresses picks it
  // up.
  network::AsyncHttpGet(network::endpoints::HopLocations(services_.deployment, state_.hop_addresses),
                        kMsgHopAddresses, handle());
}

void UIFrame::ShowHopAddresses() {
  // Only the first queued answer is used. With no answer, nothing changes.
  std::vector<network::HttpJob> answers = network::HttpResultList::Instance().Take(kMsgHopAddresses);
  if (answers.empty()) return;
  const std::vector<std::string> pieces = HopLocationPieces(answers.front().response);
  // Piece k goes to HopLocationName(k + 1), so the location controls are numbered from 1.
  for (std::size_t k = 0; k < pieces.size(); ++k) SetText(FindControl(HopLocationName(static_cast<int>(k) + 1)), pieces[k]);
}

void UIFrame::OnPingReport(std::uint32_t delay_ms, bool done) {
  // A zero delay is ignored and the previous text stays. done picks the closing sentence instead
  // of the progress one.
  if (delay_ms == 0) return;
  const std::string delay = std::to_string(delay_ms);
  SetText(FindControl("resultPing"), done ? "Ping测试完成，您到" + state_.trace_target + "的网络时延为 " + delay + "毫秒"
                                          : "您到" + state_.trace_target + "的网络时延为 " + delay + "毫秒...");
}

}  // namespace ui
