// Entries of the main window whose flows are not in this build yet: each says so in the log
// and changes nothing, so no state is left half set.
#include "ui/ui_frame.h"
#include "util/simple_log.h"

namespace ui {

void UIFrame::StartTraceTest() { LOG_W("the trace test is not in this build"); }

}  // namespace ui
