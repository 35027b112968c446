/*
 * Shows a modal error box when a start ends before any window, with a single "Fermer" button.
 * show_start_failure opens the display, builds the box and completes the program's start-up
 * notification with it. It then runs the box's own loop until it is closed or the session ends,
 * and destroys it afterwards.
 */
#include "start_failure_box.hpp"

#include "end_signals.hpp"
#include "gtk_backend_impl.hpp"
#include "kerbelle/gtk/gtk_backend.hpp"
#include "startup_notification.hpp"

namespace kerbelle::gtk {

GtkWidget* new_start_failure_box(const std::string& title, const std::string& text) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                          "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(box), "Fermer", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  return box;
}

void show_start_failure(const std::string& title, const std::string& text) {
  // Without a display nothing is shown and the call returns at once.
  if (!open_display()) return;
  GtkWidget* box = new_start_failure_box(title, text);
  {
    // The session's end closes the box as it would close the program's window.
    const EndSignalWatch watch([box](int) { gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE); });
    // This is called before the box is run and mapped, so its first map carries the start-up id.
    complete_own_start(GTK_WINDOW(box));
    gtk_dialog_run(GTK_DIALOG(box));
  }
  gtk_widget_destroy(box);
}

}  // namespace kerbelle::gtk
