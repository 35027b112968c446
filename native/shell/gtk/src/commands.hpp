#pragma once
// The window, web-view and dialog commands the backend offers. Each settles
// req.reply and returns true, or returns false for a command it lacks.
#include <string_view>

#include "kerbelle/shell/ipc.hpp"

namespace kerbelle::gtk {

class GtkBackend;

bool run_window_command(GtkBackend& backend, shell::IpcRequest& req, std::string_view plugin,
                        std::string_view cmd);
bool run_dialog_command(GtkBackend& backend, shell::IpcRequest& req, std::string_view cmd);

}  // namespace kerbelle::gtk
