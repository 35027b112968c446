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
// French (also when the engine ended without printing). A failure that comes
// when the window `asked` from (its serial) is gone or closed is told to the
// pages instead, as the event "print-failed" with the cause: the main window
// shows it; where no other window is left, a message box tells it. The print
// begins from the event loop, after the caller (a command's handler) has
// returned: the dialog runs a loop of its own. On the event-loop thread.
void print_page(NativeWindow& w, std::uint64_t asked, const shell::ReplyChannel& reply);

// A close of `w` asked while a print of its page is under way: the engine
// drops a print whose page is gone before it has the job, so the window is
// hidden instead, and destroyed once its prints have settled (or, should the
// engine never end them, after a wait). True when the close is thus put off.
bool keep_while_printing(NativeWindow& w);

// The print settings offered first: the file printer's output named after
// the page's title, in the documents folder (else the home folder).
GObjectPtr<GtkPrintSettings> offered_print_settings(const NativeWindow& w);

}  // namespace kerbelle::gtk
