// Calls from a page: script messages with a reply on the handler "kerbelle",
// each {cmd, body, bytes} (body: JSON text, or with bytes set a raw payload in
// base64, as the engine hands typed arrays over as plain objects), answered
// once the shell settles the call with one string, the JSON text of {ok, value}. Each window has a content
// manager of its own, so the caller's window and web view are the engine's word, never the page's.
#include "ipc_messages.hpp"

#include <jsc/jsc.h>

#include <memory>
#include <optional>
#include <string>

#include "bench_scheme.hpp"
#include "gobject_ptr.hpp"
#include "gtk_backend_impl.hpp"
#include "kerbelle/shell/ipc_message.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::gtk {

namespace {

constexpr const char* kHandler = "kerbelle";

// Who a window's handler speaks for; lives as long as the signal connection.
struct Caller {
  std::shared_ptr<Liveness> alive;
  std::uint64_t view_serial = 0;
  NativeWindow* window = nullptr;  // valid while `view_serial` is among the live views
};

// One pending reply: the engine's reply object and the context its value is made in.
struct PendingReply {
  Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
  GObjectPtr<JSCContext> context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
};

void answer(PendingReply& pending, bool ok, const shell::Json& value) {
  const shell::Json envelope = {{"ok", ok}, {"value", value}};
  const std::string text = envelope.dump(-1, ' ', false, shell::Json::error_handler_t::replace);
  const GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
  const GObjectPtr<JSCValue> result(jsc_value_new_string_from_bytes(pending.context.get(), bytes.get()));
  webkit_script_message_reply_return_value(pending.reply.get(), result.get());
}

// Whatever thread settles the call, the answer goes out on the event-loop
// thread, and only while the calling view exists (a closed window's page is
// gone; its reply object is released unanswered).
shell::ReplyChannel::Sink reply_sink(std::shared_ptr<Liveness> alive, std::shared_ptr<PendingReply> pending,
                                     std::uint64_t view_serial) {
  return [alive = std::move(alive), pending = std::move(pending), view_serial](bool ok, shell::Json value) {
    auto finish = [alive, pending, view_serial, ok, value = std::move(value)] {
      if (alive->backend && alive->views.contains(view_serial)) answer(*pending, ok, value);
    };
    if (on_loop_thread()) {
      finish();
    } else {
      post_to_main(std::move(finish));
    }
  };
}

GObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
  return GObjectPtr<JSCValue>(jsc_value_object_get_property(object, name));
}

// A string's UTF-8 bytes and its length in UTF-16 code units: the engine's
// conversion stops at a lone surrogate, which only the length then shows.
std::string string_bytes(JSCValue* value, std::optional<std::size_t>& units) {
  units = static_cast<std::size_t>(jsc_value_to_double(property(value, "length").get()));
  const GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

// The message as the page sent it; a shape the page's transport never sends is refused with `problem`.
shell::IpcMessage read_message(JSCValue* value, std::string& problem) {
  shell::IpcMessage message;
  if (!jsc_value_is_object(value)) {
    problem = "IPC message is not an object";
    return message;
  }
  GObjectPtr<JSCValue> cmd = property(value, "cmd");
  if (!jsc_value_is_string(cmd.get())) {
    problem = "IPC message names no command";
    return message;
  }
  message.command = string_bytes(cmd.get(), message.command_units);
  GObjectPtr<JSCValue> body = property(value, "body");
  GObjectPtr<JSCValue> bytes = property(value, "bytes");
  if (jsc_value_is_string(body.get())) {
    std::string text = string_bytes(body.get(), message.body_units);
    if (jsc_value_to_boolean(bytes.get())) {
      if (shell::utf16_length(text) != *message.body_units) {
        problem = shell::lone_surrogate_body_text(message.command);
        return message;
      }
      gsize size = 0;
      const Owned<guchar, g_free> data(g_base64_decode(text.c_str(), &size));
      message.body = shell::Bytes(data.get(), data.get() + size);
    } else {
      message.body = std::move(text);
    }
  } else if (!jsc_value_is_undefined(body.get()) && !jsc_value_is_null(body.get())) {
    problem = "IPC body of command " + shell::echoed(message.command) + " is neither text nor bytes";
  }
  return message;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto& caller = *static_cast<Caller*>(data);
  GtkBackend* backend = caller.alive->backend;
  if (!backend || !caller.alive->views.contains(caller.view_serial)) return TRUE;
  if (BenchRecorder* bench = backend->bench()) bench->note(BenchRecorder::Series::Ipc);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));

  std::string problem;
  shell::IpcMessage message = read_message(value, problem);
  shell::DecodedCall call;
  if (problem.empty()) {
    try {
      call = shell::decode_ipc_message(std::move(message));
    } catch (const std::exception& e) {
      problem = e.what();
    }
  }
  if (!problem.empty()) {
    answer(*pending, false, shell::Json(shell::lossy_utf8(problem)));
    return TRUE;
  }
  const NativeWindow& window = *caller.window;
  shell::IpcRequest req;
  req.command = call.command;
  req.body = std::move(call.body);
  req.window = window.label();
  req.webview = window.label();
  req.page = window.local_page ? shell::PageKind::Local : shell::PageKind::Remote;
  req.reply =
      shell::ReplyChannel(call.command, reply_sink(caller.alive, std::move(pending), caller.view_serial));
  backend->shell().dispatch(std::move(req));
  return TRUE;
}

void free_caller(gpointer data, GClosure*) { delete static_cast<Caller*>(data); }

}  // namespace

void connect_ipc_messages(GtkBackend& backend, NativeWindow& window, WebKitUserContentManager* content) {
  auto* caller = new Caller{backend.liveness(), window.serial, &window};
  g_signal_connect_data(content, "script-message-with-reply-received::kerbelle", G_CALLBACK(on_message),
                        caller, free_caller, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);
}

}  // namespace kerbelle::gtk
