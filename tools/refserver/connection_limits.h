#pragma once
// Caps on open connections, in total and per client address, so a flood of idle connections
// cannot use up the process's descriptors: a connection over a cap is closed as soon as it is
// accepted, and counted. The counts are logged as one line per period, never one per
// connection, so a flood cannot fill the log either. One I/O thread uses it; nothing is locked.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace refserver {

struct ConnectionCaps {
  std::size_t total = 1000;
  std::size_t per_address = 128;
};

// The descriptors kept aside for the listeners, the database, the log and the admin endpoint.
inline constexpr std::size_t kReservedDescriptors = 64;

// `wanted`, lowered so that it and the reserve fit under the process's descriptor limit.
std::size_t CapForDescriptors(std::size_t wanted, std::size_t descriptor_limit);

class ConnectionLimits {
 public:
  // Held by a connection while it is open; gives its place back when destroyed. The limits
  // outlive every slot.
  class Slot {
   public:
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    ~Slot();

   private:
    friend class ConnectionLimits;
    Slot(ConnectionLimits* limits, std::string address);
    ConnectionLimits* limits_;
    std::string address_;
  };

  // `listeners` names them in the log line ("web and realtime").
  ConnectionLimits(ConnectionCaps caps, std::string listeners);

  // A slot for a connection from `address`, or none (and the refusal counted) when a cap is reached.
  std::optional<Slot> Admit(const std::string& address);

  // The refusals since the last call as one log line; empty when there were none.
  std::string TakeRefusals();

  std::size_t open() const { return open_; }
  const ConnectionCaps& caps() const { return caps_; }

 private:
  void Release(const std::string& address);

  ConnectionCaps caps_;
  std::string listeners_;
  std::size_t open_ = 0;
  std::map<std::string, std::size_t> by_address_;
  std::size_t refused_total_ = 0;        // over the total cap
  std::size_t refused_per_address_ = 0;  // over the cap per address
  std::set<std::string> refused_from_;   // the first few addresses refused
};

}  // namespace refserver
