/*
 * Attribute lists in the client's own format, each a printf format string whose %s and %d slots
 * take a row's id, a text, an image's base name or coordinates. Format fills them into a fixed
 * 512-byte buffer the way the client does. Tests format a template and hand the result to the
 * attribute parser or to a control, so they see the same text the client produces, including a
 * list cut short by the buffer.
 */
#pragma once
// The attribute lists with which the client builds its task group rows and trace hop rows,
// for the tests that build such rows.

#include <cstdio>
#include <string>

namespace uikit::row_templates {

// Formats as the client does: into 512 bytes, a longer result cut to 511.
template <class... Args>
inline std::string Format(const char* format, Args... args) {
  // The fixed size is deliberate: a filled template longer than 511 characters is cut there, and
  // that is how a list ending inside a quoted value arises. snprintf always writes the terminating
  // zero, so the buffer converts to a string of at most 511 characters.
  char buffer[512];
  // The return value, which is the length before cutting, is dropped, so a caller can tell a cut
  // list from a whole one only by parsing it.
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// The four row shells differ only in the first one's top padding and in the closing bkcolor2. Each
// sets bkcolor twice, so the parsed list holds that name twice, in order.
inline constexpr const char* kRowTemplates[] = {
    "name=\"gid%s\" height=\"95\" width=\"440\" padding=\"60,32,0,0\" bkcolor=\"FFAA00FF\" borderround=\"5,5\" bordersize=\"1\" bordercolor=\"FFABCDEF\" bkcolor=\"FFFFFFFF\" bkcolor2=\"FFE0FFFF\"",
    "name=\"gid%s\" height=\"95\" width=\"440\" padding=\"60,40,0,0\" bkcolor=\"FFAA00FF\" borderround=\"5,5\" bordersize=\"1\" bordercolor=\"FFABCDEF\" bkcolor=\"FFFFFFFF\" bkcolor2=\"FFE0FFE0\"",
    "name=\"gid%s\" height=\"95\" width=\"440\" padding=\"60,40,0,0\" bkcolor=\"FFAA00FF\" borderround=\"5,5\" bordersize=\"1\" bordercolor=\"FFABCDEF\" bkcolor=\"FFFFFFFF\" bkcolor2=\"FFE0E0FF\"",
    "name=\"gid%s\" height=\"95\" width=\"440\" padding=\"60,40,0,0\" bkcolor=\"FFAA00FF\" borderround=\"5,5\" bordersize=\"1\" bordercolor=\"FFABCDEF\" bkcolor=\"FFFFFFFF\" bkcolor2=\"FFE0FFFF\"",
};
inline constexpr const char* kGroupIcon = "float=\"true\" pos=\"15,25,50,60\" bkimage=\"img\\%s.png\"";
inline constexpr const char* kTitle = "float=\"true\" pos=\"70,20,350,40\" font=\"9\" textcolor=\"FF16548D\" text=\"%s\"";
// Each named child puts the same id after its own fixed prefix, so every row's children carry
// names distinct from other rows'.
inline constexpr const char* kLoading = "name=\"loading_gid_%s\" float=\"true\" pos=\"380,24,396,40\" bkimage=\"img\\loading.gif\" visible=\"false\"";
inline constexpr const char* kComment = "name=\"comment_gid_%s\" float=\"true\" pos=\"350,15,410,42\" font=\"6\" textcolor=\"FF661111\" align=\"right\"";
inline constexpr const char* kSpeedIcon = "name=\"ico_gid_%s\" float=\"true\" pos=\"360,53,421,79\" bkimage=\"img\\bt_speed_L4.png\"";
// Both KPI templates take two %s, the id first and then the text; kKpiOther differs only in box
// height, font and showhtml.
inline constexpr const char* kKpiSimple = "name=\"kpi_gid_%s\" float=\"true\" pos=\"70,53,330,80\" font=\"8\" textcolor=\"FF0099A8\" text=\"%s\"";
inline constexpr const char* kKpiOther = "name=\"kpi_gid_%s\" float=\"true\" pos=\"70,53,330,90\" font=\"7\" textcolor=\"FF0099A8\" showhtml=\"true\" text=\"%s\"";
inline constexpr const char* kHelp = "name=\"help_gid_%s\" float=\"true\" visible=\"false\" pos=\"410,5,434,29\" bkimage=\"img\\question.png\"";
// The two %d are the top and the bottom of the sub-row's box; x stays fixed from 55 to 350.
inline constexpr const char* kSubRow = "float=\"true\" pos=\"55,%d,350,%d\" bordersize=\"1\" bordercolor=\"FFCCCCCC\" borderround=\"5,5\"";
inline constexpr const char* kGroupName = "float=\"true\" pos=\"5,0,35,20\" font=\"1\" text=\"%s\" textcolor=\"FF111111\" align=\"left\"";
// The arguments are the id, then the left and right x as ints, then the label text. Both image
// descriptors cut from the same sprite: source 0,0,14,14 for the normal state and 14,0,28,14 for
// the selected one.
inline constexpr const char* kSubRowCheck =
    "name=\"check_tid_%s\" float=\"true\" pos=\"%d,3,%d,18\" selected=\"true\" text=\"%s\" textcolor=\"FF333333\" textpadding=\"16,1,0,0\" align=\"left\" normalimage=\"file='img\\checked.png' source='0,0,14,14' dest='0,0,14,14'\" selectedimage=\"file='img\\checked.png' source='14,0,28,14' dest='0,0,14,14'\"";
// Same as kSubRowCheck, but the y span is fixed at 60 to 75 inside the row itself.
inline constexpr const char* kRowCheck =
    "name=\"check_tid_%s\" float=\"true\" pos=\"%d,60,%d,75\" selected=\"true\" text=\"%s\" textcolor=\"FF333333\" textpadding=\"16,1,0,0\" align=\"left\" normalimage=\"file='img\\checked.png' source='0,0,14,14' dest='0,0,14,14'\" selectedimage=\"file='img\\checked.png' source='14,0,28,14' dest='0,0,14,14'\"";

inline constexpr const char* kHopNumber = "textcolor=\"FF999999\" align=\"center\" float=\"true\" pos=\"0,2,42,38\" ";
inline constexpr const char* kHopAddress = "text=\"%s\" textcolor=\"FF000000\" align=\"left\" float=\"true\" pos=\"52,3,182,19\" font=\"1\"";
// This is the only hop template with a %d, the hop's index, in its name; its text is fixed in the
// template.
inline constexpr const char* kHopLocation = "text=\"地址查询中...\" textcolor=\"FF888888\" align=\"left\" float=\"true\" pos=\"52,20,192,37\" font=\"1\" name=\"trace-addr-%d\"";
inline constexpr const char* kHopDelay = "textcolor=\"FF000000\" align=\"center\" float=\"true\" pos=\"162,9,262,25\" font=\"1\"";
// %s names the bar's fore image. The upper-case FALSE relies on flags being read without regard to
// case.
inline constexpr const char* kHopBar = "max=\"50\" min=\"0\" foreimage=\"file='img\\%s.png'\" bkimage=\"file='img\\progress_back.png'\" isstretchfore=\"FALSE\" float=\"true\" pos=\"275,9,425,24\" ";
// A four-value bordersize is the edge form that ParseEdges reads; it accepts one number or four.
inline constexpr const char* kHopRow = "height=\"40\" bordercolor=\"FFEEEEEE\" bordersize=\"0,0,0,2\"";

}  // namespace uikit::row_templates
