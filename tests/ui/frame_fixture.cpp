/*
 * Helpers for the main-window tests. HopRows reads the trace page, FrameWorld points every service
 * path at the scratch directory and fixes the machine's facts, and FrameFixture creates a UIFrame
 * on the headless toolkit and waits on its loop for requests or on-screen text. Start must run
 * before Text, Page and session, because they dereference frame.
 */
#include "frame_fixture.h"

#include <stdexcept>

#include "uikit/container.h"

namespace ui::testing {

std::vector<std::string> HopRows(const UIFrame& frame) {
  std::vector<std::string> rows;
  const auto* list = frame.FindControl<uikit::Container>("trace_hop_list");
  // Expects a "trace_hop_list" container to exist. Each row's first child is a layout whose
  // children 1 and 3 hold the address and the delay.
  for (std::size_t row = 0; row < list->count(); ++row) {
    auto* layout = static_cast<uikit::Container*>(static_cast<uikit::Container*>(list->child(row))->child(0));
    rows.push_back(layout->child(1)->text() + " " + layout->child(3)->text());
  }
  return rows;
}

FrameWorld::FrameWorld() {
  // Fill sets up the services first, and the lines below override only what the window needs.
  Fill(services);
  // Copies the deployment that Fill set into the registration, so it must come after Fill.
  services.registration.deployment = services.deployment;
  services.registration.config_path = ConfigPath();
  services.registration.uninstall_path = (dir.path() / "bin/uninstall.sh").string();
  // A fixed hardware address keeps the registration the same on every machine.
  services.registration.hardware_address = [] { return std::string("52-54-00-12-34-56"); };
  services.search_path = (dir.path() / "path").string();
  // Autorun registration is only counted, so nothing is registered with the real system.
  services.register_autorun = [this] { ++autoruns; };
  services.log_dir = (dir.path() / "logs").string();
  // Never the real download folder of whoever runs the tests.
  services.download_folder = [this] { return (dir.path() / "Downloads").string(); };
}

void FrameFixture::Start(bool autotask, bool with_config) {
  if (with_config) WriteConfig(autotask);
  // A probe set on the fixture replaces whatever Fill put there.
  if (probe) services.segment.probe = probe;
  // A run without a probe of the test's own would open real echo sockets here.
  if (!services.segment.probe) throw std::logic_error("the frame's segment runs need a probe of the test's own");
  frame = std::make_unique<UIFrame>(ui.toolkit, services);
  frame->Create(nullptr, UIFrame::kTitle, UIFrame::kStyle);
  frame->ShowWindow();
  // Runs the work that creating and showing the window posted, including the start-up work of the
  // first paint.
  ui.loop.DrainPosted();
}

bool FrameFixture::AwaitRequest(const std::string& part) {
  return ui.loop.RunUntil([&] {
    for (const auto& line : Requests()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  });
}

bool FrameFixture::AwaitSegmentVerdict() {
  // The lan score still shows a placeholder of dots while the segment run is under way. The wait
  // ends once no "..." is left.
  return ui.loop.RunUntil([&] { return Text("lanscore").find("......") == std::string::npos &&
                                       Text("lanscore").find("...") == std::string::npos; });
}

std::string FrameFixture::Text(const std::string& name) {
  const uikit::Control* control = frame->FindControl(name);
  // Returns "<missing>" for an unknown name, so an expectation fails with a readable value instead
  // of crashing.
  return control != nullptr ? control->text() : "<missing>";
}

int FrameFixture::Page() {
  const auto* pages = frame->FindControl<uikit::TabLayout>("switch");
  // Returns -1 when the "switch" tab layout is not found.
  return pages != nullptr ? pages->selected_index() : -1;
}

}  // namespace ui::testing
