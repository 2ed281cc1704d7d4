#include "tasks/shown_run.h"

#include <exception>
#include <thread>

#include "tasks/run_task.h"
#include "tasks/upload.h"
#include "util/simple_log.h"

namespace tasks {
namespace {

bool Cancelled(const RunOrder& order) { return order.cancel && order.cancel->IsSignalled(); }

void RunGroup(const TaskGroup& group, const RunOrder& order, const RunSettings& settings, ShownRunView& view) {
  view.GroupStarted(group.gid);
  for (const Task& task : group.tasks) {
    TaskOutcome outcome = RunTask(group, task, settings, order.cancel.get());
    if (outcome.result && task.selected) {
      UploadAndKeep(order.upload_url, order.test_id, {group.gid, task.tid}, *outcome.result, settings.spool,
                    order.window, order.on_upload, settings.http);
    }
    if (Cancelled(order)) {
      view.GroupCancelled(group.gid);
      break;
    }
  }
  std::this_thread::sleep_for(settings.verdict_pause);
  view.VerdictRequested(group.gid);
  RequestGroupVerdict(order.upload_group_url, group.gid, order.test_id, order.list_type, order.window,
                      order.on_verdict, settings.http);
  view.GroupEnded(group.gid);
}

}  // namespace

void RunShownList(const RunOrder& order, const RunSettings& settings, ShownRunView& view) {
  view.RunStarted();
  if (order.list) {
    for (const TaskGroup& group : order.list->groups) {
      if (!group.selected) continue;
      if (Cancelled(order)) {
        view.GroupCancelled(group.gid);
        continue;
      }
      RunGroup(group, order, settings, view);
    }
  }
  view.RunEnded();
}

void StartShownRun(RunOrder order, RunSettings settings, std::shared_ptr<ShownRunView> view) {
  std::thread([order = std::move(order), settings = std::move(settings), view = std::move(view)] {
    try {
      RunShownList(order, settings, *view);
    } catch (const std::exception& error) {
      // No thread for a request, say: the window must not wait for a run that is gone.
      LOG_E(std::string("shown run ended early: ") + error.what());
      view->RunEnded();
    }
  }).detach();
}

}  // namespace tasks
