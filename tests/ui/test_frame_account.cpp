// The account panel, the version check with its update hand-over, and the account dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "frame_fixture.h"
#include "network/http_result_list.h"
#include "support/own_log.h"
#include "ui/ui_user_edu.h"
#include "util/system_facts.h"

namespace ui::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::string AccountDocument(const char* info, const char* star, const char* hours) {
  return std::string("<account info=\"") + info + "\" id=\"1\" bandwidth=\"100\" area=\"东区\" star=\"" + star +
         "\" hours=\"" + hours + "\" free=\"0\"/>";
}

TEST(FrameAccount, TheAnswerSetsTheLabelAndTheLevelAndARefreshShowsTheNewOne) {
  FrameFixture f;
  f.Answer("startup=1", AccountDocument("张三", "4", "35"));
  f.Answer("/dad-ozo/account.php?k=1&v=", AccountDocument("李四", "12", "36"));
  f.Start();
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("account").find("张三") != std::string::npos; }));
  EXPECT_EQ(f.Text("account"), std::string("<f 3>张三<n>用户标识:") + kUid + "</f>");
  EXPECT_EQ(f.frame->FindControl("level")->bk_image().file, "img\\level4.png");
  EXPECT_EQ(f.frame->FindControl("level")->tooltip(), "已挂机35小时  等级4");
  EXPECT_TRUE(network::GetHttpResult(kMsgAccount).empty()) << "read and removed";

  f.ui.loop.AdvanceBy(1800s);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.Text("account").find("李四") != std::string::npos; }));
  EXPECT_EQ(f.frame->FindControl("level")->bk_image().file, "img\\level10.png");
  EXPECT_EQ(f.frame->FindControl("level")->tooltip(), "已挂机36小时  等级12");
}

class FrameUpdate : public ::testing::Test {
 protected:
  FrameUpdate() {
    f.services.update_package = (f.dir.path() / "zel.zip").string();
    f.Answer("/dad-ozo/version.php", "<root version=\"99.0\" url=\"http://127.0.0.1:" + f.web.port() + "/zel.zip\"/>");
    f.Answer("GET /zel.zip", "PK-the-package");
    // Written aside and renamed, so the test never reads the file half written.
    const std::string args = (f.dir.path() / "updater-args").string();
    f.InstallEngine("update", "echo \"$*\" > " + args + ".part && mv " + args + ".part " + args);
  }
  bool UpdaterStarted() { return std::filesystem::exists(f.dir.path() / "updater-args"); }
  FrameFixture f;
};

TEST_F(FrameUpdate, HiddenInTheTrayANewerVersionIsInstalledWithoutAQuestion) {
  f.Start();
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.ui.loop.Quitting(); }));
  EXPECT_TRUE(f.ui.backend.message_boxes().empty());
  EXPECT_EQ(testing_support::ReadFile(f.services.update_package), "PK-the-package");
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return UpdaterStarted(); }));
  EXPECT_EQ(testing_support::ReadFile(f.dir.path() / "updater-args"), "--wait-pid " + std::to_string(getpid()) + "\n");
}

TEST_F(FrameUpdate, AFailedDownloadIsNoReasonToQuit) {
  testing_support::OwnLog log;
  f.Answer("GET /zel.zip", "HTTP/1.0 404 Not Found\r\n\r\n");
  f.Start();
  ASSERT_TRUE(f.AwaitRequest("GET /zel.zip "));
  f.ui.loop.RunUntil([&] { return log.Count("could not be downloaded") > 0; });
  EXPECT_EQ(log.Count("the update package could not be downloaded"), 1u);
  EXPECT_FALSE(f.ui.loop.Quitting());
  EXPECT_FALSE(UpdaterStarted());
}

TEST_F(FrameUpdate, AShownWindowAsksTwiceAndOneQuestionAtATime) {
  f.Answer("/dad-ozo/version.php", "<root version=\"0.1\" url=\"u\"/>");  // nothing new at start
  f.Start();
  f.frame->ShowFromTray();
  ASSERT_TRUE(f.AwaitRequest("/dad-ozo/version.php"));
  f.Answer("/dad-ozo/version.php", "<root version=\"99.0\" url=\"http://127.0.0.1:" + f.web.port() + "/zel.zip\"/>");
  // While the first question is up, a second newer answer arrives: no second question.
  f.ui.backend.AnswerNextMessageBox([&](const uikit::MessageBoxSpec&) {
    network::HttpJob again;
    again.url = "http://127.0.0.1/again";
    again.message_id = kMsgVersion;
    again.response = "<root version=\"99.1\" url=\"http://127.0.0.1/other.zip\"/>";
    network::HttpResultList::Instance().Store(again);
    f.frame->handle().Post(kMsgVersion);
    f.ui.loop.DrainPosted();
    return uikit::kIdOk;
  });
  f.ui.backend.AnswerNextMessageBox(uikit::kIdOk);
  f.ui.loop.AdvanceBy(3600s);
  ASSERT_TRUE(f.ui.loop.RunUntil([&] { return f.ui.loop.Quitting(); }));
  ASSERT_EQ(f.ui.backend.message_boxes().size(), 2u);
  EXPECT_EQ(f.ui.backend.message_boxes()[0].text, "检测到新版本，是否升级？");
  EXPECT_EQ(f.ui.backend.message_boxes()[0].icon, uikit::MessageBoxIcon::kQuestion);
  EXPECT_EQ(f.ui.backend.message_boxes()[1].text, "已下载完最新版本，是否马上升级？");
  EXPECT_EQ(f.Requests().back().find("other.zip"), std::string::npos);
}

// The account dialog, driven as a user would.
struct Entry {
  const char* bandwidth;
  const char* account;
  bool accepted;
};

TEST(FrameAccountDialog, SavingNeedsABandwidthAboveZero) {
  const Entry entries[] = {{"100", "a1", true}, {"0.5", "a1", true}, {"12abc", "a1", true}, {"100", "", true},
                           {"0", "a1", false},  {"abc", "a1", false}, {"-2", "a1", false}, {"", "a1", false}};
  for (const Entry& e : entries) {
    SCOPED_TRACE(std::string(e.bandwidth) + "/" + e.account);
    FrameFixture f;
    f.Start();
    f.frame->ShowFromTray();
    bool hint = false;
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
    ASSERT_TRUE(f.ui.backend.Click(*f.frame, "setaccount"));
    EXPECT_EQ(hint, !e.accepted);
    if (e.accepted) {
      std::string label = std::string("<f 3>帐户:") + e.account + " 带宽:" + e.bandwidth + "<n>用户标识:" + kUid + "</f>";
      EXPECT_EQ(f.Text("account"), label);
      ASSERT_TRUE(f.AwaitRequest(std::string("POST /dad-ozo/account_update.php?uid=") + kUid + "&bandwidth=" +
                                 e.bandwidth + "&account=" + e.account + " "));
      EXPECT_THAT(f.FullRequests("account_update.php")[0], ::testing::EndsWith("\r\n\r\nflag=manupdate"));
    } else {
      f.ui.loop.RunUntil([] { return false; }, 100ms);
      EXPECT_TRUE(f.FullRequests("account_update.php").empty()) << "cancel sends nothing";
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
  EXPECT_EQ(f.Text("account"), std::string("<f 3>帐户:<lt>f 9>我 带宽:10 &x=1<n>用户标识:") + kUid + "</f>");
  ASSERT_TRUE(f.AwaitRequest("&bandwidth=10%20%26x%3D1&account=%3Cf%209%3E%E6%88%91 "));
}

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
