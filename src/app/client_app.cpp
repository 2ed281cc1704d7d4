#include "app/client_app.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "app/screenshot_recorder.h"
#include "app/web_page_fetcher.h"
#include "app/window_screenshots.h"
#include "network/tls_trust.h"
#include "ui/frame_services.h"
#include "ui/ui_frame.h"
#include "uikit/embedded_skin.h"
#include "uikit/qt/qt_application.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"
#include "uikit/toolkit.h"
#include "util/deployment.h"
#include "util/paths.h"
#include "util/private_folder.h"
#include "util/process_end.h"
#include "util/simple_log.h"
#include "util/single_instance.h"

namespace app {

namespace {

constexpr int kSkinResource = 102;
// The program's picture in every size the skin draws it, for taskbars and window switchers.
constexpr const char* kWindowIcon[] = {"img\\app_16.png", "img\\app_24.png",  "img\\app_32.png", "img\\app_48.png",
                                       "img\\app_64.png", "img\\app_128.png", "img\\app_256.png"};

// A later start knocks on the instance socket; every "show" it sends brings the window back.
std::unique_ptr<uikit::qt::ReadableWatch> WatchInstance(util::SingleInstance& instance, ui::UIFrame& frame) {
  if (!instance.claimed()) return nullptr;
  return uikit::qt::WatchReadable(instance.fd(), [&instance, &frame] {
    while (auto line = instance.AcceptLine()) {
      if (*line != "show") continue;
      LOG_I("a second start asked for the window");
      frame.ShowFromTray();
    }
  });
}

// A start that cannot settle whether it is the only one runs on: nothing another program
// plants, holds or answers can make it leave or wait. `problem` says why it runs unguarded.
util::ClaimOutcome ClaimInstance(util::SingleInstance& instance, std::string& problem) {
  std::error_code error;
  const std::string path = util::SingleInstanceSocketPath(error);
  if (path.empty()) {
    problem = "no private folder for its socket (" + util::PrivateInstanceFolder() + "): " + error.message();
    return util::ClaimOutcome::kFailed;
  }
  const util::ClaimOutcome outcome = util::SingleInstance::Claim(path, instance, error);
  if (outcome == util::ClaimOutcome::kFailed) problem = path + ": " + error.message();
  return outcome;
}

void UseUserLocale() {
  try {
    std::locale::global(std::locale(""));
  } catch (const std::runtime_error&) {
    // An unknown LANG: the classic locale stays.
  }
  std::setlocale(LC_NUMERIC, "C");  // numbers in files and URLs keep their dots
}

// A system install keeps the user's configuration and state in folders of the user's alone; a
// per-user install made its own at install time.
void MakeUserFolders(const util::InstallLayout& layout) {
  if (!layout.system) return;
  if (layout.user_config_dir.empty()) {
    std::cerr << "zel: no home folder: the configuration, logs and results are not kept\n";
    return;
  }
  for (const std::string& folder : {layout.user_config_dir, layout.state_dir}) {
    if (std::error_code error = util::EnsurePrivateFolder(folder)) {
      std::cerr << "zel: " << folder << ": " << error.message() << "\n";
    }
  }
}

std::unique_ptr<ScreenshotRecorder> RecordScreenshots(const std::optional<std::filesystem::path>& folder,
                                                      loop::MessageLoop& loop, const ui::UIFrame& frame) {
  if (!folder) return nullptr;
  return std::make_unique<ScreenshotRecorder>(loop, *folder, ClientScreenshots(frame));
}

}  // namespace

void RunClient(int argc, char** argv) {
  util::SingleInstance instance;
  std::string unguarded;
  const util::ClaimOutcome claim = ClaimInstance(instance, unguarded);
  if (claim == util::ClaimOutcome::kAskedToShow) util::EndProcess(0);
  // Said at once as well: the log opens only once the client is in its own folder.
  if (claim == util::ClaimOutcome::kFailed) std::cerr << "zel: running without the single-instance guard: " << unguarded << "\n";

  UseUserLocale();
  // Before the start-up folder is left behind: a relative folder is meant from there.
  const std::optional<std::filesystem::path> screenshots = ScreenshotFolder(std::getenv("ZEL_SCREENSHOTS"));
  const util::InstallLayout layout = util::CurrentLayout();
  MakeUserFolders(layout);
  if (chdir(layout.programs.c_str()) != 0) std::cerr << "zel: cannot enter " << layout.programs << "\n";
  if (claim == util::ClaimOutcome::kFailed) LOG_W("running without the single-instance guard: %s", unguarded.c_str());

  uikit::qt::QtApplication application(argc, argv);
  uikit::qt::QtLoop loop;
  const uikit::SkinArchive* skin = nullptr;  // the toolkit's, once it has it
  uikit::qt::QtBackend backend(loop, [&skin](std::string_view path) -> std::optional<std::string> {
    return skin != nullptr ? skin->Read("skin/" + std::string(path)) : std::nullopt;
  });
  const WebPageFetcher pages(loop);
  backend.SetPageFetcher(pages.Fetcher());
  uikit::Toolkit toolkit(backend);
  std::string skin_error;
  if (auto archive = uikit::SkinArchive::Open(uikit::EmbeddedSkinZip(), &skin_error)) {
    toolkit.AddZipResource(kSkinResource, std::move(*archive));
    skin = toolkit.ZipResource(kSkinResource);
    backend.SetWindowIcon({std::begin(kWindowIcon), std::end(kWindowIcon)});
  } else {
    LOG_E("the skin built into the program cannot be read: " + skin_error);
  }

  {
    const util::Deployment deployment = util::LoadDeployment();
    // Before the first request: every one of them, wherever it is made, trusts the same CA.
    network::SetDefaultCaFile(deployment.tls_ca);
    ui::UIFrame frame(toolkit, ui::ProductFrameServices(deployment));
    if (frame.Create(nullptr, ui::UIFrame::kTitle, ui::UIFrame::kStyle)) {
      frame.CenterWindow();
      const auto watch = WatchInstance(instance, frame);
      const auto recorder = RecordScreenshots(screenshots, loop, frame);
      frame.ShowModal();
    } else {
      LOG_E("the window system refused the main window");
    }
  }  // the tray icon goes with the window
  LOG_I("the client ends");
  util::EndProcess(0);
}

}  // namespace app
