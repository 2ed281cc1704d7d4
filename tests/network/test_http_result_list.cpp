/*
 * Tests that HttpResultList hands answers back by message id. Take returns every answer of one id
 * in the order stored and removes them, while answers of other ids stay untouched.
 */
#include "network/http_result_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace network {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a job with only the three fields these tests look at; the rest keep their defaults.
HttpJob Answer(std::string url, std::uint32_t message_id, std::string response) {
  HttpJob job;
  job.url = std::move(url);
  job.message_id = message_id;
  job.response = std::move(response);
  return job;
}

std::vector<std::string> UrlsAndResponses(const std::vector<HttpJob>& jobs) {
  std::vector<std::string> seen;
  // Joins URL and response into one string, so a single matcher checks both and their order.
  for (const HttpJob& job : jobs) seen.push_back(job.url + " -> " + job.response);
  return seen;
}

TEST(HttpResultList, TakeHandsOverEveryAnswerOfTheIdWithItsUrlInListOrder) {
  HttpResultList list;
  list.Store(Answer("http://h/v?gid=1&groupid=old&type=t", 1127, "<result old/>"));
  list.Store(Answer("http://h/u?groupid=old", 1126, ""));
  list.Store(Answer("http://h/v?gid=2&groupid=new&type=t", 1127, "<result two/>"));
  list.Store(Answer("http://h/v?gid=1&groupid=old&type=t", 1127, "<result again/>"));  // same URL: in place

  // Two entries, not three: the fourth Store overwrote the first one's response and kept its first
  // place.
  EXPECT_THAT(UrlsAndResponses(list.Take(1127)),
              ElementsAre("http://h/v?gid=1&groupid=old&type=t -> <result again/>",
                          "http://h/v?gid=2&groupid=new&type=t -> <result two/>"));
  // Take removed the answers rather than copying them, so Get finds none left.
  EXPECT_THAT(list.Get(1127), IsEmpty());
  EXPECT_THAT(list.Take(1127), IsEmpty());
  // Answers of other ids stay where they were.
  EXPECT_THAT(UrlsAndResponses(list.Take(1126)), ElementsAre("http://h/u?groupid=old -> "));
}

TEST(HttpResultList, TakeOfAnIdNeverStoredChangesNothing) {
  HttpResultList list;
  list.Store(Answer("http://h/a", 1125, "list"));
  EXPECT_THAT(list.Take(1127), IsEmpty());
  // Get yields only the responses, not whole jobs.
  EXPECT_THAT(list.Get(1125), ElementsAre("list"));
}

}  // namespace
}  // namespace network
