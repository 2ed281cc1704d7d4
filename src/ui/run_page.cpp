/*
 * Drives the run page from session events: Draw dispatches each event alternative to a handler for
 * the loading page, the task list rows, per-group progress and verdicts, the overall rating or the
 * count-down. The group controls are rebuilt with each list, so handlers look them up by name each
 * time through the name functions of task_group_rows. The fixed controls are found once in the
 * constructor. The public methods change the run button directly, and its text doubles as state
 * that OffersCancel reads back.
 */
#include "ui/run_page.h"

#include "tasks/verdict.h"
#include "ui/frame_controls.h"
#include "ui/score_words.h"
#include "ui/task_group_rows.h"
#include "util/paths.h"
#include "util/script_log_lines.h"
#include "util/simple_log.h"

namespace ui {

namespace {

constexpr const char* kCancelText = "取 消";

}  // namespace

RunPage::RunPage(uikit::WindowImplBase& window, uikit::TabLayout* pages, std::vector<std::string>& missing)
    : window_(window), pages_(pages) {
  FindControlOf(window, "vl_runtest", rows_, &missing);
  FindControlOf(window, "bt_test", bt_test_, &missing);
  FindControlOf(window, "score", score_, &missing);
  FindControlOf(window, "score_loading", score_loading_, &missing);
  FindControlOf(window, "result_tips", result_tips_, &missing);
  FindControlOf(window, "autotips", autotips_, &missing);
  FindControlOf(window, "bt_segtest", bt_segtest_, &missing);
  // The browser is optional, so a null list keeps its name out of the missing names; when present
  // it starts blank.
  FindControlOf(window, "ie", ie_, nullptr);
  if (ie_ != nullptr) ie_->Navigate("about:blank");
}

void RunPage::Draw(const session::SessionEvent& event) {
  namespace e = session::event;
  if (std::holds_alternative<e::TaskListLoading>(event)) {
    ShowLoading();
  } else if (std::holds_alternative<e::TaskListFailed>(event)) {
    ShowListFailed();
  } else if (const auto* shown = std::get_if<e::TaskListShown>(&event)) {
    ShowList(*shown);
  } else if (std::holds_alternative<e::RunStarted>(event)) {
    SetVisible(score_loading_, true);
    // Each run scrolls from the top again, and ShowGroupStarted then advances scroll_ one row per
    // group.
    scroll_ = 0;
  } else if (const auto* started = std::get_if<e::GroupStarted>(&event)) {
    ShowGroupStarted(started->gid);
  } else if (const auto* cancelled = std::get_if<e::GroupCancelled>(&event)) {
    SetText(window_.FindControl(CommentName(cancelled->gid)), "取消");
  } else if (const auto* ended = std::get_if<e::GroupEnded>(&event)) {
    SetVisible(window_.FindControl(LoadingName(ended->gid)), false);
  } else if (std::holds_alternative<e::RunEnded>(event)) {
    SetVisible(score_loading_, false);
  } else if (const auto* verdict = std::get_if<e::GroupVerdict>(&event)) {
    ShowVerdict(verdict->verdict);
  } else if (const auto* rated = std::get_if<e::RunRated>(&event)) {
    ShowRating(*rated);
  } else if (std::holds_alternative<e::RunUnrated>(event)) {
    ShowUnrated();
  } else if (const auto* awaiting = std::get_if<e::RunAwaitingUploads>(&event)) {
    ShowAwaitingUploads(*awaiting);
  } else if (const auto* countdown = std::get_if<e::CountdownChanged>(&event)) {
    ShowCountdown(countdown->seconds);
  }
}

// True only while the button reads kCancelText, as ShowSelfChosenRun sets it; ShowList,
// ShowCancelled and OfferReturn change the text, and a missing button gives false.
bool RunPage::OffersCancel() const { return bt_test_ != nullptr && bt_test_->text() == kCancelText; }

void RunPage::ShowSelfChosenRun(const tasks::TaskList& list) {
  // The check boxes are replaced by rich-figure rows, so each row gets the kpi label and help
  // button that check-box rows lack.
  if (rows_ != nullptr) BuildTaskGroupRows(*rows_, list, RowContent::kRichFigures);
  SetText(bt_test_, kCancelText);
  SetText(result_tips_, "请等待60秒完成测试...");
  SetVisible(result_tips_, true);
}

void RunPage::ShowCancelled() {
  SetText(result_tips_, "测试已取消");
  SetVisible(bt_test_, false);
  SetText(bt_test_, "");
}

void RunPage::ShowReturned() {
  SetVisible(bt_test_, false);
  SetText(result_tips_, "");
}

void RunPage::ClearTips() const { SetText(result_tips_, ""); }

void RunPage::ShowLoading() {
  if (ie_ != nullptr) ie_->Navigate("res://" + util::ExecutablePath() + "/loadingtask.html");
  SelectPage(pages_, kWebTestPage);
  SetText(autotips_, "");
  if (rows_ != nullptr) rows_->RemoveAll();
  SetVisible(bt_test_, false);
  SetText(score_, "");
  SetVisible(score_, false);
  SetVisible(bt_segtest_, false);
}

void RunPage::ShowListFailed() {
  SetText(autotips_, "");
  SelectPage(pages_, kRunPage);
  if (rows_ != nullptr) rows_->RemoveAll();
  SetText(result_tips_, "任务列表下载失败,请稍后重试");
  SetVisible(bt_segtest_, true);
  SetVisible(result_tips_, true);
}

void RunPage::ShowList(const session::event::TaskListShown& shown) {
  SetText(autotips_, "");
  SelectPage(pages_, kRunPage);
  if (rows_ != nullptr) {
    // A self-chosen list shows check boxes first, a list_type of "download_simple" shows plain
    // figures, and any other list shows rich figures.
    RowContent content = RowContent::kRichFigures;
    if (shown.self_chosen) {
      content = RowContent::kCheckBoxes;
    } else if (shown.list_type == "download_simple") {
      content = RowContent::kFigures;
    }
    BuildTaskGroupRows(*rows_, *shown.list, content);
  }
  // Only a self-chosen list offers the test button here; for the rest the buttons stay hidden as
  // ShowLoading left them.
  if (!shown.self_chosen) return;
  SetVisible(bt_segtest_, true);  // nothing runs until the picks are made
  SetText(bt_test_, "测 试");
  SetVisible(bt_test_, true);
  SetText(result_tips_, "");
}

void RunPage::ShowGroupStarted(const std::string& gid) {
  SetVisible(window_.FindControl(LoadingName(gid)), true);
  // Scrolling moves only when the group has a row, and scroll_ is advanced after use, so the first
  // such group scrolls to 0, the next to 95, and so on.
  if (window_.FindControl(RowName(gid)) != nullptr && rows_ != nullptr) {
    rows_->SetScrollPos(scroll_);
    scroll_ += kTaskRowHeight;
  }
}

void RunPage::ShowVerdict(const tasks::Verdict& verdict) {
  // The score picks both the word and the icon; for example, a qoe of 75 gives 中等 and
  // bt_speed_L2.png.
  const int qoe = tasks::ScoreValue(verdict.qoe);
  SetText(window_.FindControl(CommentName(verdict.gid)), RatingWord(qoe));
  SetText(window_.FindControl(KpiName(verdict.gid)), verdict.kpi);
  if (auto* icon = window_.FindControl(SpeedIconName(verdict.gid))) icon->SetBkImage(Picture(SpeedIcon(qoe)));
  // The help button has something to open once the verdict brought a page.
  SetVisible(window_.FindControl(HelpName(verdict.gid)), !verdict.help.empty());
}

void RunPage::ShowRating(const session::event::RunRated& rated) {
  SetVisible(score_, true);
  SetText(score_, RatingWord(rated.overall));
  LOG_I("%s", util::script_log::RunRated(rated.test_id, RatingWord(rated.overall), rated.overall).c_str());
  OfferReturn();
  SetVisible(result_tips_, true);
  // A rating under 70 adds the tip line; a rating of 70, worded 一般, does not.
  SetText(result_tips_, rated.overall < 70 ? "一张图分析网速为什么慢" : "");
}

void RunPage::ShowUnrated() {
  OfferReturn();
  SetVisible(result_tips_, true);
  SetText(result_tips_, "未能取得全部评价,请稍后重试");
}

// In the ratings' place: a word judged on part of the figures would not be true. A group keeps
// its figures text, in which the server says what it had.
void RunPage::ShowAwaitingUploads(const session::event::RunAwaitingUploads& awaiting) {
  for (const std::string& gid : awaiting.gids) {
    SetText(window_.FindControl(CommentName(gid)), "待上传");
    // A score of 0 picks the L4 icon, the same one a new row starts with.
    if (auto* icon = window_.FindControl(SpeedIconName(gid))) icon->SetBkImage(Picture(SpeedIcon(0)));
  }
  SetVisible(score_, true);
  SetText(score_, std::to_string(awaiting.results) + "个结果待上传");
  OfferReturn();
  SetVisible(result_tips_, true);
  SetText(result_tips_, "");
}

// Turns the run button into 返回 and shows the segment-test button that ShowLoading hid.
void RunPage::OfferReturn() {
  SetText(bt_test_, "返回");
  SetVisible(bt_test_, true);
  SetVisible(bt_segtest_, true);
}

void RunPage::ShowCountdown(int seconds) {
  // Seconds 1 to 49 show the count and 0 or below hide it; 50 and above leave the tip as it was.
  if (seconds >= 1 && seconds <= 49) {
    SetText(autotips_, std::to_string(seconds) + "秒后自动测试...");
    SetVisible(autotips_, true);
  } else if (seconds <= 0) {
    SetVisible(autotips_, false);
    SetText(autotips_, "");
  }
}

}  // namespace ui
