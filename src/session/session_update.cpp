// The account and version answers the server sends at start-up and then on their timers, and
// the hand-over of a newer version to the updater.
#include <unistd.h>

#include <filesystem>

#include "config/account_answer.h"
#include "session/client_session.h"
#include "util/command_line.h"
#include "util/paths.h"
#include "util/private_folder.h"
#include "util/signed_package.h"
#include "util/simple_log.h"
#include "util/system_facts.h"

namespace session {

namespace {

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

}  // namespace

void ClientSession::OnAccountAnswer(network::HttpAnswer answer) {
  if (!answer.ok) return;
  Tell(event::AccountInfo{config::ParseAccountAnswer(answer.body)});
}

void ClientSession::OnVersionAnswer(network::HttpAnswer answer) {
  if (!answer.ok) return;
  const std::optional<config::VersionAnswer> offer = config::ParseVersionAnswer(answer.body);
  if (!offer || offer->url.empty() || !config::IsNewerVersion(offer->version, util::FileVersion())) return;
  if (services_.package_managed) {
    // Replacing the programs is the package manager's job; the version check repeats on its timer.
    const std::string version = OfferedVersion(*offer);
    if (version == told_version_) return;
    told_version_ = version;
    LOG_I("version %s is offered; the package manager installs it", version.c_str());
    Tell(event::NewerVersionOffered{version});
    return;
  }
  if (state_.window_shown) {
    if (update_question_open_) {
      LOG_D("version %s is offered while the update question is up; this offer counts as No",
            OfferedVersion(*offer).c_str());
      return;
    }
    update_question_open_ = true;
    const bool yes = observer_.Confirm(Question::kDownloadUpdate);
    update_question_open_ = false;
    if (!yes) return;
  }
  DownloadUpdate(*offer);
}

void ClientSession::DownloadUpdate(const config::VersionAnswer& offer) {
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
  network::AsyncHttpGetToFile(
      offer.url, package, handle_, [this](network::HttpAnswer a) { OnPackageArrived(std::move(a)); }, options);
}

void ClientSession::OnPackageArrived(network::HttpAnswer answer) {
  if (!answer.ok || !Arrived(services_.update_package)) {
    update_downloading_ = false;
    // Handing over a package that never arrived would end the client for nothing.
    LOG_W("the update package could not be downloaded; it is offered again at the next check");
    return;
  }
  network::AsyncHttpGetToFile(update_offer_.url + ".sig", util::SignatureFileOf(services_.update_package), handle_,
                              [this](network::HttpAnswer a) { OnSignatureArrived(std::move(a)); });
}

void ClientSession::OnSignatureArrived(network::HttpAnswer answer) {
  update_downloading_ = false;
  if (!answer.ok) {
    LOG_W("the update package's signature could not be downloaded; it is offered again at the next check");
    return;
  }
  std::string refusal;
  if (!util::LoadSignedPackage(services_.update_package, util::TrustedPackageKeys(services_.deployment),
                               util::FileVersion(), update_offer_.version, refusal)) {
    LOG_W("the update package is refused: %s; the client stays", refusal.c_str());
    return;
  }
  if (state_.window_shown && !observer_.Confirm(Question::kInstallUpdate)) return;
  if (StartUpdater()) loop_.Quit(0);
}

bool ClientSession::StartUpdater() {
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

}  // namespace session
