#pragma once
// Calls from a window's pages into the shell (ipc_messages.cpp).
#include <webkit2/webkit2.h>

#include <cstddef>
#include <string_view>

#include "gobject_ptr.hpp"

namespace kerbelle::gtk {

class GtkBackend;
struct NativeWindow;

// A page's message read whole, NUL characters kept, with its length in
// UTF-16 code units (the engine's conversion stops at a lone surrogate,
// which only the length then shows). `text` lives as long as `bytes`.
struct MessageText {
  GBytesPtr bytes;
  std::string_view text;
  std::size_t units = 0;
};
MessageText read_message_text(JSCValue* value);

// Registers the handler that carries `window`'s calls on its own content manager.
void connect_ipc_messages(GtkBackend& backend, NativeWindow& window, WebKitUserContentManager* content);

// For benchmarks only: handlers "benchStep1"…"benchStep5" that do the bridge handler's work one step more
// each (ipc_messages.cpp), the last being that handler itself.
void connect_bench_steps(GtkBackend& backend, NativeWindow& window, WebKitUserContentManager* content);

}  // namespace kerbelle::gtk
