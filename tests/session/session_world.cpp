/*
 * Builds the world a client session test runs in. It holds a scratch directory with config, bin
 * and upload folders, and a stub web server whose answers and holds the test scripts. It also
 * holds a scripted network and the SessionServices wiring that points the session at all of these.
 * Tests call Answer and Hold before or during a run and read Requests or FullRequests afterwards.
 * Held requests stay blocked on the stub's thread until Release.
 */
#include "session_world.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/config_text.h"

namespace session::testing {

using namespace std::chrono_literals;
using testing_support::StubServer;

std::string ConfigText(const std::string& base, const std::string& uid, bool autotask) {
  return testing_support::ConfigText(base, uid, autotask);
}

// Builds a successful verdict document for one group, in which only the gid, qoe and help vary.
std::string Verdict(const char* gid, const char* qoe, const char* help) {
  return std::string("<result><gid id=\"") + gid + "\"/><success value=\"1\"/><qoe value=\"" + qoe +
         "\"/><kpi value=\"时延 3 毫秒\"/><comment value=\"\"/><help value=\"" + help + "\"/></result>";
}

diag::ScriptedNetwork GoodNetwork() {
  // Each listed address answers twenty echoes at a fixed delay, from 1 ms for the nearest to 30 ms
  // for the destination.
  auto repeated = [](const char* responder, std::uint32_t ms) {
    return std::vector<diag::EchoResult>(20, diag::Answer(responder, ms));
  };
  return diag::ScriptedNetwork{{"10.1.0.1", "10.2.0.2", "203.0.113.1"},
                               {{"10.1.0.1", repeated("10.1.0.1", 1)},
                                {"10.2.0.2", repeated("10.2.0.2", 3)},
                                {kResolver, repeated(kResolver, 12)},
                                {kDestination, repeated(kDestination, 30)}},
                               {{kDestination, {{"10.1.0.1", 1}, {"10.2.0.2", 3}, {"203.0.113.9", 8}, {kDestination, 30}}}}};
}

SessionWorld::SessionWorld()
    : web([this](const std::string& request) {
        std::unique_lock<std::mutex> guard(lock_);
        requests_.push_back(request);
        const std::string line = request.substr(0, request.find("\r\n"));
        // A request whose first line contains any held part waits here until Release clears the
        // holds. The wait gives up lock_ meanwhile, so Hold, Answer and the readers can still run.
        released_.wait(guard, [&] {
          return std::none_of(held_.begin(), held_.end(),
                              [&](const std::string& part) { return line.find(part) != std::string::npos; });
        });
        std::string body = "ok";
        // Every matching answer overwrites the body, so the last registered match wins; with no
        // match the reply is "ok".
        for (const auto& [part, answer] : answers_) {
          if (line.find(part) != std::string::npos) body = answer;
        }
        // kNoAnswer yields a reply with no text that does not close the connection.
        if (body == kNoAnswer) {
          StubServer::Reply held;
          held.close = false;
          return held;
        }
        if (body.starts_with("HTTP/")) return StubServer::Reply{body};  // a whole answer of the test's own
        return StubServer::Reply{"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
      }) {
  std::filesystem::create_directories(dir.path() / "config");
  std::filesystem::create_directories(dir.path() / "bin");
  std::filesystem::create_directories(dir.path() / "upload");
}

void SessionWorld::Fill(SessionServices& services) {
  services.deployment.web_port = web.port();
  services.deployment.realtime_port = realtime.port();
  services.deployment.carrier_resolver = kResolver;
  services.deployment.default_destination = kDestination;
  services.executable_dir = (dir.path() / "bin").string();
  services.network_alive = [this] { return alive.load(); };
  services.network_connected = [this] { return connected.load(); };
  services.resolvable = [](const std::string& name) { return name == "campus-portal"; };
  // The byte counter lives in a shared_ptr captured by the lambda, so copies of list_adapters
  // share one total. It starts at 1000 and grows by traffic on each call.
  services.list_adapters = [this, received = std::make_shared<std::uint32_t>(1000)] {
    util::AdapterInfo adapter;
    adapter.index = 2;
    adapter.up = true;
    adapter.gateway = gateway ? "10.0.0.1" : "";
    *received += traffic;
    adapter.received_bytes = *received;
    return std::vector<util::AdapterInfo>{adapter};
  };
  services.host_check = [this] {
    ++host_checks;
    return host_facts;
  };
  services.uptime_ms = [this] { return uptime_ms.load(); };
  services.runs.executable_dir = (dir.path() / "bin").string();
  services.runs.upload_dir = (dir.path() / "upload").string();
  services.runs.limits = tasks::EngineLimits{10s, 2s};
  services.runs.verdict_pause = 0ms;
  services.runs.turns = std::make_shared<tasks::EngineTurns>();
  services.segment.carrier_resolver = kResolver;
  services.segment.default_destination = kDestination;
  // probe may still be empty here. SessionFixture::Start fills it from the test's own probe and
  // refuses to start without one.
  services.segment.probe = probe;
  services.segment.debug = nullptr;
  services.segment.trace = diag::TraceTimings{diag::EchoTimings{diag::kEchoTimeout, 0ms, 3}, 30s};
  services.segment.echo = diag::EchoTimings{diag::kEchoTimeout, 0ms, 10};
  services.segment.series_limit = 30s;
  services.config_path = ConfigPath();
  services.history_dir = HistoryDir().string();
  services.wall_clock = [this] { return wall_time.load(); };
}

std::string SessionWorld::ConfigPath() const { return (dir.path() / "config/config.xml").string(); }

void SessionWorld::WriteConfig(bool autotask) {
  // The configuration's base URL points back at the stub's port, so every request the session
  // makes reaches the handler above.
  dir.Write("config/config.xml", ConfigText("http://127.0.0.1:" + web.port(), kUid, autotask));
}

int SessionWorld::Count(const std::string& part) {
  int n = 0;
  for (const auto& line : Requests()) n += line.find(part) != std::string::npos;
  return n;
}

std::vector<std::string> SessionWorld::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> lines;
  for (const auto& request : requests_) lines.push_back(request.substr(0, request.find("\r\n")));
  return lines;
}

// Returns whole requests, headers and body included, whose first line contains part.
std::vector<std::string> SessionWorld::FullRequests(const std::string& part) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> found;
  for (const auto& request : requests_) {
    if (request.substr(0, request.find("\r\n")).find(part) != std::string::npos) found.push_back(request);
  }
  return found;
}

// Releasing here lets any handler still waiting on a hold return before the stub member is
// destroyed.
SessionWorld::~SessionWorld() { Release(); }

void SessionWorld::Hold(const std::string& part) {
  std::lock_guard<std::mutex> guard(lock_);
  held_.push_back(part);
}

void SessionWorld::Release() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    held_.clear();
  }
  // Every woken handler rechecks its request line against the now-empty holds.
  released_.notify_all();
}

void SessionWorld::Answer(const std::string& part, const std::string& body) {
  std::lock_guard<std::mutex> guard(lock_);
  answers_.emplace_back(part, body);
}

void SessionWorld::ServeTaskList() {
  InstallEngine("ping");
  InstallEngine("http");
  Answer("/dad-ozo/task.php", kTaskList);
  // The trailing & keeps gid=7 from matching a longer id such as gid=70.
  Answer("gid=7&", Verdict("7", "90"));
  Answer("gid=8&", Verdict("8", "69"));
}

void SessionWorld::InstallEngine(const std::string& type, const std::string& script) {
  const auto path = dir.path() / "bin" / type;
  const std::string result = (dir.path() / "upload" / (type + ".txt")).string();
  // The default script writes the type and its arguments to a .part file, then renames it to
  // upload/<type>.txt, so a reader never sees it half written. A given script replaces all of
  // this.
  std::ofstream(path) << "#!/bin/sh\n"
                      << (script.empty() ? "echo \"" + type + " $*\" > " + result + ".part && mv " + result + ".part " + result
                                         : script)
                      << "\n";
  // The engine is run as a program, so the script needs the owner's execute bit.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace session::testing
