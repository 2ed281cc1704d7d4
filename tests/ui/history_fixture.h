#pragma once
// Days of history as a student's client would have kept them: a test every hour, the campus
// quick, the carrier congested every evening from 19:00 to 23:00 local time (named for certain),
// and two rated runs.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "history/history_store.h"

namespace ui::testing {

inline void FillHistory(const std::filesystem::path& folder, std::int64_t now, int days) {
  history::HistoryStore::Opened opened = history::HistoryStore::Open(folder.string(), now);
  ASSERT_NE(opened.store, nullptr) << opened.error;
  for (std::int64_t hours_ago = 24 * days; hours_ago >= 1; --hours_ago) {
    history::SegmentRecord record;
    record.time = now - hours_ago * 3600;
    const std::time_t t = static_cast<std::time_t>(record.time);
    std::tm local{};
    localtime_r(&t, &local);
    const bool evening = local.tm_hour >= 19 && local.tm_hour <= 23;
    const int wobble = static_cast<int>(hours_ago % 5);  // what a real week looks like
    record.campus = {0, 3 + wobble % 2};
    record.carrier = {evening ? 30 + wobble : wobble % 2, evening ? 220 + 10 * wobble : 22 + wobble};
    record.destination = {evening ? 32 + wobble : wobble % 2, evening ? 245 + 10 * wobble : 41 + wobble};
    if (evening) record.blame = "carrier";
    record.host_score = 93;
    ASSERT_TRUE(opened.store->Append(record).ok());
  }
  ASSERT_TRUE(opened.store->Append(history::RunRecord{now - 50 * 3600, "t-old", "simple", {}, 60}).ok());
  ASSERT_TRUE(opened.store->Append(history::RunRecord{now - 2 * 3600, "t-new", "advance", {}, 88}).ok());
}

}  // namespace ui::testing
