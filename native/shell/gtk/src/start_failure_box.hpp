#pragma once
// The message box of a start that ends before any window, and of a failed
// print that no window is left to tell (print_page.cpp).
#include <gtk/gtk.h>

#include <string>

namespace kerbelle::gtk {

// An error box holding `text`, whose one button reads "Fermer" in every
// locale: GTK's own "Close" follows the system's language, which on a
// computer set up without French would be the one English word shown.
GtkWidget* new_start_failure_box(const std::string& title, const std::string& text);

}  // namespace kerbelle::gtk
