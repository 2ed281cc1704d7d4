/*
 * Tests the Qt backend outside any one control: the tray icon when the platform has no tray, the
 * application icon built from the skin's pictures and worn by a new top-level window, and Qt's
 * standard context menus translated while a backend exists. Each test creates its own QtLoop and
 * QtBackend. The icon test clears the application icon at its end because that setting outlives
 * the backend.
 */
#include "uikit/qt/qt_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QTextCursor>

#include <memory>
#include <vector>

#include "../headless_fixture.h"
#include "qt_fixture.h"
#include "support/own_log.h"
#include "support/recording_window.h"
#include "uikit/qt/qt_loop.h"
#include "uikit/skin_archive.h"

namespace uikit::qt {
namespace {

// Qt's offscreen platform is a desktop without a tray host: the client goes on without an
// icon, and says so once in its log.
TEST(QtBackend, WithoutASystemTrayAddTrayIconGivesNothingAndWarnsOnce) {
  // A precondition: the offscreen platform reports no tray.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  testing_support::OwnLog log;
  QtLoop loop;
  // Counts reads to show that the backend gives up before loading the icon's picture.
  int pictures_read = 0;
  QtBackend backend(loop, [&](std::string_view) -> std::optional<std::string> {
    ++pictures_read;
    return std::nullopt;
  });
  testing_support::RecordingWindow owner(loop);
  std::unique_ptr<TrayIcon> icon = backend.AddTrayIcon({owner.handle(), 1024 + 7, 3, "img\\app_24.png", "星岚感知"});
  EXPECT_EQ(icon, nullptr);
  EXPECT_EQ(pictures_read, 0);
  const std::string text = log.Text();
  // Exactly one log line: a warning that names the missing tray.
  EXPECT_EQ(log.Count("\n"), 1u) << text;
  EXPECT_TRUE(text.starts_with("[W]")) << text;
  EXPECT_EQ(log.Count("no system tray"), 1u) << text;
}

QImage Argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

TEST(QtBackend, EveryTopLevelWindowWearsTheSkinsPictureOfEachSizeAsItsIcon) {
  const SkinArchive skin = *SkinArchive::Open(EmbeddedSkinZip());
  QtLoop loop;
  // The backend asks for paths relative to the skin folder with backslashes, and they are resolved
  // in the same archive the toolkit loads.
  QtBackend backend(loop, [&](std::string_view path) { return skin.Read("skin\\" + std::string(path)); });
  Toolkit toolkit(backend);
  toolkit.AddZipResource(uikit::testing::kClientSkin, *SkinArchive::Open(EmbeddedSkinZip()));
  {
    testing_support::OwnLog log;
    // A single missing picture logs one warning and sets no application icon.
    backend.SetWindowIcon({"img\\no_such_picture.png"});
    EXPECT_EQ(log.Count("[W]"), 1u) << log.Text();
    EXPECT_TRUE(QGuiApplication::windowIcon().isNull());
  }
  // The pictures that exist are used and the missing one is skipped, so the icon has exactly the
  // 16 and 32 sizes.
  backend.SetWindowIcon({"img\\app_16.png", "img\\app_32.png", "img\\no_such_picture.png"});
  uikit::testing::TestWindow dialog(toolkit, "question.xml", uikit::testing::kClientSkin);
  ASSERT_TRUE(dialog.Create(nullptr, "Question", 0x96CC0000));
  const QIcon icon = testing::SurfaceOf(dialog)->windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_THAT(icon.availableSizes(), ::testing::UnorderedElementsAre(QSize(16, 16), QSize(32, 32)));
  for (int size : {16, 32}) {
    const QImage picture = QImage::fromData(QByteArray::fromStdString(*skin.Read("skin/img/app_" + std::to_string(size) + ".png")));
    // Both are converted to one pixel format before comparing, so only the pixels decide.
    EXPECT_TRUE(Argb(icon.pixmap(size, size).toImage()) == Argb(picture)) << size;
  }
  QGuiApplication::setWindowIcon(QIcon());  // the other tests' windows go without
}

// The words of a menu and its submenus as a user reads them: without the shortcut Qt shows
// after a tab, nor the mnemonic "(&C)" that Chinese menus keep.
std::vector<std::string> WordsOf(const QMenu& menu) {
  std::vector<std::string> words;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) continue;
    // Keeps the text before the tab, dropping the shortcut.
    QString text = action->text().section('\t', 0, 0);
    // Drops mnemonics such as (&C), which would otherwise count as Latin letters.
    text.remove(QRegularExpression("\\(&[A-Z]\\)"));
    words.push_back(text.toStdString());
    if (action->menu() != nullptr) {
      // A submenu's words follow its action's own word, read recursively.
      for (std::string& word : WordsOf(*action->menu())) words.push_back(std::move(word));
    }
  }
  return words;
}

bool HasLatinLetter(const std::string& word) {
  return QString::fromStdString(word).contains(QRegularExpression("[A-Za-z]"));
}

TEST(QtBackend, QtsOwnMenusOfEditsAndPagesSpeakTheWindowsLanguage) {
  QtLoop loop;
  std::vector<std::vector<std::string>> menus;
  auto read = [&](std::unique_ptr<QMenu> menu) {
    ASSERT_NE(menu, nullptr);
    menus.push_back(WordsOf(*menu));
  };
  {
    // The backend lives only within this block, and both menus are created while it exists.
    QtBackend backend(loop, [](std::string_view) { return std::nullopt; });
    QLineEdit edit("校园网 campus");
    edit.selectAll();
    read(std::unique_ptr<QMenu>(edit.createStandardContextMenu()));
    QTextBrowser page;
    page.setHtml("<p><a href=\"http://127.0.0.1/help\">帮助帮助</a></p>");
    page.resize(300, 100);
    page.selectAll();
    QTextCursor inside(page.document());
    // Puts the cursor inside the link, so the page's menu includes the entry for copying the link.
    inside.setPosition(2);
    read(std::unique_ptr<QMenu>(page.createStandardContextMenu(page.cursorRect(inside).center())));
  }
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_GE(menus[0].size(), 6u) << "undo, redo, cut, copy, paste, delete, select all";
  EXPECT_GE(menus[1].size(), 3u) << "copy, copy the link, select all";
  for (const auto& menu : menus) {
    // No Latin letter in any word means every entry was translated.
    for (const std::string& word : menu) EXPECT_FALSE(HasLatinLetter(word)) << word;
  }
  EXPECT_NE(std::find(menus[1].begin(), menus[1].end(), "复制链接地址"), menus[1].end());

  // Without a backend Qt speaks English again: the words are the backend's, not the test's.
  QLineEdit edit("x");
  // After the backend is gone the same kind of menu has English words again.
  const std::vector<std::string> english = WordsOf(*std::unique_ptr<QMenu>(edit.createStandardContextMenu()));
  EXPECT_TRUE(std::any_of(english.begin(), english.end(), HasLatinLetter));
}

}  // namespace
}  // namespace uikit::qt
