#include "kerbelle/shell/log.hpp"

#include <array>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

namespace kerbelle::shell {

namespace {

// One lock for installing and for writing: each record reaches every target
// whole and in the same order, whatever thread it comes from.
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

LogSink& current_sink() {
  static LogSink sink;
  return sink;
}

// A target that logs while writing would otherwise deadlock on log_mutex().
thread_local bool writing_record = false;

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "ERROR";
}

std::string format_record(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                          std::string_view message) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::array<char, 80> stamp{};  // room for any int the format could see
  std::snprintf(stamp.data(), stamp.size(), "[%04d-%02d-%02d][%02d:%02d:%02d]", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string line;
  line.reserve(32 + target.size() + message.size());
  line += stamp.data();
  line += '[';
  line += target;
  line += "][";
  line += level_name(level);
  line += "] ";
  line += message;
  return line;
}

void install_log_sink(LogSink sink) {
  LogSink old;
  {
    std::lock_guard lock(log_mutex());
    old = std::exchange(current_sink(), std::move(sink));
  }
}

void log(Level level, std::string_view target, std::string_view message) {
  if (writing_record) return;
  std::lock_guard lock(log_mutex());
  const LogSink& sink = current_sink();
  if (!sink) return;
  // Formatted under the lock so that the time stamps follow the file's order.
  const std::string line = format_record(std::chrono::system_clock::now(), target, level, message);
  writing_record = true;
  try {
    sink(level, line);
  } catch (...) {
    // Logging never fails its caller.
  }
  writing_record = false;
}

}  // namespace kerbelle::shell
