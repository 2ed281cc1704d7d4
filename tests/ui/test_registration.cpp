#include "ui/registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "network/http_result_list.h"
#include "support/own_log.h"
#include "support/scratch_dir.h"
#include "support/stub_server.h"
#include "ui/ui_reg_init.h"
#include "uikit/headless_fixture.h"
#include "uikit/message_box.h"
#include "util/adapters.h"
#include "util/paths.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Each;
using testing_support::Ok;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::StubServer;

constexpr std::uint32_t kMainStyle = 0x10CE0000;
constexpr const char* kHardwareAddress = "52-54-00-12-34-56";
constexpr const char* kRequestLine = "GET /dad-ozo/reg.php?uuid=52-54-00-12-34-56&adapternum=0&mgtport=0 HTTP/1.0";
constexpr const char* kQuestion = "因网络繁忙软件注册失败,请重试";
constexpr const char* kCaption = "提示信息";

// A complete configuration as the web server writes it.
std::string ConfigText(const std::string& uid) {
  const std::string web = "http://web.campus.test:8000/dad-ozo/";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<config autotask=\"1\" interval=\"3600\">\n"
         "  <version url=\"" + web + "version.php?os=linux\"/>\n"
         "  <download url=\"" + web + "task.php?t=all\"/>\n"
         "  <download_simple url=\"" + web + "task.php?t=simple\"/>\n"
         "  <download_advance url=\"" + web + "task.php?t=advance\"/>\n"
         "  <download_diy url=\"" + web + "task.php?t=diy\"/>\n"
         "  <upload url=\"" + web + "upload.php?k=1\"/>\n"
         "  <upload_group url=\"" + web + "group.php?k=1\"/>\n"
         "  <account url=\"" + web + "account.php?k=1\" sysid=\"campus-7\" uid=\"" + uid + "\"/>\n"
         "  <ad url=\"" + web + "ad.php?k=1\" interval=\"600\" firstinterval=\"30\"/>\n"
         "</config>\n";
}

// Holds a server's answer until the test lets it go. The wait has a generous limit only so
// that a failing test cannot hang the server's end.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, 20s, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Opens the gates when it goes: declared after the server, it lets a failed test's server end
// at once.
struct OpenOnExit {
  Gate& first;
  Gate& second;
  ~OpenOnExit() {
    first.Open();
    second.Open();
  }
};

// What one showing of the dialog did: the label's text after each tick, and the tick at
// which it closed (0: it was still open after twelve ticks).
struct Showing {
  std::vector<std::string> texts;
  int closed_at = 0;
  bool owner_disabled = false;
  bool centred = false;
};

class Registration : public ::testing::Test {
 protected:
  Registration() {
    params.deployment.web_host = "127.0.0.1";
    params.config_path = (dir.path() / "config" / "config.xml").string();
    params.uninstall_path = (dir.path() / "bin" / "uninstall.sh").string();
    params.hardware_address = [] { return std::string(kHardwareAddress); };
    std::filesystem::create_directory(dir.path() / "bin");
    EXPECT_TRUE(owner.Create(nullptr, "星岚校园感知", kMainStyle));
    ui.loop.DrainPosted();
  }

  // A server on 127.0.0.1 that the registration asks; `answer` is called with the number of
  // the request (from 0) and may block.
  std::unique_ptr<StubServer> Serve(std::function<StubServer::Reply(int)> answer) {
    auto server = std::make_unique<StubServer>([this, answer](const std::string& request) {
      int number;
      {
        std::lock_guard<std::mutex> guard(requests_mutex);
        number = static_cast<int>(request_lines.size());
        request_lines.push_back(request.substr(0, request.find("\r\n")));
        requests_changed.notify_all();
      }
      return answer(number);
    });
    params.deployment.web_port = server->port();
    return server;
  }

  // The first line of each request the server has read so far.
  std::vector<std::string> RequestLines() {
    std::lock_guard<std::mutex> guard(requests_mutex);
    return request_lines;
  }
  // Once `count` requests have reached the server (or it took far too long).
  std::vector<std::string> RequestLines(std::size_t count) {
    std::unique_lock<std::mutex> lock(requests_mutex);
    requests_changed.wait_for(lock, 10s, [&] { return request_lines.size() >= count; });
    return request_lines;
  }

  // The next showing of the dialog, driven tick by tick: first (optionally) until its own
  // download has finished, then one tick at a time until it closes.
  void NextShowing(bool await_download) {
    ui.backend.WhenModal([this, await_download](uikit::WindowImplBase& window) {
      auto& dialog = dynamic_cast<UIRegInit&>(window);
      Showing showing;
      showing.owner_disabled = !owner.IsWindowEnabled();
      const uikit::Rect mine = dialog.GetWindowRect();
      const uikit::Rect theirs = owner.GetWindowRect();
      showing.centred = mine.Center().x == theirs.Center().x && mine.Center().y == theirs.Center().y;
      if (await_download) {
        EXPECT_TRUE(ui.loop.RunUntil([&] { return dialog.download_finished(); }));
      }
      TickUntilClosed(dialog, showing);
      showings.push_back(showing);
    });
  }

  // Goes on counting from the ticks the showing has seen.
  void TickUntilClosed(UIRegInit& dialog, Showing& showing) {
    for (int tick = static_cast<int>(showing.texts.size()) + 1; tick <= 12 && !dialog.closed(); ++tick) {
      ui.loop.AdvanceBy(params.tick);
      showing.texts.push_back(dialog.FindControl("msg")->text());
      if (dialog.closed()) showing.closed_at = tick;
    }
    if (!dialog.closed()) dialog.Close();  // a failure; nothing may hang
  }

  // First, so that it outlives everything a request thread of the test may still reach.
  ScratchDir dir;
  uikit::testing::Headless ui;
  uikit::testing::TestWindow owner{ui.toolkit};
  RegistrationParams params;
  config::ClientConfig config;
  std::vector<Showing> showings;
  std::mutex requests_mutex;
  std::condition_variable requests_changed;
  std::vector<std::string> request_lines;
  Gate first_gate;
  Gate second_gate;
};

std::string Dots(int count) { return "正在下载配置" + std::string(static_cast<std::size_t>(count), '.'); }

std::vector<std::string> GrowingDots(int ticks) {
  std::vector<std::string> texts;
  for (int tick = 1; tick <= ticks; ++tick) texts.push_back(Dots(tick));
  return texts;
}

StubServer::Reply Silent() { return StubServer::Reply{.bytes = "", .close = false}; }

TEST_F(Registration, FirstStartWritesTheServersConfigAndTheUninstallScript) {
  const std::string body = ConfigText("u0123");
  auto server = Serve([&](int) { return StubServer::Reply{.bytes = Ok(body)}; });
  dir.Write("bin/uninstall.sh", "an older script, longer than the new line will be, and with a line end\n\n");
  NextShowing(true);

  ASSERT_EQ(EnsureConfiguration(owner, config, params), ConfigurationOutcome::kReady);

  EXPECT_EQ(config.account_uid, "u0123");
  EXPECT_THAT(RequestLines(), ElementsAre(kRequestLine));
  ASSERT_EQ(showings.size(), 1u);
  // The answer came before the first tick: one dot, then it closes at the second.
  EXPECT_THAT(showings[0].texts, ElementsAre(Dots(1), Dots(1)));
  EXPECT_EQ(showings[0].closed_at, 2);
  EXPECT_TRUE(showings[0].owner_disabled);
  EXPECT_TRUE(showings[0].centred);
  EXPECT_TRUE(owner.IsWindowEnabled());
  EXPECT_EQ(ReadFile(params.config_path), body);
  // Nothing is written but to /dev/null: a fixed name in /tmp would be another user's to plant.
  EXPECT_EQ(ReadFile(params.uninstall_path), "wget -q -O /dev/null \"http://127.0.0.1:" + server->port() +
                                                 "/dad-ozo/reg.php?action=uninstall&uuid=u0123\"");
  struct stat script {};
  ASSERT_EQ(::stat(params.uninstall_path.c_str(), &script), 0);
  EXPECT_EQ(script.st_mode & 07777, 0700u) << "it names the uid";
  EXPECT_FALSE(std::filesystem::exists(params.uninstall_path + ".new"));
  EXPECT_TRUE(ui.backend.message_boxes().empty());
}

TEST_F(Registration, WhatADownloadKilledMidwayLeftIsRemovedAtTheNextStart) {
  const std::string body = ConfigText("u0123");
  auto server = Serve([&](int) { return StubServer::Reply{.bytes = Ok(body)}; });
  const std::string leftover = dir.Write("config/config.xml.Qx7Rt2", std::string(4096, 'x'));
  NextShowing(true);
  ASSERT_EQ(EnsureConfiguration(owner, config, params), ConfigurationOutcome::kReady);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_EQ(ReadFile(params.config_path), body);
}

TEST_F(Registration, TheDialogIsAToolWindowOwnedByTheMainWindowWithTheRegInitSkin) {
  UIRegInit dialog(ui.toolkit, params);
  ASSERT_TRUE(dialog.Create(&owner, "RegInit", UIRegInit::kStyle, UIRegInit::kExStyle));
  EXPECT_EQ(dialog.GetWindowClassName(), "RegInit");
  EXPECT_EQ(dialog.owner(), &owner);
  EXPECT_TRUE(dialog.IsWindowVisible());
  EXPECT_EQ(ui.backend.TextOf(dialog, "msg"), "正在下载配置");
  EXPECT_NE(dialog.FindControl("closebtn"), nullptr);
  const uikit::WindowStyle style = uikit::WindowStyle::FromFlags(UIRegInit::kStyle, UIRegInit::kExStyle);
  EXPECT_TRUE(style.popup && style.caption && style.system_menu && style.sizable && style.tool_window);
}

struct ReservedCase {
  std::string uid;
  bool registers;
};

void PrintTo(const ReservedCase& c, std::ostream* out) { *out << '"' << c.uid << '"'; }

class ReservedUid : public Registration, public ::testing::WithParamInterface<ReservedCase> {};

TEST_P(ReservedUid, OnlyTheExactReservedUidForcesANewRegistration) {
  auto server = Serve([&](int) { return StubServer::Reply{.bytes = Ok(ConfigText("U7F3K2"))}; });
  dir.Write("config/config.xml", ConfigText(GetParam().uid));
  if (GetParam().registers) NextShowing(true);

  ASSERT_EQ(EnsureConfiguration(owner, config, params), ConfigurationOutcome::kReady);

  if (GetParam().registers) {
    EXPECT_EQ(config.account_uid, "U7F3K2");
    EXPECT_THAT(RequestLines(), ElementsAre(kRequestLine));
    EXPECT_EQ(showings.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(params.uninstall_path));
  } else {
    EXPECT_EQ(config.account_uid, GetParam().uid);
    EXPECT_EQ(server->Accepted(), 0u);
    EXPECT_FALSE(std::filesystem::exists(params.uninstall_path));
  }
}

INSTANTIATE_TEST_SUITE_P(Registration, ReservedUid,
                         ::testing::Values(ReservedCase{"JBXM2R", true}, ReservedCase{"jbxm2r", false},
                                           ReservedCase{"JBXM2R0", false}, ReservedCase{"U7F3K2", false}));

TEST_F(Registration, AnUnansweringServerGivesFourDialogsOfSevenTicksThenTheQuestionAndNoQuits) {
  auto server = Serve([](int) { return Silent(); });
  for (int n = 0; n < 4; ++n) NextShowing(false);
  ui.backend.AnswerNextMessageBox(uikit::kIdNo);

  ASSERT_EQ(EnsureConfiguration(owner, config, params), ConfigurationOutcome::kQuit);

  ASSERT_EQ(showings.size(), 4u);
  for (const Showing& showing : showings) {
    EXPECT_EQ(showing.texts, GrowingDots(7));
    EXPECT_EQ(showing.closed_at, 7);
  }
  EXPECT_THAT(RequestLines(4), ElementsAre(kRequestLine, kRequestLine, kRequestLine, kRequestLine));
  EXPECT_THAT(ui.backend.message_boxes(),
              ElementsAre(uikit::MessageBoxSpec::FromStyle(kQuestion, kCaption, 20)));
  EXPECT_EQ(ui.backend.message_boxes()[0].buttons, uikit::MessageBoxButtons::kYesNo);
  EXPECT_EQ(ui.backend.message_boxes()[0].icon, uikit::MessageBoxIcon::kStop);
  // A quit request with code 0 is pending: the program's loop returns 0 at once.
  EXPECT_TRUE(ui.loop.Quitting());
  EXPECT_EQ(ui.loop.Run(), 0);
  EXPECT_FALSE(std::filesystem::exists(params.config_path));
  // No usable answer: the script names no uid.
  EXPECT_EQ(ReadFile(params.uninstall_path), "wget -q -O /dev/null \"http://127.0.0.1:" + server->port() +
                                                 "/dad-ozo/reg.php?action=uninstall&uuid=\"");
}

TEST_F(Registration, YesStartsASecondSeriesOfFourAndAFailedDownloadClosesAtTheSecondTick) {
  auto server = Serve([](int) { return StubServer::Reply{.bytes = "HTTP/1.0 404 Not Found\r\n\r\nno"}; });
  for (int n = 0; n < 8; ++n) NextShowing(true);
  ui.backend.AnswerNextMessageBox(uikit::kIdYes);
  ui.backend.AnswerNextMessageBox(uikit::kIdNo);

  ASSERT_EQ(EnsureConfiguration(owner, config, params), ConfigurationOutcome::kQuit);

  EXPECT_EQ(showings.size(), 8u);
  for (const Showing& showing : showings) EXPECT_EQ(showing.closed_at, 2);
  EXPECT_EQ(RequestLines().size(), 8u);
  EXPECT_EQ(ui.backend.message_boxes().size(), 2u);
  EXPECT_EQ(ui.loop.Run(), 0);
}

TEST_F(Registration, AnyAnswerButYesQuits) {
  auto server = Serve([](int) { return StubServer::Reply{.bytes = "HTTP/1.0 404 Not Found\r\n\r\n"}; });
  for (int n = 0; n < 4; ++n) NextShowing(true);
  ui.backend.AnswerNextMessageBox(uikit::kIdCancel);
  EXPECT_EQ(EnsureConfiguration(owner, config, params), ConfigurationOutcome::kQuit);
  EXPECT_EQ(ui.loop.Run(), 0);
}

TEST_F(Registration, ALaterShowingWaitsForItsOwnDownload) {
  // The first answer is no configuration; the second comes only when the test lets it go.
  auto server = Serve([&](int number) {
    if (number == 0) return StubServer::Reply{.bytes = Ok("<config/>")};
    second_gate.Wait();
    return StubServer::Reply{.bytes = Ok(ConfigText("U2"))};
  });
  OpenOnExit open_gates{first_gate, second_gate};
  NextShowing(true);
  ui.backend.WhenModal([&](uikit::WindowImplBase& window) {
    auto& dialog = dynamic_cast<UIRegInit&>(window);
    Showing showing;
    for (int tick = 1; tick <= 3; ++tick) {
      ui.loop.AdvanceBy(params.tick);
      showing.texts.push_back(dialog.FindControl("msg")->text());
      if (dialog.closed() && showing.closed_at == 0) showing.closed_at = tick;
    }
    second_gate.Open();
    EXPECT_TRUE(ui.loop.RunUntil([&] { return dialog.closed() || dialog.download_finished(); }));
    TickUntilClosed(dialog, showing);
    showings.push_back(showing);
  });

  ASSERT_EQ(EnsureConfiguration(owner, config, params), ConfigurationOutcome::kReady);

  ASSERT_EQ(showings.size(), 2u);
  EXPECT_EQ(showings[0].closed_at, 2);
  // Three ticks without its own answer, then the first tick after it closes.
  EXPECT_EQ(showings[1].closed_at, 4);
  EXPECT_THAT(showings[1].texts, ElementsAre(Dots(1), Dots(2), Dots(3), Dots(3)));
  EXPECT_EQ(config.account_uid, "U2");
}

TEST_F(Registration, AnEarlierShowingsLateAnswerDoesNotCountForTheNextOne) {
  auto server = Serve([&](int number) {
    (number == 0 ? first_gate : second_gate).Wait();
    return StubServer::Reply{.bytes = Ok(ConfigText(number == 0 ? "OLD111" : "NEW222"))};
  });
  OpenOnExit open_gates{first_gate, second_gate};
  // The first showing's answer is held past its seventh tick.
  ui.backend.WhenModal([&](uikit::WindowImplBase& window) {
    auto& dialog = dynamic_cast<UIRegInit&>(window);
    EXPECT_EQ(RequestLines(1).size(), 1u);  // so the next request is the server's second
    Showing showing;
    TickUntilClosed(dialog, showing);
    showings.push_back(showing);
  });
  ui.backend.WhenModal([&](uikit::WindowImplBase& window) {
    auto& dialog = dynamic_cast<UIRegInit&>(window);
    Showing showing;
    // The first request ends now: it writes the file and posts to a dialog that is gone.
    first_gate.Open();
    EXPECT_TRUE(ui.loop.RunUntil([&] { return ReadFile(params.config_path) == ConfigText("OLD111"); }));
    for (int tick = 1; tick <= 2; ++tick) {
      ui.loop.AdvanceBy(params.tick);
      showing.texts.push_back(dialog.FindControl("msg")->text());
    }
    EXPECT_FALSE(dialog.closed());
    EXPECT_FALSE(dialog.download_finished());
    second_gate.Open();
    EXPECT_TRUE(ui.loop.RunUntil([&] { return dialog.download_finished(); }));
    TickUntilClosed(dialog, showing);
    showings.push_back(showing);
  });

  ASSERT_EQ(EnsureConfiguration(owner, config, params), ConfigurationOutcome::kReady);

  ASSERT_EQ(showings.size(), 2u);
  EXPECT_EQ(showings[0].closed_at, 7);
  EXPECT_EQ(showings[1].closed_at, 3);
  EXPECT_THAT(showings[1].texts, ElementsAre(Dots(1), Dots(2), Dots(2)));
  // The newest answer is the one in the file, the one loaded and the one the script names.
  EXPECT_EQ(config.account_uid, "NEW222");
  EXPECT_EQ(ReadFile(params.config_path), ConfigText("NEW222"));
  EXPECT_THAT(ReadFile(params.uninstall_path), ::testing::EndsWith("uuid=NEW222\""));
}

TEST_F(Registration, AQuitWhileTheDialogIsUpEndsWithoutFurtherDialogsAndKeepsItsCode) {
  auto server = Serve([](int) { return Silent(); });
  ui.backend.WhenModal([&](uikit::WindowImplBase&) { ui.loop.Quit(3); });
  // Were the series to go on, this answer would end it instead of an endless run of Yes.
  ui.backend.AnswerNextMessageBox(uikit::kIdNo);
  EXPECT_EQ(EnsureConfiguration(owner, config, params), ConfigurationOutcome::kQuit);
  EXPECT_TRUE(ui.backend.message_boxes().empty());
  EXPECT_EQ(RequestLines(1).size(), 1u);
  EXPECT_EQ(ui.loop.Run(), 3);
}

TEST_F(Registration, WithoutABinFolderNoScriptIsWrittenAndTheLogSaysSo) {
  auto server = Serve([&](int) { return StubServer::Reply{.bytes = Ok(ConfigText("u0123"))}; });
  std::filesystem::remove(dir.path() / "bin");
  testing_support::OwnLog log;
  NextShowing(true);
  ASSERT_EQ(EnsureConfiguration(owner, config, params), ConfigurationOutcome::kReady);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "bin"));
  const std::string text = log.Text();
  const std::size_t at = text.find("uninstall script not written");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.compare(text.rfind('\n', at) + 1, 3, "[W]"), 0) << text;
  EXPECT_EQ(log.Count("uninstall script not written"), 1u) << text;
}

TEST(ProductRegistrationParams, TakeTheInstallTreeTheAdapterAndTheTwoSecondTick) {
  util::Deployment deployment;
  deployment.web_host = "web.campus.test";
  const RegistrationParams params = ProductRegistrationParams(deployment);
  EXPECT_EQ(params.deployment.web_host, "web.campus.test");
  EXPECT_EQ(params.config_path, util::InstallRoot() + "/config/config.xml");
  EXPECT_EQ(params.uninstall_path, util::InstallRoot() + "/bin/uninstall.sh");
  ASSERT_TRUE(params.hardware_address);
  EXPECT_EQ(params.hardware_address(), util::HardwareAddressText());
  EXPECT_EQ(params.tick, 2000ms);
  EXPECT_EQ(params.http.results, nullptr);
}

TEST(UninstallScriptLine, NamesTheEndpointTheUidAndTheCampusCa) {
  struct Case {
    bool web_tls;
    std::string tls_ca;
    std::string line;
  };
  const Case cases[] = {
      {false, "", "wget -q -O /dev/null \"http://web.campus.test:8000/dad-ozo/reg.php?action=uninstall&uuid=u0123\""},
      {true, "", "wget -q -O /dev/null \"https://web.campus.test:8000/dad-ozo/reg.php?action=uninstall&uuid=u0123\""},
      {true, "/etc/zel/ca $x.pem",
       "wget -q --ca-certificate=\"/etc/zel/ca \\$x.pem\" -O /dev/null "
       "\"https://web.campus.test:8000/dad-ozo/reg.php?action=uninstall&uuid=u0123\""},
      {false, "/etc/zel/ca.pem",  // the CA is of no use to a plain request
       "wget -q -O /dev/null \"http://web.campus.test:8000/dad-ozo/reg.php?action=uninstall&uuid=u0123\""},
  };
  for (const Case& c : cases) {
    util::Deployment deployment;
    deployment.web_host = "web.campus.test";
    deployment.web_tls = c.web_tls;
    deployment.tls_ca = c.tls_ca;
    EXPECT_EQ(UninstallScriptLine(deployment, "u0123"), c.line) << c.tls_ca;
  }
}

struct ShellCase {
  std::string uid;
  std::string sent;  // the uid as the download tool receives it
};

void PrintTo(const ShellCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.uid); }

class UninstallScript : public ::testing::TestWithParam<ShellCase> {};

// The script run by a real shell, with a download tool of the test's own that writes down its
// arguments: the uid arrives as one argument, and nothing in it runs.
TEST_P(UninstallScript, AUidWithShellCharactersArrivesAsTextAndRunsNothing) {
  ScratchDir dir;
  const std::string tool = dir.Write("tools/wget", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$ARGS\"\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  std::filesystem::create_directory(dir.path() / "tmp");
  util::Deployment deployment;
  const std::string script = dir.Write("uninstall.sh", UninstallScriptLine(deployment, GetParam().uid));
  EXPECT_EQ(ReadFile(script).find('\n'), std::string::npos);

  const std::string root = dir.path().string();
  const std::string command = "cd '" + root + "' && ARGS='" + root + "/args' TMPDIR='" + root + "/tmp' PATH='" + root +
                              "/tools':\"$PATH\" sh uninstall.sh";
  ASSERT_EQ(std::system(command.c_str()), 0);

  EXPECT_EQ(ReadFile(dir.path() / "args"),
            "-q\n-O\n/dev/null\nhttp://127.0.0.1:8000/dad-ozo/reg.php?action=uninstall&uuid=" + GetParam().sent + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "PWNED"));
}

INSTANTIATE_TEST_SUITE_P(
    Registration, UninstallScript,
    ::testing::Values(ShellCase{"u0123", "u0123"}, ShellCase{"a\"b", "a\"b"}, ShellCase{"$(touch PWNED)", "$(touch PWNED)"},
                      ShellCase{"`touch PWNED`", "`touch PWNED`"}, ShellCase{"x\"; touch PWNED; \"", "x\"; touch PWNED; \""},
                      ShellCase{"back\\slash\\", "back\\slash\\"}, ShellCase{"$HOME${PATH}", "$HOME${PATH}"},
                      ShellCase{"line\nbreak", "line%0Abreak"}, ShellCase{"'single'", "'single'"}));

}  // namespace
}  // namespace ui
