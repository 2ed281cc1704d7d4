// The client's four layouts and the pictures they and the window name, read from the archive
// linked into the program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "headless_fixture.h"
#include "uikit/animated_image.h"
#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/edit.h"
#include "uikit/embedded_skin.h"
#include "uikit/label.h"
#include "uikit/layout_builder.h"
#include "uikit/list.h"
#include "uikit/progress.h"
#include "uikit/skin_archive.h"
#include "uikit/web_browser.h"

namespace uikit {
namespace {

using ::testing::IsEmpty;

// Opens the embedded archive, reads a layout under the "skin\\" prefix and builds it. Each step is
// an EXPECT, so one bad layout reports every failing step. A build that fails returns an empty
// BuiltLayout, and callers catch its null root with ASSERT_TRUE. A missing file reaches the
// builder as an empty string, and the file name is streamed into each message so the failure says
// which layout broke.
BuiltLayout BuildSkinFile(const char* file) {
  auto archive = SkinArchive::Open(EmbeddedSkinZip());
  EXPECT_TRUE(archive);
  auto xml = archive->Read(std::string("skin\\") + file);
  EXPECT_TRUE(xml) << file;
  std::string error;
  auto built = BuildLayoutFromXml(xml.value_or(""), &error);
  EXPECT_TRUE(built) << file << ": " << error;
  if (!built) return {};
  // A layout that builds still fails here if the builder listed any problems with it.
  EXPECT_THAT(built->problems, IsEmpty()) << file;
  EXPECT_TRUE(built->root) << file;
  return std::move(*built);
}

// True only for a Label whose kind is "Label" or "Text" and that has show_html set. A control of
// any other class, or a Label of another kind, counts as plain.
bool IsRichText(const Control* control) {
  auto* label = dynamic_cast<const Label*>(control);
  return label != nullptr && (label->kind() == "Label" || label->kind() == "Text") && label->show_html();
}

TEST(SkinFiles, FrameHasEveryControlTheMainWindowLooksUpWithItsKind) {
  BuiltLayout frame = BuildSkinFile("frame.xml");
  ASSERT_TRUE(frame.root);
  EXPECT_EQ(frame.window.size, (Size{816, 560}));
  struct Expected {
    const char* name;
    const char* kind;  // "rich" for a label or text that shows rich text
  };
  // Each name is paired with the kind the main window looks it up as. The "rich" entries are
  // checked through IsRichText rather than by kind, because either of two kinds passes there.
  const Expected controls[] = {
      {"switch", "TabLayout"},        {"op_report", "Option"},      {"op_app", "Option"},
      {"op_self", "Option"},          {"version", "Label"},         {"check_version", "Button"},
      {"bt_test", "Button"},          {"result", "VerticalLayout"}, {"tips", "VerticalLayout"},
      {"use", "VerticalLayout"},      {"result_tips", "Text"},      {"score", "Label"},
      {"score_loading", "AnimatedImage"}, {"account", "rich"},      {"autotips", "Text"},
      {"vl_report", "VerticalLayout"}, {"vl_app", "VerticalLayout"}, {"vl_self", "VerticalLayout"},
      {"vl_runtest", "VerticalLayout"}, {"vl_tracetest", "VerticalLayout"}, {"vl_segtest", "VerticalLayout"},
      {"vl_webtest", "VerticalLayout"}, {"ie", "WebBrowser"},     {"diyurl", "Edit"},
      {"bt_163", "Button"},           {"bt_baidu", "Button"},       {"bt_sohu", "Button"},
      {"bt_xunlei", "Button"},        {"bt_happy", "Button"},       {"bt_sina", "Button"},
      {"lanscore", "rich"},           {"wanscore", "rich"},         {"idcscore", "rich"},
      {"report_tips", "rich"},        {"bt_segtest", "Button"},     {"bt_tracetest", "Button"},
      {"setaccount", "Button"},       {"closebtn", "Button"},       {"minbtn", "Button"},
      {"bt_main_simple", "Button"},   {"bt_main_advance", "Button"}, {"bt_main_diy", "Button"},
      {"bt_helpinfo", "Button"},      {"copyright", "Button"},      {"userid", "Button"},
      {"level", "Button"},            {"onlinehours", "Label"},     {"freeuse", "Label"},
      {"resultPing", "rich"},         {"resultTrace", "Label"},     {"resultDestURL", "Label"},
      {"trace_hop_list", "List"},
  };
  for (const Expected& expected : controls) {
    // FindControl returns the first match in layout order, so a duplicate name later in the tree
    // would go unchecked.
    Control* control = frame.root->FindControl(expected.name);
    ASSERT_NE(control, nullptr) << expected.name;
    if (std::string_view(expected.kind) == "rich") {
      EXPECT_TRUE(IsRichText(control)) << expected.name << " is a " << control->kind();
    } else {
      EXPECT_EQ(control->kind(), expected.kind) << expected.name;
    }
  }
  // resultLine0 to resultLine4 only need to be some Label, whatever kind string they report.
  for (int line = 0; line <= 4; ++line) {
    std::string name = "resultLine" + std::to_string(line);
    ASSERT_NE(frame.root->FindControl(name), nullptr) << name;
    EXPECT_NE(dynamic_cast<Label*>(frame.root->FindControl(name)), nullptr) << name;
  }
  // The optional controls the main window may use are absent from this skin.
  for (const char* absent : {"bt_use", "op_web", "op_qoe"}) EXPECT_EQ(frame.root->FindControl(absent), nullptr) << absent;
  // The three tabs form one group; the quick picks carry a host in their tooltips.
  for (const char* tab : {"op_report", "op_app", "op_self"}) {
    // All three tabs share the group "page", which is why selecting op_self later clears op_report
    // in the main-window test.
    EXPECT_EQ(FindControlAs<Option>(frame.root.get(), tab)->group(), "page");
  }
  for (const char* pick : {"bt_163", "bt_baidu", "bt_sohu", "bt_xunlei", "bt_happy", "bt_sina"}) {
    EXPECT_FALSE(frame.root->FindControl(pick)->tooltip().empty()) << pick;
  }
}

TEST(SkinFiles, FramePagesSitAtTheirIndexes) {
  BuiltLayout frame = BuildSkinFile("frame.xml");
  ASSERT_TRUE(frame.root);
  auto* tabs = FindControlAs<TabLayout>(frame.root.get(), "switch");
  ASSERT_NE(tabs, nullptr);
  // The main window selects pages by index, so moving a page in the XML would shift every index
  // after it.
  const char* pages[] = {"vl_report", "vl_app", "vl_self", "vl_runtest", "vl_tracetest", "vl_segtest", "vl_webtest"};
  // There are seven pages, so valid indexes run from 0 to 6.
  ASSERT_EQ(tabs->count(), std::size(pages));
  for (std::size_t i = 0; i < std::size(pages); ++i) EXPECT_EQ(tabs->child(i)->name(), pages[i]) << i;
  EXPECT_EQ(tabs->selected_index(), 0);
  // With seven pages, index 7 is out of range and SelectItem reports failure.
  EXPECT_FALSE(tabs->SelectItem(7));  // the main window's web page has no page here
  // The browser is on page 6, the hop list on the trace page.
  EXPECT_EQ(tabs->child(6)->FindControl("ie"), frame.root->FindControl("ie"));
  EXPECT_NE(tabs->child(4)->FindControl("trace_hop_list"), nullptr);
  EXPECT_TRUE(FindControlAs<Container>(frame.root.get(), "vl_runtest")->scrollable());
}

TEST(SkinFiles, FrameLaysOutInsideTheWindowWithRoomForTheRows) {
  BuiltLayout frame = BuildSkinFile("frame.xml");
  ASSERT_TRUE(frame.root);
  auto* tabs = FindControlAs<TabLayout>(frame.root.get(), "switch");
  const Rect window{0, 0, 816, 560};
  // For each page, every shown, non-floating control must lie wholly inside the window and have a
  // non-empty rectangle. The intersection equals the rectangle only when the rectangle is
  // contained.
  for (int page = 0; page < 7; ++page) {
    // The page is selected before Layout, so the visit below sees that page's controls as shown.
    tabs->SelectItem(page);
    frame.root->Layout(window);
    Control* shown = tabs->child(static_cast<std::size_t>(page));
    VisitTree(*shown, [&](Control& control) {
      if (!control.IsShown() || control.floating()) return;
      EXPECT_EQ(control.rect().Intersect(window), control.rect()) << control.name() << " on page " << page;
      EXPECT_FALSE(control.rect().empty()) << control.name() << " on page " << page;
    });
  }
  // A task group row (width 440 after a padding of 60) fits the run page.
  tabs->SelectItem(3);
  frame.root->Layout(window);
  // 500 is the 440 of the row plus its padding of 60.
  EXPECT_GE(frame.root->FindControl("vl_runtest")->rect().width(), 500);
}

TEST(SkinFiles, TheMainWindowLoadsFrameFromTheSkinResource) {
  testing::Headless ui;
  testing::TestWindow frame(ui.toolkit, "frame.xml", testing::kClientSkin);
  Control* version_at_init = nullptr;
  // The hook captures the lookup at init time, which shows that the controls already exist when
  // init runs.
  frame.on_init = [&] { version_at_init = frame.FindControl("version"); };
  ASSERT_TRUE(frame.Create(nullptr, "星岚校园感知", 0x10CE0000));
  EXPECT_NE(version_at_init, nullptr);
  EXPECT_THAT(frame.layout_problems(), IsEmpty());
  EXPECT_EQ(frame.GetWindowRect(), (Rect{0, 0, 816, 560}));
  EXPECT_EQ(frame.window_layout().caption_height, 40);
  ASSERT_GE(frame.fonts().size(), 10u);
  frame.CenterWindow();
  // The expected rectangle leaves equal margins: 552 on each side of the 816 width, and 240 above
  // and below the 560 height.
  EXPECT_EQ(frame.GetWindowRect(), (Rect{552, 240, 1368, 800}));
  // Delivers what Create and CenterWindow posted before the clicks below are simulated.
  ui.loop.DrainPosted();
  // The tabs answer clicks where the layout put them.
  ASSERT_TRUE(ui.backend.Click(frame, "op_self"));
  EXPECT_TRUE(frame.FindControl<Option>("op_self")->selected());
  EXPECT_FALSE(frame.FindControl<Option>("op_report")->selected());
  auto* tabs = frame.FindControl<TabLayout>("switch");
  // Page 2 is selected directly so that the edit and the trace button typed into and clicked next
  // are on the shown page.
  tabs->SelectItem(2);
  ASSERT_TRUE(ui.backend.Type(frame, "diyurl", "game1.example.net"));
  ASSERT_TRUE(ui.backend.Click(frame, "bt_tracetest"));
  // bt_segtest sits on page 5 while page 2 is shown, so the click is refused and never reaches
  // frame.clicks.
  EXPECT_FALSE(ui.backend.Click(frame, "bt_segtest"));  // on a page that is not shown
  EXPECT_EQ(frame.clicks, (std::vector<std::string>{"op_self", "bt_tracetest"}));
}

TEST(SkinFiles, WebPageDialog) {
  BuiltLayout question = BuildSkinFile("question.xml");
  ASSERT_TRUE(question.root);
  EXPECT_EQ(question.window.size, (Size{550, 420}));
  EXPECT_EQ(question.window.caption_height, 25);
  question.root->Layout(Rect{0, 0, 550, 420});
  Control* close = question.root->FindControl("closebtn");
  Control* ie = question.root->FindControl("ie");
  ASSERT_TRUE(close && ie);
  EXPECT_EQ(close->kind(), "Button");
  EXPECT_EQ(ie->kind(), "WebBrowser");
  // Inside the window's 1-pixel border, which the browser's own widget would otherwise cover.
  EXPECT_EQ(close->rect(), (Rect{524, 0, 549, 25}));  // top right
  // The browser spans 1 to 549 across and 25 to 419 down, so it leaves one pixel free at the left,
  // the right and the bottom.
  EXPECT_EQ(ie->rect(), (Rect{1, 25, 549, 419}));     // the rest
}

TEST(SkinFiles, RegistrationDialog) {
  BuiltLayout reg = BuildSkinFile("RegInit.xml");
  ASSERT_TRUE(reg.root);
  Control* msg = reg.root->FindControl("msg");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->kind(), "Label");
  // The window tests append dots to this text from a timer.
  EXPECT_EQ(msg->text(), "正在下载配置");
  ASSERT_NE(reg.root->FindControl("closebtn"), nullptr);
  EXPECT_EQ(reg.root->FindControl("closebtn")->kind(), "Button");
}

TEST(SkinFiles, AccountEntryDialog) {
  BuiltLayout edu = BuildSkinFile("user-edu.xml");
  ASSERT_TRUE(edu.root);
  EXPECT_EQ(edu.window.size, (Size{350, 200}));
  struct Expected {
    const char* name;
    const char* kind;
    const char* text;
    bool visible;
  };
  // Only Tips starts hidden, and both edits start with no text.
  const Expected controls[] = {
      {"EditAccount", "Edit", "", true},
      {"EditBandWidth", "Edit", "", true},
      {"Tips", "Label", "提示:请在线路带宽中填写数字", false},
      {"ButtonUICancel", "Button", "取消提交", true},
      {"ButtonUISave", "Button", "提交信息", true},
  };
  for (const Expected& expected : controls) {
    Control* control = edu.root->FindControl(expected.name);
    ASSERT_NE(control, nullptr) << expected.name;
    EXPECT_EQ(control->kind(), expected.kind) << expected.name;
    EXPECT_EQ(control->text(), expected.text) << expected.name;
    EXPECT_EQ(control->visible(), expected.visible) << expected.name;
  }
  // Unlike the other dialogs, this layout has no closebtn.
  EXPECT_EQ(edu.root->FindControl("closebtn"), nullptr);
  // The labels beside the edits, and the unit after the bandwidth.
  edu.root->Layout(Rect{0, 0, 350, 200});
  // Finds a Label whose top edge matches the edit's and that ends at or before the edit's left
  // edge. If several match, the last one visited wins; an empty result means none matched.
  auto text_left_of = [&](const char* name) {
    const Rect edit = edu.root->FindControl(name)->rect();
    std::string found;
    VisitTree(*edu.root, [&](Control& control) {
      if (control.kind() == "Label" && control.rect().top == edit.top && control.rect().right <= edit.left) found = control.text();
    });
    return found;
  };
  EXPECT_EQ(text_left_of("EditAccount"), "拨号账户");
  EXPECT_EQ(text_left_of("EditBandWidth"), "购买带宽");
  const Rect bandwidth = edu.root->FindControl("EditBandWidth")->rect();
  // The point lies 10 pixels right of the bandwidth edit and 5 pixels below its top, so the
  // control hit there is the unit label.
  Control* unit = edu.root->FindControlAt(Point{bandwidth.right + 10, bandwidth.top + 5});
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->text(), "Mb");
}

// What a picture's header says: enough to tell whether the file fits its control, without an
// image library.
struct ImageHeader {
  // Defaults describe a PNG with no size, which ReadPngHeader never returns, since it rejects zero
  // sizes.
  enum Format { kPng, kGif } format = kPng;
  int width = 0;
  int height = 0;
  int frames = 1;  // images in a GIF; a PNG has one
  // Defaulted equality lets EXPECT_EQ compare optional headers directly in the case table.
  friend bool operator==(const ImageHeader&, const ImageHeader&) = default;
};

// Lets gtest print a header in failure messages, for example "PNG 28x14, 1 frame(s)".
void PrintTo(const ImageHeader& header, std::ostream* out) {
  *out << (header.format == ImageHeader::kPng ? "PNG " : "GIF ") << header.width << "x" << header.height << ", "
       << header.frames << " frame(s)";
}

// Width and height are paired so a single EXPECT_EQ checks both sides against an expected pair.
std::pair<int, int> Dimensions(const ImageHeader& header) { return {header.width, header.height}; }

// Reads four bytes starting at `at`, most significant first, so 00 00 00 0D gives 13. The caller
// must make sure four bytes are there.
std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Reads the low byte first. For example, a width of 300 is stored as 44 then 1, giving 44 | 1 << 8
// = 300.
int LittleEndian16(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// The PNG signature, then the IHDR chunk first: length 13, type, width and height.
std::optional<ImageHeader> ReadPngHeader(std::string_view bytes) {
  // 33 bytes is the smallest such file: an 8-byte signature, a 4-byte length, a 4-byte type, 13
  // bytes of IHDR data and a 4-byte CRC. The 20-byte cut case fails here before any read.
  if (bytes.size() < 33 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return std::nullopt;
  if (BigEndian32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  const std::uint32_t width = BigEndian32(bytes, 16);
  const std::uint32_t height = BigEndian32(bytes, 20);
  // Zero sizes are rejected, and the upper bound keeps the later cast to int non-negative.
  if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) return std::nullopt;
  return ImageHeader{ImageHeader::kPng, static_cast<int>(width), static_cast<int>(height), 1};
}

// The screen descriptor, then every block up to the trailer, counting the image descriptors.
// A file cut short anywhere is not a GIF.
std::optional<ImageHeader> ReadGifHeader(std::string_view bytes) {
  // Thirteen bytes cover the 6-byte signature and the screen descriptor. Width sits at offset 6,
  // height at 8 and the flags at 10.
  if (bytes.size() < 13 || (bytes.substr(0, 6) != "GIF87a" && bytes.substr(0, 6) != "GIF89a")) return std::nullopt;
  // frames starts at 0 and rises once for each image descriptor passed.
  ImageHeader header{ImageHeader::kGif, LittleEndian16(bytes, 6), LittleEndian16(bytes, 8), 0};
  // When flag bit 0x80 is set, a colour table of 2^(n+1) three-byte colours follows, where n is
  // the low three bits. GifBytes writes flags 0x80, giving 3 << 1 = 6 bytes.
  auto color_table = [](unsigned char flags) -> std::size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
  std::size_t at = 13 + color_table(static_cast<unsigned char>(bytes[10]));
  // Each sub-block begins with its length byte. A zero length ends the run and returns true.
  // Running past the end without one returns false, which is how the "cut in a frame" case fails.
  auto skip_sub_blocks = [&] {
    while (at < bytes.size()) {
      const std::size_t length = static_cast<unsigned char>(bytes[at++]);
      if (length == 0) return true;
      at += length;
    }
    return false;
  };
  while (at < bytes.size()) {
    const unsigned char block = static_cast<unsigned char>(bytes[at++]);
    // A trailer yields a header only if both sizes and the frame count are positive, so
    // GifBytes(32, 32, 0) gives nullopt.
    if (block == 0x3B) return header.width > 0 && header.height > 0 && header.frames > 0 ? std::optional(header) : std::nullopt;
    if (block == 0x21) {  // extension: label, then sub-blocks
      // The pre-increment skips the extension's label byte before its sub-blocks are walked.
      if (++at > bytes.size() || !skip_sub_blocks()) return std::nullopt;
    } else if (block == 0x2C) {  // image: position, size, flags, colours, code size, data
      // Ten bytes are needed: the nine descriptor bytes, with their flags at at + 8, plus the
      // code-size byte that the next line also skips.
      if (at + 10 > bytes.size()) return std::nullopt;
      at += 9 + color_table(static_cast<unsigned char>(bytes[at + 8])) + 1;
      if (!skip_sub_blocks()) return std::nullopt;
      ++header.frames;
    } else {
      // Any other block byte, such as the 0x01 added in the stray-block case, means the bytes are
      // not a GIF.
      return std::nullopt;
    }
  }
  return std::nullopt;  // no trailer
}

std::optional<ImageHeader> ReadImageHeader(std::string_view bytes) {
  // Falls back to the GIF reader only when the PNG reader rejects the bytes, and gives nullopt
  // when both reject them.
  if (auto png = ReadPngHeader(bytes)) return png;
  return ReadGifHeader(bytes);
}

std::string PngBytes(std::uint32_t width, std::uint32_t height) {
  // Starts the 33-byte minimum that ReadPngHeader requires: the signature, a chunk length of 13
  // and the type IHDR.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t value : {width, height}) {
    // Writes the most significant byte first, matching BigEndian32.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift & 0xff);
  }
  bytes += std::string("\x08\x06\0\0\0", 5);  // depth, colour type, compression, filter, interlace
  bytes += std::string(4, '\0');              // CRC, not checked
  return bytes;
}

// A GIF of `frames` one-pixel images with a global colour table of two colours.
std::string GifBytes(int width, int height, int frames) {
  std::string bytes = "GIF89a";
  // Width and height are written low byte first, matching LittleEndian16. The flags byte 0x80 is
  // what color_table turns into the six table bytes appended next.
  bytes += {static_cast<char>(width & 0xff), static_cast<char>(width >> 8), static_cast<char>(height & 0xff),
            static_cast<char>(height >> 8), '\x80', '\0', '\0'};
  bytes += std::string(6, '\0');  // the colour table
  // Each frame adds one extension and one image; zero frames leaves only the header and the
  // trailer.
  for (int i = 0; i < frames; ++i) {
    bytes += std::string("\x21\xF9\x04\x04\x08\x00\x00\x00", 8);            // frame delay
    bytes += std::string("\x2C\0\0\0\0\x01\0\x01\0\0", 10);                  // 1x1 at 0,0, no local table
    bytes += std::string("\x02\x02\x44\x01\0", 5);                          // code size, one data block, end
  }
  return bytes + "\x3B";
}

TEST(SkinFiles, ImageHeadersAreReadFromTheirBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<ImageHeader> expected;
  };
  const std::string gif = GifBytes(32, 32, 3);
  // Each case goes through ReadImageHeader, so PNG and GIF inputs share one entry point.
  const Case cases[] = {
      {"png", PngBytes(28, 14), ImageHeader{ImageHeader::kPng, 28, 14, 1}},
      {"wide png", PngBytes(476, 78), ImageHeader{ImageHeader::kPng, 476, 78, 1}},
      {"png without pixels", PngBytes(0, 14), std::nullopt},
      {"png cut in its header", PngBytes(28, 14).substr(0, 20), std::nullopt},
      {"png whose first chunk is not IHDR", [] { auto b = PngBytes(28, 14); b[12] = 'i'; return b; }(), std::nullopt},
      {"gif of three frames", gif, ImageHeader{ImageHeader::kGif, 32, 32, 3}},
      {"gif of one frame", GifBytes(300, 2, 1), ImageHeader{ImageHeader::kGif, 300, 2, 1}},
      {"gif without frames", GifBytes(32, 32, 0), std::nullopt},
      {"gif without trailer", gif.substr(0, gif.size() - 1), std::nullopt},
      {"gif cut in a frame", gif.substr(0, gif.size() - 4), std::nullopt},
      {"gif with a stray block", gif.substr(0, gif.size() - 1) + "\x01\x3B", std::nullopt},
      {"text", "GIF", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  // Each case goes through ReadImageHeader, so PNG and GIF inputs share one entry point, and an
  // optional is compared whole against the expected one.
  for (const Case& c : cases) EXPECT_EQ(ReadImageHeader(c.bytes), c.expected) << c.what;
}

// The embedded skin's picture at a layout's path ("img\\x.png"), looked up as the toolkit does.
std::optional<ImageHeader> SkinImage(const SkinArchive& archive, std::string_view file) {
  // Adds the same "skin\\" prefix as BuildSkinFile. A missing entry and an unreadable header both
  // give nullopt, which callers report with a single message.
  auto bytes = archive.Read(std::string("skin\\") + std::string(file));
  if (!bytes) return std::nullopt;
  return ReadImageHeader(*bytes);
}

// "img\\x.png" -> "img\\x@2x.png"
std::string DoubleSizeName(std::string_view file) {
  const std::size_t dot = file.rfind('.');
  return std::string(file.substr(0, dot)) + "@2x" + std::string(file.substr(dot));
}

std::vector<const ImageDescriptor*> ImagesOf(const Control& control) {
  // The background image is always a candidate, alongside the state images of buttons, the
  // selected image of options and the fore image of progress bars.
  std::vector<const ImageDescriptor*> images{&control.bk_image()};
  if (auto* button = dynamic_cast<const Button*>(&control)) {
    for (auto* image : {&button->normal_image(), &button->hot_image(), &button->pushed_image(), &button->disabled_image()}) {
      images.push_back(image);
    }
  }
  if (auto* option = dynamic_cast<const Option*>(&control)) images.push_back(&option->selected_image());
  if (auto* progress = dynamic_cast<const Progress*>(&control)) images.push_back(&progress->fore_image());
  // Empty descriptors are dropped, so a control that names no picture yields an empty vector.
  // ImageUsesOf relies on this to decide what to show.
  std::erase_if(images, [](const ImageDescriptor* image) { return image->empty(); });
  return images;
}

struct ImageUse {
  std::string layout;
  std::string control;
  ImageDescriptor image;
  Rect rect;  // where the control sits; empty when it is never laid out
};

// Every picture a layout names, with the rectangle of its control: each page of a tab layout
// is selected in turn, and hidden controls that carry pictures are shown so that they get one.
std::vector<ImageUse> ImageUsesOf(const char* file) {
  BuiltLayout built = BuildSkinFile(file);
  if (!built.root) return {};
  // Keeps, for each control, its rectangle from the last layout in which it was shown.
  std::map<const Control*, Rect> rects;
  std::vector<TabLayout*> tab_layouts;
  VisitTree(*built.root, [&](Control& control) {
    // Forces controls that carry pictures to be visible so they get laid out. The layout is a
    // private copy built for this call, so nothing else sees the change.
    if (!ImagesOf(control).empty()) control.SetVisible(true);
    if (auto* tabs = dynamic_cast<TabLayout*>(&control)) tab_layouts.push_back(tabs);
  });
  // Lays out at the window size the layout itself declares.
  const Rect window{0, 0, built.window.size.width, built.window.size.height};
  auto record = [&] {
    built.root->Layout(window);
    VisitTree(*built.root, [&](Control& control) {
      if (control.IsShown()) rects[&control] = control.rect();
    });
  };
  // A first pass uses the current selections. Then each page of each tab layout is selected in
  // turn, while other tab layouts keep whichever page they last had.
  record();
  for (TabLayout* tabs : tab_layouts) {
    for (std::size_t page = 0; page < tabs->count(); ++page) {
      tabs->SelectItem(static_cast<int>(page));
      record();
    }
  }
  std::vector<ImageUse> uses;
  VisitTree(*built.root, [&](Control& control) {
    // operator[] inserts a default Rect for a control that was never shown, which the test then
    // reports as never getting a place.
    for (const ImageDescriptor* image : ImagesOf(control)) uses.push_back({file, control.name(), *image, rects[&control]});
  });
  return uses;
}

bool Inside(const Rect& inner, Size outer) {
  // Requires the rectangle to start at or after 0,0, to end within the picture's width and height,
  // and to be non-empty.
  return inner.left >= 0 && inner.top >= 0 && inner.right <= outer.width && inner.bottom <= outer.height && !inner.empty();
}

TEST(SkinFiles, EveryImageALayoutNamesIsInTheSkinAndFitsItsControl) {
  auto archive = SkinArchive::Open(EmbeddedSkinZip());
  ASSERT_TRUE(archive);
  std::set<std::string> files;
  for (const char* layout : {"frame.xml", "question.xml", "RegInit.xml", "user-edu.xml"}) {
    for (const ImageUse& use : ImageUsesOf(layout)) {
      const std::string where = use.layout + " " + (use.control.empty() ? "(unnamed)" : use.control) + " " + use.image.file;
      // Paths are normalised, so the checks below can use the "img/x.png" form whatever separator
      // the layout used.
      files.insert(SkinArchive::NormalizePath(use.image.file));
      auto header = SkinImage(*archive, use.image.file);
      if (!header) {
        ADD_FAILURE() << where << ": missing, or not a PNG or GIF";
        continue;
      }
      const Size size{header->width, header->height};
      // A picture given with a source rectangle is a cut-out and only has to fit within the
      // picture, not match the control.
      if (use.image.source) {
        EXPECT_TRUE(Inside(*use.image.source, size)) << where << ": the cut-out lies outside the picture";
      } else {
        // A whole picture is stretched over its control: it must be drawn at that size, give or
        // take the one pixel by which the dialogs' caption buttons differ from the main window's.
        if (use.rect.empty()) {
          ADD_FAILURE() << where << ": the control never gets a place";
          continue;
        }
        EXPECT_NEAR(size.width, use.rect.width(), 1) << where;
        EXPECT_NEAR(size.height, use.rect.height(), 1) << where;
      }
    }
  }
  // The layouts' pictures, as the skin stands: the title bar, the tabs, the test buttons, the
  // trace drawing, the spinner and the first level.
  EXPECT_GE(files.size(), 16u);
  for (const char* expected : {"img/logo.png", "img/close_hot.png", "img/min_hot.png", "img/tab_selected.png",
                               "img/bt_diy.png", "img/trace_dest.png", "img/loading.gif", "img/level1.png"}) {
    EXPECT_TRUE(files.count(expected)) << expected;
  }
}

TEST(SkinFiles, EveryImageTheWindowSetsWhileRunningIsInTheSkinAtItsSize) {
  auto archive = SkinArchive::Open(EmbeddedSkinZip());
  ASSERT_TRUE(archive);
  struct Expected {
    std::string file;
    Size size;  // the size of the control the client puts it on
  };
  // Sizes come from the rectangles in the comments: 50 − 15 = 35 by 60 − 25 = 35 for the type
  // icon, 434 − 410 = 24 for the help button, and 425 − 275 = 150 by 24 − 9 = 15 for the delay
  // bar.
  std::vector<Expected> expected = {
      // A task group row: the engine type's icon at 15,25,50,60, the speed icon at 360,53,421,79
      // and the help button at 410,5,434,29; the row is built for every type the engines provide.
      {"img\\ping.png", {35, 35}}, {"img\\http.png", {35, 35}}, {"img\\dns.png", {35, 35}},
      {"img\\question.png", {24, 24}},
      // A hop row's delay bar at 275,9,425,24, filled by delay.
      {"img\\progress_back.png", {150, 15}}, {"img\\progress_fore_good.png", {150, 15}},
      {"img\\progress_fore_nogood.png", {150, 15}}, {"img\\progress_fore_bad.png", {150, 15}},
  };
  // The speed icons take 421 − 360 = 61 by 79 − 53 = 26, for four levels.
  for (int level = 1; level <= 4; ++level) expected.push_back({"img\\bt_speed_L" + std::to_string(level) + ".png", {61, 26}});
  // The account's level on the 96 by 30 button "level".
  for (int level = 1; level <= 10; ++level) expected.push_back({"img\\level" + std::to_string(level) + ".png", {96, 30}});
  for (const Expected& image : expected) {
    auto header = SkinImage(*archive, image.file);
    if (!header) {
      ADD_FAILURE() << image.file << ": missing, or not a PNG or GIF";
      continue;
    }
    EXPECT_EQ(header->format, ImageHeader::kPng) << image.file;
    // The size must be exact, with none of the one-pixel slack allowed for pictures named in
    // layouts.
    EXPECT_EQ(Dimensions(*header), std::pair(image.size.width, image.size.height)) << image.file;
  }
}

TEST(SkinFiles, CheckBoxSpriteHoldsTheUntickedAndTheTickedBox) {
  auto archive = SkinArchive::Open(EmbeddedSkinZip());
  ASSERT_TRUE(archive);
  // The task check boxes' images, as the client writes them.
  auto unticked = ParseImage("file='img\\checked.png' source='0,0,14,14' dest='0,0,14,14'");
  auto ticked = ParseImage("file='img\\checked.png' source='14,0,28,14' dest='0,0,14,14'");
  ASSERT_TRUE(unticked && ticked);
  auto header = SkinImage(*archive, unticked->file);
  ASSERT_TRUE(header);
  EXPECT_EQ(Dimensions(*header), std::pair(28, 14));
  EXPECT_TRUE(Inside(*unticked->source, Size{header->width, header->height}));
  EXPECT_TRUE(Inside(*ticked->source, Size{header->width, header->height}));
}

TEST(SkinFiles, TheSpinnerIsAnAnimatedGif) {
  auto archive = SkinArchive::Open(EmbeddedSkinZip());
  ASSERT_TRUE(archive);
  for (const char* file : {"img\\loading.gif", "img\\loading@2x.gif"}) {
    auto header = SkinImage(*archive, file);
    ASSERT_TRUE(header) << file;
    EXPECT_EQ(header->format, ImageHeader::kGif) << file;
    // More than one frame is what makes the spinner animate, and both the single and the
    // double-size file must have it.
    EXPECT_GT(header->frames, 1) << file;
  }
}

TEST(SkinFiles, EveryPictureHasADoubleSizeTwin) {
  auto archive = SkinArchive::Open(EmbeddedSkinZip());
  ASSERT_TRUE(archive);
  int pictures = 0;
  for (const std::string& name : archive->Names()) {
    const std::string path = SkinArchive::NormalizePath(name);
    // Only entries under skin/img/ after normalisation are checked; layouts and other files are
    // skipped.
    if (!path.starts_with("skin/img/")) continue;
    // Every picture must be a PNG or a GIF. A missing entry reads as an empty string, which both
    // header readers reject.
    auto header = ReadImageHeader(archive->Read(path).value_or(""));
    ASSERT_TRUE(header) << name << " is not a PNG or GIF";
    if (path.find("@2x.") != std::string::npos) {
      // No twin without its picture.
      std::string single = path;
      single.erase(single.find("@2x."), 3);
      EXPECT_TRUE(archive->Contains(single)) << name;
      continue;
    }
    // Only single-size pictures are counted towards the minimum of 40.
    ++pictures;
    auto twin = ReadImageHeader(archive->Read(DoubleSizeName(path)).value_or(""));
    if (!twin) {
      ADD_FAILURE() << name << " has no double-size twin";
      continue;
    }
    EXPECT_EQ(twin->format, header->format) << name;
    // The twin must keep the same format and be exactly twice as wide and twice as tall.
    EXPECT_EQ(Dimensions(*twin), std::pair(2 * header->width, 2 * header->height)) << name;
  }
  EXPECT_GE(pictures, 40);
}

TEST(SkinFiles, TheApplicationIconComesInTheDesktopsSizes) {
  auto archive = SkinArchive::Open(EmbeddedSkinZip());
  ASSERT_TRUE(archive);
  // Each icon must be a square PNG with sides equal to the size in its file name.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string file = "img\\app_" + std::to_string(size) + ".png";
    auto header = SkinImage(*archive, file);
    ASSERT_TRUE(header) << file << ": missing, or not a PNG";
    EXPECT_EQ(header->format, ImageHeader::kPng) << file;
    EXPECT_EQ(Dimensions(*header), std::pair(size, size)) << file;
  }
}

}  // namespace
}  // namespace uikit
