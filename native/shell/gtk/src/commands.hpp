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
// Answers every dialog still open as its Cancel button would, so that each
// dialog's call is settled and each loop a dialog runs returns.
void cancel_open_dialogs();

}  // namespace kerbelle::gtk
