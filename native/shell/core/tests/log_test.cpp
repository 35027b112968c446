/*
 * Checks the logger's record format and its process-wide sink. format_record is tested against
 * fixed UTC instants while TZ names a zone nine hours east, so any use of local time would show in
 * the digits. Each sink test installs a sink that captures locals and clears it with nullptr
 * before those locals die. The sink tests check that records arrive without a line feed, that
 * logging from inside the sink is not delivered again, and that records from many threads arrive
 * whole and in each thread's order.
 */
#include "kerbelle/shell/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kerbelle::shell {
namespace {

std::chrono::system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // timegm reads the fields as UTC whatever TZ says, so the instant does not depend on the zone
  // the fixture sets.
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

// A zone east of UTC, so that local-time formatting would show other digits.
class TokyoTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Asia/Tokyo", 1);
    // tzset makes the C library reread TZ after the change.
    tzset();
  }
  void TearDown() override {
    // Restores the exact previous TZ, or removes it when there was none, so later tests see the
    // zone they started with.
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(TokyoTime, RecordsCarryUtcDateAndTime) {
  struct Case {
    std::chrono::system_clock::time_point when;
    std::string target;
    Level level;
    std::string message;
    std::string line;
  } cases[] = {
      // 23:30 in Tokyo is 14:30 UTC the same day.
      {utc(2025, 7, 19, 14, 30, 5), "webview:f@x.js:1:2", Level::Error,
       "Impossible d'initialiser la configuration",
       "[2025-07-19][14:30:05][webview:f@x.js:1:2][ERROR] Impossible d'initialiser la configuration"},
      // 01:00 on the 20th in Tokyo is still the 19th in UTC.
      {utc(2025, 7, 19, 16, 0, 0), "webview", Level::Warn, "w", "[2025-07-19][16:00:00][webview][WARN] w"},
      {utc(2025, 1, 2, 8, 5, 9), "kerbelle", Level::Info, "", "[2025-01-02][08:05:09][kerbelle][INFO] "},
      {utc(2024, 12, 31, 23, 59, 59), "t", Level::Debug, "two\nlines",
       "[2024-12-31][23:59:59][t][DEBUG] two\nlines"},
      {utc(2000, 2, 29, 0, 0, 0), "t", Level::Trace, "m", "[2000-02-29][00:00:00][t][TRACE] m"},
  };
  // Each line has the form [date][time][target][LEVEL] message. The message is copied verbatim, an
  // embedded line feed included.
  for (const auto& c : cases) {
    EXPECT_EQ(format_record(c.when, c.target, c.level, c.message), c.line);
  }
}

TEST(Log, SinkReceivesFormattedRecordsWithoutLineFeed) {
  std::vector<std::pair<Level, std::string>> got;
  install_log_sink([&](Level l, const std::string& line) { got.emplace_back(l, line); });
  log_error("webview", "boom");
  // Cleared before got leaves scope, because the sink holds a reference to it.
  install_log_sink(nullptr);
  // With no sink installed, this record goes nowhere, so got keeps one entry.
  log_error("webview", "dropped: no sink");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, Level::Error);
  EXPECT_TRUE(got[0].second.ends_with("][webview][ERROR] boom")) << got[0].second;
  EXPECT_EQ(got[0].second.find('\n'), std::string::npos);
}

TEST(Log, ASinkThatLogsDoesNotDeadlock) {
  int calls = 0;
  install_log_sink([&](Level, const std::string&) {
    ++calls;
    // Logs from inside the sink. calls staying at 1 shows that this inner record is not delivered
    // to the sink.
    log_info("inner", "would re-enter");
  });
  log_info("outer", "once");
  install_log_sink(nullptr);
  EXPECT_EQ(calls, 1);
}

TEST(Log, RecordsFromManyThreadsAreNeverInterleaved) {
  // The sink writes one character at a time on purpose: only the logger's
  // own lock keeps the lines whole.
  std::string out;
  install_log_sink([&](Level, const std::string& line) {
    for (char c : line) {
      out.push_back(c);
      // Yielding after each bracket widens the window for another thread's characters to slip in,
      // if records were not serialised.
      if (c == ']') std::this_thread::yield();
    }
    out.push_back('\n');
  });
  constexpr int threads = 8, per_thread = 300;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i)
        log_info("thread" + std::to_string(t), "record " + std::to_string(i));
    });
  }
  for (auto& th : pool) th.join();
  install_log_sink(nullptr);
  std::istringstream lines(out);
  std::string line;
  std::vector<int> next(threads, 0);
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    const auto target = line.find("[thread");
    ASSERT_NE(target, std::string::npos) << line;
    // Skips the 7 characters of "[thread", and stoi stops at the closing bracket, so
    // "[thread3][INFO] ..." gives 3.
    const int t = std::stoi(line.substr(target + 7));
    // Each line must end with that thread's next record number, so a line that is split, merged or
    // out of order fails here.
    ASSERT_EQ(line.substr(line.find("][INFO] ")), "][INFO] record " + std::to_string(next[t])) << line;
    ++next[t];  // each thread's records in its own order
  }
  // 8 threads times 300 records make 2400 lines.
  EXPECT_EQ(count, threads * per_thread);
}

TEST(Log, LevelNames) {
  EXPECT_EQ(level_name(Level::Trace), "TRACE");
  EXPECT_EQ(level_name(Level::Debug), "DEBUG");
  EXPECT_EQ(level_name(Level::Info), "INFO");
  EXPECT_EQ(level_name(Level::Warn), "WARN");
  EXPECT_EQ(level_name(Level::Error), "ERROR");
}

}  // namespace
}  // namespace kerbelle::shell
