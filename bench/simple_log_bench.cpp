// Lines per second of the log writer, each line flushed to the file as in the product.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "util/simple_log.h"

namespace {

std::string MakeFolder() {
  // mkdtemp replaces the XXXXXX in place, which makes the folder name unique; any failure aborts
  // the run.
  std::string pattern = (std::filesystem::temp_directory_path() / "zel-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern + "/";
}

void BM_WriteFormattedLine(benchmark::State& state) {
  std::string folder = MakeFolder();
  {
    util::log::SimpleLog log(util::log::SimpleLog::Options{folder, util::log::CurrentLocalTime, nullptr});
    for (auto _ : state) {
      log.write('D', __FILE__, __LINE__, "GET %s:%s%s", "web.campus.test", "8000", "/dad-ozo/task.php?t=advance&tid=42");
    }
    state.SetItemsProcessed(state.iterations());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteFormattedLine);

// The macros find their writer anew for every line; this is what that costs on top.
void BM_WriteLineThroughMacro(benchmark::State& state) {
  std::string folder = MakeFolder();
  // Exchange installs the bench log for the macros and returns the one it replaced, which is put
  // back afterwards.
  auto previous = util::log::SimpleLog::Exchange(std::make_shared<util::log::SimpleLog>(
      util::log::SimpleLog::Options{folder, util::log::CurrentLocalTime, nullptr}));
  for (auto _ : state) LOG_D("GET %s:%s%s", "web.campus.test", "8000", "/dad-ozo/task.php?t=advance&tid=42");
  state.SetItemsProcessed(state.iterations());
  util::log::SimpleLog::Exchange(std::move(previous));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteLineThroughMacro);

void BM_WriteLineFromThreads(benchmark::State& state) {
  // These statics are shared by both threads. The benchmark library starts and ends the threads'
  // loops together, so thread 1 only writes between thread 0's setup and teardown.
  static util::log::SimpleLog* log = nullptr;
  static std::string folder;
  if (state.thread_index() == 0) {
    folder = MakeFolder();
    log = new util::log::SimpleLog(util::log::SimpleLog::Options{folder, util::log::CurrentLocalTime, nullptr});
  }
  for (auto _ : state) log->write('I', __FILE__, __LINE__, "send: heartbeat");
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete log;
    std::filesystem::remove_all(folder);
  }
}
BENCHMARK(BM_WriteLineFromThreads)->Threads(2)->UseRealTime();

}  // namespace
