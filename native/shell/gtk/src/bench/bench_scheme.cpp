/*
 * Records when each timed handler is reached and how long it stays, and serves those lists over
 * the "bench" scheme, whose other paths answer null as the engine's floor. note stamps last_ for
 * its series, and a Stay's destructor calls left, so each stay is measured from the latest note of
 * the same series; a second note of that series before the first handler returns would shorten the
 * first stay. take and take_stays hand every series out under its name and empty it. The
 * script-message floors differ only in whether the call is read and whether the answer is null or
 * the constant reply text.
 */
#include "bench_scheme.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ipc_messages.hpp"
#include "schemes.hpp"

namespace kerbelle::gtk {

namespace {
constexpr std::size_t kMaxArrivals = 1'000'000;  // bounds a run that never asks for them
}

void BenchRecorder::note(Series series) {
  const auto i = static_cast<std::size_t>(series);
  last_[i] = std::chrono::steady_clock::now();
  auto& list = arrivals_[i];
  // last_ is stamped before the cap is checked, so a stay after a dropped arrival is still timed
  // from this arrival.
  if (list.size() >= kMaxArrivals) return;
  // Microseconds since the recorder was made: a note 1.5 ms after construction stores 1500.
  list.push_back(std::chrono::duration_cast<std::chrono::microseconds>(last_[i] - start_).count());
}

void BenchRecorder::left(Series series) {
  const auto i = static_cast<std::size_t>(series);
  if (stays_[i].size() >= kMaxArrivals) return;
  stays_[i].push_back(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - last_[i])
          .count());
}

namespace {
shell::Json taken(std::span<std::vector<std::int64_t>> lists) {
  // The order must follow the Series enum, since index i of each array holds the series whose
  // value is i.
  static constexpr std::array<const char*, static_cast<std::size_t>(BenchRecorder::Series::Count)> kNames = {
      "ipc",   "floor", "messageFloor", "textFloor", "step1",   "step2",
      "step3", "step4", "step5",        "readNull",  "textOnly"};
  shell::Json out = shell::Json::object();
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    out[kNames[i]] = lists[i];
    // Cleared after copying, so the next take only returns what was noted since this one.
    lists[i].clear();
  }
  return out;
}
}  // namespace

shell::Json BenchRecorder::take() { return taken(arrivals_); }

shell::Json BenchRecorder::take_stays() { return taken(stays_); }

void serve_bench(WebKitURISchemeRequest* request, gpointer recorder) {
  auto& bench = *static_cast<BenchRecorder*>(recorder);
  const char* requested = webkit_uri_scheme_request_get_path(request);
  // A null path is treated as empty and so falls through to the floor case below.
  const std::string_view path = requested ? requested : "";
  Headers headers = {{"Content-Type", "application/json"},
                     {"Access-Control-Allow-Origin", request_origin(request)},
                     {"Access-Control-Expose-Headers", "Kerbelle-Ipc-Status"},
                     {"Kerbelle-Ipc-Status", "ok"}};
  if (path == "/arrivals") {
    finish_request(request, 200, headers, bench.take().dump());
    return;
  }
  if (path == "/stays") {
    finish_request(request, 200, headers, bench.take_stays().dump());
    return;
  }
  // Every path other than /arrivals and /stays, /floor included, counts as a floor arrival; no
  // Stay is made here, so "floor" stays empty in take_stays.
  bench.note(BenchRecorder::Series::Floor);
  finish_request(request, 200, headers, "null");
}

void answer_constant_reply(JSCContext* context, WebKitScriptMessageReply* reply) {
  constexpr std::string_view kReply = R"({"ok":true,"value":"1.2.5"})";
  // The literal has static storage, so the bytes may point at it without a copy.
  const GBytesPtr bytes(g_bytes_new_static(kReply.data(), kReply.size()));
  const GObjectPtr<JSCValue> answer(jsc_value_new_string_from_bytes(context, bytes.get()));
  webkit_script_message_reply_return_value(reply, answer.get());
}

namespace {
// The engine's floor (not read, answered with null) and the floors of the bridge's shape: the call read as
// the bridge reads it or not, answered with null or with a constant reply text of the bridge's shape.
template <BenchRecorder::Series series, bool read, bool text>
gboolean on_shaped_floor_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer recorder) {
  static_cast<BenchRecorder*>(recorder)->note(series);
  // Made after note, so its destructor runs once the answer has been returned, timing the read and
  // the reply.
  const BenchRecorder::Stay stay{static_cast<BenchRecorder*>(recorder), series};
  if constexpr (read) {
    [[maybe_unused]] const MessageText message = read_message_text(value);
  }
  JSCContext* context = jsc_value_get_context(value);
  if constexpr (text) {
    answer_constant_reply(context, reply);
  } else {
    const GObjectPtr<JSCValue> answer(jsc_value_new_null(context));
    webkit_script_message_reply_return_value(reply, answer.get());
  }
  return TRUE;
}
}  // namespace

void register_bench_message_floor(WebKitUserContentManager* content, BenchRecorder& recorder) {
  using Series = BenchRecorder::Series;
  const std::array<std::pair<const char*, GCallback>, 4> floors = {{
      {"benchFloor", G_CALLBACK((on_shaped_floor_message<Series::MessageFloor, false, false>))},
      {"benchTextFloor", G_CALLBACK((on_shaped_floor_message<Series::TextFloor, true, true>))},
      {"benchReadNull", G_CALLBACK((on_shaped_floor_message<Series::ReadNull, true, false>))},
      {"benchTextOnly", G_CALLBACK((on_shaped_floor_message<Series::TextOnly, false, true>))},
  }};
  for (const auto& [name, handler] : floors) {
    // No destroy notify is given, so the recorder must outlive these handlers.
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + name).c_str(), handler,
                     &recorder);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, name, nullptr);
  }
}

std::string with_connect_source(std::string_view csp, std::string_view source) {
  constexpr std::string_view kDirective = "connect-src";
  std::string out(csp);
  const std::size_t at = out.find(kDirective);
  if (at == std::string::npos) return out;  // connections fall back to default-src; left as they are
  // When connect-src is the last directive there is no ';', find gives npos and the insertion goes
  // at the end: "default-src 'self'; connect-src 'self'" with "bench:" becomes "...connect-src
  // 'self' bench:".
  const std::size_t end = std::min(out.find(';', at), out.size());
  out.insert(end, " " + std::string(source));
  return out;
}

}  // namespace kerbelle::gtk
