#pragma once
// The desktop backend on GTK 3 and WebKitGTK 4.1.
#include <memory>
#include <string>

#include "kerbelle/shell/backend.hpp"

namespace kerbelle::gtk {

// Opens the display first, and throws without one: a start that cannot show
// a window fails before its set-ups write anything (the log).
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
