/*
 * Builds the fake engine installation and the helpers tests use around it. FakeInstall makes bin/,
 * upload/ and marks/ in its scratch folder, and AddEngine turns one shell template into an
 * executable per type by filling in the marks folder, the result file and the type. AwaitFile and
 * AwaitProcessEnd block on kernel events (inotify, pidfd) until their condition holds, so tests
 * need no fixed sleeps. MakeTask and MakeGroup build run inputs, and Summary reduces captured HTTP
 * requests to one comparable line each.
 */
#include "fake_engines.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "network/http_result_list.h"

namespace testing_tasks {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// AddEngine fills in @MARKS@, @RESULT@ and @TYPE@. Arguments arrive as des_url, "-i", tid, then
// param's words, so $3 is the tid, $4 picks the behaviour and $5 is the size for large. Results
// and pids are first written to a file named with the shell's pid and then renamed into place, so
// a reader that sees the name sees the whole content. In hold, mkdir fails when marks/held already
// exists, which is how a second holder notices overlap.
constexpr const char* kEngineScript = R"(#!/bin/sh
marks='@MARKS@'
result='@RESULT@'
tid=$3
echo "start $tid" >> "$marks/journal"
touch "$marks/started-$tid"
write() { printf '%s' "$1" > "$result.$$" && mv "$result.$$" "$result"; }
note_pid() { echo "$1" > "$marks/pid.$$" && mv "$marks/pid.$$" "$marks/$2"; }
case "$4" in
  write) write "@TYPE@ result of $tid for $1" ;;
  nowrite) echo "end $tid" >> "$marks/journal"; exit 3 ;;
  crash) write "@TYPE@ partial result of $tid"; kill -SEGV $$ ;;
  large)
    { printf '%s ' "@TYPE@ large result of $tid"; head -c "$5" /dev/zero | tr '\0' x; } > "$result.$$"
    mv "$result.$$" "$result" ;;
  hang) sleep 1000 ;;
  deaf) trap '' TERM; sleep 1000 & note_pid $! "grandchild-$tid"; wait ;;
  leftover) sleep 1000 & note_pid $! "grandchild-$tid"; write "@TYPE@ result of $tid for $1" ;;
  hold)
    mkdir "$marks/held" 2>/dev/null || touch "$marks/overlap"
    while [ ! -e "$marks/go-$tid" ] && [ -d "$marks" ]; do sleep 0.01; done
    write "@TYPE@ result of $tid for $1"
    rmdir "$marks/held" ;;
  args) printf '%s\n' "$@" > "$marks/args-$tid" ;;
  session)
    cat /proc/$$/stat > "$marks/stat-$tid"
    streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)
    printf '%s\n' "$streams" > "$marks/streams-$tid" ;;
esac
echo "end $tid" >> "$marks/journal"
)";

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. For example, "a" replaced by "aa" in "a" gives "aa" and the loop ends.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Rounding up turns 0.4 ms left into 1 ms, so poll still waits rather than spinning at 0. A
// negative remainder becomes 0, because poll with a negative timeout would wait forever.
int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

FakeInstall::FakeInstall() {
  fs::create_directories(dir_.path() / "bin");
  fs::create_directories(dir_.path() / "upload");
  fs::create_directories(dir_.path() / "marks");
}

std::string FakeInstall::AddEngine(const std::string& type) const {
  std::string script = kEngineScript;
  ReplaceAll(script, "@MARKS@", (dir_.path() / "marks").string());
  ReplaceAll(script, "@RESULT@", ResultFile(type));
  ReplaceAll(script, "@TYPE@", type);
  // Sets owner rwx and group r-x; without the exec bit the runner could not start the script.
  const std::string path = dir_.Write("bin/" + type, script);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return path;
}

bool FakeInstall::AwaitMark(const std::string& name, std::chrono::milliseconds limit) const {
  return AwaitFile(Mark(name), limit);
}

// A journal that does not exist yet gives an empty list, since getline fails at once on the
// unopened stream.
std::vector<std::string> FakeInstall::Journal() const {
  std::ifstream file(Mark("journal"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Gives 0 when the file is missing or holds no number, which is why tests assert a pid above 0.
pid_t FakeInstall::PidIn(const std::string& name) const {
  std::ifstream file(Mark(name));
  pid_t pid = 0;
  file >> pid;
  return pid;
}

// Each call makes a fresh EngineTurns, so runs share turns only when they are given the same
// settings.
tasks::RunSettings FakeInstall::Settings(tasks::EngineLimits limits) const {
  // Never destroyed: request threads of a failed test may still store into it.
  static network::HttpResultList* const results = new network::HttpResultList();
  tasks::RunSettings settings;
  settings.executable_dir = bin();
  settings.upload_dir = upload();
  settings.limits = limits;
  settings.verdict_pause = std::chrono::milliseconds(0);
  settings.turns = std::make_shared<tasks::EngineTurns>();
  settings.http.results = results;
  return settings;
}

bool AwaitFile(const fs::path& path, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  // The watch is in place before the first existence check, so a file created between that check
  // and poll still wakes poll.
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return false;
  inotify_add_watch(watch, path.parent_path().c_str(), IN_CREATE | IN_MOVED_TO);
  bool found;
  // A file that already exists returns true at once, even with a zero limit. Only this check
  // decides the result; the event contents are never examined.
  while (!(found = fs::exists(path)) && Clock::now() < deadline) {
    pollfd entry{watch, POLLIN, 0};
    poll(&entry, 1, MillisecondsUntil(deadline));
    char events[4096];
    // Drains the non-blocking descriptor so the next poll blocks until a new creation or rename;
    // left unread, poll would return at once every time.
    while (read(watch, events, sizeof events) > 0) {
    }
  }
  close(watch);
  return found;
}

bool AwaitProcessEnd(pid_t pid, std::chrono::milliseconds limit) {
  // A pidfd can watch a process that is not our child, where waitpid cannot; poll reports it
  // readable once the process has ended. ESRCH means no such pid exists, which is counted as
  // ended.
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) return errno == ESRCH;  // gone already
  pollfd entry{process, POLLIN, 0};
  const bool ended = poll(&entry, 1, static_cast<int>(limit.count())) == 1;
  close(process);
  return ended;
}

tasks::Task MakeTask(const std::string& tid, const std::string& behaviour, bool selected) {
  tasks::Task task;
  task.selected = selected;
  task.tid = tid;
  task.des_url = "host-" + tid + ".campus.test";
  task.param = behaviour;
  // tid "a" with behaviour "hold" gives des_url "host-a.campus.test" and engine_arguments "-i a
  // hold".
  task.engine_arguments = "-i " + tid + (behaviour.empty() ? "" : " " + behaviour);
  return task;
}

tasks::TaskGroup MakeGroup(const std::string& gid, const std::string& type, std::vector<tasks::Task> tasks,
                           bool selected) {
  tasks::TaskGroup group;
  group.selected = selected;
  group.type = type;
  group.gid = gid;
  group.tasks = std::move(tasks);
  return group;
}

// "POST /u?k=1 HTTP/1.0\r\nHost: h\r\n\r\nlog=x" becomes "POST /u?k=1 log=x"; 9 is the length of "
// HTTP/1.0". A request with no body yields only its request line, and one with no "\r\n" is taken
// whole.
std::string Summary(const std::string& request) {
  const std::size_t line_end = request.find("\r\n");
  std::string line = request.substr(0, line_end);
  if (line.ends_with(" HTTP/1.0")) line.resize(line.size() - 9);
  const std::size_t head_end = request.find("\r\n\r\n");
  const std::string body = head_end == std::string::npos ? "" : request.substr(head_end + 4);
  return body.empty() ? line : line + " " + body;
}

std::vector<std::string> Summaries(const std::vector<std::string>& requests) {
  std::vector<std::string> summaries;
  for (const std::string& request : requests) summaries.push_back(Summary(request));
  return summaries;
}

}  // namespace testing_tasks
