#include "network/realtime_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/own_log.h"
#include "support/recording_window.h"
#include "support/stub_line_server.h"
#include "support/stub_server.h"
#include "support/virtual_loop.h"
#include "util/simple_log.h"

namespace network {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::ReadOwnLog;
using testing_support::RecordingWindow;
using testing_support::StubLineServer;
using Clock = std::chrono::steady_clock;
using Kind = RealtimeLineKind;

constexpr std::uint32_t kPushMessage = 1135;
constexpr std::uint32_t kLoginMessage = 1150;
constexpr std::string_view kLoginRequest = "{\"type\":\"login\"}\n";
constexpr std::string_view kServerHeartbeat = "{\"type\":\"heartbeat\"}\n";
const std::string kClientHeartbeat = R"({"type":"heartbeat"})";

// Lines of this process's log at `level` whose message is exactly `message` and that came
// from the realtime channel.
std::size_t CountLogLines(char level, const std::string& message) {
  const std::string head = std::string("[") + level + "][";
  const std::string body = "] " + message + " [realtime_channel.cpp,";
  std::istringstream log(ReadOwnLog());
  std::size_t count = 0;
  for (std::string line; std::getline(log, line);) {
    count += line.starts_with(head) && line.find(body) != std::string::npos;
  }
  return count;
}

// The most heartbeats a client may have sent by `now` if it waits the interval after each
// one and could send the first no earlier than `first_possible`.
std::size_t MostHeartbeats(Clock::time_point first_possible, Clock::time_point now,
                           std::chrono::milliseconds interval) {
  return static_cast<std::size_t>((now - first_possible) / interval) + 1;
}

const char* Name(Kind kind) {
  switch (kind) {
    case Kind::kIgnored: return "ignored";
    case Kind::kLogin: return "login";
    case Kind::kHeartbeat: return "heartbeat";
    case Kind::kPush: return "push";
  }
  return "?";
}

TEST(RealtimeLine, ClassifiedBySubstringInTheFixedOrder) {
  struct Case {
    std::string line;
    Kind kind;
  };
  const Case cases[] = {
      {"", Kind::kIgnored},
      {"hello", Kind::kIgnored},
      {R"({"kind":"pushtask"})", Kind::kIgnored},
      {R"({type:"pushtask"})", Kind::kIgnored},
      {R"({"type":"login"})", Kind::kLogin},
      {"{\"type\":\"login\"}\r", Kind::kLogin},
      {R"({"type":"heartbeat","type":"login"})", Kind::kLogin},  // login is tested first
      {R"({"type":"heartbeat"})", Kind::kHeartbeat},
      {R"({"type":"tips","type":"heartbeat"})", Kind::kHeartbeat},  // before tips
      {R"({"type":"tips","text":"hi"})", Kind::kIgnored},
      {R"({"type":"pushtask","gid":"7"})", Kind::kPush},
      {R"({"type":"pushtask","text":"tips","login":"heartbeat"})", Kind::kPush},
      {R"({"type":"delaytask","delay":5})", Kind::kPush},
      {R"({"type":"reconfig"})", Kind::kPush},
      {R"({"type": "login"})", Kind::kPush},  // byte-exact: a blank after the colon
      {R"({"type":"Login"})", Kind::kPush},
      {R"({"type":"loginx"})", Kind::kPush},
      {R"("type":)", Kind::kPush},
  };
  for (const Case& c : cases) EXPECT_STREQ(Name(ClassifyRealtimeLine(c.line)), Name(c.kind)) << c.line;
}

TEST(RealtimeLine, LoginAnswerEscapesTheValueAsAJsonString) {
  struct Case {
    std::string value;
    std::string sent_value;
  };
  const Case cases[] = {
      {"U1", "U1"},
      {"52-54-00-12-34-56", "52-54-00-12-34-56"},
      {"9b2f6c1e-0d4a-4e8b-a1c3-5f7e2d9b0a64", "9b2f6c1e-0d4a-4e8b-a1c3-5f7e2d9b0a64"},
      {"", ""},
      {R"(a"b\c)", R"(a\"b\\c)"},
      {"tab\there\nnew\x01\x1f", R"(tab\u0009here\u000anew\u0001\u001f)"},
      {std::string("nul\0end", 7), R"(nul\u0000end)"},
      {"\xE4\xBC\x98 / \x7f", "\xE4\xBC\x98 / \x7f"},
      // Not UTF-8: each broken sequence becomes U+FFFD, so the line stays valid JSON.
      {"\xFF", "\xEF\xBF\xBD"},
      {"U1\xC3", "U1\xEF\xBF\xBD"},
      {"a\xE4\xBC\"b", "a\xEF\xBF\xBD\\\"b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // an overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\x80\n", "\xEF\xBF\xBD\\u000a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoginAnswer(c.value), R"({"type":"login","value":")" + c.sent_value + "\"}\n") << c.value;
  }
}

TEST(RealtimeTimings, DefaultsAreTheProductValues) {
  const RealtimeTimings timings;
  EXPECT_EQ(timings.deadline, 40s);
  EXPECT_EQ(timings.heartbeat_interval, 15s);
  EXPECT_EQ(timings.reconnect_pause, 10s);
  EXPECT_EQ(timings.max_line, 1048576u);
}

std::string StopLine(const std::string& url) { return "stop realtime connect to " + url + ": its window is gone"; }
std::string StoppedLine(const std::string& url) { return "stop realtime connect to " + url + ": asked to stop"; }

// One channel against a line server this test drives. The window takes the waiting lines on
// every push message, as the main window does, and only while the test lets it handle posts.
// Each test ends with its channel's thread, so that no channel outlives its test and writes
// into the next test's log lines.
class RealtimeChannelTest : public ::testing::Test {
 protected:
  RealtimeChannelTest() {
    window_.emplace(loop_);
    window_->on_message = [this](const loop::Message& message) {
      logins_told_ += message.id == kLoginMessage;
      if (message.id == kPushMessage) {
        std::vector<std::string> lines = lines_->Take();
        empty_takes_ += lines.empty();
        for (std::string& line : lines) taken_.push_back(std::move(line));
      }
      return 0;
    };
  }

  void TearDown() override {
    if (url_.empty()) return;
    // The window goes first: the channel meets the closed connection, pauses, and then
    // finds nobody to serve instead of reconnecting.
    window_.reset();
    server_.reset();
    EXPECT_TRUE(Eventually([&] { return Stops() > stops_before_; })) << "the channel went on after its window was gone";
  }

  void Start(const std::string& login_value, const RealtimeTimings& timings) {
    url_ = server_->Url();
    stops_before_ = Stops();
    channel_ = StartRealtimeChannel(url_, login_value, kPushMessage, window_->handle(), timings, &*lines_,
                                    kLoginMessage);
  }

  // The channel's thread has ended, asked to or not.
  std::size_t Stops() const { return CountLogLines('D', StopLine(url_)) + CountLogLines('D', StoppedLine(url_)); }

  // Polls `done` in real time while the window handles its posts; false if it never held.
  bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = Clock::now() + limit;
    for (;;) {
      loop_.DrainPosted();
      if (done()) return true;
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(2ms);
    }
  }

  // Whether the client sends nothing at all on connection `index` for `span`.
  bool SilentFor(std::size_t index, std::chrono::milliseconds span) {
    return !Eventually([&] { return !server_->Received(index).empty(); }, span);
  }

  static RealtimeTimings Timings(std::chrono::milliseconds deadline, std::chrono::milliseconds interval,
                                 std::chrono::milliseconds pause) {
    RealtimeTimings timings;
    timings.deadline = deadline;
    timings.heartbeat_interval = interval;
    timings.reconnect_pause = pause;
    return timings;
  }

  // The client's heartbeat lines on the first connection so far.
  std::size_t ClientHeartbeats() const {
    const std::vector<std::string> lines = server_->Lines(0);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), kClientHeartbeat));
  }

  // Waits like Eventually while the window is busy elsewhere: no post is handled meanwhile.
  static bool WhileBusy(const std::function<bool()>& done) { return testing_support::Eventually(done, 10s); }

  testing_support::VirtualLoop loop_;
  std::optional<StubLineServer> server_{std::in_place};
  // Before the window, whose handler takes from it; a test may replace it before Start.
  std::optional<RealtimeLineList> lines_{std::in_place};
  RealtimeChannel channel_;
  std::vector<std::string> taken_;
  std::size_t empty_takes_ = 0;  // messages that found no line waiting
  int logins_told_ = 0;
  std::optional<RecordingWindow> window_;
  std::string url_;
  std::size_t stops_before_ = 0;
};

TEST_F(RealtimeChannelTest, SilentUntilAskedThenAnswersTheLoginAndBeatsAtTheInterval) {
  const RealtimeTimings timings = Timings(10s, 100ms, 100ms);
  const std::size_t login_requests_before = CountLogLines('D', "recv: {\"type\":\"login\"}");
  const std::size_t logins_before = CountLogLines('I', "send: login");
  const std::size_t heartbeats_before = CountLogLines('I', "send: heartbeat");
  Start(R"(a"b\c)", timings);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));

  // Nothing but a login request draws anything out of the client, not even a heartbeat.
  ASSERT_TRUE(server_->Send(0, std::string(kServerHeartbeat) + "{\"type\":\"tips\"}\n{\"type\":\"pushtask\"}\n"));
  ASSERT_TRUE(Eventually([&] { return taken_.size() == 1; }));
  EXPECT_TRUE(SilentFor(0, 3 * timings.heartbeat_interval));

  const auto asked_at = Clock::now();
  ASSERT_TRUE(server_->Send(0, kLoginRequest));
  ASSERT_TRUE(Eventually([&] { return server_->LineCount(0) >= 5; }));
  const std::vector<std::string> lines = server_->Lines(0);
  const auto seen_at = Clock::now();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], R"({"type":"login","value":"a\"b\\c"})");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], kClientHeartbeat) << i;
  EXPECT_LE(lines.size() - 1, MostHeartbeats(asked_at, seen_at, timings.heartbeat_interval));

  EXPECT_EQ(CountLogLines('D', "recv: {\"type\":\"login\"}"), login_requests_before + 1);
  EXPECT_EQ(CountLogLines('I', "send: login"), logins_before + 1);
  EXPECT_GE(CountLogLines('I', "send: heartbeat"), heartbeats_before + 4);
}

TEST_F(RealtimeChannelTest, TheWindowHearsOfEachConnectionsFirstLoginOnce) {
  const RealtimeTimings timings = Timings(10s, 10s, 100ms);
  Start("U1", timings);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));
  EXPECT_TRUE(SilentFor(0, 200ms));
  EXPECT_EQ(logins_told_, 0) << "connected is not logged in";
  ASSERT_TRUE(server_->Send(0, std::string(kLoginRequest) + std::string(kLoginRequest)));
  ASSERT_TRUE(Eventually([&] { return server_->LineCount(0) >= 3; }));  // two answers, a heartbeat
  ASSERT_TRUE(Eventually([&] { return logins_told_ == 1; }));
  server_->Close(0);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 2; }));
  ASSERT_TRUE(server_->Send(1, kLoginRequest));
  ASSERT_TRUE(Eventually([&] { return logins_told_ == 2; }));
}

TEST_F(RealtimeChannelTest, RepeatedLoginIsAnsweredAgainButBeatsOnlyOnce) {
  // An answer this long takes many writes, so answers and heartbeats that were written at
  // the same time would arrive cut into each other.
  const std::string uid(1 << 20, 'u');
  const std::string answer = R"({"type":"login","value":")" + uid + "\"}";
  const RealtimeTimings timings = Timings(10s, 100ms, 100ms);
  Start(uid, timings);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));

  const auto asked_at = Clock::now();
  ASSERT_TRUE(server_->Send(0, kLoginRequest));
  ASSERT_TRUE(Eventually([&] { return server_->LineCount(0) >= 2; }));
  ASSERT_TRUE(server_->Send(0, std::string(kLoginRequest) + std::string(kLoginRequest) + std::string(kLoginRequest)));

  std::size_t answers = 0;
  std::size_t heartbeats = 0;
  std::size_t others = 0;
  Clock::time_point seen_at;
  ASSERT_TRUE(Eventually([&] {
    const std::vector<std::string> lines = server_->Lines(0);
    seen_at = Clock::now();
    answers = heartbeats = others = 0;
    for (const std::string& line : lines) {
      answers += line == answer;
      heartbeats += line == kClientHeartbeat;
      others += line != answer && line != kClientHeartbeat;
    }
    return others > 0 || (answers == 4 && heartbeats >= 8);
  })) << answers << " answers, " << heartbeats << " heartbeats";
  EXPECT_EQ(others, 0u) << "lines cut into each other";
  EXPECT_EQ(answers, 4u);
  EXPECT_EQ(server_->Lines(0).front(), answer);
  EXPECT_LE(heartbeats, MostHeartbeats(asked_at, seen_at, timings.heartbeat_interval));
}

TEST_F(RealtimeChannelTest, DeadlineClosesAConnectionWithoutServerHeartbeatsAndTheClientReconnects) {
  const RealtimeTimings timings = Timings(400ms, 100ms, 200ms);
  const std::string timeout_line = "heartbeat timeout.close and try to connect";
  const std::size_t timeouts_before = CountLogLines('W', timeout_line);
  const std::size_t aborts_before = CountLogLines('E', "Operation canceled");
  const std::size_t starts_before = CountLogLines('D', "start realtime connect");
  const auto started_at = Clock::now();
  Start("U1", timings);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));

  // Login requests, pushes, tips and the client's own heartbeats leave the deadline alone.
  ASSERT_TRUE(server_->Send(0, kLoginRequest));
  const auto give_up_at = Clock::now() + 10s;
  while (!server_->ClosedByClientAt(0) && Clock::now() < give_up_at) {
    server_->Send(0, "{\"type\":\"pushtask\"}\n{\"type\":\"tips\"}\n{\"type\":\"login\"}\n");
    loop_.DrainPosted();
    std::this_thread::sleep_for(50ms);
  }
  const auto closed_at = server_->ClosedByClientAt(0);
  ASSERT_TRUE(closed_at) << "the client never closed the connection";
  EXPECT_GE(*closed_at - started_at, timings.deadline);
  EXPECT_GE(server_->LineCount(0), 2u) << "the client should have logged in and beaten meanwhile";

  // The E line follows the close; both are in before the pause ends.
  EXPECT_TRUE(Eventually([&] { return CountLogLines('E', "Operation canceled") > aborts_before; }));
  EXPECT_EQ(CountLogLines('E', "Operation canceled"), aborts_before + 1);
  EXPECT_EQ(CountLogLines('W', timeout_line), timeouts_before + 1);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 2; }));
  EXPECT_GE(CountLogLines('D', "start realtime connect"), starts_before + 2);
}

TEST_F(RealtimeChannelTest, ServerHeartbeatsKeepTheConnectionOpenPastSeveralDeadlines) {
  // Beats ten times per deadline, so only a stall of most of a second could break the test.
  const RealtimeTimings timings = Timings(1000ms, 100ms, 100ms);
  Start("U1", timings);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));
  ASSERT_TRUE(server_->Send(0, kLoginRequest));

  const auto beat_until = Clock::now() + 3 * timings.deadline;
  Clock::time_point last_beat;
  while (Clock::now() < beat_until) {
    last_beat = Clock::now();
    ASSERT_TRUE(server_->Send(0, kServerHeartbeat));
    loop_.DrainPosted();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(server_->ClosedByClientAt(0));
  EXPECT_EQ(server_->Connections(), 1u);

  // Once the server falls silent, its last heartbeat's deadline runs out.
  ASSERT_TRUE(Eventually([&] { return server_->ClosedByClientAt(0).has_value(); }));
  EXPECT_GE(*server_->ClosedByClientAt(0) - last_beat, timings.deadline);
}

TEST_F(RealtimeChannelTest, PushLinesReachTheWindowInOrderAndTheRestIsDropped) {
  const std::string tips_line = "recv: {\"type\":\"tips\",\"text\":\"hi\"}";
  const std::size_t tips_before = CountLogLines('D', tips_line);
  const std::size_t untyped_before = CountLogLines('D', "recv: no type here");
  const std::size_t empty_before = CountLogLines('D', "recv: ");
  Start("U1", Timings(10s, 100ms, 100ms));
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));

  // One segment; its last line is cut and waits for the rest.
  ASSERT_TRUE(server_->Send(0,
                           "{\"type\":\"tips\",\"text\":\"hi\"}\n"
                           "no type here\n"
                           "\n"
                           "{\"type\":\"pushtask\",\"n\":1}\n"
                           "{\"type\":\"reconfig\",\"n\":2}\r\n"
                           "{\"type\": \"pushtask\",\"n\":3}\n"
                           "{\"type\":\"heartbeat\"}\n"
                           "{\"type\":\"delay"));
  ASSERT_TRUE(Eventually([&] { return taken_.size() >= 3; }));
  EXPECT_EQ(taken_.size(), 3u);
  ASSERT_TRUE(server_->Send(0, "task\",\"n\":4}\n"));
  ASSERT_TRUE(Eventually([&] { return taken_.size() >= 4; }));
  loop_.DrainPosted();

  EXPECT_THAT(taken_, ElementsAre("{\"type\":\"pushtask\",\"n\":1}", "{\"type\":\"reconfig\",\"n\":2}\r",
                                  "{\"type\": \"pushtask\",\"n\":3}", "{\"type\":\"delaytask\",\"n\":4}"));
  // A post for a line that finds the list empty; the lines that join it ride along.
  EXPECT_GE(window_->CountOf(kPushMessage), 2u);
  EXPECT_EQ(empty_takes_, 0u) << "a message without a line";
  for (const loop::Message& message : window_->messages) {
    EXPECT_EQ(message.w, 0u);
    EXPECT_EQ(message.l, 0);
  }
  EXPECT_THAT(lines_->Take(), IsEmpty());
  EXPECT_THAT(TakeRealtimeLines(), IsEmpty()) << "the process's list is not this channel's";
  EXPECT_TRUE(server_->Received(0).empty()) << "nothing asked for an answer";

  // The dropped lines were read and logged all the same.
  EXPECT_EQ(CountLogLines('D', tips_line), tips_before + 1);
  EXPECT_EQ(CountLogLines('D', "recv: no type here"), untyped_before + 1);
  EXPECT_EQ(CountLogLines('D', "recv: "), empty_before + 1);
}

TEST_F(RealtimeChannelTest, ALongPushLineReachesTheWindowWholeAndTheLogShowsItsStart) {
  const std::string head = "{\"type\":\"pushtask\",\"pad\":\"";
  const std::string line = head + std::string(100000 - head.size() - 2, 'p') + "\"}";
  const std::string logged =
      "recv: " + line.substr(0, util::log::kMaxLoggedText) + "... [65536 of 100000 bytes]";
  const std::size_t logged_before = CountLogLines('D', logged);
  Start("U1", Timings(10s, 100ms, 100ms));
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));
  ASSERT_TRUE(server_->Send(0, line + "\n"));
  ASSERT_TRUE(Eventually([&] { return !taken_.empty(); }));
  EXPECT_THAT(taken_, ElementsAre(line));
  EXPECT_EQ(CountLogLines('D', logged), logged_before + 1);
}

TEST_F(RealtimeChannelTest, LineLongerThanTheLimitEndsTheAttempt) {
  RealtimeTimings timings = Timings(10s, 100ms, 100ms);
  timings.max_line = 4096;
  // Push lines of an exact length, carriage return included.
  auto push_line = [](std::size_t length) {
    const std::string head = "{\"type\":\"pushtask\",\"pad\":\"";
    const std::string tail = "\"}\r";
    return head + std::string(length - head.size() - tail.size(), 'p') + tail;
  };
  const std::string longest = push_line(4096);
  const std::size_t failures_before = CountLogLines('E', "Realtime line longer than 4096 bytes");
  Start("U1", timings);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));

  ASSERT_TRUE(server_->Send(0, longest + "\n" + push_line(4097) + "\n"));
  ASSERT_TRUE(Eventually([&] { return server_->ClosedByClientAt(0).has_value(); }));
  ASSERT_TRUE(Eventually([&] { return !taken_.empty(); }));
  EXPECT_THAT(taken_, ElementsAre(longest));
  // Like any failure: an E line, the pause, a new attempt.
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 2; }));
  EXPECT_EQ(CountLogLines('E', "Realtime line longer than 4096 bytes"), failures_before + 1);
}

TEST_F(RealtimeChannelTest, ServerCloseEndsTheAttemptAndTheNextComesAfterThePause) {
  const RealtimeTimings timings = Timings(10s, 100ms, 300ms);
  const std::size_t ends_before = CountLogLines('E', "End of file");
  Start("U1", timings);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));

  ASSERT_TRUE(server_->Send(0, "{\"type\":\"pushtask\",\"cut\":1"));  // lost with the connection
  const auto closed_at = server_->Close(0);
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 2; }));
  EXPECT_GE(server_->AcceptedAt(1) - closed_at, timings.reconnect_pause * 8 / 10);  // spread by ±20 %
  EXPECT_EQ(CountLogLines('E', "End of file"), ends_before + 1);

  ASSERT_TRUE(server_->Send(1, "{\"type\":\"reconfig\"}\n"));
  ASSERT_TRUE(Eventually([&] { return !taken_.empty(); }));
  EXPECT_THAT(taken_, ElementsAre("{\"type\":\"reconfig\"}"));
}

// A numbered push line of about four hundred bytes, without its line feed.
std::string NumberedPush(int n) {
  return "{\"type\":\"pushtask\",\"n\":" + std::to_string(n) + ",\"pad\":\"" + std::string(360, 'p') + "\"}";
}

std::string NumberedPushes(int first, int count) {
  std::string text;
  for (int n = first; n < first + count; ++n) text += NumberedPush(n) + "\n";
  return text;
}

TEST_F(RealtimeChannelTest, AFloodWaitsInTheSocketWhileABusyWindowTakesAFewHundredLinesAtATime) {
  constexpr int kLines = 100000;
  testing_support::OwnLog own_log;  // the flood's D lines stay out of the log the other tests read
  Start("U1", Timings(10s, 100ms, 100ms));
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));

  // Its writes block while the client's socket buffers are full.
  std::atomic<int> sent = 0;
  std::thread sender([&] {
    std::string chunk;
    for (int n = 0; n < kLines; ++n) {
      chunk += NumberedPush(n) + "\n";
      if (chunk.size() < 16384 && n + 1 < kLines) continue;
      if (!server_->Send(0, chunk)) return;
      chunk.clear();
      sent = n + 1;
    }
  });

  // The window is busy until the list is full, and then spends a while on every line, several
  // times what the channel spends reading it.
  int taken = 0;
  bool in_order = true;
  std::optional<int> sent_at_quarter;
  window_->on_message = [&](const loop::Message& message) -> std::intptr_t {
    if (message.id != kPushMessage) return 0;
    std::vector<std::string> lines = lines_->Take();
    std::this_thread::sleep_for(lines.size() * 20us);
    empty_takes_ += lines.empty();
    for (const std::string& line : lines) in_order = in_order && line == NumberedPush(taken++);
    if (taken >= kLines / 4 && !sent_at_quarter) sent_at_quarter = sent.load();
    return 0;
  };
  const bool full = WhileBusy([&] { return lines_->HighWater() >= RealtimeLineList::kMaxWaiting; });
  const bool all_taken = full && Eventually([&] { return taken >= kLines || !in_order; }, 60s);
  if (!all_taken) server_->Close(0);  // releases a sender that is held back for good
  sender.join();
  ASSERT_TRUE(all_taken) << taken << " of " << kLines << " lines taken, " << sent << " sent";
  loop_.DrainPosted();

  EXPECT_TRUE(in_order) << "line " << taken - 1 << " is not the one sent in its place";
  EXPECT_EQ(taken, kLines);
  EXPECT_EQ(lines_->HighWater(), RealtimeLineList::kMaxWaiting);
  // Beyond the list, the socket buffers hold a few megabytes; the flood is forty. A channel
  // that read on regardless would have had all of it while the window was still at work.
  ASSERT_TRUE(sent_at_quarter);
  EXPECT_LT(*sent_at_quarter, kLines) << "the whole flood was read before the window had taken a quarter of it";
  EXPECT_EQ(empty_takes_, 0u) << "messages without a line";
  EXPECT_FALSE(server_->ClosedByClientAt(0));
}

TEST_F(RealtimeChannelTest, ReadingThatWaitsForABusyWindowOutlastsTheDeadlineWhileHeartbeatsGoOn) {
  lines_.emplace(4);
  const RealtimeTimings timings = Timings(400ms, 40ms, 100ms);
  const std::string timeout_line = "heartbeat timeout.close and try to connect";
  const std::size_t timeouts_before = CountLogLines('W', timeout_line);
  Start("U1", timings);
  ASSERT_TRUE(WhileBusy([&] { return server_->Connections() == 1; }));

  // Four push lines fill the list; the other six and the second server heartbeat stay unread.
  ASSERT_TRUE(server_->Send(0, std::string(kLoginRequest) + std::string(kServerHeartbeat) + NumberedPushes(0, 10) +
                                   std::string(kServerHeartbeat)));
  ASSERT_TRUE(WhileBusy([&] { return lines_->HighWater() >= 4; }));
  // Fifteen more heartbeats take at least fourteen intervals: longer than the deadline.
  const std::size_t beats_at_pause = ClientHeartbeats();
  ASSERT_TRUE(WhileBusy([&] {
    return ClientHeartbeats() >= beats_at_pause + 15 || server_->ClosedByClientAt(0).has_value();
  }));
  EXPECT_FALSE(server_->ClosedByClientAt(0)) << "the deadline closed a connection whose lines waited for the window";
  EXPECT_EQ(CountLogLines('W', timeout_line), timeouts_before);
  EXPECT_EQ(lines_->HighWater(), 4u);
  EXPECT_THAT(taken_, IsEmpty());

  // Once the window takes, the rest arrives; the deadline counts again and, with the server
  // silent from then on, runs out.
  ASSERT_TRUE(Eventually([&] { return taken_.size() >= 10; }));
  std::vector<std::string> sent;
  for (int n = 0; n < 10; ++n) sent.push_back(NumberedPush(n));
  EXPECT_EQ(taken_, sent);
  ASSERT_TRUE(Eventually([&] { return server_->ClosedByClientAt(0).has_value(); }));
  EXPECT_EQ(CountLogLines('W', timeout_line), timeouts_before + 1);
  EXPECT_EQ(lines_->HighWater(), 4u);
}

TEST_F(RealtimeChannelTest, OnlyTimeSpentReadingCountsTowardsTheDeadline) {
  lines_.emplace(2);
  const std::string timeout_line = "heartbeat timeout.close and try to connect";
  const std::size_t timeouts_before = CountLogLines('W', timeout_line);
  Start("U1", Timings(300ms, 40ms, 100ms));
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));

  // Bursts of three lines and no heartbeat: each burst fills the list, and between bursts the
  // client reads an empty socket. Reading that starts the deadline afresh after every pause
  // would keep this connection for ever.
  std::atomic<bool> done = false;
  std::thread sender([&] {
    for (int n = 0; !done && server_->Send(0, NumberedPushes(n, 3)); n += 3) std::this_thread::sleep_for(10ms);
  });
  const bool closed = Eventually([&] { return server_->ClosedByClientAt(0).has_value(); });
  done = true;
  sender.join();
  ASSERT_TRUE(closed) << "the deadline never ran out";
  EXPECT_EQ(CountLogLines('W', timeout_line), timeouts_before + 1);
  EXPECT_EQ(lines_->HighWater(), 2u);
  ASSERT_GE(taken_.size(), 6u);
  for (std::size_t n = 0; n < taken_.size(); ++n) EXPECT_EQ(taken_[n], NumberedPush(static_cast<int>(n)));
}

TEST_F(RealtimeChannelTest, StopEndsAChannelWhoseReadingWaitsForTheWindow) {
  lines_.emplace(2);
  Start("U1", Timings(10s, 40ms, 100ms));
  ASSERT_TRUE(WhileBusy([&] { return server_->Connections() == 1; }));
  ASSERT_TRUE(server_->Send(0, std::string(kLoginRequest) + NumberedPushes(0, 5)));
  ASSERT_TRUE(WhileBusy([&] { return lines_->HighWater() >= 2; }));
  const std::size_t beats_at_pause = ClientHeartbeats();
  ASSERT_TRUE(WhileBusy([&] { return ClientHeartbeats() >= beats_at_pause + 2; }));
  const std::size_t stopped_before = CountLogLines('D', StoppedLine(url_));

  channel_.Stop();
  EXPECT_TRUE(WhileBusy([&] { return CountLogLines('D', StoppedLine(url_)) > stopped_before; }))
      << "the channel went on after Stop";
  EXPECT_TRUE(WhileBusy([&] { return server_->ClosedByClientAt(0).has_value(); }));
  // The window still gets the lines that waited; its Take wakes nothing any more.
  loop_.DrainPosted();
  EXPECT_EQ(taken_, (std::vector<std::string>{NumberedPush(0), NumberedPush(1)}));
  EXPECT_EQ(server_->Connections(), 1u);
}

TEST_F(RealtimeChannelTest, AWindowGoneWhileItsLinesWaitEndsTheConnectionAtTheDeadline) {
  lines_.emplace(2);
  const std::string gone_line = "Realtime window gone while its lines waited";
  const std::size_t gone_before = CountLogLines('E', gone_line);
  Start("U1", Timings(300ms, 40ms, 100ms));
  ASSERT_TRUE(WhileBusy([&] { return server_->Connections() == 1; }));
  ASSERT_TRUE(server_->Send(0, std::string(kLoginRequest) + std::string(kServerHeartbeat) + NumberedPushes(0, 5)));
  ASSERT_TRUE(WhileBusy([&] { return lines_->HighWater() >= 2; }));

  window_.reset();
  ASSERT_TRUE(WhileBusy([&] { return server_->ClosedByClientAt(0).has_value(); })) << "the paused channel went on";
  EXPECT_EQ(CountLogLines('E', gone_line), gone_before + 1);
  EXPECT_TRUE(WhileBusy([&] { return CountLogLines('D', StopLine(url_)) > stops_before_; }));
  EXPECT_EQ(server_->Connections(), 1u);
}

// A port that refuses connections and that nothing else can take meanwhile: bound, never
// listening.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST_F(RealtimeChannelTest, UnreachableServerIsTriedAfterEveryPauseUntilTheWindowIsGone) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const std::string url = "zel://127.0.0.1:" + std::to_string(refusing.port());
  const RealtimeTimings timings = Timings(10s, 100ms, 50ms);
  const std::size_t refused_before = CountLogLines('E', "Connection refused");
  const std::size_t stops_before = CountLogLines('D', StopLine(url));
  StartRealtimeChannel(url, "U1", kPushMessage, window_->handle(), timings, &*lines_);
  ASSERT_TRUE(Eventually([&] { return CountLogLines('E', "Connection refused") >= refused_before + 3; }));

  window_.reset();
  ASSERT_TRUE(Eventually([&] { return CountLogLines('D', StopLine(url)) > stops_before; }));
  const std::size_t refused = CountLogLines('E', "Connection refused");
  EXPECT_FALSE(
      Eventually([&] { return CountLogLines('E', "Connection refused") > refused; }, 5 * timings.reconnect_pause))
      << "the channel went on after its window was gone";
}

TEST_F(RealtimeChannelTest, StopCutsTheLongPauseShort) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const std::string url = "zel://127.0.0.1:" + std::to_string(refusing.port());
  const std::size_t refused_before = CountLogLines('E', "Connection refused");
  const std::size_t stopped_before = CountLogLines('D', StoppedLine(url));
  // The pause outlasts the test run many times over: only Stop can end the thread in time.
  const RealtimeChannel channel =
      StartRealtimeChannel(url, "U1", kPushMessage, window_->handle(), Timings(10s, 100ms, 24h), &*lines_);
  ASSERT_TRUE(Eventually([&] { return CountLogLines('E', "Connection refused") > refused_before; }));
  channel.Stop();
  EXPECT_TRUE(Eventually([&] { return CountLogLines('D', StoppedLine(url)) > stopped_before; }))
      << "the pause went on after Stop";
  EXPECT_EQ(CountLogLines('E', "Connection refused"), refused_before + 1);
  channel.Stop();  // again: nothing left to stop
}

TEST_F(RealtimeChannelTest, StopClosesTheConnectionAndNoAttemptFollows) {
  Start("U1", Timings(10s, 100ms, 100ms));
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));
  ASSERT_TRUE(server_->Send(0, kLoginRequest));
  ASSERT_TRUE(Eventually([&] { return server_->LineCount(0) >= 1; }));
  const std::size_t errors_before = CountLogLines('E', "Operation canceled") + CountLogLines('E', "End of file");
  const std::size_t stopped_before = CountLogLines('D', StoppedLine(url_));

  channel_.Stop();
  EXPECT_TRUE(Eventually([&] { return server_->ClosedByClientAt(0).has_value(); }));
  ASSERT_TRUE(Eventually([&] { return CountLogLines('D', StoppedLine(url_)) > stopped_before; }));
  // The D line is the thread's last act: whatever it was going to do, it has done.
  EXPECT_EQ(server_->Connections(), 1u);
  EXPECT_EQ(CountLogLines('E', "Operation canceled") + CountLogLines('E', "End of file"), errors_before)
      << "a stop is not a failure";
}

TEST_F(RealtimeChannelTest, SocketIsCloseOnExec) {
  Start("U1", Timings(10s, 100ms, 100ms));
  ASSERT_TRUE(Eventually([&] { return server_->Connections() == 1; }));
  const std::vector<int> sockets = testing_support::SocketsConnectedTo(std::stoi(server_->port()));
  ASSERT_EQ(sockets.size(), 1u);
  EXPECT_NE(::fcntl(sockets[0], F_GETFD) & FD_CLOEXEC, 0);
}

}  // namespace
}  // namespace network
