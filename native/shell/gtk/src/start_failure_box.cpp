#include "start_failure_box.hpp"

#include <glib-unix.h>
#include <signal.h>

#include "kerbelle/gtk/gtk_backend.hpp"
#include "startup_notification.hpp"

namespace kerbelle::gtk {

namespace {

// The session's end closes the box as it would close the program's window.
gboolean on_end_signal(gpointer box) {
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
  return G_SOURCE_CONTINUE;
}

}  // namespace

GtkWidget* new_start_failure_box(const std::string& title, const std::string& text) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE,
                                          "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(box), "Fermer", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  return box;
}

void show_start_failure(const std::string& title, const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return;
  take_over_completion(gdk_display_get_default());
  GtkWidget* box = new_start_failure_box(title, text);
  const guint sources[] = {g_unix_signal_add(SIGTERM, on_end_signal, box),
                           g_unix_signal_add(SIGHUP, on_end_signal, box),
                           g_unix_signal_add(SIGINT, on_end_signal, box)};
  complete_own_start(GTK_WINDOW(box));
  gtk_dialog_run(GTK_DIALOG(box));
  for (const guint id : sources) g_source_remove(id);
  gtk_widget_destroy(box);
}

}  // namespace kerbelle::gtk
