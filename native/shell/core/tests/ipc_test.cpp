/*
 * Exercises the reply side of the shell's IPC. ReplyChannel is a handle whose copies share one
 * settlement that reaches a sink at most once. reply_text writes the JSON envelope sent back, and
 * parse_ipc_body turns a request body into Json or throws std::invalid_argument with a readable
 * message. ReplyProbe from fake_backend.hpp hands out named channels and records how often its
 * sink ran, whether the reply was ok, and the value. The rejection cases build their body text
 * only when run and are matched on part of the exception message.
 */
#include "kerbelle/shell/ipc.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_backend.hpp"

namespace kerbelle::shell {
namespace {

using testing::ReplyProbe;

// Copies share one state. Settling through the const copy marks both as settled, and the later
// reject and resolve reach no sink, so calls stays 1 and the value is the first one sent.
TEST(ReplyChannel, FirstSettlementWinsAndLaterOnesAreIgnored) {
  ReplyProbe probe;
  ReplyChannel reply = probe.channel("get_all_pictures");
  const ReplyChannel copy = reply;
  EXPECT_FALSE(reply.settled());
  copy.resolve(Json::array({"a.png"}));
  reply.reject("too late");
  reply.resolve(true);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_TRUE(probe.ok);
  EXPECT_EQ(probe.value, Json::array({"a.png"}));
  EXPECT_TRUE(reply.settled());
  EXPECT_TRUE(copy.settled());
}

TEST(ReplyChannel, LastCopyDroppedUnsettledRejectsTheCall) {
  ReplyProbe probe;
  {
    ReplyChannel reply = probe.channel("print_notebook");
    ReplyChannel copy = reply;
    { ReplyChannel moved = std::move(copy); }
    EXPECT_EQ(probe.calls, 0) << "one copy is still alive";
  }
  // Dropping the last live copy while unsettled sends a rejection that names the command.
  EXPECT_EQ(probe.calls, 1);
  EXPECT_FALSE(probe.ok);
  EXPECT_EQ(probe.value, "Command print_notebook dropped its reply");
}

TEST(ReplyChannel, DroppingASettledChannelSendsNothingMore) {
  ReplyProbe probe;
  { probe.channel("move_data").resolve(true); }
  EXPECT_EQ(probe.calls, 1);
  EXPECT_TRUE(probe.ok);
}

// The race is repeated over 50 rounds to give it many chances. 8 threads hold copies of one
// channel, odd ones resolving and even ones rejecting, and the sink must still run exactly once
// per round.
TEST(ReplyChannel, ManyThreadsRacingSettleItOnce) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> sink_calls{0};
    ReplyChannel reply("race", [&](bool, Json) { ++sink_calls; });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([reply, i] {
        if (i % 2) {
          reply.resolve(i);
        } else {
          reply.reject("no");
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(sink_calls.load(), 1);
  }
}

TEST(ReplyChannel, SettledFromAnotherThread) {
  ReplyProbe probe;
  // The thread owns its own copy through the init-capture. wait is asserted so that a missing call
  // stops the case before value is read.
  std::thread([reply = probe.channel("get_version")] { reply.resolve("1.2.5"); }).join();
  ASSERT_TRUE(probe.wait());
  EXPECT_TRUE(probe.ok);
  EXPECT_EQ(probe.value, "1.2.5");
}

// A default-constructed channel has no sink: settling it does nothing, and it never reports
// settled.
TEST(ReplyChannel, DefaultChannelGoesNowhere) {
  const ReplyChannel nowhere;
  nowhere.resolve(1);
  nowhere.reject("x");
  EXPECT_FALSE(nowhere.settled());
}

TEST(ReplyChannel, RejectionTextWithStrayBytesStillSerialises) {
  ReplyProbe probe;
  // The two invalid bytes are each replaced, so the stored value is valid UTF-8 and dump cannot
  // throw.
  probe.channel("x").reject("Command \xff\xfe not found");
  ASSERT_TRUE(probe.value.is_string());
  EXPECT_EQ(probe.value.get<std::string>(), "Command \xEF\xBF\xBD\xEF\xBF\xBD not found");
  EXPECT_NO_THROW(probe.value.dump());
}

TEST(ReplyChannel, SinkMaySettleAnotherCallWithoutDeadlock) {
  ReplyProbe inner;
  ReplyChannel second = inner.channel("second");
  // The sink of first settles second from inside the first settlement. The case finishing with
  // inner called once shows that this nesting does not block.
  ReplyChannel first("first", [&](bool, Json) { second.resolve(2); });
  first.resolve(1);
  EXPECT_EQ(inner.calls, 1);
}

// Opens depth brackets and then closes them, e.g. nested(3) is "[[[]]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The reply text is written around the value's text; it must be the very text of the envelope as a whole.
TEST(ReplyText, IsTheEnvelopesJsonText) {
  const Json rows = Json::parse(R"([{"id":1,"name":"Zoé"},{"id":2,"name":null,"tags":[]}])");
  // The values cover null, an embedded NUL, a negative number, empty containers, nested rows with
  // non-ASCII text, invalid UTF-8 and U+2028, and each is sent both as success and as rejection.
  const std::vector<Json> values = {Json(),     Json("1.2.5"),           Json(std::string("a\0b", 3)),
                                    Json(-0.5), Json::object(),          Json::array(),
                                    rows,       Json("\xff stray \xc3"), Json("« guillemets » \u2028")};
  for (const bool ok : {true, false}) {
    for (const Json& value : values) {
      const Json envelope = {{"ok", ok}, {"value", value}};
      const std::string text = reply_text(ok, value);
      // The expected text is the envelope dumped compact, with non-ASCII kept as is and invalid
      // bytes replaced. The parse that follows checks that ok survives the round trip.
      EXPECT_EQ(text, envelope.dump(-1, ' ', false, Json::error_handler_t::replace)) << text;
      EXPECT_EQ(Json::parse(text).at("ok"), ok);
    }
  }
}

TEST(ParseIpcBody, AcceptsJsonUpToTheLimits) {
  // An empty or blank body means no arguments: it parses to null rather than failing.
  EXPECT_EQ(parse_ipc_body(""), Json());
  EXPECT_EQ(parse_ipc_body(" \n"), Json());
  EXPECT_EQ(parse_ipc_body(R"({"srcFolder":"/a","n":[1,{"b":null}]})"),
            (Json{{"srcFolder", "/a"}, {"n", Json::array({1, Json{{"b", nullptr}}})}}));
  // Exactly max_ipc_body_depth levels pass; one level more fails in the TooDeep case below.
  EXPECT_NO_THROW(parse_ipc_body(nested(max_ipc_body_depth)));
  // Brackets inside strings (escaped quotes included) are text, not nesting.
  const std::string deep_text = "{\"k\":\"\\\"" + std::string(1000, '[') + "\"}";
  // The value decodes to a quote plus 1000 brackets, 1001 characters, even though 1000 unbalanced
  // brackets appear in the raw text.
  EXPECT_EQ(parse_ipc_body(deep_text)["k"].get<std::string>().size(), 1001u);
}

// The text is made when the case runs: gtest registers every case in every
// test process, and copying a 64 MiB body there cost seconds per process.
struct BadBody {
  std::string name;
  // Called once per run, so each case's text exists only while that case runs.
  std::function<std::string()> text;
  // Only needs to appear somewhere in what(), not to match it whole.
  std::string message_part;
};

// Test names print the case name, not the bytes of the case.
void PrintTo(const BadBody& c, std::ostream* os) { *os << c.name; }

class ParseIpcBodyRejects : public ::testing::TestWithParam<BadBody> {};

// A parse that returns fails the case. An exception of another type escapes the catch, and gtest
// reports it as an error.
TEST_P(ParseIpcBodyRejects, WithAClearText) {
  try {
    parse_ipc_body(GetParam().text());
    FAIL() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message_part), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ParseIpcBodyRejects,
    ::testing::Values(
        BadBody{"TooDeep", [] { return nested(max_ipc_body_depth + 1); }, "deeper than 128 levels"},
        BadBody{"HugelyDeep", [] { return std::string(1'000'000, '['); }, "deeper than 128 levels"},
        BadBody{"DeepObjects", [] { return std::string(200, '{'); }, "deeper than 128 levels"},
        BadBody{"Truncated", [] { return std::string("{\"a\":"); }, "not valid JSON"},
        BadBody{"Trailing", [] { return std::string("{} x"); }, "not valid JSON"},
        BadBody{"InvalidUtf8", [] { return std::string("\"\xc3\x28\""); }, "not valid JSON"},
        BadBody{"NulByte", [] { return std::string("{\"a\":\"\0\"}", 9); }, "not valid JSON"},
        BadBody{"NulAfterTheValue", [] { return std::string("{\"a\":1}\0{\"a\":2}", 15); },
                "holds a NUL character at byte 7"},
        BadBody{"NulAfterBlanks", [] { return std::string(" \0", 2); }, "holds a NUL character at byte 1"},
        BadBody{"TooLarge", [] { return "\"" + std::string(max_ipc_body_bytes, 'a') + "\""; },
                "larger than"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kerbelle::shell
