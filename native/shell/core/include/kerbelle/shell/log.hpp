#pragma once
// The one logger of the process. Every record goes to the installed targets
// in order; before a sink is installed records are dropped.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kerbelle::shell {

enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

std::string_view level_name(Level level);  // "TRACE" … "ERROR"

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" (UTC), without line feed.
std::string format_record(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                          std::string_view message);

// Receives each record already formatted (no line feed).
using LogSink = std::function<void(Level level, const std::string& line)>;

void install_log_sink(LogSink sink);  // replaces any earlier sink
void log(Level level, std::string_view target, std::string_view message);

inline void log_debug(std::string_view target, std::string_view m) { log(Level::Debug, target, m); }
inline void log_info(std::string_view target, std::string_view m) { log(Level::Info, target, m); }
inline void log_warn(std::string_view target, std::string_view m) { log(Level::Warn, target, m); }
inline void log_error(std::string_view target, std::string_view m) { log(Level::Error, target, m); }

}  // namespace kerbelle::shell
