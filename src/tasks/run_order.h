#pragma once
// What a run of a task list needs, copied in when it starts, so that nothing the window does
// meanwhile (a new test id, a new list, a new type) reaches into a run already under way.

#include <chrono>
#include <memory>
#include <string>

#include "loop/message_loop.h"
#include "network/http_client.h"
#include "tasks/engine_runner.h"
#include "tasks/engine_turns.h"
#include "tasks/result_spool.h"
#include "tasks/task_list.h"
#include "util/child_process.h"

namespace tasks {

// The same for every run of the window.
struct RunSettings {
  std::string executable_dir;  // engines live here, named after their type
  std::string upload_dir;      // result files: <type>.txt
  EngineLimits limits;
  std::chrono::milliseconds verdict_pause{1000};  // after a group's last task, before its verdict request
  std::shared_ptr<EngineTurns> turns;             // shared by every run; null: no turns taken
  network::HttpOptions http;                      // uploads and verdict requests
  std::shared_ptr<ResultSpool> spool;             // where uploads wait for the server; null: not kept
};

// One run, as the window started it.
struct RunOrder {
  SharedTaskList list;
  std::string test_id;  // every upload and verdict request of the run carries this one
  std::string list_type;
  std::string upload_url;
  std::string upload_group_url;
  std::shared_ptr<util::CancelEvent> cancel;  // shown runs only; null: never cancelled
  loop::WindowHandle window;                  // where the answers below run
  network::HttpAnswerHandler on_upload;       // each upload's answer; may be empty
  network::HttpAnswerHandler on_verdict;      // each verdict request's answer, answered or failed
};

}  // namespace tasks
