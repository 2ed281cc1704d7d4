/*
 * Test harness that runs the real client in a scratch installation against local stubs. WebStub
 * answers HTTP requests by substring rules and records every request with the generation it
 * arrived in. ScratchClient copies the client binary into a scratch tree, writes its deploy
 * settings and an optional configuration, and starts it through env (and setpriv when present)
 * with every per-user folder redirected. It then drives the client through the realtime line
 * server. Tests read the client's state from outside, through its log files and /proc figures such
 * as thread counts and read calls. A client must be started before LogIn, Send or the figure
 * helpers are used.
 */
#include "app/scratch_client.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/config_text.h"
#include "support/scratch_dir.h"
#include "util/adapters.h"

namespace testing_app {
namespace {

namespace fs = std::filesystem;
using testing_support::StubServer;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Matches do not overlap: counting aa in aaaa gives 2.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Held while an installation's programs are written and while a client is started. The files
// are open for writing without close-on-exec, so a child forked meanwhile by another thread
// would hold them for a moment, and a program still open for writing cannot be started
// (ETXTBSY): the client, or an engine it runs, would fail to start.
std::mutex& ProgramFiles() {
  static std::mutex lock;
  return lock;
}

// A number after `name` in a "Name:  value" file of /proc; 0 when it is not there.
long ProcField(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // Parsing starts right after the colon; stol skips the leading blanks and stops at the unit,
    // so "VmRSS:   1234 kB" gives 1234.
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return 0;
}

}  // namespace

WebStub::WebStub() {
  // Port 0 lets the stub choose a free port; it is kept in port_ so that Listen can reopen on the
  // same one after Stop.
  stub_ = std::make_unique<StubServer>([this](const std::string& request) { return Serve(request); },
                                       StubServer::Pace{}, 0);
  port_ = std::stoi(stub_->port());
}

// The server, whose handler uses this object's members, is destroyed explicitly before any of
// them.
WebStub::~WebStub() { stub_.reset(); }

void WebStub::Answer(const std::string& part, Rule rule) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A part already known keeps its place and gets the new rule; a new part goes to the end. Order
  // matters because Serve uses the first part found in a request.
  for (auto& [known, old] : rules_) {
    if (known == part) {
      old = std::move(rule);
      return;
    }
  }
  rules_.emplace_back(part, std::move(rule));
}

void WebStub::Answer(const std::string& part, const std::string& reply_bytes) {
  Answer(part, [reply_bytes](const std::string&) { return StubServer::Reply{reply_bytes}; });
}

std::vector<WebStub::Request> WebStub::Requests(const std::string& part) {
  // The copy is made under the lock, so the result stays valid while the server keeps recording.
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<Request> found;
  for (const Request& request : requests_) {
    if (request.text.find(part) != std::string::npos) found.push_back(request);
  }
  return found;
}

std::size_t WebStub::Count(const std::string& part) { return Requests(part).size(); }

void WebStub::Stop() {
  stub_.reset();
  std::lock_guard<std::mutex> guard(mutex_);
  // Requests recorded after a later Listen carry a higher generation than those made before the
  // stop.
  ++generation_;
}

void WebStub::Listen() {
  stub_ = std::make_unique<StubServer>([this](const std::string& request) { return Serve(request); },
                                       StubServer::Pace{}, port_);
}

StubServer::Reply WebStub::Serve(const std::string& request) {
  // Every request is recorded, matched or not; the rule is copied out and run after the lock is
  // released, so a rule may itself call Answer or Requests without deadlocking on the
  // non-recursive mutex.
  Rule rule;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(Request{generation_, request});
    for (const auto& [part, candidate] : rules_) {
      if (request.find(part) != std::string::npos) {
        rule = candidate;
        break;
      }
    }
  }
  if (rule) return rule(request);
  // A request that no rule matches gets 200 with the body ok.
  return StubServer::Reply{testing_app::Answer("200 OK", "ok")};
}

std::string Answer(const std::string& status, const std::string& body) {
  // HTTP/1.0 with only a length header: Answer("404 Not Found", "") gives a reply with
  // Content-Length: 0 and no body.
  return "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string TaskList(const std::vector<std::pair<std::string, std::string>>& tasks) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tasks interval=\"3600\">\n"
      "  <route routeid=\"r1\" precmd=\"\" postcmd=\"\">\n"
      "    <taskgroup type=\"ping\" alias=\"网络连通\" result=\"时延\" gid=\"1\">\n";
  // Each pair becomes one ping task: the first value fills TID and, after a d, des_url; the second
  // fills param. The values are inserted without XML escaping, so they must hold no quotes or
  // angle brackets.
  for (const auto& [tid, param] : tasks) {
    text += "      <task alias=\"门户\" weight=\"1\" TID=\"" + tid + "\" des_url=\"d" + tid + "\" param=\"" + param +
            "\"/>\n";
  }
  return text + "    </taskgroup>\n  </route>\n</tasks>\n";
}

ProcessFigures FiguresOf(pid_t pid) {
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  // Thread count, resident size and its peak, the last two in kB as /proc reports them; a process
  // that is gone gives zeros.
  return ProcessFigures{static_cast<int>(ProcField(status, "Threads")), ProcField(status, "VmRSS"),
                        ProcField(status, "VmHWM")};
}

namespace {

struct ProcessStat {
  std::string state;
  pid_t session = -1;
};

ProcessStat StatOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // pid (comm) state ppid pgrp session: the name may hold blanks, so count after its ')'.
  const std::size_t name_end = text.rfind(')');
  // A missing or unreadable stat file gives the defaults: an empty state and session -1.
  if (name_end == std::string::npos) return {};
  std::istringstream rest(text.substr(name_end + 1));
  ProcessStat stat;
  pid_t parent = 0, group = 0;
  rest >> stat.state >> parent >> group >> stat.session;
  return stat;
}

}  // namespace

pid_t SessionOf(pid_t pid) { return StatOf(pid).session; }

std::vector<pid_t> SessionMembers(pid_t sid) {
  std::vector<pid_t> members;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only entries named by digits alone are processes; others, such as self, are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const ProcessStat stat = StatOf(pid);
    // Zombies are left out: they have ended but keep their session until reaped.
    if (stat.session == sid && stat.state != "Z") members.push_back(pid);
  }
  return members;
}

ScratchClient::ScratchClient() : ScratchClient(Options{}) {}

ScratchClient::ScratchClient(Options options)
    : options_(std::move(options)), realtime_(std::make_unique<testing_support::StubLineServer>()) {
  // Kept so that RestartRealtime can reopen on the same port the client has been told to use.
  realtime_port_ = std::stoi(realtime_->port());
  const fs::path base = root();
  // Held to the end of the constructor, so it covers the copy of the client and the engine added
  // by AddEngine.
  std::lock_guard<std::mutex> guard(ProgramFiles());
  fs::copy_file(ZEL, base / "bin/zel");
  fs::create_directories(base / "run");
  // owner_all alone gives 0700, the only mode under which the client accepts the folder as its
  // runtime folder for its socket.
  fs::permissions(base / "run", fs::perms::owner_all);
  fs::create_directories(base / "tmp");
  // Nothing but loopback: the segment test's carrier resolver and destination included.
  std::ofstream(base / "bin/deploy.ini") << "web_port = " << web.port() << "\nrealtime_port = " << realtime_port_
                                         << "\ncarrier_resolver = 127.0.0.1\ndefault_destination = 127.0.0.1\n";
  if (options_.registered) {
    fs::create_directories(base / "config");
    // Only a registered client gets a config.xml, and its server address is the web stub on
    // loopback.
    std::ofstream(base / "config/config.xml") << testing_support::ConfigText("http://127.0.0.1:" + web.port(), "U7F3K2",
                                                                                options_.autotask);
  }
  install.AddEngine("ping");
}

ScratchClient::~ScratchClient() { process_.Stop(); }

fs::path ScratchClient::root() const { return fs::path(install.bin()).parent_path(); }

util::ChildProcess ScratchClient::Spawn() const {
  const fs::path base = root();
  // These are env's arguments: -u clears the inherited display variables, each NAME=value points a
  // per-user folder into the scratch tree, and the last one is the client itself.
  std::vector<std::string> arguments = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                        "XDG_RUNTIME_DIR=" + (base / "run").string(),
                                        "XDG_CONFIG_HOME=" + (base / "home/.config").string(),
                                        "XDG_CACHE_HOME=" + (base / "home/.cache").string(),
                                        "HOME=" + (base / "home").string(), "TMPDIR=" + (base / "tmp").string()};
  if (options_.display.empty()) {
    // With no display given the client runs on Qt's offscreen platform, so no X server is needed.
    arguments.push_back("QT_QPA_PLATFORM=offscreen");
  } else {
    arguments.push_back("QT_QPA_PLATFORM=xcb");
    arguments.push_back("DISPLAY=" + options_.display);
  }
  arguments.push_back((base / "bin/zel").string());
  // env replaces itself with the client, so the child's pid is the client's; setpriv before it
  // has the client killed when the thread that started it ends (a test killed by its time
  // limit leaves no client behind).
  std::string program = "/usr/bin/env";
  // Without setpriv the client is started through env alone, with no death signal tied to the
  // starting thread.
  if (fs::exists("/usr/bin/setpriv")) {
    arguments.insert(arguments.begin(), {"--pdeathsig", "KILL", "--", program});
    program = "/usr/bin/setpriv";
  }
  std::error_code error;
  // The same lock as in the constructor, so no program file is open for writing while this thread
  // forks.
  std::lock_guard<std::mutex> guard(ProgramFiles());
  util::ChildProcess child = util::ChildProcess::Spawn(program, arguments, error);
  // A failed start throws instead of returning a child that does not run.
  if (error) throw std::system_error(error, "cannot start the client");
  return child;
}

void ScratchClient::Start() { process_ = Spawn(); }

bool ScratchClient::AwaitStartUp(int busy) const {
  // The settled count is kIdleThreads plus busy; with a network the count must first rise above it
  // while start-up work runs, so the check below cannot pass before that work has begun.
  const int settled = kIdleThreads + busy;
  // Without a network the client starts no segment test.
  if (util::IsNetworkAlive() && !Eventually([&] { return Figures().threads > settled; })) return false;
  return Eventually([&] { return Figures().threads == settled; });
}

bool ScratchClient::StartIdle() {
  Start();
  return LogIn(0) && AwaitStartUp();
}

int ScratchClient::AwaitExit(std::chrono::milliseconds limit) {
  const util::WaitResult ended = process_.Wait(util::ChildProcess::Clock::now() + limit);
  // Anything but a normal exit, the limit passing included, gives -1.
  return ended.outcome == util::WaitOutcome::kExited ? ended.exit_code : -1;
}

std::size_t ScratchClient::connection() const {
  const std::size_t count = realtime_->Connections();
  // The newest connection is the last one accepted; with no connection at all the index is 0 as
  // well.
  return count == 0 ? 0 : count - 1;
}

bool ScratchClient::LogIn(std::size_t index) {
  // Waits for connection index to exist, sends the login line, then counts the login as done once
  // the client has written two more lines on that connection than before.
  if (!Eventually([&] { return realtime_->Connections() > index; })) return false;
  const std::size_t lines = realtime_->LineCount(index);
  return realtime_->Send(index, "{\"type\":\"login\"}\n") &&
         Eventually([&] { return realtime_->LineCount(index) >= lines + 2; });
}

// Always the newest connection, so after a reconnect the current one is used.
bool ScratchClient::Send(const std::string& line) { return realtime_->Send(connection(), line + "\n"); }

bool ScratchClient::PushTask(const std::string& path) {
  return Send("{\"type\":\"pushtask\",\"value\":\"" + web.Url(path) + "\"}");
}

void ScratchClient::RestartRealtime() {
  // The old server is destroyed first, so it no longer holds the port when the new one binds it.
  realtime_.reset();
  realtime_ = std::make_unique<testing_support::StubLineServer>(realtime_port_);
}

std::string ScratchClient::Log() const {
  std::string text;
  std::error_code error;
  // A missing logs folder gives an empty text, because the error-code form of the iterator reports
  // instead of throwing.
  for (const auto& entry : fs::directory_iterator(root() / "bin/logs", error)) {
    text += testing_support::ReadFile(entry.path());
  }
  return text;
}

std::string ScratchClient::Diagnosis() {
  const std::string proc = "/proc/" + std::to_string(pid());
  std::error_code ignored;
  // Meant for a failed test's message: whether the process still exists, its executable and the
  // start of its status, then each thread's current system call and kernel stack.
  std::string text = "client " + std::to_string(pid()) + (fs::exists(proc) ? " runs " : " is gone ") +
                     fs::read_symlink(proc + "/exe", ignored).string() + ": " +
                     testing_support::ReadFile(proc + "/status").substr(0, 200) + "\n";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(proc + "/task", error)) {
    text += "thread " + entry.path().filename().string() + ", system call " +
            testing_support::ReadFile(entry.path() / "syscall") + testing_support::ReadFile(entry.path() / "stack");
  }
  // A deadline of now means the wait returns at once, only picking up an exit that has already
  // happened.
  const util::WaitResult ended = process_.Wait(util::ChildProcess::Clock::now());
  if (ended.outcome == util::WaitOutcome::kExited) {
    text += "ended with " + std::to_string(ended.exit_code) + ", signal " + std::to_string(ended.signal) + "\n";
  }
  return text + "log:\n" + Log();
}

std::size_t ScratchClient::LogCount(const std::string& part) const { return Occurrences(Log(), part); }

bool ScratchClient::AwaitLog(const std::string& part, std::size_t count, std::chrono::milliseconds limit) const {
  return Eventually([&] { return LogCount(part) >= count; }, limit);
}

bool ScratchClient::AwaitIdleThreads(std::chrono::milliseconds limit) const {
  return Eventually([&] { return Figures().threads == kIdleThreads; }, limit);
}

bool ScratchClient::AnswersASecondStart(std::chrono::milliseconds limit) {
  constexpr const char* kRaised = "a second start asked for the window";
  // Taken before the second start, so only a new log line shows that this start was answered; the
  // second start must also exit with 0 within the limit.
  const std::size_t raised = LogCount(kRaised);
  util::ChildProcess second = Spawn();
  const util::WaitResult ended = second.Wait(util::ChildProcess::Clock::now() + limit);
  if (ended.outcome != util::WaitOutcome::kExited || ended.exit_code != 0) return false;
  return AwaitLog(kRaised, raised + 1, limit);
}

bool ScratchClient::WindowTimersTick() const {
  // The main thread's own counters, since its thread id equals the pid; syscr counts its read
  // calls.
  const std::string io = "/proc/" + std::to_string(pid()) + "/task/" + std::to_string(pid()) + "/io";
  long last = ProcField(io, "syscr");
  int rises = 0;
  // Three separate rises between checks are needed, since each check compares with the previous
  // one, so a single burst of reads is not enough.
  return Eventually([&] {
    const long now = ProcField(io, "syscr");
    if (now > last) ++rises;
    last = now;
    return rises >= 3;
  });
}

}  // namespace testing_app
