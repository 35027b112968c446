#include "print_page.hpp"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/printing.hpp"
#include "kerbelle/shell/test_settings.hpp"
#include "start_failure_box.hpp"

namespace kerbelle::gtk {

namespace {

// Test-only: a PDF file to print into instead of showing the dialog.
constexpr const char* kTestPrintPdf = "KERBELLE_TEST_PRINT_PDF";

// Portrait A4 with 12 mm margins: the booklet is laid out for it, whatever
// the printer's own default.
GObjectPtr<GtkPageSetup> a4_page_setup() {
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  const Owned<GtkPaperSize, gtk_paper_size_free> a4(gtk_paper_size_new(GTK_PAPER_NAME_A4));
  gtk_page_setup_set_paper_size(setup.get(), a4.get());
  gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
  for (auto set_margin : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                          gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin}) {
    set_margin(setup.get(), 12.0, GTK_UNIT_MM);
  }
  return setup;
}

bool is_file_printer(GtkPrinter* printer) {
  GtkPrintBackend* backend = printer ? gtk_printer_get_backend(printer) : nullptr;
  return backend && g_strcmp0(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendFile") == 0;
}

// GTK's file printer, found by its backend: its name is translated ("Print to
// File", "Imprimer dans un fichier").
std::string file_printer_name() {
  std::string found;
  gtk_enumerate_printers(
      +[](GtkPrinter* printer, gpointer data) -> gboolean {
        if (!is_file_printer(printer)) return FALSE;
        *static_cast<std::string*>(data) = gtk_printer_get_name(printer);
        return TRUE;
      },
      &found, nullptr, TRUE);
  return found;
}

std::string documents_folder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return documents && *documents ? documents : g_get_home_dir();
}

void set_output_file(GtkPrintSettings* settings, const std::string& path) {
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (uri) gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
}

// The file the settings print into, whichever printer they name: a local
// path, else the address as it stands (a folder of the network's).
std::string output_path(GtkPrintSettings* settings) {
  const char* uri = settings ? gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI) : nullptr;
  if (!uri) return {};
  const GCharPtr path(g_filename_from_uri(uri, nullptr, nullptr));
  return path ? path.get() : uri;
}

// The file printed into when the settings go to the file printer, else
// nothing. Finding the file printer runs a loop of its own.
std::string printed_file(GtkPrintSettings* settings) {
  const char* printer = settings ? gtk_print_settings_get_printer(settings) : nullptr;
  if (printer && *printer && file_printer_name() != printer) return {};
  return output_path(settings);
}

// A print under way, from the call to its end: its call, the windows asked
// from and printed, the job's name, the file it prints into and the job the
// engine made for it, and the engine's text of a failure ("failed" comes
// before "finished"). Owned by its operation, which holds itself until then.
struct Printing {
  WebKitPrintOperation* op = nullptr;
  shell::ReplyChannel reply;
  std::shared_ptr<Liveness> alive;
  std::uint64_t asked = 0;
  std::uint64_t printed = 0;
  std::string title;
  shell::PrintTarget target;
  GObjectPtr<GtkPrintJob> job;
  bool failed = false;
  std::string message;
  bool settled = false;
};

// The prints under way, on the event-loop thread.
std::vector<Printing*>& under_way() {
  static std::vector<Printing*> prints;
  return prints;
}

// WebKitGTK makes a print's job with the operation's own settings, and names
// every job "<application> job #N" with no setting to name it otherwise; a
// job's title and settings are fixed when GTK builds it. GTK's builder of
// print jobs is wrapped once, so that the job of a print of ours takes the
// page's title and, going to the file printer, writes beside her file
// (PrintTarget): the operation keeps the settings naming her file.
GObject* (*build_print_job)(GType, guint, GObjectConstructParam*) = nullptr;

GValue* construct_value(guint count, GObjectConstructParam* params, const char* name) {
  for (guint i = 0; i < count; ++i) {
    if (g_strcmp0(params[i].pspec->name, name) == 0) return params[i].value;
  }
  return nullptr;
}

Printing* printing_with(GtkPrintSettings* settings) {
  for (Printing* printing : under_way()) {
    if (settings && webkit_print_operation_get_print_settings(printing->op) == settings) return printing;
  }
  return nullptr;
}

// Her file, when the job writes one on this computer.
std::string local_file(GtkPrinter* printer, GtkPrintSettings* settings) {
  const char* uri = settings ? gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI) : nullptr;
  if (!is_file_printer(printer) || !uri) return {};
  const GCharPtr path(g_filename_from_uri(uri, nullptr, nullptr));
  return path ? path.get() : "";
}

GObject* build_our_print_job(GType type, guint count, GObjectConstructParam* params) {
  GValue* settings_value = construct_value(count, params, "settings");
  GValue* title_value = construct_value(count, params, "title");
  GValue* printer_value = construct_value(count, params, "printer");
  auto* settings =
      settings_value ? static_cast<GtkPrintSettings*>(g_value_get_object(settings_value)) : nullptr;
  Printing* printing = printing_with(settings);
  if (printing) {
    if (title_value && !printing->title.empty()) g_value_set_string(title_value, printing->title.c_str());
    auto* printer = printer_value ? static_cast<GtkPrinter*>(g_value_get_object(printer_value)) : nullptr;
    // Looked at before the engine draws a page, no loop of ours having run.
    printing->target = shell::print_target(local_file(printer, settings));
    if (!printing->target.temporary.empty()) {
      const GObjectPtr<GtkPrintSettings> beside(gtk_print_settings_copy(settings));
      set_output_file(beside.get(), printing->target.temporary);
      g_value_set_object(settings_value, beside.get());
    }
  }
  GObject* job = build_print_job(type, count, params);
  if (printing) printing->job.reset(GTK_PRINT_JOB(g_object_ref(job)));
  const char* named = gtk_print_job_get_title(GTK_PRINT_JOB(job));
  shell::log_info("kerbelle::gtk", std::string("printing: the job is named ") + (named ? named : ""));
  return job;
}

void build_our_print_jobs() {
  static std::once_flag wrapped;
  std::call_once(wrapped, [] {
    auto* job_class = G_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_PRINT_JOB));
    build_print_job = job_class->constructor;
    job_class->constructor = build_our_print_job;
  });
}

// A window named past its own life: by its serial, while the backend lives.
struct WindowOf {
  std::shared_ptr<Liveness> alive;
  std::uint64_t serial = 0;
  static void drop(gpointer data) { delete static_cast<WindowOf*>(data); }
};

NativeWindow* window_of(const Liveness& alive, std::uint64_t serial) {
  if (!alive.backend) return nullptr;
  for (NativeWindow* w : alive.backend->windows()) {
    if (w->serial == serial) return w;
  }
  return nullptr;
}

// Closed while printing and not shown again since (asked for again).
bool closed_meanwhile(const NativeWindow& w) {
  return w.closed_while_printing && !gtk_widget_get_visible(GTK_WIDGET(w.window));
}

// A window closed while printing is destroyed once its last print has
// settled, unless it has been shown again meanwhile (asked for again).
void print_ended(const Liveness& alive, std::uint64_t serial) {
  NativeWindow* w = window_of(alive, serial);
  if (!w || --w->prints_under_way > 0 || !w->closed_while_printing) return;
  const bool closed = closed_meanwhile(*w);
  w->closed_while_printing = false;
  if (closed) gtk_widget_destroy(GTK_WIDGET(w->window));
}

// A failure that neither the page that asked nor another window can show:
// told in a box of its own, the window closed meanwhile staying (hidden) until
// she has closed it, so that the program does not end before.
void tell_in_a_box(const Printing& done, const std::string& cause) {
  const std::string product = done.alive->backend->shell().context().product_name;
  const std::string text = shell::print_failure_text(cause);
  shell::log_info("kerbelle::gtk", "printing: told in a message box: " + text);
  GtkWidget* box = new_start_failure_box(product, text);
  ++window_of(*done.alive, done.printed)->prints_under_way;
  g_signal_connect_data(
      box, "response", G_CALLBACK(+[](GtkDialog* shown, gint, gpointer data) {
        const auto* held = static_cast<const WindowOf*>(data);
        gtk_widget_destroy(GTK_WIDGET(shown));
        print_ended(*held->alive, held->serial);
      }),
      new WindowOf{done.alive, done.printed}, +[](gpointer data, GClosure*) { WindowOf::drop(data); },
      GConnectFlags{});
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_widget_show(box);
}

// Whether the window `serial` names is there for her to see.
bool shows(const Liveness& alive, std::uint64_t serial) {
  const NativeWindow* w = window_of(alive, serial);
  return w && !closed_meanwhile(*w);
}

bool any_window_shows(const Liveness& alive) {
  if (!alive.backend) return false;
  const auto windows = alive.backend->windows();
  return std::any_of(windows.begin(), windows.end(),
                     [](const NativeWindow* w) { return !closed_meanwhile(*w); });
}

// A failure is told by the page that asked while it is there to see; a print
// the engine dropped, by the other windows: its page is gone, or has ended.
void tell(const Printing& done, const std::string& cause, bool dropped) {
  if (cause.empty()) return done.reply.resolve(nullptr);
  done.reply.reject(cause);
  if (!dropped && shows(*done.alive, done.asked)) return;
  if (!any_window_shows(*done.alive)) {
    if (window_of(*done.alive, done.printed)) tell_in_a_box(done, cause);
    return;
  }
  done.alive->backend->shell().events().emit("print-failed", cause);
  // Over the print window, which would hide the sentence.
  for (NativeWindow* w : done.alive->backend->windows()) {
    if (w->serial != done.printed && !closed_meanwhile(*w)) gtk_window_present(w->window);
  }
}

// What follows the print's end: the file it wrote beside hers put in its
// place, or removed when the print failed; the call answered, and a failure
// told where she sees it. `sent`: whether the engine handed the job on (it
// ends a print whose page is gone without printing and without a failure).
void settle(Printing& done, bool sent) {
  if (done.settled) return;  // told when the wait for its closed window ran out
  done.settled = true;
  const bool dropped = !done.failed && !sent;
  std::string cause = dropped ? shell::interrupted_print_cause() : std::string();
  if (done.failed) {
    GtkPrintSettings* settings = webkit_print_operation_get_print_settings(done.op);
    const char* printer = settings ? gtk_print_settings_get_printer(settings) : nullptr;
    // Before the file it wrote is removed: the cause looks at its folder.
    cause = shell::print_failure_cause(
        {printed_file(settings), printer ? printer : "", done.message, done.target.temporary});
  }
  const shell::SettledFile file = shell::settle_print_file(done.target, cause.empty());
  if (!file.failure.empty()) {
    shell::log_error("kerbelle::gtk", "printing: the printed file could not replace " + done.target.file +
                                          ": " + file.failure);
    cause = shell::print_failure_cause({done.target.file, "", file.failure, {}});
  }
  if (!file.warning.empty()) {
    shell::log_warn("kerbelle::gtk", "printing: settling the file " + done.target.file + ": " + file.warning);
  }
  if (!done.failed && !cause.empty()) shell::log_error("kerbelle::gtk", "printing failed: " + cause);
  tell(done, cause, dropped);
  print_ended(*done.alive, done.printed);
}

void print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  shell::log_error("kerbelle::gtk", "printing failed: " + error_text(error));
  auto* printing = static_cast<Printing*>(data);
  printing->failed = true;
  printing->message = error_text(error, "");
}

void print_finished(WebKitPrintOperation* op, gpointer data) {
  auto* printing = static_cast<Printing*>(data);
  const bool sent =
      printing->job && gtk_print_job_get_status(printing->job.get()) >= GTK_PRINT_STATUS_SENDING_DATA;
  // Finding the file printer runs a loop of its own: not inside the engine's
  // signal. The operation (and its Printing) lives until then.
  post_to_main([op, printing, sent] {
    settle(*printing, sent);
    g_object_unref(op);
  });
}

// Settles the call once printing has ended; the operation holds a reference
// to itself until then.
Printing& settle_when_done(WebKitPrintOperation* op, NativeWindow& w, std::uint64_t asked,
                           const shell::ReplyChannel& reply) {
  g_object_ref(op);
  auto* printing = new Printing;
  printing->op = op;
  printing->reply = reply;
  printing->alive = w.owner->liveness();
  printing->asked = asked;
  printing->printed = w.serial;
  const char* title = webkit_web_view_get_title(w.view);
  printing->title = title ? title : "";
  under_way().push_back(printing);
  g_object_set_data_full(
      G_OBJECT(op), "kerbelle-printing", printing, +[](gpointer data) {
        std::erase(under_way(), static_cast<Printing*>(data));
        delete static_cast<Printing*>(data);
      });
  g_signal_connect(op, "failed", G_CALLBACK(print_failed), printing);
  g_signal_connect(op, "finished", G_CALLBACK(print_finished), printing);
  return *printing;
}

// Should the engine never end the prints of a window closed meanwhile, they
// are told as stopped and the window goes: it must not keep the program on.
constexpr guint kClosedPrintWaitSeconds = 60;

gboolean closed_print_waited(gpointer data) {
  const auto* held = static_cast<const WindowOf*>(data);
  NativeWindow* w = window_of(*held->alive, held->serial);
  if (w && closed_meanwhile(*w)) {
    shell::log_error("kerbelle::gtk", "printing: the engine has not ended the print of the closed window `" +
                                          w->label() + "`");
    const std::vector<Printing*> prints = under_way();
    for (Printing* printing : prints) {
      if (printing->printed == held->serial) settle(*printing, false);
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

GObjectPtr<GtkPrintSettings> offered_print_settings(const NativeWindow& w) {
  GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
  const char* title = webkit_web_view_get_title(w.view);
  const char* window_title = gtk_window_get_title(w.window);
  const GCharPtr path(g_build_filename(
      documents_folder().c_str(),
      shell::print_file_name(title ? title : "", window_title ? window_title : "").c_str(), nullptr));
  set_output_file(settings.get(), path.get());
  shell::log_info("kerbelle::gtk", std::string("printing: a file is offered as ") + path.get());
  return settings;
}

namespace {

// Printing `w`, the print already counted as under way there.
void print_now(NativeWindow& w, std::uint64_t asked, const shell::ReplyChannel& reply) {
  build_our_print_jobs();
  webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(w.view), TRUE);
  GObjectPtr<WebKitPrintOperation> op(webkit_print_operation_new(w.view));
  GObjectPtr<GtkPageSetup> setup = a4_page_setup();
  webkit_print_operation_set_page_setup(op.get(), setup.get());
  // Settled from here on, whatever comes: finding the file printer and the
  // dialog run loops of their own.
  Printing& printing = settle_when_done(op.get(), w, asked, reply);
  GObjectPtr<GtkPrintSettings> settings = offered_print_settings(w);
  const char* pdf = shell::test_setting(kTestPrintPdf);
  if (pdf && *pdf) {
    gtk_print_settings_set_printer(settings.get(), file_printer_name().c_str());
    set_output_file(settings.get(), pdf);
  }
  webkit_print_operation_set_print_settings(op.get(), settings.get());
  if (pdf && *pdf) {
    webkit_print_operation_print(op.get());
    return;
  }
  // The dialog runs its own loop until the teacher has chosen; a cancelled
  // dialog is no failure, and no printing follows it.
  if (webkit_print_operation_run_dialog(op.get(), w.window) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    printing.settled = true;
    reply.resolve(nullptr);
    print_ended(*printing.alive, printing.printed);
    g_object_unref(op.get());  // no "finished" follows
  }
}

}  // namespace

void print_page(NativeWindow& w, std::uint64_t asked, const shell::ReplyChannel& reply) {
  // Under way from the call: a close that comes before the print has begun
  // is put off too.
  ++w.prints_under_way;
  post_to_main([alive = w.owner->liveness(), printed = w.serial, label = w.label(), asked, reply] {
    NativeWindow* now = window_of(*alive, printed);
    // Its dialog's loop would hold the end until the teacher answered.
    if (now && alive->backend->shell().ending()) {
      reply.resolve(nullptr);
      return print_ended(*alive, printed);
    }
    if (now) return print_now(*now, asked, reply);
    if (alive->backend) reply.reject(shell::window_not_found_error(label).text());
  });
}

bool keep_while_printing(NativeWindow& w) {
  if (w.prints_under_way == 0) return false;
  if (!w.closed_while_printing) {
    shell::log_info("kerbelle::gtk", "printing: window `" + w.label() +
                                         "` closed while printing, hidden until the print has ended");
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kClosedPrintWaitSeconds, closed_print_waited,
                               new WindowOf{w.owner->liveness(), w.serial}, WindowOf::drop);
  }
  w.closed_while_printing = true;
  gtk_widget_hide(GTK_WIDGET(w.window));
  return true;
}

}  // namespace kerbelle::gtk
