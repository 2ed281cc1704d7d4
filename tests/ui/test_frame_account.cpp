// The account panel, the version check with its update hand-over, and the account dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <random>

#include "frame_fixture.h"
#include "network/http_result_list.h"
#include "sign/package_signing.h"
#include "support/own_log.h"
#include "support/signed_package_fixture.h"
#include "uikit/zip_fixture.h"
#include "ui/ui_user_edu.h"
#include "util/system_facts.h"

namespace ui::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds an account answer with the given info, star and hours; the other attributes are fixed.
std::string AccountDocument(const char* info, const char* star, const char* hours) {
  return std::string("<account info=\"") + info + "\" id=\"1\" bandwidth=\"100\" area=\"东区\" star=\"" + star +
         "\" hours=\"" + hours + "\" free=\"0\"/>";
}

// The start-up request is answered with the first account; the refresh request, matched by
// "k=1&v=", is answered with the second.
TEST(FrameAccount, TheAnswerSetsTheLabelAndTheLevelAndARefreshShowsTheNewOne) {
  FrameFixture f;
  f.Answer("startup=1", AccountDocument("张三", "4", "35"));
  f.Answer("/dad-ozo/account.php?k=1&v=", AccountDocument("李四", "12", "36"));
  f.Start();
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("account").find("张三") != std::string::npos; }));
  EXPECT_EQ(f.Text("account"), std::string("<f 3>张三<n>用户标识:") + kUid + "</f>");
  EXPECT_EQ(f.frame->FindControl("level")->bk_image().file, "img\\level4.png");
  EXPECT_EQ(f.frame->FindControl("level")->tooltip(), "已挂机35小时  等级4");

  // Moves the fake clock half an hour, which is expected to bring the account refresh.
  f.ui.loop.AdvanceBy(1800s);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("account").find("李四") != std::string::npos; }));
  // A star of 12 shows the level10 image, while the tooltip still says level 12.
  EXPECT_EQ(f.frame->FindControl("level")->bk_image().file, "img\\level10.png");
  EXPECT_EQ(f.frame->FindControl("level")->tooltip(), "已挂机36小时  等级12");
}

// A package of `version`, signed or not, with `files` besides a client.
std::string PackageOf(const std::string& version, std::vector<std::pair<std::string, std::string>> files = {}) {
  // Every package gets a client script and a manifest of `version`, added after any extra files.
  files.emplace_back("bin/zel", "#!/bin/sh\n");
  files.emplace_back("zel-package.ini", testing_support::ManifestOf(version));
  return uikit::testing::MakeZip(files);
}

// A newer version offered, its signed package served, and a stand-in updater that records how
// it was started.
struct UpdateWorld {
  UpdateWorld() {
    f.services.update_package = (f.dir.path() / "cache" / "zel.zip").string();
    Offer("99.0");
    Serve(PackageOf("99.0"));
    // Written aside and renamed, so the test never reads the file half written.
    const std::string args = (f.dir.path() / "updater-args").string();
    f.InstallEngine("update", "echo \"$*\" > " + args + ".part && mv " + args + ".part " + args);
  }
  void Offer(const std::string& version) {
    // The version text is inserted as given, so a test can offer text that is not a plain version.
    f.Answer("/dad-ozo/version.php",
             "<root version=\"" + version + "\" url=\"http://127.0.0.1:" + f.web.port() + "/zel.zip\"/>");
  }
  // The package and its signature by `key`, each at its URL.
  void Serve(const std::string& zip, const std::string& key = testing_support::DemoKeyPem()) {
    // The trailing space ends the request path, so this answer does not also match the ".sig"
    // request; the signature is made over the exact bytes served.
    f.Answer("GET /zel.zip ", zip);
    f.Answer("GET /zel.zip.sig ", *sign::Sign(key, zip));
  }
  // True only after the rename, so it never sees a half-written argument file.
  bool UpdaterStarted() { return std::filesystem::exists(f.dir.path() / "updater-args"); }
  FrameFixture f;
};

class FrameUpdate : public ::testing::Test, protected UpdateWorld {};

TEST_F(FrameUpdate, HiddenInTheTrayANewerVersionIsInstalledWithoutAQuestion) {
  // Above the 1 MiB that other downloads may bring.
  std::string noise(1536 * 1024, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  const std::string package = PackageOf("99.0", {{"skin/big.png", noise}});
  ASSERT_GT(package.size(), std::size_t{1} << 20);
  Serve(package);
  f.Start();
  // Hidden in the tray, the client downloads, asks nothing and quits so the updater can install.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.ui.loop.Quitting(); }));
  EXPECT_TRUE(f.ui.backend.message_boxes().empty());
  EXPECT_EQ(testing_support::ReadFile(f.services.update_package), package);
  // The cache folder must carry only the owner's read, write and execute permissions.
  EXPECT_EQ(std::filesystem::status(f.dir.path() / "cache").permissions(), std::filesystem::perms::owner_all);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return UpdaterStarted(); }));
  EXPECT_EQ(testing_support::ReadFile(f.dir.path() / "updater-args"),
            "--version 99.0.0.0 --wait-pid " + std::to_string(getpid()) + "\n");
}

TEST_F(FrameUpdate, TheUpdaterIsToldTheOfferAsNumbersOnly) {
  // Only the numeric version of this offer may reach the updater; the extra words must not become
  // arguments.
  Offer("99.0 --help -x");
  f.Start();
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return UpdaterStarted(); }));
  EXPECT_EQ(testing_support::ReadFile(f.dir.path() / "updater-args"),
            "--version 99.0.0.0 --wait-pid " + std::to_string(getpid()) + "\n");
}

TEST_F(FrameUpdate, AFailedDownloadIsNoReasonToQuit) {
  testing_support::OwnLog log;
  f.Answer("GET /zel.zip ", "HTTP/1.0 404 Not Found\r\n\r\n");
  f.Start();
  ASSERT_TRUE(f.AwaitRequest("GET /zel.zip "));
  // The result is not asserted here; the exact count on the next line is the check.
  f.ui.loop.RunUntil([&] { return log.Count("could not be downloaded") > 0; });
  EXPECT_EQ(log.Count("the update package could not be downloaded"), 1u);
  EXPECT_FALSE(f.ui.loop.Quitting());
  EXPECT_FALSE(UpdaterStarted());
}

TEST_F(FrameUpdate, AnOfferWhileThePackageDownloadsStartsNoSecondDownload) {
  testing_support::OwnLog log;
  // The package request is held unanswered until Release, so the second hourly offer arrives
  // mid-download.
  f.Hold("GET /zel.zip ");
  f.Start();
  ASSERT_TRUE(f.AwaitRequest("GET /zel.zip "));
  f.ui.loop.AdvanceBy(3600s);  // the hourly check offers it again
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return log.Count("] an update is downloading already; ") == 1; }));
  f.Release();
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return UpdaterStarted(); }));
  const auto requests = f.Requests();
  // Exactly one package request over the whole run.
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /zel.zip HTTP/1.0"), 1);
}

// A signed package whose programs are older than its manifest says would otherwise be
// installed at every start: the client would end and start again, without end.
TEST_F(FrameUpdate, AnOfferTheUpdaterInstalledAlreadyIsNotInstalledAgain) {
  testing_support::OwnLog log;
  // An installed marker that names the offered version makes the client refuse to install it
  // again.
  f.dir.Write("cache/zel.zip.installed", "99.0.0.0\n");
  f.Start();
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return log.Count("] version 99.0.0.0 was installed, yet this client is ") == 1; }));
  EXPECT_EQ(log.Count("it is not installed again ["), 1u) << log.Text();
  // The refusal comes where the download would start: none has.
  EXPECT_EQ(f.FullRequests("GET /zel.zip").size(), 0u);
  EXPECT_FALSE(UpdaterStarted());
}

TEST_F(FrameUpdate, WhatAKilledDownloadLeftIsRemovedAtStart) {
  Offer("0.1");  // nothing new, so nothing downloads
  // Leftovers with random suffixes after the package's and the signature's names are removed at
  // start; a file of another name in the cache stays.
  const std::string package = f.dir.Write("cache/zel.zip.x1Y2z3", "half a package");
  const std::string signature = f.dir.Write("cache/zel.zip.sig.a1B2c3", "half a signature");
  const std::string other = f.dir.Write("cache/other.x1Y2z3", "not ours");
  f.Start();
  EXPECT_FALSE(std::filesystem::exists(package));
  EXPECT_FALSE(std::filesystem::exists(signature));
  EXPECT_TRUE(std::filesystem::exists(other));
}

// Each attack on the update path: one W line, and the client runs on without the updater.
TEST(FrameUpdateRefused, EveryPackageThatMayNotBeInstalledGetsOneWLineAndTheClientStays) {
  struct Case {
    const char* name;
    std::function<void(UpdateWorld&)> serve;
    const char* line;
  };
  const std::string good = PackageOf("99.0");
  std::string tampered = good;
  // Flips the lowest bit of the middle byte, so the signature served for `good` no longer matches.
  tampered[tampered.size() / 2] ^= 0x01;
  const Case cases[] = {
      {"another key", [&](UpdateWorld& t) { t.Serve(good, sign::MakeKey().private_pem); },
       "the update package is refused: its signature does not verify"},
      {"a tampered byte",
       [&](UpdateWorld& t) {
         t.Serve(good);
         t.f.Answer("GET /zel.zip ", tampered);
       },
       "the update package is refused: its signature does not verify"},
      {"a downgrade", [&](UpdateWorld& t) { t.Serve(PackageOf("0.9")); },
       "the update package is refused: its version 0.9.0.0 is not newer than the installed"},
      {"not the offered version", [&](UpdateWorld& t) { t.Serve(PackageOf("98.0")); },
       "the update package is refused: its version 98.0.0.0 is not the offered 99.0.0.0"},
      {"deploy.ini", [&](UpdateWorld& t) { t.Serve(PackageOf("99.0", {{"bin/deploy.ini", "web_host = x\n"}})); },
       "the update package is refused: entry \"bin/deploy.ini\" is refused"},
      {"no signature", [&](UpdateWorld& t) { t.f.Answer("GET /zel.zip.sig ", "HTTP/1.0 404 Not Found\r\n\r\n"); },
       "the update package's signature could not be downloaded"},
      {"an empty package while a good one from before lies there",
       [&](UpdateWorld& t) {
         // A good signed package already lies at the update path; the empty download must still be
         // reported as failed, and the updater must not start.
         testing_support::PutSignedPackage(t.f.services.update_package, good);
         t.f.Answer("GET /zel.zip ", "");
       },
       "the update package could not be downloaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case. The log capture begins after the case has set its answers and
    // before Start.
    UpdateWorld t;
    c.serve(t);
    testing_support::OwnLog log;
    t.f.Start();
    ASSERT_TRUE(t.f.ui.loop.RunUntil([&] { return log.Count(c.line) > 0; })) << log.Text();
    EXPECT_EQ(log.Count(c.line), 1u);
    // Exactly one line mentions the update package, so no second refusal or download line follows.
    EXPECT_EQ(log.Count("update package"), 1u) << log.Text();
    EXPECT_FALSE(t.f.ui.loop.Quitting());
    EXPECT_FALSE(t.UpdaterStarted());
    EXPECT_THAT(log.Text(), Not(HasSubstr("the updater runs")));
  }
}

TEST_F(FrameUpdate, AShownWindowAsksTwiceAndOneQuestionAtATime) {
  testing_support::OwnLog log;
  // Nothing newer is offered at start; after the window is shown and the first check is seen,
  // version 99.0 is offered.
  f.Answer("/dad-ozo/version.php", "<root version=\"0.1\" url=\"u\"/>");  // nothing new at start
  f.Start();
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.AwaitRequest("/dad-ozo/version.php"));
  f.Answer("/dad-ozo/version.php", "<root version=\"99.0\" url=\"http://127.0.0.1:" + f.web.port() + "/zel.zip\"/>");
  // While the first question is up, a second newer answer arrives: no second question.
  f.ui.backend.AnswerNextMessageBox([&](const uikit::MessageBoxSpec&) {
    f.Answer("/dad-ozo/version.php", "<root version=\"99.1\" url=\"http://127.0.0.1/other.zip\"/>");
    f.ui.loop.AdvanceBy(3600s);
    EXPECT_TRUE(f.ui.loop.RunUntil([&] { return log.Text().find("this offer counts as No") != std::string::npos; }));
    return uikit::kIdOk;
  });
  // The second question, after the download, is answered OK too; the hour advanced next brings the
  // check that starts it.
  f.ui.backend.AnswerNextMessageBox(uikit::kIdOk);
  f.ui.loop.AdvanceBy(3600s);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.ui.loop.Quitting(); }));
  ASSERT_EQ(f.ui.backend.message_boxes().size(), 2u);
  EXPECT_EQ(f.ui.backend.message_boxes()[0].text, "检测到新版本，是否升级？");
  EXPECT_EQ(f.ui.backend.message_boxes()[0].icon, uikit::MessageBoxIcon::kQuestion);
  EXPECT_EQ(f.ui.backend.message_boxes()[1].text, "已下载完最新版本，是否马上升级？");
  // The last request is not for 99.1's package, so the newer offer made during the question was
  // never downloaded.
  EXPECT_EQ(f.Requests().back().find("other.zip"), std::string::npos);
}

// Where the package manager updates the programs, an offer is told, never downloaded: in a
// message box while the window is shown, else in the tray icon's tooltip; once per version.
TEST_F(FrameUpdate, APackageManagedInstallTellsOfANewerVersionAndDownloadsNothing) {
  testing_support::OwnLog log;
  // With the install managed by the package manager and no update path, an offer may only be told.
  f.services.package_managed = true;
  f.services.update_package.clear();
  const auto checks = [&] { return f.FullRequests("/dad-ozo/version.php").size(); };
  f.Start();  // hidden in the tray
  // Hidden in the tray, the offer shows in the tray icon's tooltip below its base title.
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.ui.backend.tray_icon()->tip != "星岚感知"; }));
  EXPECT_EQ(f.ui.backend.tray_icon()->tip, "星岚感知\n新版本 99.0.0.0 已发布，请用系统的软件包管理器升级。");
  EXPECT_TRUE(f.ui.backend.message_boxes().empty());

  // The same offer at the next two checks, now with the window shown: told already.
  f.frame->ShowFromTray();
  // Two more hourly checks make the same offer with the window shown; it was told already, so no
  // box appears.
  for (std::size_t check = 2; check <= 3; ++check) {
    f.ui.loop.AdvanceBy(3600s);
    ASSERT_TRUE(f.ui.loop.RunUntil([&] { return checks() >= check; }));
  }
  // A new version is told in an information box while the window is shown.
  Offer("99.1");
  f.ui.loop.AdvanceBy(3600s);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return !f.ui.backend.message_boxes().empty(); }));
  ASSERT_EQ(f.ui.backend.message_boxes().size(), 1u);
  EXPECT_EQ(f.ui.backend.message_boxes()[0].text, "新版本 99.1.0.0 已发布，请用系统的软件包管理器升级。");
  EXPECT_EQ(f.ui.backend.message_boxes()[0].icon, uikit::MessageBoxIcon::kInformation);
  // The 99.0 offer is logged once across all three checks.
  EXPECT_EQ(log.Count("] version 99.0.0.0 is offered; the package manager installs it"), 1u) << log.Text();
  EXPECT_FALSE(f.ui.loop.Quitting());
  EXPECT_FALSE(UpdaterStarted());
  EXPECT_EQ(f.FullRequests("GET /zel.zip").size(), 0u);
}

// The account dialog, driven as a user would.
struct Entry {
  const char* bandwidth;
  const char* account;
  bool accepted;
};

TEST(FrameAccountDialog, SavingNeedsABandwidthAboveZero) {
  // A bandwidth is accepted when the number at its start is above zero; the account may be empty.
  const Entry entries[] = {{"100", "a1", true}, {"0.5", "a1", true}, {"12abc", "a1", true}, {"100", "", true},
                           {"0", "a1", false},  {"abc", "a1", false}, {"-2", "a1", false}, {"", "a1", false}};
  for (const Entry& e : entries) {
    SCOPED_TRACE(std::string(e.bandwidth) + "/" + e.account);
    FrameFixture f;
    f.Start();
    f.frame->ShowFromTray();
    bool hint = false;
    // The callback runs when the dialog opens modally. Type may fail on empty text, which is
    // allowed. DrainPosted runs posted work so Tips shows its current state, and Cancel closes a
    // dialog left open by a refused save.
    f.ui.backend.WhenModal([&](uikit::WindowImplBase& dialog) {
      EXPECT_EQ(dialog.GetWindowClassName(), "UserIspInfo");
      EXPECT_TRUE(f.ui.backend.Type(dialog, "EditBandWidth", e.bandwidth) || std::string(e.bandwidth).empty());
      EXPECT_TRUE(f.ui.backend.Type(dialog, "EditAccount", e.account) || std::string(e.account).empty());
      EXPECT_TRUE(f.ui.backend.Click(dialog, "ButtonUISave"));
      f.ui.loop.DrainPosted();
      hint = f.ui.backend.IsShown(dialog, "Tips");
      if (!dialog.closed()) {
        EXPECT_TRUE(f.ui.backend.Click(dialog, "ButtonUICancel"));
      }
    });
    // Clicking "setaccount" opens the dialog; the modal callback has run before the click returns.
    ASSERT_TRUE(f.ui.backend.Click(*f.frame, "setaccount"));
    EXPECT_EQ(hint, !e.accepted);
    if (e.accepted) {
      std::string label = std::string("<f 3>帐户:") + e.account + " 带宽:" + e.bandwidth + "<n>用户标识:" + kUid + "</f>";
      EXPECT_EQ(f.Text("account"), label);
      ASSERT_TRUE(f.AwaitRequest(std::string("POST /dad-ozo/account_update.php?uid=") + kUid + "&bandwidth=" +
                                 e.bandwidth + "&account=" + e.account + " "));
      EXPECT_THAT(f.FullRequests("account_update.php")[0], ::testing::EndsWith("\r\n\r\nflag=manupdate"));
    } else {
      // Runs the loop for 100 ms with a condition that is never true, giving any stray request
      // time to arrive before checking that none did.
      f.ui.loop.RunUntil([] { return false; }, 100ms);
      EXPECT_TRUE(f.FullRequests("account_update.php").empty()) << "cancel sends nothing";
      // The label keeps its state from before the dialog.
      EXPECT_EQ(f.Text("account"), std::string("<f 3>用户标识:") + kUid + "<n> </f>");
    }
  }
}

TEST(FrameAccountDialog, TypedMarkupShowsAsTypedAndTypedSeparatorsStayInTheirValue) {
  FrameFixture f;
  f.Start();
  f.frame->ShowFromTray();
  f.ui.backend.WhenModal([&](uikit::WindowImplBase& dialog) {
    f.ui.backend.Type(dialog, "EditBandWidth", "10 &x=1");
    f.ui.backend.Type(dialog, "EditAccount", "<f 9>我");
    f.ui.backend.Click(dialog, "ButtonUISave");
  });
  ASSERT_TRUE(f.ui.backend.Click(*f.frame, "setaccount"));
  // A typed '<' shows as <lt> in the label's markup, so the typed tag is not applied.
  EXPECT_EQ(f.Text("account"), std::string("<f 3>帐户:<lt>f 9>我 带宽:10 &x=1<n>用户标识:") + kUid + "</f>");
  // Space, '&', '=', '<' and '>' are percent-encoded, and the Chinese character as its UTF-8
  // bytes, so none can split the query into other values.
  ASSERT_TRUE(f.AwaitRequest("&bandwidth=10%20%26x%3D1&account=%3Cf%209%3E%E6%88%91 "));
}

// Leading spaces are skipped and a sign is read; text with no number at its start, or a number too
// large to hold, gives 0.
TEST(LeadingNumber, ReadsTheNumberAtTheStart) {
  EXPECT_DOUBLE_EQ(LeadingNumber("12abc"), 12);
  EXPECT_DOUBLE_EQ(LeadingNumber("0.5"), 0.5);
  EXPECT_DOUBLE_EQ(LeadingNumber(" -2"), -2);
  EXPECT_DOUBLE_EQ(LeadingNumber("abc"), 0);
  EXPECT_DOUBLE_EQ(LeadingNumber("."), 0);
  EXPECT_DOUBLE_EQ(LeadingNumber(std::string(400, '9')), 0) << "no overflow to infinity";
}

}  // namespace
}  // namespace ui::testing
