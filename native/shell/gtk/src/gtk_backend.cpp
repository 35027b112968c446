/*
 * Runs the GTK and WebKit side of the shell: it owns the GLib main loop, makes one WebKit window
 * per configured label, carries work from worker threads onto the loop thread, hands events to
 * pages as script, and ends the program when the last window closes or an end signal arrives. Code
 * on other threads goes through post_to_main, and each posted task first checks the shared
 * Liveness record, whose backend pointer is cleared when the backend is destroyed. The window list
 * is guarded by windows_mutex_. GTK must be initialised before run or any window, and the web
 * context is made lazily by the first window.
 */
#include "kerbelle/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>

#include "backend_extras.hpp"
#include "commands.hpp"
#include "end_signals.hpp"
#include "gobject_ptr.hpp"
#include "gtk_backend_impl.hpp"
#include "ipc_messages.hpp"
#include "kerbelle/shell/launch.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/utf8.hpp"
#include "page_script.hpp"
#include "print_page.hpp"
#include "schemes.hpp"
#include "startup_notification.hpp"

namespace kerbelle::gtk {

namespace {

constexpr std::string_view kLogTarget = "kerbelle::gtk";
// The one argument of the command line that the program reads: WebKitWebDriver
// is told to start the program with it (capability webkitgtk:browserOptions).
constexpr std::string_view kAutomationArgument = "--automation";

// Runs a task posted by post_to_main exactly once. Exceptions are logged here so they never unwind
// through GLib's C frames, and returning G_SOURCE_REMOVE ends the source; the function object
// itself is freed by delete_posted.
gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  try {
    (*fn)();
  } catch (const std::exception& e) {
    shell::log_error(kLogTarget, std::string("a task on the event loop failed: ") + e.what());
  } catch (...) {
    shell::log_error(kLogTarget, "a task on the event loop failed");
  }
  return G_SOURCE_REMOVE;
}

// Destroy notify of the idle source: frees the heap copy of the task once it has run, or when the
// source is removed without running.
void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Skips a malformed icon: a 32×32 icon needs exactly 32*32*4 = 4096 RGBA bytes, and any other
// size, or a width or height of zero or less, sets no icon.
void set_icon(GtkWindow* window, const shell::Icon& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return;
  }
  // The pixels live in the executable's read-only data for the whole run.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                        icon.width, icon.height, icon.width * 4, nullptr,
                                                        nullptr));
  // The pixbuf borrows the pixels with no destroy function, and the local reference is dropped
  // when this scope ends.
  gtk_window_set_icon(window, pixbuf.get());
}

// A window only ever shows the application's own pages: the program's
// commands are open to every page of its windows, so a foreign page must not
// get into one. Frames of the page's own (about:blank, about:srcdoc) stay.
gboolean keep_to_app_pages(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer) {
  // Response decisions and any other kinds are left to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(
      webkit_navigation_policy_decision_get_navigation_action(navigation));
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string_view u(uri ? uri : "");
  // A new-window action is always refused, even for a local page; only a navigation inside the
  // window to a local page or to one of the two about: frames may pass.
  const bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                       (is_local_page(uri) || u == "about:blank" || u == "about:srcdoc");
  if (allowed) return FALSE;
  shell::log_warn(kLogTarget, "navigation to " + std::string(u) + " refused");
  // Ignoring the decision and returning TRUE marks it as handled, so WebKit does not apply its
  // default.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

// Callable from any thread: the task is copied to the heap and attached to the default main
// context at default priority, so it runs among ordinary events rather than waiting for the loop
// to go idle.
void post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), delete_posted);
}

namespace {
// Set by the backend's constructor. Until then it holds a default id that no running thread has,
// so on_loop_thread is false everywhere.
std::atomic<std::thread::id> loop_thread;
}  // namespace

bool on_loop_thread() { return std::this_thread::get_id() == loop_thread.load(); }

// Must be built on the thread that will run the loop, since that thread is recorded as the loop
// thread here.
GtkBackend::GtkBackend()
    : loop_(g_main_loop_new(nullptr, FALSE)),
      alive_(std::make_shared<Liveness>()),
      extras_(make_backend_extras()) {
  loop_thread.store(std::this_thread::get_id());
  alive_->backend = this;
}

// tearing_down_ is set first so that each destroy below only drops its window record, with no page
// forgetting and no shell exit. The GtkWindow pointers are gathered before any destroy, because
// each destroy frees its NativeWindow.
GtkBackend::~GtkBackend() {
  tearing_down_ = true;
  alive_->backend = nullptr;
  std::vector<GtkWindow*> open;
  for (NativeWindow* w : windows()) open.push_back(w->window);
  for (GtkWindow* w : open) gtk_widget_destroy(GTK_WIDGET(w));
  if (web_context_) g_object_unref(web_context_);
  g_main_loop_unref(loop_);
}

// GDK is limited to Wayland, then X11. gtk_init_check returns false when no display opens instead
// of ending the process.
bool open_display() {
  gdk_set_allowed_backends("wayland,x11");
  if (!gtk_init_check(nullptr, nullptr)) return false;
  take_over_completion(gdk_display_get_default());
  return true;
}

// Idempotent: once GTK is up, later calls return at once. A failure throws, and a later call tries
// again.
void GtkBackend::ensure_gtk() {
  if (gtk_ready_) return;
  if (!open_display()) {
    throw std::runtime_error("GTK could not be initialised: no display could be opened (is DISPLAY set?)");
  }
  gtk_ready_ = true;
}

// Runs once, on the first window. It fixes the shell, the automation flag, the page's CSP, the
// application name and the painting mode for every later window.
void GtkBackend::ensure_web_context(shell::Shell& shell) {
  if (web_context_) return;
  shell_ = &shell;
  const auto& argv = shell.argv();
  // argv[0], the program itself, is skipped; an empty argv is searched from its start and finds
  // nothing.
  automation_ =
      std::find(argv.begin() + (argv.empty() ? 0 : 1), argv.end(), kAutomationArgument) != argv.end();
  csp_ = extras_ ? extras_->page_csp(shell.context().csp) : shell.context().csp;
  static std::once_flag named;  // GLib keeps one name for the process
  // Guarded per process rather than per backend, since a second backend must not rename the
  // application.
  std::call_once(named, [&] { g_set_application_name(shell.context().product_name.c_str()); });

  web_context_ = webkit_web_context_new();
  register_schemes(*this, web_context_);
  if (extras_) extras_->add_schemes(*this, web_context_);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  // The GL probe runs once, and the page script depends on its outcome, so both are ready before
  // the first content manager is made.
  painting_ = painting_for_display();
  page_script_ = page_internals_script(painting_.on_cpu);
  shell::log_info(kLogTarget, "OpenGL renderer: " + painting_.renderer.value_or("none") +
                                  (painting_.on_cpu ? "; pages are painted without GPU compositing" : ""));
}

// Each window has a content manager of its own: the page's internals, and the
// handler that carries its calls, which thereby knows the calling window.
WebKitUserContentManager* GtkBackend::make_content_manager(NativeWindow& w) {
  // The caller owns the returned reference (create_window_here wraps it). The script is injected
  // into the top frame at document start, so the internals exist before any page script runs.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const Owned<WebKitUserScript, webkit_user_script_unref> user_script(
      webkit_user_script_new(page_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, user_script.get());
  if (extras_) {
    extras_->connect_handlers(*this, w, content);
  } else {
    connect_ipc_messages(*this, w, content);
  }
  return content;
}

void GtkBackend::create_window(shell::Shell& shell, const shell::WindowConfig& config) {
  // On the loop thread the window is made synchronously, after GTK and the web context are ready.
  if (on_loop_thread()) {
    ensure_gtk();
    ensure_web_context(shell);
    create_window_here(config);
    return;
  }
  // From a worker: the window is made on the event-loop thread, and the
  // caller waits for the outcome unless the loop has stopped.
  auto outcome = std::make_shared<std::promise<void>>();
  std::future<void> done = outcome->get_future();
  // The shell is captured by reference because the caller stays blocked below while the task runs.
  // Any failure, including a backend already gone, travels back through the promise.
  post_to_main([alive = alive_, &shell, config, outcome] {
    try {
      if (!alive->backend) throw std::runtime_error("the window system has shut down");
      alive->backend->create_window(shell, config);
      outcome->set_value();
    } catch (...) {
      outcome->set_exception(std::current_exception());
    }
  });
  // Polls every 50 ms rather than waiting without limit, because a task posted after the loop
  // ended never runs and would leave the caller waiting forever.
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (stopped_) {
      throw std::runtime_error("the event loop has stopped; window `" + config.label + "` was not created");
    }
  }
  // Rethrows an exception carried by the promise, such as a duplicate label.
  done.get();
}

void GtkBackend::create_window_here(const shell::WindowConfig& config) {
  // Labels are unique: a duplicate throws before any widget is made.
  if (window_by_label(config.label)) {
    throw shell::window_exists_error(config.label);
  }
  auto w = std::make_unique<NativeWindow>();
  w->owner = this;
  w->serial = next_serial_++;
  w->config = config;

  // Under automation every window can be driven, so that a test can look into a window the program opened.
  const gboolean controlled = automation_;
  // The local reference to the content manager is released when this scope ends.
  GObjectPtr<WebKitUserContentManager> content(make_content_manager(*w));
  w->view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                   content.get(), "is-controlled-by-automation", controlled, nullptr));
  // Applied before the first load, so the page is painted in the chosen mode from its start.
  apply_painting(painting_, webkit_web_view_get_settings(w->view));
  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, config.title.c_str());
  gtk_window_set_default_size(w->window, config.width, config.height);
  gtk_window_set_resizable(w->window, config.resizable);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(w->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(w->window, config.decorations);
  gtk_window_set_deletable(w->window, config.closable);
  gtk_window_set_accept_focus(w->window, config.focus);
  set_icon(w->window, shell_->context().default_icon);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  // Stays valid while windows_ owns the window, and on_window_destroyed removes it. Every handler
  // gets this pointer as its data, which is how the disconnect in on_window_destroyed finds them.
  NativeWindow* raw = w.get();
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), raw);
  g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(keep_to_app_pages), nullptr);
  {
    // Locked because window_labels and the lookups may run on other threads.
    std::lock_guard lock(windows_mutex_);
    windows_.push_back(std::move(w));
  }
  // The serial is recorded for as long as the window lives and is erased again when it is
  // destroyed.
  alive_->views.insert(raw->serial);

  webkit_web_view_load_uri(raw->view, app_url(config.url).c_str());
  if (config.maximized) gtk_window_maximize(raw->window);
  // A visible window completes the start-up notification before it shows. A hidden one still shows
  // its view, so showing the window later displays the page as well.
  if (config.visible) {
    complete_own_start(raw->window);
    gtk_widget_show_all(GTK_WIDGET(raw->window));
  } else {
    gtk_widget_show(GTK_WIDGET(raw->view));
  }
  if (config.focus) gtk_widget_grab_focus(GTK_WIDGET(raw->view));
}

// Always posted, even from the loop thread. It is refused once the loop has stopped or a quit is
// pending, and an unknown label is silently ignored.
void GtkBackend::maximize_window(const std::string& label) {
  if (stopped_ || quit_requested_) {
    throw std::runtime_error("the event loop has stopped; window `" + label + "` was not maximized");
  }
  post_to_main([alive = alive_, label] {
    if (!alive->backend) return;
    if (NativeWindow* w = alive->backend->window_by_label(label)) gtk_window_maximize(w->window);
  });
}

void GtkBackend::present_window(const std::string& label, const std::string& startup_id) {
  // Off the loop thread the call posts itself again to run there. The label is checked first, so a
  // closed window does not make the posted call throw.
  if (!on_loop_thread()) {
    if (stopped_ || quit_requested_) {
      throw std::runtime_error("the event loop has stopped; window `" + label + "` was not presented");
    }
    post_to_main([alive = alive_, label, startup_id] {
      if (alive->backend && alive->backend->window_by_label(label))
        alive->backend->present_window(label, startup_id);
    });
    return;
  }
  NativeWindow* w = window_by_label(label);
  // On the loop thread an unknown label is an error for the caller.
  if (!w) throw shell::window_not_found_error(label);
  present_for_start(w->window, startup_id);
  shell::log_info(kLogTarget, "window `" + label + "` brought forward" +
                                  (startup_id.empty() ? std::string(" without a start-up id")
                                                      : " for start-up id " + startup_id));
}

std::vector<std::string> GtkBackend::window_labels() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& w : windows_) labels.push_back(w->label());
  return labels;
}

// A linear search returning the first match; create_window_here keeps labels unique.
NativeWindow* GtkBackend::window_by_label(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

NativeWindow* GtkBackend::window_by_view(WebKitWebView* view) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

std::vector<NativeWindow*> GtkBackend::windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<NativeWindow*> out;
  for (const auto& w : windows_) out.push_back(w.get());
  return out;
}

// The event is dumped with invalid UTF-8 replaced rather than thrown, and that text is dumped
// again as a JSON string, which is also a valid JS string literal. For example, {"a":1} becomes
// JSON.parse("{\"a\":1}").
void GtkBackend::deliver_event(const std::string& webview, const shell::Json& event) {
  // Parsed as JSON rather than run as an object literal, where a payload key
  // "__proto__" would set the object's prototype instead of being a key.
  const shell::Json text = event.dump(-1, ' ', false, shell::Json::error_handler_t::replace);
  // The guard makes delivery a no-op on a page without the internals, such as one still loading.
  std::string script = "window.__KERBELLE_INTERNALS__ && window.__KERBELLE_INTERNALS__.deliver(JSON.parse(" +
                       text.dump() + "))";
  auto deliver = [alive = alive_, webview, script = std::move(script)] {
    if (!alive->backend) return;
    if (NativeWindow* w = alive->backend->window_by_label(webview)) {
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  };
  // On the loop thread delivery runs inline; from elsewhere it is posted. A window closed in the
  // meantime is simply skipped.
  if (on_loop_thread()) {
    deliver();
  } else {
    post_to_main(std::move(deliver));
  }
}

void GtkBackend::end_on_signal(int signal) {
  shell::log_info(kLogTarget, std::string("ending on signal SIG") + sigabbrev_np(signal));
  // What the last window's close does: the plugins shut down (the database
  // pool closes, its write-ahead log folded into the file), then the loop ends.
  if (shell_) {
    // Before the first window there is no shell, so only the loop is asked to end.
    shell_->exit(0);
  } else {
    quit();
  }
}

void GtkBackend::run() {
  ensure_gtk();
  // The session's end (SIGTERM, SIGHUP) and a Ctrl+C end the program as a window close does.
  const EndSignalWatch watch([this](int signal) { end_on_signal(signal); });
  // A quit requested before run means the loop is never entered.
  if (!quit_requested_) g_main_loop_run(loop_);
  // Polled by create_window on worker threads, so none of them waits for a task that will not run.
  stopped_ = true;
}

void GtkBackend::quit() {
  // Setting this first lets a run that has not started yet skip the loop entirely.
  quit_requested_ = true;
  // A dialog may run a loop of its own (the print dialog's), inside which
  // this runs: the end would wait for the teacher to answer it.
  if (gtk_ready_ && on_loop_thread()) cancel_open_dialogs();
  g_main_loop_quit(loop_);
}

bool GtkBackend::window_command(shell::Shell&, shell::IpcRequest& req, std::string_view plugin,
                                std::string_view cmd) {
  return run_window_command(*this, req, plugin, cmd);
}

bool GtkBackend::dialog_command(shell::Shell&, shell::IpcRequest& req, std::string_view cmd) {
  return run_dialog_command(*this, req, cmd);
}

void GtkBackend::open_with_default(const std::string& url_or_path) {
  std::string uri = url_or_path;
  if (!g_uri_peek_scheme(url_or_path.c_str())) {
    GObjectPtr<GFile> file(g_file_new_for_path(url_or_path.c_str()));
    GCharPtr file_uri(g_file_get_uri(file.get()));
    uri = file_uri.get();
  }
  try {
    shell::open_with_default_handler(uri);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("cannot open " + shell::echoed(url_or_path) + ": " + e.what());
  }
}

// No shell exists before the first window, and then there is nothing to forget.
void GtkBackend::forget_page(NativeWindow* w) {
  if (shell_) shell_->events().forget_webview(w->label());
}

void GtkBackend::on_window_destroyed(NativeWindow* w) {
  // The view's handlers that carry this window are cut first, so no later view signal reaches the
  // NativeWindow about to be freed.
  g_signal_handlers_disconnect_by_data(w->view, w);
  alive_->views.erase(w->serial);
  if (tearing_down_) {
    std::lock_guard lock(windows_mutex_);
    // During teardown only the record goes: no page forgetting and no shell exit.
    std::erase_if(windows_, [w](const auto& p) { return p.get() == w; });
    return;
  }
  forget_page(w);
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    // Erasing frees the NativeWindow, so w must not be used after this block.
    std::erase_if(windows_, [w](const auto& p) { return p.get() == w; });
    last = windows_.empty();
  }
  // The last window's close ends the program through the shell, as end_on_signal does.
  if (last) shell_->exit(0);
}

void GtkBackend::on_destroy(GtkWidget*, gpointer self_window) {
  auto* w = static_cast<NativeWindow*>(self_window);
  w->owner->on_window_destroyed(w);
}

// A close asked by the window manager: GTK destroys the window unless a
// print of its page is under way.
gboolean GtkBackend::on_delete_event(GtkWidget*, GdkEvent*, gpointer self_window) {
  // TRUE keeps the window while its page is printing; FALSE lets GTK destroy it.
  return keep_while_printing(*static_cast<NativeWindow*>(self_window));
}

// A close asked by the page or a WebDriver session, as the window manager's.
void GtkBackend::on_view_close(WebKitWebView*, gpointer self_window) {
  auto* w = static_cast<NativeWindow*>(self_window);
  if (!keep_while_printing(*w)) gtk_widget_destroy(GTK_WIDGET(w->window));
}

void GtkBackend::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_window) {
  // At the commit the previous document is gone: its listeners go with it
  // (a load that starts and is then abandoned leaves the page as it was).
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = static_cast<NativeWindow*>(self_window);
  // Refreshed at each commit, since a navigation may leave or return to the application's own
  // pages.
  w->local_page = is_local_page(webkit_web_view_get_uri(w->view));
  w->owner->forget_page(w);
}

void GtkBackend::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer self_window) {
  auto* w = static_cast<NativeWindow*>(self_window);
  // Any reason other than a crash is reported as running out of memory.
  shell::log_error(kLogTarget, "the page of window `" + w->label() + "` ended (" +
                                   (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") +
                                   ")");
  w->owner->forget_page(w);
}

// The first configured window's label, or "main" when none is configured.
std::string GtkBackend::main_label() const {
  const auto& configured = shell_->context().windows;
  return configured.empty() ? std::string("main") : configured.front().label;
}

void GtkBackend::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  const shell::AppContext& context = backend->shell_->context();
  const Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), context.product_name.c_str());
  webkit_application_info_set_version(info.get(), static_cast<guint64>(context.package.version.major),
                                      static_cast<guint64>(context.package.version.minor),
                                      static_cast<guint64>(context.package.version.patch));
  webkit_automation_session_set_application_info(session, info.get());
  // A WebDriver request for a new view is answered with the main window's view.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), backend);
}

WebKitWebView* GtkBackend::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  NativeWindow* w = backend->window_by_label(backend->main_label());
  // nullptr when the main window is not open.
  return w ? w->view : nullptr;
}

std::unique_ptr<shell::Backend> make_gtk_backend() {
  auto backend = std::make_unique<GtkBackend>();
  // Initialised at once, so a missing display fails here on the creating thread, which is also the
  // loop thread recorded by the constructor.
  backend->ensure_gtk();
  return backend;
}

}  // namespace kerbelle::gtk
