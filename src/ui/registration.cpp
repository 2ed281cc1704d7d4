#include "ui/registration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "network/endpoints.h"
#include "network/http_client.h"
#include "ui/ui_reg_init.h"
#include "uikit/message_box.h"
#include "uikit/window_messages.h"
#include "util/adapters.h"
#include "util/durable_file.h"
#include "util/paths.h"
#include "util/simple_log.h"

namespace ui {
namespace {

constexpr int kLoadsPerSeries = 4;
constexpr std::uint32_t kRetryQuestionStyle = uikit::kMbYesNo | uikit::kMbIconStop;  // 20

// Text for the inside of a double-quoted shell word. The uid comes from the server, so the
// four characters that keep a meaning there are escaped, and control characters (a line end
// would split the one-line script) are percent-encoded as a URL would carry them.
std::string InsideDoubleQuotes(std::string_view text) {
  std::string quoted;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '$' || c == '`' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted;
}

// Replaces `path` as a whole, executable by the user alone (it names the uid); a reader never
// sees half a script.
void WriteExecutable(const std::string& path, std::string_view text) {
  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) {
    LOG_W("uninstall script not written: %s: %s", path.c_str(), std::strerror(errno));
    return;
  }
  bool written = ::fchmod(fd, 0700) == 0 && util::WriteAll(fd, text);
  written = ::close(fd) == 0 && written;
  if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
    LOG_W("uninstall script not written: %s: %s", path.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
  }
}

}  // namespace

RegistrationParams ProductRegistrationParams(const util::Deployment& deployment) {
  RegistrationParams params;
  params.deployment = deployment;
  params.config_path = config::ConfigFilePath();
  params.uninstall_path = util::CurrentLayout().uninstall_script;
  params.hardware_address = [] { return util::HardwareAddressText(); };
  return params;
}

std::string UninstallScriptLine(const util::Deployment& deployment, std::string_view uid) {
  const std::string url =
      network::endpoints::RegistrationEndpoint(deployment) + "?action=uninstall&uuid=" + std::string(uid);
  // The answer is of no use, and a fixed name in a shared folder would be another user's to
  // plant a link at.
  // wget trusts what the client trusts: the campus's CA when it names one.
  const std::string trust = deployment.web_tls && !deployment.tls_ca.empty()
                                ? "--ca-certificate=\"" + InsideDoubleQuotes(deployment.tls_ca) + "\" "
                                : "";
  return "wget -q " + trust + "-O /dev/null \"" + InsideDoubleQuotes(url) + "\"";
}

void RunRegistration(uikit::WindowImplBase& owner, const RegistrationParams& params) {
  {
    UIRegInit dialog(owner.toolkit(), params);
    if (dialog.Create(&owner, "RegInit", UIRegInit::kStyle, UIRegInit::kExStyle)) {
      dialog.CenterWindow();
      dialog.ShowModal();
    } else {
      LOG_E("the registration dialog could not be created");
    }
  }
  WriteExecutable(params.uninstall_path,
                  UninstallScriptLine(params.deployment, config::ReadConfiguredUid(params.config_path)));
}

ConfigurationOutcome EnsureConfiguration(uikit::WindowImplBase& owner, config::ClientConfig& config,
                                         const RegistrationParams& params) {
  const std::string& path = params.config_path;
  loop::MessageLoop& loop = owner.toolkit().loop();
  network::RemoveUnfinishedDownloads(path);  // a registration cut short by a kill
  if (config::ConfigFileExists(path) && config::ReadConfiguredUid(path) == kReservedUid) {
    LOG_I("the configuration carries the reserved uid; registering anew");
    config::DeleteConfigFile(path);
  }
  int failures = 0;
  for (;;) {
    if (!config::ConfigFileExists(path)) {
      RunRegistration(owner, params);
      // A quit that came while the dialog was up ends the program: no more dialogs.
      if (loop.Quitting()) return ConfigurationOutcome::kQuit;
    }
    if (config::LoadConfig(config, path) == 0) return ConfigurationOutcome::kReady;
    LOG_W("configuration %s unreadable; removed", path.c_str());
    config::DeleteConfigFile(path);
    if (++failures < kLoadsPerSeries) continue;
    const int answer = uikit::MessageBox(owner, "因网络繁忙软件注册失败,请重试", "提示信息", kRetryQuestionStyle);
    if (loop.Quitting()) return ConfigurationOutcome::kQuit;
    if (answer != uikit::kIdYes) {
      loop.Quit(0);
      return ConfigurationOutcome::kQuit;
    }
    failures = 0;
  }
}

}  // namespace ui
