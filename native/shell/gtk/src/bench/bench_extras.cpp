// The benchmarks' additions to the backend (built with KERBELLE_BUILD_BENCH
// only), on when KERBELLE_BENCH_SCHEME=1: the "bench" scheme and its place in
// the pages' connect-src, the message floors, the bridge's handler rebuilt one
// step at a time ("benchStep1"…"benchStep5"), and each handler's time in the
// host, the program's own "kerbelle" handler timed from outside it.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "backend_extras.hpp"
#include "bench_scheme.hpp"
#include "gtk_backend_impl.hpp"
#include "ipc_messages.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/test_settings.hpp"
#include "kerbelle/shell/utf8.hpp"
#include "schemes.hpp"

namespace kerbelle::gtk {
namespace {

using Series = BenchRecorder::Series;

// A handler of a window with the series its arrivals and stays are noted in.
struct TimedCaller {
  Caller caller;
  Series series;
  BenchRecorder* recorder;
  int level = 0;  // for the steps: how much of the bridge's handler runs
};

void free_timed(gpointer data, GClosure*) { delete static_cast<TimedCaller*>(data); }

// A handler of the bench's own, its arrival and stay noted; nothing once the backend is gone.
template <gboolean (*handler)(const TimedCaller&, JSCValue*, WebKitScriptMessageReply*)>
gboolean on_timed(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                  gpointer data) {
  const auto& timed = *static_cast<TimedCaller*>(data);
  if (!timed.caller.alive->backend) return TRUE;
  timed.recorder->note(timed.series);
  const BenchRecorder::Stay stay{timed.recorder, timed.series};
  return handler(timed, value, reply);
}

// The program's handler itself.
gboolean whole_handler(const TimedCaller& timed, JSCValue* value, WebKitScriptMessageReply* reply) {
  return handle_ipc_message(timed.caller, value, reply);
}

// The handler's steps added one at a time, each step also doing the ones before it
// (1: the reply and context held, 2: the call decoded, 3: the envelope's text, 4: the reply channel).
gboolean step_handler(const TimedCaller& step, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  shell::DecodedCall call;
  if (step.level >= 2) {
    try {
      call = read_call(value);
    } catch (const std::exception& e) {
      answer(*pending, false, shell::Json(shell::lossy_utf8(e.what())));
      return TRUE;
    }
  } else {
    [[maybe_unused]] const MessageText message = read_message_text(value);
  }
  const shell::Json version("1.2.5");
  if (step.level >= 4) {
    const shell::ReplyChannel channel(
        call.command, reply_sink(step.caller.alive, std::move(pending), step.caller.view_serial));
    channel.resolve(version);
  } else if (step.level >= 3) {
    answer(*pending, true, version);
  } else {
    answer_constant_reply(pending->context.get(), pending->reply.get());
  }
  return TRUE;
}

void connect_timed(WebKitUserContentManager* content, const std::string& name, GCallback handler,
                   TimedCaller* timed) {
  g_signal_connect_data(content, ("script-message-with-reply-received::" + name).c_str(), handler, timed,
                        free_timed, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(), nullptr);
}

class BenchExtras final : public BackendExtras {
 public:
  std::string page_csp(std::string_view csp) const override { return with_connect_source(csp, "bench:"); }

  void add_schemes(GtkBackend&, WebKitWebContext* context) override {
    register_scheme(context, "bench", serve_bench, &recorder_);
    shell::log_warn("kerbelle::gtk", "benchmark scheme bench: is registered (KERBELLE_BENCH_SCHEME=1)");
  }

  void connect_handlers(GtkBackend& backend, NativeWindow& window,
                        WebKitUserContentManager* content) override {
    const Caller caller{backend.liveness(), window.serial, &window};
    connect_timed(content, "kerbelle", G_CALLBACK(on_timed<whole_handler>),
                  new TimedCaller{caller, Series::Ipc, &recorder_});
    register_bench_message_floor(content, recorder_);
    constexpr Series kSteps[] = {Series::Step1, Series::Step2, Series::Step3, Series::Step4};
    for (int level = 1; level <= 4; ++level) {
      connect_timed(content, "benchStep" + std::to_string(level), G_CALLBACK(on_timed<step_handler>),
                    new TimedCaller{caller, kSteps[level - 1], &recorder_, level});
    }
    // Step 5: the bridge's own handler whole, under another name.
    connect_timed(content, "benchStep5", G_CALLBACK(on_timed<whole_handler>),
                  new TimedCaller{caller, Series::Step5, &recorder_});
  }

 private:
  BenchRecorder recorder_;
};

}  // namespace

std::unique_ptr<BackendExtras> make_backend_extras() {
  const char* value = shell::test_setting("KERBELLE_BENCH_SCHEME");
  if (!value || std::strcmp(value, "1") != 0) return nullptr;
  return std::make_unique<BenchExtras>();
}

}  // namespace kerbelle::gtk
