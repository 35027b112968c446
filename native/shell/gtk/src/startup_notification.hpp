#pragma once
// The desktop's start-up notification: a launcher marks each start of the
// program (a busy pointer, a spinner) until a window of the program shows for
// it with its id, which also lets the window come forward with the focus the
// click gave (X11: the id's time; Wayland: an xdg-activation token).
#include <gtk/gtk.h>

#include <string>

namespace kerbelle::gtk {

// For a display just opened. GTK 3 on X11 completes a sequence itself each
// time a window maps or is presented, with the window's id or else the
// display's, the first start's: a later start's would be completed twice and
// the first start's again for each later start without one. There the
// program completes each start's sequence itself, once.
void take_over_completion(GdkDisplay* display);

// Brings `window`, shown, forward for a start that handed `startup_id` (may be
// empty), and completes that start's sequence.
void present_for_start(GtkWindow* window, const std::string& startup_id);

// Completes this process's own start with `window`, not yet shown, the first
// it shows; later calls do nothing.
void complete_own_start(GtkWindow* window);

}  // namespace kerbelle::gtk
