#include "tasks/pushed_run.h"

#include <exception>
#include <thread>

#include "tasks/run_task.h"
#include "tasks/upload.h"
#include "util/simple_log.h"

namespace tasks {

void RunPushedList(const RunOrder& order, const RunSettings& settings, const std::function<void()>& ended) {
  if (order.list) {
    for (const TaskGroup& group : order.list->groups) {
      for (const Task& task : group.tasks) {
        TaskOutcome outcome = RunTask(group, task, settings, nullptr);
        if (!outcome.result) continue;
        UploadAndKeep(order.upload_url, order.test_id, {group.gid, task.tid}, *outcome.result, settings.spool,
                      order.window, order.on_upload, settings.http);
      }
    }
  }
  if (ended) ended();
}

void StartPushedRun(RunOrder order, RunSettings settings, std::function<void()> ended) {
  std::thread([order = std::move(order), settings = std::move(settings), ended = std::move(ended)] {
    try {
      RunPushedList(order, settings, ended);
    } catch (const std::exception& error) {
      LOG_E(std::string("pushed run ended early: ") + error.what());
      if (ended) ended();
    }
  }).detach();
}

}  // namespace tasks
