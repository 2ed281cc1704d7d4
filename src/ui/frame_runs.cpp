// Task lists and their runs: a list arriving for the run page, the run of the shown list with
// its rows, the verdicts of that run, and the lists the server pushes.
#include <optional>
#include <utility>

#include "network/http_client.h"
#include "network/http_result_list.h"
#include "tasks/pushed_run.h"
#include "tasks/verdict.h"
#include "ui/task_group_rows.h"
#include "ui/ui_frame.h"
#include "util/simple_log.h"
#include "util/uuid.h"

namespace ui {

namespace {

constexpr int kRunPage = 3;

// The window side of a run of the shown list. The run thread calls it; every effect is posted
// to the window thread and looks its controls up by name there, since rows are rebuilt.
class FrameRunView : public tasks::ShownRunView {
 public:
  FrameRunView(UIFrame& frame, std::uint64_t run) : frame_(frame), window_(frame.handle()), run_(run) {}

  void RunStarted() override { Post([](UIFrame& f, std::uint64_t run) { f.OnShownRunStarted(run); }); }
  void GroupCancelled(const std::string& gid) override {
    Post([gid](UIFrame& f, std::uint64_t) { SetText(f.FindControl(CommentName(gid)), "取消"); });
  }
  void GroupStarted(const std::string& gid) override {
    Post([gid](UIFrame& f, std::uint64_t run) { f.OnShownRunGroupStarted(run, gid); });
  }
  void VerdictRequested(const std::string&) override {
    Post([](UIFrame& f, std::uint64_t run) { f.OnVerdictRequested(run); });
  }
  void GroupEnded(const std::string& gid) override {
    Post([gid](UIFrame& f, std::uint64_t) { SetVisible(f.FindControl(LoadingName(gid)), false); });
  }
  void RunEnded() override { Post([](UIFrame& f, std::uint64_t run) { f.OnShownRunEnded(run); }); }

 private:
  template <class Effect>
  void Post(Effect effect) {
    // A post to a window that is gone is dropped, so the frame is alive whenever this runs.
    window_.PostTask([frame = &frame_, run = run_, effect] { effect(*frame, run); });
  }

  UIFrame& frame_;
  loop::WindowHandle window_;
  std::uint64_t run_;
};

}  // namespace

void UIFrame::OnTaskListArrived() {
  KillTimer(kTimerCountdown);
  KillTimer(kTimerAutoTest);
  SetText(controls_.autotips, "");
  if (controls_.pages != nullptr) controls_.pages->SelectItem(kRunPage);
  state_.load_state = LoadState::kShown;
  if (network::GetHttpResult(kMsgTaskList).empty()) {
    // Running the list of an earlier test under this test's id and type would report figures
    // the server never asked for.
    LOG_I("the task list could not be fetched; nothing runs");
    if (controls_.vl_runtest != nullptr) controls_.vl_runtest->RemoveAll();
    SetText(controls_.result_tips, "任务列表下载失败,请稍后重试");
    SetVisible(controls_.result_tips, true);
    if (config_.autotask) SetTimer(kTimerAutoTest, std::chrono::seconds(config_.interval));
    return;
  }
  tasks::ParseTaskList(kMsgTaskList, state_.shown_list, state_.test_id, config_);
  BuildRows();
  if (state_.test_mode == TestMode::kSelfChosenList) {
    SetText(controls_.bt_test, "测 试");
    SetVisible(controls_.bt_test, true);
    SetText(controls_.result_tips, "");
    return;
  }
  state_.auto_busy = true;
  StartShownRun();
}

void UIFrame::BuildRows() {
  if (controls_.vl_runtest == nullptr) return;
  RowContent content = RowContent::kRichFigures;
  if (state_.test_mode == TestMode::kSelfChosenList) {
    content = RowContent::kCheckBoxes;
  } else if (state_.list_type == "download_simple") {
    content = RowContent::kFigures;
  }
  BuildTaskGroupRows(*controls_.vl_runtest, *state_.shown_list, content);
}

void UIFrame::StartSelfChosenRun() {
  BuildRows();
  StartShownRun();
}

void UIFrame::StartShownRun() {
  KillTimer(kTimerAutoTest);
  cancel_ = std::make_shared<util::CancelEvent>();  // a cancel of an earlier run stays with that run
  shown_run_ = ShownRunRecord{++run_serial_, state_.test_id};
  tasks::RunOrder order{state_.shown_list,        state_.test_id, state_.list_type, config_.upload_url,
                        config_.upload_group_url, cancel_,        handle()};
  tasks::StartShownRun(std::move(order), services_.runs, std::make_shared<FrameRunView>(*this, shown_run_.serial));
}

void UIFrame::OnShownRunStarted(std::uint64_t run) {
  if (run != shown_run_.serial) return;
  SetVisible(controls_.score_loading, true);
  shown_run_.scroll = 0;
}

void UIFrame::OnShownRunGroupStarted(std::uint64_t run, const std::string& gid) {
  if (run != shown_run_.serial) return;
  SetVisible(FindControl(LoadingName(gid)), true);
  if (FindControl(RowName(gid)) != nullptr && controls_.vl_runtest != nullptr) {
    controls_.vl_runtest->SetScrollPos(shown_run_.scroll);
    shown_run_.scroll += kTaskRowHeight;
  }
}

void UIFrame::OnVerdictRequested(std::uint64_t run) {
  if (run == shown_run_.serial) ++shown_run_.verdicts_outstanding;
}

void UIFrame::OnShownRunEnded(std::uint64_t run) {
  if (run != shown_run_.serial) return;
  SetVisible(controls_.score_loading, false);
  if (config_.autotask) {
    KillTimer(kTimerAutoTest);
    SetTimer(kTimerAutoTest, std::chrono::seconds(config_.interval));
  }
  shown_run_.ended = true;
  if (shown_run_.verdicts_outstanding == 0) state_.auto_busy = false;
}

void UIFrame::OnVerdictArrived() {
  // Every verdict request posts exactly once, answered or failed; when the run's last one is
  // in, an automatic run is over.
  if (shown_run_.verdicts_outstanding > 0 && --shown_run_.verdicts_outstanding == 0 && shown_run_.ended) {
    state_.auto_busy = false;
  }
  for (const auto& answer : network::HttpResultList::Instance().Take(kMsgVerdict)) {
    if (tasks::VerdictTestId(answer.url) != shown_run_.test_id) {
      LOG_I("a verdict of an earlier run was dropped: %s", answer.url.c_str());
      continue;
    }
    if (auto verdict = tasks::ParseVerdict(answer.response)) HandleVerdict(*verdict);
  }
}

void UIFrame::HandleVerdict(const tasks::Verdict& verdict) {
  const int qoe = tasks::ScoreValue(verdict.qoe);
  SetText(FindControl(CommentName(verdict.gid)), tasks::RatingWord(qoe));
  SetText(FindControl(KpiName(verdict.gid)), verdict.kpi);
  if (auto* icon = FindControl(SpeedIconName(verdict.gid))) icon->SetBkImage(Picture(tasks::SpeedIcon(qoe)));
  // The help button has something to open once the verdict brought a page.
  SetVisible(FindControl(HelpName(verdict.gid)), !verdict.help.empty());
  state_.shown_list = std::make_shared<tasks::TaskList>(tasks::WithVerdict(*state_.shown_list, verdict));
  const std::optional<int> overall = tasks::OverallScore(*state_.shown_list);
  if (!overall) return;
  SetVisible(controls_.score, true);
  SetText(controls_.score, tasks::RatingWord(*overall));
  LOG_I("test %s rated %s (%d)", shown_run_.test_id.c_str(), tasks::RatingWord(*overall).c_str(), *overall);
  SetText(controls_.bt_test, "返回");
  SetVisible(controls_.bt_test, true);
  SetVisible(controls_.bt_segtest, true);
  state_.manual_busy = false;
  SetVisible(controls_.result_tips, true);
  SetText(controls_.result_tips, *overall < 70 ? "一张图分析网速为什么慢" : "");
  SegmentScores& s = state_.scores;
  s.idc = tasks::RecomputedIdc(*overall, s.lan, s.isp, s.idc);
  LogUserAction("segtest", "&lan=" + std::to_string(s.lan) + "&isp=" + std::to_string(s.isp) +
                               "&idc=" + std::to_string(s.idc));
}

void UIFrame::OnPushedListArrived() {
  pushed_fetch_.in_flight = false;
  const std::optional<std::string> next = std::exchange(pushed_fetch_.waiting, std::nullopt);
  RunPushedList();
  // Only now: this answer has been taken, so the next one cannot be mistaken for it.
  if (next) FetchPushedList(*next);
}

void UIFrame::RunPushedList() {
  if (network::GetHttpResult(kMsgPushedTaskList).empty()) {
    LOG_I("the pushed task list could not be fetched; nothing runs");
    return;
  }
  state_.test_id = "RT-" + util::NewUuidText();
  tasks::ParseTaskList(kMsgPushedTaskList, state_.pushed_list, state_.test_id, config_);
  tasks::RunOrder order{state_.pushed_list, state_.test_id, state_.list_type, config_.upload_url,
                        config_.upload_group_url, nullptr, handle()};
  tasks::StartPushedRun(std::move(order), services_.runs, [window = handle(), frame = this, id = state_.test_id] {
    LOG_I("the pushed test %s has ended", id.c_str());
    window.PostTask([frame] { frame->OnPushedRunEnded(); });
  });
}

void UIFrame::OnPushedRunEnded() {
  if (!config_.autotask) return;
  state_.countdown = kCountdownAfterReturn;
  KillTimer(kTimerCountdown);
  SetTimer(kTimerCountdown, kCountdownTick);
}

}  // namespace ui
