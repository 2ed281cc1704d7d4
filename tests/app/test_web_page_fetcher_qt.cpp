// The program's page fetcher behind the question dialog's web view, on Qt's offscreen
// platform: pages come from a stub server on 127.0.0.1 through the client's own HTTP client.
#include "app/web_page_fetcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTextBrowser>

#include <functional>
#include <string>
#include <vector>

#include "../uikit/headless_fixture.h"
#include "../uikit/qt/qt_fixture.h"
#include "network/tls_trust.h"
#include "support/scratch_dir.h"
#include "support/stub_server.h"
#include "support/tls_stub_server.h"
#include "uikit/embedded_skin.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"
#include "uikit/qt/qt_window.h"
#include "uikit/web_browser.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::StubServer;

// Records only the URLs whose navigation completed; the first test shows that a page which fails
// to load adds none.
struct Navigations : uikit::WebBrowserEventHandler {
  void NavigateComplete(std::string_view url) override { completed.emplace_back(url); }
  std::vector<std::string> completed;
};

// The question dialog as the program shows it, with the program's fetcher.
struct HelpDialog {
  HelpDialog() {
    // The fetcher is handed to the backend, and the skin added, before the dialog is created from
    // them.
    backend.SetPageFetcher(pages.Fetcher());
    toolkit.AddZipResource(uikit::testing::kClientSkin, *uikit::SkinArchive::Open(uikit::EmbeddedSkinZip()));
    EXPECT_TRUE(dialog.Create(nullptr, "Question", 0x96CC0000));
    ie = dialog.FindControl<uikit::WebBrowser>("ie");
    ie->SetEventHandler(&navigations);
    dialog.ShowWindow();
    // Waits until the view widget exists and is shown, keeping it in page for Text.
    EXPECT_TRUE(WaitFor([&] { return (page = Page()) != nullptr && page->isVisible(); }));
  }

  QTextBrowser* Page() const {
    auto* window = static_cast<uikit::qt::QtWindow*>(dialog.native());
    // The view is looked up by object name under the dialog's Qt widget; null until it exists.
    return window->widget()->findChild<QTextBrowser*>("web_view_page");
  }
  // Uses the page cached by the constructor, so that wait must have succeeded.
  std::string Text() const { return page->toPlainText().toStdString(); }

  bool WaitFor(const std::function<bool()>& done) { return uikit::qt::testing::RunUntil(loop, done); }

  // Declaration order is construction order: the loop comes first because the fetcher and backend
  // take it, and the toolkit comes before the dialog built on it.
  uikit::qt::QtLoop loop;
  WebPageFetcher pages{loop};
  uikit::qt::QtBackend backend{loop, [](std::string_view) { return std::nullopt; }};
  uikit::Toolkit toolkit{backend};
  uikit::testing::TestWindow dialog{toolkit, "question.xml", uikit::testing::kClientSkin};
  Navigations navigations;
  uikit::WebBrowser* ie = nullptr;
  QTextBrowser* page = nullptr;
};

StubServer::Reply HelpPages(const std::string& request) {
  StubServer::Reply reply;
  // The trailing space means the query has to end at gid=2; any other request gets a 404 with no
  // body.
  if (request.starts_with("GET /dad-ozo/help.php?gid=2 ")) {
    reply.bytes = testing_support::Ok("<html><head><meta charset=\"utf-8\"></head><body><h3>网页测试说明</h3>"
                                      "<p>打开常用网站所需的时间。</p></body></html>");
  } else {
    reply.bytes = "HTTP/1.0 404 Not Found\r\n\r\n";
  }
  return reply;
}

TEST(WebPageFetcher, AHelpPageComesFromTheServerIntoTheView) {
  StubServer server(HelpPages);
  HelpDialog view;
  const std::string help = server.Url("/dad-ozo/help.php?gid=2");
  // The fragment stays on the completed URL but is not sent, as the request line checked below
  // shows.
  view.ie->Navigate(help + "#top");
  ASSERT_TRUE(view.WaitFor([&] { return !view.navigations.completed.empty(); }));
  EXPECT_THAT(view.Text(), HasSubstr("网页测试说明"));
  EXPECT_THAT(view.Text(), HasSubstr("打开常用网站所需的时间。"));
  const std::vector<std::string> requests = server.FinishedRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /dad-ozo/help.php?gid=2 HTTP/1.0\r\n")) << requests[0];

  view.ie->Navigate(server.Url("/gone.php"));
  // The 404 brings up the view's failure text, and no navigation is reported complete for it.
  EXPECT_TRUE(view.WaitFor([&] { return view.Text().find("网页加载失败") != std::string::npos; }));
  EXPECT_THAT(view.navigations.completed, ElementsAre(help + "#top"));
}

// In TLS, trusting the campus CA as the program does from deploy.ini (that https never falls
// back to plain text is the HTTP client's own test).
TEST(WebPageFetcher, AnHttpsPageComesInTls) {
  testing_support::ScratchDir dir;
  // Certificates are made in the scratch folder; their CA becomes the process-wide default until
  // it is cleared below.
  const testing_support::TestCertificates certificates = testing_support::MakeTestCertificates(dir.path());
  network::SetDefaultCaFile(certificates.ca);
  testing_support::TlsStubServer secure(certificates.for_loopback, certificates.key,
                                        [](testing_support::TlsStubServer::Connection& connection) {
                                          // Each connection reads the head up to its blank line
                                          // and gets the same answer as over plain HTTP.
                                          connection.Write(HelpPages(connection.ReadUntil("\r\n\r\n")).bytes);
                                        });
  {
    // Its own scope, so the dialog and its fetcher are gone before the default CA is cleared.
    HelpDialog view;
    view.ie->Navigate("https://127.0.0.1:" + secure.port() + "/dad-ozo/help.php?gid=2");
    ASSERT_TRUE(view.WaitFor([&] { return view.Text().find("网页测试说明") != std::string::npos; }));
    ASSERT_EQ(secure.Finished(1).size(), 1u);
    EXPECT_EQ(secure.Finished(1)[0].handshake, "ok");
  }
  network::SetDefaultCaFile("");
}

}  // namespace
}  // namespace app
