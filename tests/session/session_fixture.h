#pragma once
// A client session on the virtual clock, with no window: its observer records every event and
// answers its questions from a script.
#include <deque>
#include <memory>
#include <vector>

#include "session/client_session.h"
#include "session_world.h"
#include "support/virtual_loop.h"

namespace session::testing {

class RecordingObserver : public SessionObserver {
 public:
  void OnSessionEvent(const SessionEvent& event) override { events.push_back(event); }
  bool Confirm(Question question) override {
    questions.push_back(question);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }

  template <class Event>
  int CountOf() const {
    int n = 0;
    for (const auto& event : events) n += std::holds_alternative<Event>(event);
    return n;
  }
  template <class Event>
  const Event* Last() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (const auto* found = std::get_if<Event>(&*it)) return found;
    }
    return nullptr;
  }
  template <class Event>
  std::vector<Event> All() const {
    std::vector<Event> found;
    for (const auto& event : events) {
      if (const auto* e = std::get_if<Event>(&event)) found.push_back(*e);
    }
    return found;
  }

  std::vector<SessionEvent> events;
  std::deque<bool> answers;
  std::vector<Question> questions;
};

class SessionFixture : public SessionWorld {
 public:
  SessionFixture() { Fill(services); }
  ~SessionFixture();

  // Writes and loads the configuration, then starts the session's work.
  void Start(bool autotask = false);
  // Handles posts as they come until `done` holds (real time, the clock stands still).
  bool Await(const std::function<bool()>& done);

  testing_support::VirtualLoop loop;
  RecordingObserver observer;
  SessionServices services;
  std::unique_ptr<ClientSession> session;
};

}  // namespace session::testing
