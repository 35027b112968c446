#pragma once
// Calls from a window's pages into the shell (ipc_messages.cpp).
#include <webkit2/webkit2.h>

namespace kerbelle::gtk {

class GtkBackend;
struct NativeWindow;

// Registers the handler that carries `window`'s calls on its own content manager.
void connect_ipc_messages(GtkBackend& backend, NativeWindow& window, WebKitUserContentManager* content);

}  // namespace kerbelle::gtk
