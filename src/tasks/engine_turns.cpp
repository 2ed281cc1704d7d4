/*
 * Gives each engine type one mutex; Take tries it without blocking first, so the waiting callback
 * hears only of turns that must wait.
 */
#include "tasks/engine_turns.h"

#include "util/simple_log.h"

namespace tasks {

EngineTurns::EngineTurns(std::function<void(const std::string& type)> waiting) : waiting_(std::move(waiting)) {}

std::unique_lock<std::mutex> EngineTurns::Take(const std::string& type) {
  std::unique_lock<std::mutex> turn(TurnOf(type), std::try_to_lock);
  if (!turn.owns_lock()) {
    LOG_D("engine %s: waiting for another run's task of this type", type.c_str());
    if (waiting_) waiting_(type);
    turn.lock();
  }
  return turn;
}

std::mutex& EngineTurns::TurnOf(const std::string& type) {
  std::lock_guard<std::mutex> guard(lock_);
  // The mutex is made on first use; map nodes never move, so the reference outlives the guard.
  return turns_[type];
}

}  // namespace tasks
