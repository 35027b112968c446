#pragma once
#include "kerbelle/shell/events.hpp"
#include "kerbelle/shell/ipc.hpp"

namespace kerbelle::plugins {

// A page's target: absent or null is Any; a text is a window label; an
// object is {"kind": "Any" | "Window" | "Webview", "label": <text>}.
// Throws shell::ArgError naming `key`.
shell::EventTarget event_target(const shell::IpcRequest& req, std::string_view key);

}  // namespace kerbelle::plugins
