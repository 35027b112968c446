// "plugin:dialog|…" with GTK's choosers and message dialogs. Arguments:
//   open    {title, defaultPath, directory, multiple, filters: [{name, extensions}]}
//           → a path, a list of paths when `multiple`, or null when cancelled
//   save    {title, defaultPath, filters} → a path or null
//   message {message, title, kind: "info"|"warning"|"error", okLabel} → null
//   ask     {message, title, kind, okLabel, cancelLabel} → true for yes
//   confirm {message, title, kind, okLabel, cancelLabel} → true for OK
// Every dialog is modal to the calling window and answers when it closes.
// When the program ends, every dialog still open is answered as cancelled
// (null, or false for ask and confirm), and one asked for is not shown.
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands.hpp"
#include "gobject_ptr.hpp"
#include "gtk_backend_impl.hpp"
#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/log.hpp"

namespace kerbelle::gtk {

namespace {

using shell::Json;

constexpr const char* kCallKey = "kerbelle-dialog-call";
constexpr std::string_view kLogTarget = "kerbelle::gtk";

struct DialogCall {
  shell::ReplyChannel reply;
  std::string command;
  bool multiple = false;
};

const Json& options_of(const shell::IpcRequest& req) {
  static const Json empty = Json::object();
  const Json* body = std::get_if<Json>(&req.body);
  return body && body->is_object() ? *body : empty;
}

std::optional<std::string> text(const Json& o, const std::string& key, const std::string& command) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw shell::wrong_type_error(command, key, *it, "a string");
  return it->get<std::string>();
}

bool flag(const Json& o, const std::string& key, const std::string& command) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw shell::wrong_type_error(command, key, *it, "a boolean");
  return it->get<bool>();
}

// "png" → "*.[pP][nN][gG]": file names on disk are written in either case.
std::string any_case_pattern(const std::string& extension) {
  std::string p = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      p += '[';
      p += g_ascii_tolower(c);
      p += g_ascii_toupper(c);
      p += ']';
    } else {
      p += c;
    }
  }
  return p;
}

void add_filters(GtkFileChooser* chooser, const Json& o, const std::string& command) {
  const auto it = o.find("filters");
  if (it == o.end() || it->is_null()) return;
  if (!it->is_array()) throw shell::wrong_type_error(command, "filters", *it, "a list of filters");
  for (const Json& f : *it) {
    const auto extensions = f.is_object() ? f.find("extensions") : f.end();
    if (!f.is_object() || extensions == f.end() || !extensions->is_array()) {
      throw shell::wrong_type_error(command, "filters", f, "a filter {name, extensions}");
    }
    GtkFileFilter* filter = gtk_file_filter_new();
    const std::string name = f.value("name", std::string());
    if (!name.empty()) gtk_file_filter_set_name(filter, name.c_str());
    for (const Json& e : *extensions) {
      if (!e.is_string()) throw shell::wrong_type_error(command, "filters", e, "an extension");
      gtk_file_filter_add_pattern(filter, any_case_pattern(e.get<std::string>()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

void start_in(GtkFileChooser* chooser, const std::string& path, bool save) {
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr name(g_path_get_basename(path.c_str()));
  gtk_file_chooser_set_current_folder(chooser, folder.get());
  if (save) {
    gtk_file_chooser_set_current_name(chooser, name.get());
  } else {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

void free_names(GSList* names) { g_slist_free_full(names, g_free); }

Json chosen(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    GCharPtr name(gtk_file_chooser_get_filename(chooser));
    return name ? Json(name.get()) : Json(nullptr);
  }
  Json list = Json::array();
  const Owned<GSList, free_names> names(gtk_file_chooser_get_filenames(chooser));
  for (GSList* n = names.get(); n; n = n->next) list.push_back(static_cast<const char*>(n->data));
  return list;
}

DialogCall* attach_call(GObject* dialog, const shell::IpcRequest& req, bool multiple) {
  auto* call = new DialogCall{req.reply, req.command, multiple};
  // Freed with the dialog: a dialog that goes without answering (its window
  // closed) drops the reply, which the channel turns into a rejection.
  g_object_set_data_full(dialog, kCallKey, call, [](gpointer p) { delete static_cast<DialogCall*>(p); });
  return call;
}

// The choosers shown and not yet answered. One shown by a portal has no
// window in this program.
std::set<GtkNativeDialog*>& open_choosers() {
  static std::set<GtkNativeDialog*> open;
  return open;
}

void answer_chooser(GtkNativeDialog* dialog, gint response) {
  open_choosers().erase(dialog);
  auto* call = static_cast<DialogCall*>(g_object_get_data(G_OBJECT(dialog), kCallKey));
  if (response == GTK_RESPONSE_ACCEPT) {
    call->reply.resolve(chosen(GTK_FILE_CHOOSER(dialog), call->multiple));
  } else {
    call->reply.resolve(nullptr);
  }
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer) {
  answer_chooser(dialog, response);
  g_object_unref(dialog);
}

void file_dialog(GtkBackend& backend, shell::IpcRequest& req, bool save) {
  const std::string command(shell::command_short_name(req.command));
  const Json& o = options_of(req);
  const bool directory = !save && flag(o, "directory", command);
  const bool multiple = !save && flag(o, "multiple", command);
  const auto title = text(o, "title", command);
  const auto default_path = text(o, "defaultPath", command);
  NativeWindow* parent = backend.window_by_label(req.window);

  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  GObjectPtr<GtkFileChooserNative> owned(gtk_file_chooser_native_new(
      title ? title->c_str() : nullptr, parent ? parent->window : nullptr, action, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(owned.get());
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!directory) add_filters(chooser, o, command);
  if (default_path) start_in(chooser, *default_path, save);
  // From here the dialog's response handler owns it.
  GtkFileChooserNative* native = owned.release();
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  attach_call(G_OBJECT(native), req, multiple);
  g_signal_connect(native, "response", G_CALLBACK(on_chooser_response), nullptr);
  open_choosers().insert(GTK_NATIVE_DIALOG(native));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// A question's answer: true for its yes or OK; a message answers null.
Json answer_of(std::string_view cmd, gint response) {
  if (cmd == "message") return nullptr;
  return response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
}

void on_message_response(GtkDialog* dialog, gint response, gpointer) {
  auto* call = static_cast<DialogCall*>(g_object_get_data(G_OBJECT(dialog), kCallKey));
  call->reply.resolve(answer_of(shell::command_short_name(call->command), response));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void message_dialog(GtkBackend& backend, shell::IpcRequest& req, std::string_view cmd) {
  const std::string command(shell::command_short_name(req.command));
  const Json& o = options_of(req);
  const auto message = text(o, "message", command);
  if (!message) throw shell::missing_key_error(req.command, "message");
  const auto title = text(o, "title", command);
  NativeWindow* parent = backend.window_by_label(req.window);

  struct Button {
    std::string label;
    gint response;
  };
  auto button = [&](const char* key, const char* fallback, gint response) {
    return Button{text(o, key, command).value_or(fallback), response};
  };
  std::vector<Button> buttons;
  if (cmd == "ask") {
    buttons = {button("cancelLabel", "_Non", GTK_RESPONSE_NO), button("okLabel", "_Oui", GTK_RESPONSE_YES)};
  } else if (cmd == "confirm") {
    buttons = {button("cancelLabel", "_Annuler", GTK_RESPONSE_CANCEL),
               button("okLabel", "_OK", GTK_RESPONSE_OK)};
  } else {
    buttons = {button("okLabel", "_OK", GTK_RESPONSE_OK)};
  }
  const GtkMessageType type = cmd == "ask" ? GTK_MESSAGE_QUESTION : message_type(text(o, "kind", command));

  GtkWidget* dialog = gtk_message_dialog_new(
      parent ? parent->window : nullptr, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type, GTK_BUTTONS_NONE, "%s", message->c_str());
  if (title) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  for (const Button& b : buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), b.label.c_str(), b.response);
  attach_call(G_OBJECT(dialog), req, false);
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), nullptr);
  gtk_widget_show(dialog);
}

// How deep `window` lies in its chain of windows it is kept above.
int depth(GtkWindow* window) {
  int n = 0;
  for (GtkWindow* w = gtk_window_get_transient_for(window); w; w = gtk_window_get_transient_for(w)) ++n;
  return n;
}

void cancelled(const char* title) {
  shell::log_info(kLogTarget, std::string("the program ends: the dialog `") + (title ? title : "") +
                                  "` is answered as cancelled");
}

}  // namespace

void cancel_open_dialogs() {
  // The choosers first, hidden and answered but kept to the process's end:
  // one may be asking its own question (before a file is replaced) in a loop
  // of its own, which would return into a chooser that is gone.
  for (GtkNativeDialog* chooser : std::vector(open_choosers().begin(), open_choosers().end())) {
    cancelled(gtk_native_dialog_get_title(chooser));
    gtk_native_dialog_hide(chooser);  // no response follows
    answer_chooser(chooser, GTK_RESPONSE_CANCEL);
  }
  // Then every dialog still shown, GTK's own among them (the print dialog,
  // a chooser's question), as its Cancel button would: the deepest first, so
  // that a question is answered before the dialog that asked it.
  std::vector<GtkWindow*> dialogs;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      dialogs.push_back(GTK_WINDOW(g_object_ref(l->data)));
    }
  }
  g_list_free(all);
  std::stable_sort(dialogs.begin(), dialogs.end(),
                   [](GtkWindow* a, GtkWindow* b) { return depth(a) > depth(b); });
  for (GtkWindow* dialog : dialogs) {
    if (!gtk_widget_in_destruction(GTK_WIDGET(dialog)) && gtk_widget_get_visible(GTK_WIDGET(dialog))) {
      cancelled(gtk_window_get_title(dialog));
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    }
    g_object_unref(dialog);
  }
}

bool run_dialog_command(GtkBackend& backend, shell::IpcRequest& req, std::string_view cmd) {
  const bool file = cmd == "open" || cmd == "save";
  if (!file && cmd != "message" && cmd != "ask" && cmd != "confirm") return false;
  // Nothing would be there to answer it.
  if (backend.shell().ending()) {
    req.reply.resolve(file ? Json(nullptr) : answer_of(cmd, GTK_RESPONSE_CANCEL));
    return true;
  }
  if (file) {
    file_dialog(backend, req, cmd == "save");
  } else {
    message_dialog(backend, req, cmd);
  }
  return true;
}

}  // namespace kerbelle::gtk
