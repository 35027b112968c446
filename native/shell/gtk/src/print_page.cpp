#include "print_page.hpp"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "gobject_ptr.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/printing.hpp"
#include "kerbelle/shell/test_settings.hpp"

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

// GTK's file printer, found by its backend: its name is translated ("Print to
// File", "Imprimer dans un fichier").
std::string file_printer_name() {
  std::string found;
  gtk_enumerate_printers(
      +[](GtkPrinter* printer, gpointer data) -> gboolean {
        GtkPrintBackend* backend = gtk_printer_get_backend(printer);
        if (!backend || g_strcmp0(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendFile") != 0) return FALSE;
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

// The file the settings print into, whichever printer they name.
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

// WebKitGTK names every print job "<application> job #N", with no setting to
// name it otherwise, and a job's title is fixed when GTK builds it: GTK's
// builder of print jobs is wrapped once, so that the next job takes the
// page's title. Used on the event-loop thread only.
std::string& next_job_title() {
  static std::string title;
  return title;
}

GObject* (*build_print_job)(GType, guint, GObjectConstructParam*) = nullptr;

GObject* build_titled_print_job(GType type, guint count, GObjectConstructParam* params) {
  const std::string title = std::exchange(next_job_title(), {});
  for (guint i = 0; i < count && !title.empty(); ++i) {
    if (g_strcmp0(params[i].pspec->name, "title") == 0) g_value_set_string(params[i].value, title.c_str());
  }
  GObject* job = build_print_job(type, count, params);
  const char* named = gtk_print_job_get_title(GTK_PRINT_JOB(job));
  shell::log_info("kerbelle::gtk", std::string("printing: the job is named ") + (named ? named : ""));
  return job;
}

void name_next_print_job(const char* title) {
  static std::once_flag wrapped;
  std::call_once(wrapped, [] {
    auto* job_class = G_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_PRINT_JOB));
    build_print_job = job_class->constructor;
    job_class->constructor = build_titled_print_job;
  });
  next_job_title() = title ? title : "";
}

// A print under way: its call, the window asked from, the file it
// prints into as that path stood before, and the engine's text of a failure
// ("failed" comes before "finished").
struct Printing {
  shell::ReplyChannel reply;
  std::shared_ptr<Liveness> alive;
  std::uint64_t asked = 0;
  shell::PrintTarget target;
  bool failed = false;
  std::string message;
};

void print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  shell::log_error("kerbelle::gtk", "printing failed: " + error_text(error));
  auto* printing = static_cast<Printing*>(data);
  printing->failed = true;
  printing->message = error_text(error, "");
}

// What follows the print's end: the file it made given the teacher's mode,
// or removed when the print failed; the call answered, and a failure told
// in the main window when the window asked from is gone by then.
void settle(const Printing& done, GtkPrintSettings* settings) {
  const std::string file = printed_file(settings);
  const char* printer = settings ? gtk_print_settings_get_printer(settings) : nullptr;
  const shell::PrintFailure failure{file, printer ? printer : "", done.message};
  // Before a file the print made is removed: the cause looks at its folder.
  const std::string cause = done.failed ? shell::print_failure_cause(failure) : std::string();
  if (!file.empty() && file == done.target.file) {
    if (const std::string fault = shell::settle_print_file(done.target, !done.failed); !fault.empty()) {
      shell::log_error("kerbelle::gtk", "printing: the file " + file + " could not be settled: " + fault);
    }
  }
  if (!done.failed) return done.reply.resolve(nullptr);
  done.reply.reject(cause);
  if (done.alive->backend && !done.alive->views.contains(done.asked)) {
    done.alive->backend->shell().events().emit("print-failed", cause);
  }
}

void print_finished(WebKitPrintOperation* op, gpointer data) {
  GtkPrintSettings* settings = webkit_print_operation_get_print_settings(op);
  const std::shared_ptr<GtkPrintSettings> kept(
      settings ? GTK_PRINT_SETTINGS(g_object_ref(settings)) : nullptr, [](GtkPrintSettings* held) {
        if (held) g_object_unref(held);
      });
  // Finding the file printer runs a loop of its own: not inside the engine's signal.
  post_to_main([done = *static_cast<const Printing*>(data), kept] { settle(done, kept.get()); });
  g_object_unref(op);
}

// Settles the call once printing has ended; the operation holds a reference
// to itself until then.
Printing& settle_when_done(WebKitPrintOperation* op, std::shared_ptr<Liveness> alive, std::uint64_t asked,
                           const shell::ReplyChannel& reply) {
  g_object_ref(op);
  auto* printing = new Printing;
  printing->reply = reply;
  printing->alive = std::move(alive);
  printing->asked = asked;
  g_object_set_data_full(
      G_OBJECT(op), "kerbelle-printing", printing,
      +[](gpointer data) { delete static_cast<Printing*>(data); });
  g_signal_connect(op, "failed", G_CALLBACK(print_failed), printing);
  g_signal_connect(op, "finished", G_CALLBACK(print_finished), printing);
  return *printing;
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

void print_page(NativeWindow& w, std::uint64_t asked, const shell::ReplyChannel& reply) {
  webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(w.view), TRUE);
  GObjectPtr<WebKitPrintOperation> op(webkit_print_operation_new(w.view));
  GObjectPtr<GtkPageSetup> setup = a4_page_setup();
  webkit_print_operation_set_page_setup(op.get(), setup.get());
  GObjectPtr<GtkPrintSettings> settings = offered_print_settings(w);
  const char* pdf = shell::test_setting(kTestPrintPdf);
  if (pdf && *pdf) {
    gtk_print_settings_set_printer(settings.get(), file_printer_name().c_str());
    set_output_file(settings.get(), pdf);
  }
  webkit_print_operation_set_print_settings(op.get(), settings.get());
  Printing& printing = settle_when_done(op.get(), w.owner->liveness(), asked, reply);
  name_next_print_job(webkit_web_view_get_title(w.view));
  if (pdf && *pdf) {
    printing.target = shell::print_target(output_path(settings.get()));
    webkit_print_operation_print(op.get());
    return;
  }
  // The dialog runs its own loop until the teacher has chosen; a cancelled
  // dialog is no failure, and no printing follows it.
  if (webkit_print_operation_run_dialog(op.get(), w.window) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    name_next_print_job(nullptr);
    reply.resolve(nullptr);
    g_object_unref(op.get());  // no "finished" follows
    return;
  }
  // The file she chose, as it stands before the engine has drawn a page:
  // looked at before any loop of ours runs.
  printing.target = shell::print_target(output_path(webkit_print_operation_get_print_settings(op.get())));
}

}  // namespace kerbelle::gtk
