#pragma once
// Calls from a window's pages into the shell (ipc_messages.cpp).
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "gobject_ptr.hpp"
#include "kerbelle/shell/ipc.hpp"
#include "kerbelle/shell/ipc_message.hpp"

namespace kerbelle::gtk {

class GtkBackend;
struct NativeWindow;
struct Liveness;

// A page's message read whole, NUL characters kept, with its length in
// UTF-16 code units (the engine's conversion stops at a lone surrogate,
// which only the length then shows). `text` lives as long as `bytes`.
struct MessageText {
  GBytesPtr bytes;
  std::string_view text;
  std::size_t units = 0;
};
MessageText read_message_text(JSCValue* value);

// Who a window's handler speaks for; lives as long as the signal connection.
struct Caller {
  std::shared_ptr<Liveness> alive;
  std::uint64_t view_serial = 0;
  NativeWindow* window = nullptr;  // valid while `view_serial` is among the live views
};

// The handler's pieces, also for the benchmarks that rebuild it step by step (bench/).
// One pending reply: the engine's reply object and the context its value is made in.
struct PendingReply {
  Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
  GObjectPtr<JSCContext> context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
};
void answer(PendingReply& pending, bool ok, const shell::Json& value);
// Answers on the event-loop thread, whichever thread settles the call, while the calling view exists.
shell::ReplyChannel::Sink reply_sink(std::shared_ptr<Liveness> alive, std::shared_ptr<PendingReply> pending,
                                     std::uint64_t view_serial);
// The message read and decoded; throws on a message that is not a call.
shell::DecodedCall read_call(JSCValue* value);

// One message of `caller`'s window: decoded, dispatched to the shell, answered once the shell settles it.
gboolean handle_ipc_message(const Caller& caller, JSCValue* value, WebKitScriptMessageReply* reply);

// Registers the handler that carries `window`'s calls on its own content manager.
void connect_ipc_messages(GtkBackend& backend, NativeWindow& window, WebKitUserContentManager* content);

}  // namespace kerbelle::gtk
