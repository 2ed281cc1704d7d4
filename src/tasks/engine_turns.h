#pragma once
// Runs overlap (a pushed run during a shown one, two pushed runs), but engines of one type
// share one result file, so they take turns: a run holds its type's turn from before it notes
// the result file's identity until it has read the file. Engines of different types still run
// side by side. One object is shared by every run of the window.

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tasks {

class EngineTurns {
 public:
  // `waiting` (may be empty) hears, on the run's own thread, of each Take that has to wait.
  explicit EngineTurns(std::function<void(const std::string& type)> waiting = {});
  EngineTurns(const EngineTurns&) = delete;
  EngineTurns& operator=(const EngineTurns&) = delete;

  // Blocks until no other holder has the type's turn; the turn is held until the lock goes.
  std::unique_lock<std::mutex> Take(const std::string& type);

 private:
  std::mutex& TurnOf(const std::string& type);

  std::function<void(const std::string&)> waiting_;
  std::mutex lock_;                         // guards the map, never a turn
  std::map<std::string, std::mutex> turns_;  // nodes stay put: a turn's address never changes
};

}  // namespace tasks
