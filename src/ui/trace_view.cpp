/*
 * Builds the trace list's hop rows from attribute strings and splits the server's location answer
 * into one piece per hop. Each row is a list row holding a horizontal layout of five controls: the
 * hop number, the address, a location label, the delay text and a delay bar. The location label
 * carries the name HopLocationName gives for its hop number. That name is what links the row to a
 * later location piece.
 */
#include "ui/trace_view.h"

#include <cstdio>
#include <memory>

#include "ui/task_group_rows.h"
#include "uikit/label.h"
#include "uikit/list.h"
#include "uikit/progress.h"
#include "util/text.h"

namespace ui {

namespace {

constexpr const char* kNumberLook = "textcolor=\"FF999999\" align=\"center\" float=\"true\" pos=\"0,2,42,38\" ";
constexpr const char* kAddressLook = "textcolor=\"FF000000\" align=\"left\" float=\"true\" pos=\"52,3,182,19\" font=\"1\"";
constexpr const char* kLocationLook =
    "text=\"地址查询中...\" textcolor=\"FF888888\" align=\"left\" float=\"true\" pos=\"52,20,192,37\" font=\"1\"";
constexpr const char* kDelayLook = "textcolor=\"FF000000\" align=\"center\" float=\"true\" pos=\"162,9,262,25\" font=\"1\"";
// The %s is filled with BarPicture's name through snprintf; the bar's range is 0 to 50.
constexpr const char* kBarLook =
    "max=\"50\" min=\"0\" foreimage=\"file='img\\%s.png'\" bkimage=\"file='img\\progress_back.png'\" "
    "isstretchfore=\"FALSE\" float=\"true\" pos=\"275,9,425,24\" ";
constexpr const char* kRowLook = "height=\"40\" bordercolor=\"FFEEEEEE\" bordersize=\"0,0,0,2\"";
// A count of bytes of the answer, cut before conversion.
constexpr std::size_t kLocationAnswerLimit = 4095;

// Applies the look, then sets the text only when one is given, so kLocationLook's own "地址查询中..."
// stays; the container keeps the control and the caller gets a plain pointer to it.
template <class T>
T* Add(uikit::Container& parent, const std::string& look, std::string text = {}) {
  auto control = std::make_unique<T>();
  control->ApplyAttributeList(look);
  if (!text.empty()) control->SetText(std::move(text));
  return static_cast<T*>(parent.Add(std::move(control)));
}

// Below 15 ms gives the good picture, 15 to 29 the middling one, and 30 or more the bad one.
const char* BarPicture(std::int32_t delay_ms) {
  if (delay_ms < 15) return "progress_fore_good";
  if (delay_ms < 30) return "progress_fore_nogood";
  return "progress_fore_bad";
}

}  // namespace

void AddHopRow(uikit::Container& list, const std::string& address, std::int32_t delay_ms) {
  // An empty list gives hop 1, so the first row's location label is "trace-addr-1".
  const int hop = static_cast<int>(list.count()) + 1;
  auto* row = Add<uikit::ListRow>(list, kRowLook);
  // Odd hops get a white background and even hops grey, striping the list.
  auto* layout = Add<uikit::HorizontalLayout>(*row, hop % 2 == 1 ? "bkcolor=\"FFFFFFFF\"" : "bkcolor=\"FFF0F0F0\"");
  Add<uikit::Label>(*layout, kNumberLook, "第" + std::to_string(hop) + "跳");
  Add<uikit::Label>(*layout, kAddressLook, address);
  Add<uikit::Label>(*layout, kLocationLook)->SetName(HopLocationName(hop));
  Add<uikit::Label>(*layout, kDelayLook, delay_ms < 0 ? "测试超时" : std::to_string(delay_ms) + "毫秒");
  char bar_look[512];
  std::snprintf(bar_look, sizeof bar_look, kBarLook, BarPicture(delay_ms));
  auto* bar = Add<uikit::Progress>(*layout, bar_look);
  // A time-out leaves the bar at the value it was built with.
  if (delay_ms >= 0) bar->SetValue(delay_ms);
}

std::vector<std::string> HopLocationPieces(std::string_view answer) {
  // Cut first: the conversion repairs a character the cut split.
  const std::string text = util::Utf8ToNarrow(answer.substr(0, kLocationAnswerLimit));
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Trace of "a||b": start 0 finds end 1 and keeps "a"; start 2 finds end 2, an empty piece that
  // is dropped; start 3 finds no separator, so end is clamped to 4 and "b" is kept; start 5 ends
  // the loop. An empty text gives no pieces.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(",|", start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string HopLocationName(int hop) { return "trace-addr-" + std::to_string(hop); }

}  // namespace ui
