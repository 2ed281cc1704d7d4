// The account panel and the version check: answers the server sends at start-up and then on
// the account and version timers.
#include <unistd.h>

#include <filesystem>

#include "config/account_answer.h"
#include "config/version_answer.h"
#include "network/http_client.h"
#include "network/http_result_list.h"
#include "ui/task_group_rows.h"
#include "ui/ui_frame.h"
#include "uikit/message_box.h"
#include "util/command_line.h"
#include "util/paths.h"
#include "util/private_folder.h"
#include "util/signed_package.h"
#include "util/simple_log.h"
#include "util/system_facts.h"

namespace ui {

namespace {

constexpr const char* kCaption = "提示信息";

// A download that brought nothing leaves no file (the old one was removed before it began).
bool Arrived(const std::string& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)) &&
         std::filesystem::file_size(file, error) > 0;
}

// The offer as numbers only: the server's text never reaches a log line or a command line.
std::string OfferedVersion(const config::VersionAnswer& offer) {
  return util::VersionString(util::ReadVersionText(offer.version));
}

// Every answer is removed once read, so the next refresh shows what the server says then.
std::optional<std::string> TakeNewestAnswer(std::uint32_t message_id) {
  std::vector<network::HttpJob> answers = network::HttpResultList::Instance().Take(message_id);
  if (answers.empty()) return std::nullopt;
  return std::move(answers.back().response);
}

}  // namespace

void UIFrame::HandleAccountResponse() {
  const std::optional<std::string> body = TakeNewestAnswer(kMsgAccount);
  if (!body) return;
  const config::AccountAnswer answer = config::ParseAccountAnswer(*body);
  if (answer.info) {
    SetText(controls_.account, config::AccountLabel(*answer.info, config_.account_uid));
    SetText(FindControl("userid"), "");
  }
  if (answer.level) {
    SetVisible(FindControl("onlinehours"), false);
    SetVisible(FindControl("freeuse"), false);
    if (uikit::Control* level = FindControl("level")) {
      level->SetBkImage(Picture(answer.level->image));
      level->SetToolTip(answer.level->tooltip);
    }
  }
}

void UIFrame::HandleVersionAnswer() {
  const std::optional<std::string> body = TakeNewestAnswer(kMsgVersion);
  if (!body) return;
  const std::optional<config::VersionAnswer> answer = config::ParseVersionAnswer(*body);
  if (!answer || answer->url.empty() || !config::IsNewerVersion(answer->version, util::FileVersion())) return;
  if (!state_.hidden) {
    if (update_question_open_) return;  // one question at a time; this answer counts as No
    update_question_open_ = true;
    const int choice = uikit::MessageBox(*this, "检测到新版本，是否升级？", kCaption, uikit::kMbOkCancel | uikit::kMbIconQuestion);
    update_question_open_ = false;
    if (choice != uikit::kIdOk) return;
  }
  DownloadUpdate(*answer);
}

void UIFrame::DownloadUpdate(const config::VersionAnswer& offer) {
  if (update_downloading_) {
    // A second download into the same file would mix one offer's package with another's.
    LOG_D("an update is downloading already; the offer of %s waits for the next check", OfferedVersion(offer).c_str());
    return;
  }
  const std::string& package = services_.update_package;
  if (package.empty() || util::EnsurePrivateFolder(util::DirectoryPart(package))) {
    LOG_W("the update package has no private folder of this user to go to; no update");
    return;
  }
  if (util::WasInstalled(package, offer.version)) {
    LOG_W("version %s was installed, yet this client is %s: the package's programs are not the version it names; "
          "it is not installed again",
          OfferedVersion(offer).c_str(), util::VersionText().c_str());
    return;
  }
  // What an earlier download left must not pass for this one's when it brings nothing.
  std::error_code ignored;
  std::filesystem::remove(package, ignored);
  std::filesystem::remove(util::SignatureFileOf(package), ignored);
  update_offer_ = offer;
  update_downloading_ = true;
  network::HttpOptions options;
  options.limits.max_download = util::kMaxPackageBytes;
  network::AsyncHttpGetToFile(offer.url, kMsgUpdateReady, package, handle(), options);
}

void UIFrame::HandleUpdateReady() {
  if (!TakeNewestAnswer(kMsgUpdateReady) || !Arrived(services_.update_package)) {
    update_downloading_ = false;
    // Handing over a package that never arrived would end the client for nothing.
    LOG_W("the update package could not be downloaded; it is offered again at the next check");
    return;
  }
  network::AsyncHttpGetToFile(update_offer_.url + ".sig", kMsgUpdateSignature,
                              util::SignatureFileOf(services_.update_package), handle());
}

void UIFrame::HandleUpdateSignature() {
  update_downloading_ = false;
  if (!TakeNewestAnswer(kMsgUpdateSignature)) {
    LOG_W("the update package's signature could not be downloaded; it is offered again at the next check");
    return;
  }
  std::string refusal;
  if (!util::LoadSignedPackage(services_.update_package, util::TrustedPackageKeys(services_.deployment),
                               util::FileVersion(), update_offer_.version, refusal)) {
    LOG_W("the update package is refused: %s; the client stays", refusal.c_str());
    return;
  }
  if (!state_.hidden &&
      uikit::MessageBox(*this, "已下载完最新版本，是否马上升级？", kCaption, uikit::kMbOkCancel | uikit::kMbIconQuestion) !=
          uikit::kIdOk) {
    return;
  }
  if (StartUpdater()) toolkit().loop().Quit(0);
}

bool UIFrame::StartUpdater() {
  const std::string updater = services_.executable_dir + "/update";
  const std::string offered = OfferedVersion(update_offer_);
  std::error_code error;
  util::ChildProcess child =
      util::ChildProcess::Spawn(updater, {"--version", offered, "--wait-pid", std::to_string(getpid())}, error);
  if (error) {
    // Ending now would leave the user without a client until the next login.
    LOG_W("cannot start the updater %s: %s; the client stays", updater.c_str(), error.message().c_str());
    return false;
  }
  LOG_I("the updater runs; the client ends for it");
  util::ReapInBackground(std::move(child));
  return true;
}

}  // namespace ui
