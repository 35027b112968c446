#pragma once
// "plugin:webview|print": the window's page printed through WebKitGTK.
#include <gtk/gtk.h>

#include <cstdint>

#include "gobject_ptr.hpp"
#include "gtk_backend_impl.hpp"
#include "kerbelle/shell/ipc.hpp"

namespace kerbelle::gtk {

// Prints the window's page and settles `reply` once the print is done: null
// when it has printed or the dialog was cancelled, else the failure's cause in
// French. A failure that comes when the window `asked` from (its serial) is
// gone is told to the pages instead, as the event "print-failed" with the
// cause: the main window shows it. Runs the dialog's own loop: call it from
// the event loop, not inside a command's handler.
void print_page(NativeWindow& w, std::uint64_t asked, const shell::ReplyChannel& reply);

// The print settings offered first: the file printer's output named after
// the page's title, in the documents folder (else the home folder).
GObjectPtr<GtkPrintSettings> offered_print_settings(const NativeWindow& w);

}  // namespace kerbelle::gtk
