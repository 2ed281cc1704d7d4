/*
 * Admits or refuses connections against the total and per-address caps, and gathers the refusals
 * for a periodic log line. Admit hands out a move-only Slot whose destruction calls Release, so
 * the counts drop exactly when the last holder lets go. TakeRefusals drains the refusal counters
 * and the sample of refused addresses.
 */
#include "refserver/connection_limits.h"

#include <algorithm>
#include <utility>

namespace refserver {
namespace {

constexpr std::size_t kAddressesShown = 5;

}  // namespace

// E.g. a limit of 1024 leaves room for 960, so wanting 1000 gives 960. A limit at or below the
// reserve leaves room for 1, and the result is never below 1.
std::size_t CapForDescriptors(std::size_t wanted, std::size_t descriptor_limit) {
  const std::size_t room = descriptor_limit > kReservedDescriptors ? descriptor_limit - kReservedDescriptors : 1;
  return std::max<std::size_t>(1, std::min(wanted, room));
}

ConnectionLimits::Slot::Slot(ConnectionLimits* limits, std::string address)
    : limits_(limits), address_(std::move(address)) {}

// The moved-from slot loses its limits pointer, so only one of the two ever releases the place.
ConnectionLimits::Slot::Slot(Slot&& other) noexcept
    : limits_(std::exchange(other.limits_, nullptr)), address_(std::move(other.address_)) {}

ConnectionLimits::Slot& ConnectionLimits::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    // The place this slot already held is given back before it takes over the other's.
    if (limits_ != nullptr) limits_->Release(address_);
    limits_ = std::exchange(other.limits_, nullptr);
    address_ = std::move(other.address_);
  }
  return *this;
}

ConnectionLimits::Slot::~Slot() {
  if (limits_ != nullptr) limits_->Release(address_);
}

ConnectionLimits::ConnectionLimits(ConnectionCaps caps, std::string listeners)
    : caps_(caps), listeners_(std::move(listeners)) {}

std::optional<ConnectionLimits::Slot> ConnectionLimits::Admit(const std::string& address) {
  const auto found = by_address_.find(address);
  const std::size_t from_address = found == by_address_.end() ? 0 : found->second;
  const bool over_total = open_ >= caps_.total;
  if (over_total || from_address >= caps_.per_address) {
    // The total cap is tested first, so a connection over both caps is counted once, as over the
    // total.
    ++(over_total ? refused_total_ : refused_per_address_);
    if (refused_from_.size() < kAddressesShown) refused_from_.insert(address);
    return std::nullopt;
  }
  ++open_;
  ++by_address_[address];
  return Slot(this, address);
}

void ConnectionLimits::Release(const std::string& address) {
  --open_;
  const auto found = by_address_.find(address);
  // An address's entry is erased when it reaches zero, so the map holds only addresses with open
  // connections.
  if (--found->second == 0) by_address_.erase(found);
}

std::string ConnectionLimits::TakeRefusals() {
  const std::size_t refused = refused_total_ + refused_per_address_;
  if (refused == 0) return {};
  std::string line = "refused " + std::to_string(refused) + " connection(s) to the " + listeners_ + ": ";
  if (refused_total_ > 0) line += std::to_string(refused_total_) + " over " + std::to_string(caps_.total) + " in total";
  if (refused_total_ > 0 && refused_per_address_ > 0) line += ", ";
  if (refused_per_address_ > 0) {
    line += std::to_string(refused_per_address_) + " over " + std::to_string(caps_.per_address) + " per address";
  }
  line += "; from";
  for (const std::string& address : refused_from_) line += " " + address;
  // A full set of five means later refused addresses may not have been kept.
  if (refused_from_.size() == kAddressesShown) line += " and maybe more";
  refused_total_ = refused_per_address_ = 0;
  refused_from_.clear();
  return line;
}

}  // namespace refserver
