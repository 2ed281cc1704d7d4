#pragma once
// A network namespace of the test's own, removed with its resolver files when the test ends.
// Needs root and iproute2; Available() says whether this machine offers both.

#include <string>

namespace testing_support {

class NetworkNamespace {
 public:
  static bool Available();

  NetworkNamespace();
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  const std::string& name() const { return name_; }
  // Runs `ip -n <name> <arguments>`; false when it fails.
  bool Ip(const std::string& arguments) const;
  // The resolver configuration programs in the namespace read instead of the machine's.
  void WriteResolvConf(const std::string& content) const;
  // Runs a shell command inside the namespace; its standard output, and its exit status.
  std::string Run(const std::string& command, int* status = nullptr) const;

 private:
  std::string name_;
};

}  // namespace testing_support
