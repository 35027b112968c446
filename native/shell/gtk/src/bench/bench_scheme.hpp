#pragma once
// For benchmarks only (built with KERBELLE_BUILD_BENCH), when
// KERBELLE_BENCH_SCHEME=1: the scheme "bench" gives the engine's floor (a
// request answered at once with a constant), and the arrival times of
// back-to-back requests, from which the benchmark takes the page's round trip
// with a finer clock than the page's own (1 ms).
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kerbelle/shell/json.hpp"

namespace kerbelle::gtk {

class BenchRecorder {
 public:
  // Step1…Step5: the bridge's handler rebuilt one step at a time (bench_extras.cpp), to find where its
  // round trip parts from TextFloor's.
  // ReadNull, TextOnly: TextFloor's two halves, the call read and answered with null, and not read and
  // answered with its constant text.
  enum class Series {
    Ipc,
    Floor,
    MessageFloor,
    TextFloor,
    Step1,
    Step2,
    Step3,
    Step4,
    Step5,
    ReadNull,
    TextOnly,
    Count
  };
  void note(Series series);  // event-loop thread
  // The handler of `series`, noted last, returns now: its time in the host, arrival to return.
  void left(Series series);
  // Marks a handler's return when it goes out of scope; does nothing without a recorder.
  struct Stay {
    BenchRecorder* recorder;
    Series series;
    Stay(BenchRecorder* r, Series s) : recorder(r), series(s) {}
    Stay(const Stay&) = delete;
    Stay& operator=(const Stay&) = delete;
    ~Stay() {
      if (recorder) recorder->left(series);
    }
  };
  // {"ipc": [µs…], "floor": [µs…], "messageFloor": [µs…], "textFloor": [µs…], "step1": …}: arrival times,
  // then cleared.
  shell::Json take();
  // {"ipc": [ns…], …}: each handler's time from arrival to return, then cleared.
  shell::Json take_stays();

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  static constexpr auto kCount = static_cast<std::size_t>(Series::Count);
  std::array<std::vector<std::int64_t>, kCount> arrivals_, stays_;
  std::array<std::chrono::steady_clock::time_point, kCount> last_{};
};

// bench://localhost/floor answers null; bench://localhost/arrivals hands out take(), /stays take_stays().
// `recorder` is the BenchRecorder.
void serve_bench(WebKitURISchemeRequest* request, gpointer recorder);

// The script message handlers "benchFloor", the engine's floor for a message
// with a reply, answered at once with null, and "benchTextFloor", the floor of
// the bridge's shape: the message read as the bridge reads it, answered with
// a constant reply text, the shell left out; and that one's halves, "benchReadNull" and "benchTextOnly".
void register_bench_message_floor(WebKitUserContentManager* content, BenchRecorder& recorder);

// Answers `reply` with a constant text of the bridge's reply shape (a settled version call).
void answer_constant_reply(JSCContext* context, WebKitScriptMessageReply* reply);

// `csp` with `source` added to its connect-src directive.
std::string with_connect_source(std::string_view csp, std::string_view source);

}  // namespace kerbelle::gtk
