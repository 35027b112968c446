// Calls from a page: script messages with a reply on the handler "kerbelle",
// each one string (kind, command, NUL, body: see ipc_message.hpp; bytes go as
// base64, as the engine hands typed arrays over as plain objects), answered
// once the shell settles the call with one string, the JSON text of {ok, value}. Each window has a content
// manager of its own, so the caller's window and web view are the engine's word, never the page's.
#include "ipc_messages.hpp"

#include <jsc/jsc.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gobject_ptr.hpp"
#include "gtk_backend_impl.hpp"
#include "kerbelle/shell/ipc_message.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::gtk {

namespace {

constexpr const char* kHandler = "kerbelle";

void answer_if_open(const Liveness& alive, std::uint64_t view_serial, PendingReply& pending, bool ok,
                    const shell::Json& value) {
  if (alive.backend && alive.views.contains(view_serial)) answer(pending, ok, value);
}

shell::Bytes from_base64(const std::string& text) {
  gsize size = 0;
  const Owned<guchar, g_free> data(g_base64_decode(text.c_str(), &size));
  return shell::Bytes(data.get(), data.get() + size);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  return handle_ipc_message(*static_cast<Caller*>(data), value, reply);
}

void free_caller(gpointer data, GClosure*) { delete static_cast<Caller*>(data); }

}  // namespace

void answer(PendingReply& pending, bool ok, const shell::Json& value) {
  const std::string text = shell::reply_text(ok, value);
  const GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
  const GObjectPtr<JSCValue> result(jsc_value_new_string_from_bytes(pending.context.get(), bytes.get()));
  webkit_script_message_reply_return_value(pending.reply.get(), result.get());
}

// A closed window's page is gone: its reply object is released unanswered.
shell::ReplyChannel::Sink reply_sink(std::shared_ptr<Liveness> alive, std::shared_ptr<PendingReply> pending,
                                     std::uint64_t view_serial) {
  return [alive = std::move(alive), pending = std::move(pending), view_serial](bool ok, shell::Json value) {
    if (on_loop_thread()) {
      answer_if_open(*alive, view_serial, *pending, ok, value);
      return;
    }
    post_to_main([alive, pending, view_serial, ok, value = std::move(value)] {
      answer_if_open(*alive, view_serial, *pending, ok, value);
    });
  };
}

shell::DecodedCall read_call(JSCValue* value) {
  if (!jsc_value_is_string(value)) throw std::invalid_argument("IPC message is not a string");
  const MessageText message = read_message_text(value);
  return shell::decode_ipc_message(shell::read_ipc_wire(message.text, message.units, from_base64));
}

gboolean handle_ipc_message(const Caller& caller, JSCValue* value, WebKitScriptMessageReply* reply) {
  GtkBackend* backend = caller.alive->backend;
  if (!backend || !caller.alive->views.contains(caller.view_serial)) return TRUE;
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));

  shell::DecodedCall call;
  try {
    call = read_call(value);
  } catch (const std::exception& e) {
    answer(*pending, false, shell::Json(shell::lossy_utf8(e.what())));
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

MessageText read_message_text(JSCValue* value) {
  MessageText out;
  const GObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
  out.units = static_cast<std::size_t>(jsc_value_to_double(length.get()));
  out.bytes.reset(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data = out.bytes ? static_cast<const char*>(g_bytes_get_data(out.bytes.get(), &size)) : nullptr;
  if (data) out.text = std::string_view(data, size);
  return out;
}

void connect_ipc_messages(GtkBackend& backend, NativeWindow& window, WebKitUserContentManager* content) {
  auto* caller = new Caller{backend.liveness(), window.serial, &window};
  g_signal_connect_data(content, "script-message-with-reply-received::kerbelle", G_CALLBACK(on_message),
                        caller, free_caller, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);
}

}  // namespace kerbelle::gtk
