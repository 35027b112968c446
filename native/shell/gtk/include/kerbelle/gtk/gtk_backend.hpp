#pragma once
// The desktop backend on GTK 3 and WebKitGTK 4.1. GTK itself is initialised
// on first use (window creation or the event loop), so failures of the
// plugins' set-up are reported before a display is needed.
#include <memory>
#include <string>

#include "kerbelle/shell/backend.hpp"

namespace kerbelle::gtk {

std::unique_ptr<shell::Backend> make_gtk_backend();

// Takes this start's start-up notification id out of the environment
// (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID; "" when none), so that no
// program started from this one inherits it: the first window this process
// shows completes the launcher's sequence with it. Call before any thread.
std::string take_startup_id();

// Shows `text` in an error message box and waits for it to be closed (its
// button "Fermer", or SIGTERM, SIGHUP, SIGINT), when a display can be opened;
// otherwise does nothing. For a start that ends before any window (the
// message also goes to standard error).
void show_start_failure(const std::string& title, const std::string& text);

}  // namespace kerbelle::gtk
