// Resident memory and CPU of an idle toolkit window showing the client's main window, beside
// a bare Qt Widgets window of the same size; both offscreen, each in a process of its own (the
// program runs itself once per mode) so neither figure carries the other's allocations.
//
//   bench_ui_idle            both, and the ratio against the goal (at most 1.3x, no idle CPU)
//   bench_ui_idle toolkit    one figure line for that mode (also: bare, bare_text)
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <string>

#include "uikit/embedded_skin.h"
#include "uikit/qt/qt_backend.h"
#include "uikit/qt/qt_loop.h"
#include "uikit/skin_archive.h"
#include "uikit/toolkit.h"
#include "uikit/window_impl_base.h"

namespace {

constexpr int kSkin = 102;
constexpr std::uint32_t kMainStyle = 0x10CE0000;
constexpr int kSettleMs = 3000;
constexpr int kIdleMs = 10000;

class MainWindow : public uikit::WindowImplBase {
 public:
  using WindowImplBase::WindowImplBase;
  std::string GetWindowClassName() const override { return "zelbench"; }
  std::string GetSkinFolder() const override { return "skin\\"; }
  std::string GetSkinFile() const override { return "frame.xml"; }
  int GetResourceId() const override { return kSkin; }
  void OnWindowInit() override { shown = true; }
  bool shown = false;
};

long StatusField(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Figures {
  long rss_kb;
  long anon_kb;  // the heap's share of it; the rest is mapped files (libraries, fonts)
  double idle_cpu_ms;
  long idle_wakeups;  // voluntary context switches of the window thread while idle
};

// Runs `idle` for the settling time, then measures over the idle period.
template <typename Idle>
Figures Measure(Idle idle) {
  idle(kSettleMs);
  const double cpu = CpuMs();
  const long switches = StatusField("voluntary_ctxt_switches");
  idle(kIdleMs);
  return {StatusField("VmRSS"), StatusField("RssAnon"), CpuMs() - cpu, StatusField("voluntary_ctxt_switches") - switches};
}

Figures RunToolkit() {
  uikit::qt::QtLoop loop;
  uikit::qt::QtBackend backend(loop, [](std::string_view) { return std::nullopt; });
  uikit::Toolkit toolkit(backend);
  toolkit.AddZipResource(kSkin, *uikit::SkinArchive::Open(uikit::EmbeddedSkinZip()));
  MainWindow window(toolkit);
  window.Create(nullptr, "星岚感知", kMainStyle);
  window.ShowWindow();
  loop.RunNested([&] { return window.shown; });
  // The end of each period is the only wake-up the bench itself adds.
  return Measure([&](int ms) {
    bool over = false;
    QTimer::singleShot(ms, [&] { over = true; });
    loop.RunNested([&] { return over; });
  });
}

// `text`: a line of Chinese on it, so that the bare window too maps the CJK font.
Figures RunBare(bool text) {
  QWidget window;
  window.resize(816, 560);
  if (text) (new QLabel(QStringLiteral("星岚感知：校园网络体验测量，正在加载任务，请稍候"), &window))->move(20, 20);
  window.show();
  return Measure([](int ms) {
    QEventLoop idle;
    QTimer::singleShot(ms, &idle, &QEventLoop::quit);
    idle.exec();
  });
}

int RunMode(int argc, char** argv, const std::string& mode) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const Figures figures = mode == "toolkit" ? RunToolkit() : RunBare(mode == "bare_text");
  std::printf("%ld %ld %.1f %ld\n", figures.rss_kb, figures.anon_kb, figures.idle_cpu_ms, figures.idle_wakeups);
  return 0;
}

bool RunChild(const char* self, const char* mode, Figures& figures) {
  const std::string command = std::string("'") + self + "' " + mode;
  FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return false;
  const int read =
      std::fscanf(child, "%ld %ld %lf %ld", &figures.rss_kb, &figures.anon_kb, &figures.idle_cpu_ms, &figures.idle_wakeups);
  return pclose(child) == 0 && read == 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return RunMode(argc, argv, argv[1]);
  Figures bare{}, bare_text{}, toolkit{};
  if (!RunChild(argv[0], "bare", bare) || !RunChild(argv[0], "bare_text", bare_text) ||
      !RunChild(argv[0], "toolkit", toolkit)) {
    std::fprintf(stderr, "a measuring run failed\n");
    return 1;
  }
  std::printf("idle window, offscreen, %d s idle after %d s settling\n", kIdleMs / 1000, kSettleMs / 1000);
  std::printf("%-22s %10s %10s %12s %14s\n", "", "VmRSS kB", "anon kB", "idle CPU ms", "idle wake-ups");
  for (const auto& [name, f] : {std::pair{"bare Qt Widgets", bare}, std::pair{"bare, one Chinese line", bare_text},
                                std::pair{"client main window", toolkit}}) {
    std::printf("%-22s %10ld %10ld %12.1f %14ld\n", name, f.rss_kb, f.anon_kb, f.idle_cpu_ms, f.idle_wakeups);
  }
  const double ratio = static_cast<double>(toolkit.rss_kb) / static_cast<double>(bare.rss_kb);
  std::printf("memory ratio %.2fx (goal at most 1.30x): %s\n", ratio, ratio <= 1.3 ? "met" : "missed");
  // Most of the gap is the CJK font's pages, mapped from the file (and shared with every
  // other program showing Chinese), which any window with Chinese text pays.
  std::printf("against the bare window with Chinese text: %.2fx\n",
              static_cast<double>(toolkit.rss_kb) / static_cast<double>(bare_text.rss_kb));
  // A timer faster than 1 s would show as more than one wake-up per idle second.
  const bool quiet = toolkit.idle_wakeups <= kIdleMs / 1000 + 2;
  std::printf("idle: %s\n", quiet ? "no timer faster than 1 s" : "woken more often than once a second");
  return 0;
}
