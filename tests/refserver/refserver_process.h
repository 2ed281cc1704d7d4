#pragma once
// The real refserver program, started by a test on 127.0.0.1 with its output in files of the
// test's scratch folder. Destroying the handle kills the process if it still runs, so a failed
// test leaves nothing behind.

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct HttpAnswer {
  long status = 0;  // 0: no answer
  std::string body;
};

class RefserverProcess {
 public:
  // `arguments` follow the program name; output goes to `folder`/`name`.out and .err.
  RefserverProcess(const std::string& folder, const std::vector<std::string>& arguments, const std::string& name = "server");
  ~RefserverProcess();
  RefserverProcess(const RefserverProcess&) = delete;
  RefserverProcess& operator=(const RefserverProcess&) = delete;

  // Waits until it prints "ready", or ends first; false then.
  bool AwaitReady();
  // Waits until it ends by itself; its exit status, or -1 when it does not end in time.
  int AwaitExit();
  // Sends `signal` and waits for the end; the exit status, or -1.
  int Stop(int signal);

  // The port a listener ("web", "realtime", "admin") printed at start; 0 before.
  int Port(const std::string& listener) const;
  std::string Url(const std::string& path) const;  // on the web listener
  // The token of the file it names at start ("admin-token FILE"); empty before.
  std::string AdminToken() const;
  // `method` `path` on the admin endpoint with the token, on a connection of its own.
  HttpAnswer Admin(const std::string& method, const std::string& path) const;
  pid_t pid() const { return pid_; }
  std::string Output() const;  // standard output
  std::string Errors() const;  // standard error: the log

 private:
  std::string out_;
  std::string err_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// The scratch arguments every test starts with: all ports picked by the system.
std::vector<std::string> EphemeralListeners(const std::string& database);

}  // namespace testing_support
