#pragma once
// How the server judges one task group of one test from the results uploaded for it: a
// quality score from 0 to 100 (the mean of the task scores; a failed task scores 0) and the
// key figures as one line of text the client shows beside the group.
//
//   ping  100 - 2 x loss% - (delay - 20 ms) / 4 - (jitter - 5 ms) / 2
//   http  downloads of 64 KiB or more: 30 + 3.5 per Mbit/s, full marks from 20 Mbit/s;
//         smaller pages count only their wait; either loses (first byte - 200 ms) / 20
//   dns   100 up to 20 ms, then one point less per 3 ms
// Each penalty counts only above its threshold; every score is held within 0 to 100.

#include <string>
#include <string_view>
#include <vector>

#include "refserver/result_fields.h"

namespace refserver {

struct GroupVerdict {
  bool success = false;  // at least one task measured something
  int qoe = 0;
  std::string kpi;
  std::string comment;  // the rating word of qoe
};

int TaskScore(std::string_view type, const ResultFields& result);
GroupVerdict JudgeGroup(std::string_view type, const std::vector<ResultFields>& results);

// The words the client shows for a score, so the server's comment says the same.
std::string RatingWord(int qoe);

}  // namespace refserver
