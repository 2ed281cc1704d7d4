/*
 * Shows toolkit windows built from zipped skin layouts on the Qt backend and checks what reaches
 * the screen. It counts pixels in grabbed shots for colours, pictures and text, and also covers
 * cut text and tooltips, mouse and key input, modal dialogs, overlay widgets and links. Each test
 * builds an OnScreen, whose constructor registers one archive under kSkin (four layouts and two
 * solid 30×30 pictures) and the embedded client skin. The test then shows a TestWindow through
 * ShowAndSettle before probing it. Helpers call LaidOutRoot before reading a control's rect, so
 * positions match the current layout rather than a stale one.
 */
#include "uikit/qt/qt_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include <filesystem>

#include "../headless_fixture.h"
#include "../zip_fixture.h"
#include "uikit/button.h"
#include "uikit/container.h"
#include "uikit/embedded_skin.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"
#include "qt_fixture.h"
#include "url_catcher.h"

namespace uikit::qt {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::PixelsNear;
using testing::Png;
using testing::SurfaceOf;
using uikit::testing::TestWindow;

constexpr int kSkin = 300;
// The style every window in this file is created and shown with.
constexpr std::uint32_t kDialogStyle = 0x96CC0000;

// The title bar is 30 high and closebtn 30 wide, so its 30×30 picture fills the button exactly.
// That is what lets the tests expect every pixel of it in one colour. ok, pick and entry float at
// fixed positions inside row.
constexpr const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200" caption="0,0,0,30">
  <Font id="0" name="Noto Sans CJK SC" size="14" default="true"/>
  <VerticalLayout name="root" bkcolor="FFF4F7FB">
    <HorizontalLayout height="30" bkcolor="FF2D6DB5">
      <Label name="title" text="星岚感知" textcolor="FFFFFFFF"/>
      <Button name="closebtn" width="30" normalimage="img\green.png" hotimage="img\red.png"/>
    </HorizontalLayout>
    <Label name="figure" height="60" text="88888888" textcolor="FF0099A8" align="center"/>
    <Container name="row" height="40">
      <Button name="ok" float="true" pos="10,0,110,40" normalimage="img\green.png" text="确定"/>
      <Option name="pick" float="true" pos="120,0,220,40" normalimage="img\green.png" selectedimage="img\red.png"/>
      <Edit name="entry" float="true" pos="230,0,290,40" text="a"/>
    </Container>
  </VerticalLayout>
</Window>)";

// Each link starts its text, so a click 10 pixels in lands on the link and one 250 pixels in lands
// on the plain words after it. The three schemes are http, https and file.
constexpr const char* kLinksLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,160">
  <Font id="0" name="Noto Sans CJK SC" size="14" default="true"/>
  <VerticalLayout name="root" bkcolor="FFF4F7FB">
    <Label name="tips" height="40" showhtml="true" text="{a http://127.0.0.1/help}帮助帮助{/a}之后的说明"/>
    <Button name="more" height="40" showhtml="true" text="{a https://127.0.0.1/more}更多更多{/a}按钮"/>
    <Label name="local" height="40" showhtml="true" text="{a file:///etc/passwd}文件文件{/a}"/>
  </VerticalLayout>
</Window>)";

// Colours whose alpha byte is low, as the trace headline's and the report tips' are.
constexpr const char* kFadedLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200">
  <Font id="0" name="Noto Sans CJK SC" size="20" default="true"/>
  <VerticalLayout name="root" bkcolor="FFF4F7FB">
    <Label name="headline" height="40" text="测试完成！小岚为你分析如下" textcolor="2FFF2000"/>
    <Label name="tips" height="40" showhtml="true" text="&lt;c #7FFF2400&gt;内网不通，请检查网线&lt;/c&gt;"/>
    <Edit name="entry" height="40" text="校园网校园网" textcolor="2FFF2000"/>
    <Control name="veil" height="40" bkcolor="80FF2000"/>
  </VerticalLayout>
</Window>)";

// Task names too long for their boxes, beside the painting of the cut name they should show.
constexpr const char* kCutLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,240">
  <Font id="0" name="Noto Sans CJK SC" size="14" default="true"/>
  <VerticalLayout name="root" bkcolor="FFF4F7FB">
    <Label name="long" height="30" width="120" text="本机回环 127.0.0.1 的延迟"/>
    <Label name="as_cut" height="30" width="120"/>
    <Label name="short" height="30" width="120" text="服务"/>
    <HorizontalLayout height="30" tooltip="这一组的说明">
      <Label name="in_row" width="120" text="服务"/>
    </HorizontalLayout>
    <Label name="own_tip" height="30" width="120" text="本机回环 127.0.0.1 的延迟" tooltip="自己的说明"/>
    <CheckBox name="task" height="30" width="90" textpadding="16,0,0,0" text="服务器地址 127.0.0.1"/>
  </VerticalLayout>
</Window>)";

// Members are built in declaration order before the body runs: toolkit uses backend, which uses
// loop, so this order must stay.
struct OnScreen {
  OnScreen() {
    // The archive holds the layouts under skin/ beside the two pictures they name, one green and
    // one red.
    toolkit.AddZipResource(kSkin, *SkinArchive::Open(uikit::testing::MakeZip({
                                      {"skin/qt.xml", kLayout},
                                      {"skin/links.xml", kLinksLayout},
                                      {"skin/faded.xml", kFadedLayout},
                                      {"skin/cut.xml", kCutLayout},
                                      {"skin/img/green.png", Png(QColor(0x2E, 0x9E, 0x4F), 30, 30)},
                                      {"skin/img/red.png", Png(QColor(0xD6, 0x3B, 0x3B), 30, 30)},
                                  })));
    toolkit.AddZipResource(uikit::testing::kClientSkin, *SkinArchive::Open(EmbeddedSkinZip()));
  }

  QtLoop loop;
  QtBackend backend{loop, [](std::string_view) { return std::nullopt; }};
  Toolkit toolkit{backend};
};

// Lays the root out first so the rect is current, then turns the toolkit Point into a QPoint in
// the surface's coordinates.
QPoint CenterOf(WindowImplBase& window, std::string_view name) {
  window.LaidOutRoot();
  const Point center = window.FindControl(name)->rect().Center();
  return QPoint(center.x, center.y);
}

// A rendering of the window's Qt surface, the size of the window (300×200 for qt.xml).
QImage Shot(const WindowImplBase& window) { return SurfaceOf(window)->grab().toImage(); }

// The ASSERT only leaves this helper on failure; the calling test goes on.
void ShowAndSettle(OnScreen& screen, TestWindow& window) {
  ASSERT_TRUE(testing::ShowAndSettle(screen.loop, window, "测试", kDialogStyle));
}

TEST(QtWindow, PaintsColoursPicturesAndTextWhereTheirControlsAre) {
  OnScreen screen;
  TestWindow window(screen.toolkit, "qt.xml", kSkin);
  ShowAndSettle(screen, window);
  const QImage shot = Shot(window);
  ASSERT_EQ(shot.size(), QSize(300, 200));
  const Rect title = window.FindControl("title")->rect();
  // The blue bar must cover more than half of the title's box, leaving room for the white strokes
  // checked next.
  EXPECT_GT(PixelsNear(shot, title, QColor(0x2D, 0x6D, 0xB5)), title.width() * title.height() / 2);
  EXPECT_GT(PixelsNear(shot, title, Qt::white), 20) << "the title's white text";
  const Rect close = window.FindControl("closebtn")->rect();
  // Every pixel, because the green picture is exactly the button's size.
  EXPECT_EQ(PixelsNear(shot, close, QColor(0x2E, 0x9E, 0x4F)), close.width() * close.height());
  const Rect figure = window.FindControl("figure")->rect();
  EXPECT_GT(PixelsNear(shot, figure, QColor(0x00, 0x99, 0xA8)), 20) << "the figure in its colour";
  // The label has no background of its own, so most of it shows the root's FFF4F7FB.
  EXPECT_GT(PixelsNear(shot, figure, QColor(0xF4, 0xF7, 0xFB)), figure.width() * figure.height() / 2);
}

TEST(QtWindow, TextIsDrawnOpaqueInItsColourWhileAFillKeepsItsAlpha) {
  OnScreen screen;
  TestWindow window(screen.toolkit, "faded.xml", kSkin);
  ShowAndSettle(screen, window);
  const QImage shot = Shot(window);
  struct Case {
    const char* control;
    QColor ink;
  };
  // The layout gives these inks low alpha (2F, and 7F in the tips' c tag), yet the expected
  // colours are full strength. Text is therefore drawn as if opaque; the 24 tolerance allows for
  // antialiased edges.
  for (const Case& c : {Case{"headline", QColor(0xFF, 0x20, 0x00)}, Case{"tips", QColor(0xFF, 0x24, 0x00)},
                        Case{"entry", QColor(0xFF, 0x20, 0x00)}}) {
    const Rect box = window.FindControl(c.control)->rect();
    EXPECT_GT(PixelsNear(shot, box, c.ink, 24), 40) << c.control << ": the strokes in the colour itself";
  }
  // Half of FF2000 over the window's ground FFF4F7FB.
  const Rect veil = window.FindControl("veil")->rect();
  // bkcolor 80FF2000 has alpha 128/255. Red is 255·0.502 + 244·0.498 ≈ 249 (F9), green 32·0.502 +
  // 247·0.498 ≈ 139 (8B), blue 0 + 251·0.498 ≈ 125 (7D). The whole box must lie within 8 of that.
  EXPECT_EQ(PixelsNear(shot, veil, QColor(0xF9, 0x8B, 0x7D), 8), veil.width() * veil.height());
}

// The tooltip that hovering the middle of `name` brings up; empty when the window shows none
// (it leaves the event to Qt then, and a tip shown before fades out on its own).
std::string ToolTipAt(WindowImplBase& window, std::string_view name) {
  const QPoint at = CenterOf(window, name);
  // The global position is taken from the surface so the tip appears where a real hover would put
  // it.
  QHelpEvent hover(QEvent::ToolTip, at, SurfaceOf(window)->mapToGlobal(at));
  QCoreApplication::sendEvent(SurfaceOf(window), &hover);
  // An event the window leaves alone returns here without looking at QToolTip, since a tip shown
  // earlier may still be on screen while it fades.
  if (!hover.isAccepted()) return "";
  EXPECT_TRUE(QToolTip::isVisible()) << name;
  return QToolTip::text().toStdString();
}

TEST(QtWindow, ATextThatDoesNotFitEndsInAnEllipsisAndShowsWholeAsItsTooltip) {
  OnScreen screen;
  TestWindow window(screen.toolkit, "cut.xml", kSkin);
  ShowAndSettle(screen, window);
  const Rect box = window.FindControl("long")->rect();
  QFont font("Noto Sans CJK SC");
  font.setPixelSize(14);
  // The same family and 14 pixel size as the layout's default font, cut to the long label's 120
  // pixel width, give the form the window should paint.
  const QString cut = QFontMetrics(font).elidedText("本机回环 127.0.0.1 的延迟", Qt::ElideRight, box.width());
  ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
  window.FindControl("as_cut")->SetText(cut.toStdString());
  window.LaidOutRoot();
  QCoreApplication::processEvents();
  const QImage shot = Shot(window);
  const Rect as_cut = window.FindControl("as_cut")->rect();
  // as_cut is given the already cut text and is the same 120×30 size. Identical pixel blocks mean
  // the long label paints exactly that form.
  EXPECT_TRUE(shot.copy(box.left, box.top, box.width(), box.height()) ==
              shot.copy(as_cut.left, as_cut.top, as_cut.width(), as_cut.height()))
      << "the long name is painted as its cut form";

  struct Case {
    const char* control;
    std::string tip;
  };
  // short fits, so it has no tip. long shows its whole text. in_row has no tip and gets its row's.
  // own_tip's tooltip beats its text. task is too narrow once its 16 pixel text padding is taken
  // from 90. short comes again last to prove an earlier tip does not carry over.
  const Case cases[] = {
      {"short", ""},
      {"long", "本机回环 127.0.0.1 的延迟"},
      {"in_row", "这一组的说明"},
      {"own_tip", "自己的说明"},
      {"task", "服务器地址 127.0.0.1"},
      {"short", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToolTipAt(window, c.control), c.tip) << c.control;
  // Hides the last tip so it does not reach later tests.
  QToolTip::hideText();
}

TEST(QtWindow, AClickAtAButtonsCentreReachesTheWindowAndHoverShowsTheHotPicture) {
  OnScreen screen;
  TestWindow window(screen.toolkit, "qt.xml", kSkin);
  ShowAndSettle(screen, window);
  window.on_click = [](const std::string&, Control&) { return true; };  // keep the window open
  QTest::mouseClick(SurfaceOf(window), Qt::LeftButton, {}, CenterOf(window, "ok"));
  QTest::mouseClick(SurfaceOf(window), Qt::LeftButton, {}, CenterOf(window, "pick"));
  // Clicks are recorded in the order they happened, by control name.
  EXPECT_THAT(window.clicks, ElementsAre("ok", "pick"));
  EXPECT_TRUE(window.FindControl<Option>("pick")->selected());
  const Rect pick = window.FindControl("pick")->rect();
  // After its click the Option is selected and paints its red selectedimage over most of its box.
  EXPECT_GT(PixelsNear(Shot(window), pick, QColor(0xD6, 0x3B, 0x3B)), pick.width() * pick.height() / 2);

  // Hovering swaps closebtn to its hotimage, which is red and fills the button.
  QTest::mouseMove(SurfaceOf(window), CenterOf(window, "closebtn"));
  const Rect close = window.FindControl("closebtn")->rect();
  EXPECT_EQ(PixelsNear(Shot(window), close, QColor(0xD6, 0x3B, 0x3B)), close.width() * close.height());
}

TEST(QtWindow, AModalDialogEndsByItsCloseButtonAndEscCancels) {
  // Each pass builds a fresh OnScreen, owner and dialog. The mouse pass must end with kIdOk, the
  // Esc pass with kIdCancel.
  for (const bool by_key : {false, true}) {
    OnScreen screen;
    TestWindow owner(screen.toolkit, "qt.xml", kSkin);
    ShowAndSettle(screen, owner);
    TestWindow dialog(screen.toolkit, "question.xml", uikit::testing::kClientSkin);
    ASSERT_TRUE(dialog.Create(&owner, "Question", kDialogStyle));
    // ShowModal does not return until the dialog ends, so the input is sent from the dialog's
    // init, inside the modal run.
    dialog.on_window_init = [&] {
      if (by_key) {
        QTest::keyClick(SurfaceOf(dialog), Qt::Key_Escape);
      } else {
        QTest::mouseClick(SurfaceOf(dialog), Qt::LeftButton, {}, CenterOf(dialog, "closebtn"));
      }
    };
    EXPECT_EQ(dialog.ShowModal(), by_key ? kIdCancel : kIdOk);
    // Ending the modal run must enable the owner again.
    EXPECT_TRUE(owner.IsWindowEnabled());
  }
}

// Stands in for the real overlays: a plain widget that counts how often it was brought in line.
struct CountingOverlay : ControlOverlay {
  // The overlay owns label and deletes it when destroyed.
  explicit CountingOverlay(QWidget* parent) : label(new QWidget(parent)) {}
  ~CountingOverlay() override {
    delete label;
    // gone is shared with the test, so the count survives the overlay it belonged to.
    ++*gone;
  }
  QWidget* widget() const override { return label; }
  // Records the text it was last brought in line with, so the test can see each sync.
  void Sync(Control& control) override { last_text = control.text(); }
  QWidget* label;
  std::string last_text;
  std::shared_ptr<int> gone = std::make_shared<int>(0);
};

TEST(QtWindow, OverlaysFollowTheirControlsPlaceVisibilityAndLife) {
  OnScreen screen;
  CountingOverlay* made = nullptr;
  std::shared_ptr<int> gone;
  // Every Edit control gets a CountingOverlay parented to the widget the context gives. The test
  // keeps a raw pointer and a copy of its counter.
  screen.backend.SetOverlay("Edit", [&](Control&, const OverlayContext& context) {
    auto overlay = std::make_unique<CountingOverlay>(context.parent);
    made = overlay.get();
    gone = overlay->gone;
    return overlay;
  });
  TestWindow window(screen.toolkit, "qt.xml", kSkin);
  ShowAndSettle(screen, window);
  // Overlays are checked only after Qt's pending events have run.
  auto settle = [&] { QCoreApplication::processEvents(); };
  settle();
  ASSERT_NE(made, nullptr);
  const Rect r = window.FindControl("entry")->rect();
  // The overlay sits exactly on the entry's rect, in the surface's coordinates.
  EXPECT_EQ(made->widget()->geometry(), QRect(r.left, r.top, r.width(), r.height()));
  EXPECT_TRUE(made->widget()->isVisible());
  EXPECT_EQ(made->last_text, "a");

  window.FindControl("entry")->SetText("b");
  settle();
  EXPECT_EQ(made->last_text, "b");
  // Hiding a parent container hides the overlay, though entry itself stays visible.
  window.FindControl("row")->SetVisible(false);
  settle();
  EXPECT_FALSE(made->widget()->isVisible());
  // Removing entry destroys its overlay exactly once. From here made dangles and only gone may be
  // read.
  window.FindControl<Container>("row")->RemoveAll();
  settle();
  EXPECT_EQ(*gone, 1);
}

TEST(QtWindow, AClickOnALinkOpensItInTheBrowserAndIsNoClickOfALabel) {
  OnScreen screen;
  // Catches what is opened for these three schemes, so a file link not opened shows it was
  // filtered, not merely missed.
  UrlCatcher browser({"http", "https", "file"});
  TestWindow window(screen.toolkit, "links.xml", kSkin);
  ShowAndSettle(screen, window);
  window.on_click = [](const std::string&, Control&) { return true; };
  // A point x pixels into the control, at its vertical centre, after a fresh layout.
  auto at = [&](std::string_view name, int x) {
    window.LaidOutRoot();
    const Rect r = window.FindControl(name)->rect();
    return QPoint(r.left + x, r.Center().y);
  };
  QTest::mouseClick(SurfaceOf(window), Qt::LeftButton, {}, at("tips", 250));  // the plain words
  EXPECT_TRUE(browser.urls.empty());
  QTest::mouseClick(SurfaceOf(window), Qt::LeftButton, {}, at("tips", 10));
  ASSERT_EQ(browser.urls.size(), 1u);
  EXPECT_EQ(browser.urls[0], QUrl("http://127.0.0.1/help"));
  // A link in a label opens the browser but records no control click.
  EXPECT_TRUE(window.clicks.empty());

  QTest::mouseClick(SurfaceOf(window), Qt::LeftButton, {}, at("more", 10));
  ASSERT_EQ(browser.urls.size(), 2u);
  EXPECT_EQ(browser.urls[1], QUrl("https://127.0.0.1/more"));
  EXPECT_THAT(window.clicks, ElementsAre("more")) << "a button with a link still takes its click";

  QTest::mouseClick(SurfaceOf(window), Qt::LeftButton, {}, at("local", 10));
  // The file link was clicked, yet the catcher saw nothing new.
  EXPECT_EQ(browser.urls.size(), 2u) << "only web addresses go to the browser";

  // Pressed and released on different places, one of them the link: nothing opens.
  QTest::mousePress(SurfaceOf(window), Qt::LeftButton, {}, at("tips", 10));
  QTest::mouseRelease(SurfaceOf(window), Qt::LeftButton, {}, at("tips", 250));
  QTest::mousePress(SurfaceOf(window), Qt::LeftButton, {}, at("tips", 250));
  QTest::mouseRelease(SurfaceOf(window), Qt::LeftButton, {}, at("tips", 10));
  EXPECT_EQ(browser.urls.size(), 2u);
}

TEST(QtWindow, ALinkTheDesktopCannotOpenLeavesATipWithItsAddress) {
  OnScreen screen;
  std::vector<std::string> tried;
  // Returns false, as if the desktop could not open the address.
  screen.backend.SetUrlOpener([&](const std::string& url) {
    tried.push_back(url);
    return false;
  });
  TestWindow window(screen.toolkit, "links.xml", kSkin);
  ShowAndSettle(screen, window);
  window.LaidOutRoot();
  const Rect tips = window.FindControl("tips")->rect();
  QTest::mouseClick(SurfaceOf(window), Qt::LeftButton, {}, QPoint(tips.left + 10, tips.Center().y));
  EXPECT_THAT(tried, ElementsAre("http://127.0.0.1/help"));
  EXPECT_TRUE(QToolTip::isVisible());
  // The tip says opening failed and carries the address, so a user can still reach it.
  EXPECT_THAT(QToolTip::text().toStdString(), ::testing::HasSubstr("未能打开浏览器"));
  EXPECT_THAT(QToolTip::text().toStdString(), ::testing::HasSubstr("http://127.0.0.1/help"));
  QToolTip::hideText();
}

}  // namespace
}  // namespace uikit::qt
