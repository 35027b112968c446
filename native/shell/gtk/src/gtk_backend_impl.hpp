#pragma once
// The GTK/WebKitGTK backend's internals, shared by its source files and its tests.
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kerbelle/gtk/painting.hpp"
#include "kerbelle/shell/backend.hpp"
#include "kerbelle/shell/shell.hpp"

namespace kerbelle::gtk {

class GtkBackend;
class BackendExtras;

struct NativeWindow {
  GtkBackend* owner = nullptr;
  std::uint64_t serial = 0;  // never reused, unlike the pointers below
  shell::WindowConfig config;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // Whether the document now shown came from the app protocol. Taken when a
  // load commits, not from the view's URI, which names a provisional load
  // while the previous page still runs.
  bool local_page = false;
  // Prints of this window's page under way, and whether the window was closed
  // meanwhile: it is then hidden until they have settled (print_page.hpp).
  int prints_under_way = 0;
  bool closed_while_printing = false;
  const std::string& label() const { return config.label; }
};

// What work that outlives a call may check before touching the backend:
// posted tasks and replies still in flight when a window (or the whole
// backend) is gone. Read and written on the event-loop thread only.
struct Liveness {
  GtkBackend* backend = nullptr;
  std::set<std::uint64_t> views;  // serials of the web views that exist
};

// Runs `fn` on the event-loop thread, soon; safe from any thread.
void post_to_main(std::function<void()> fn);

// Whether the caller is on the event-loop thread: the thread that made the backend.
bool on_loop_thread();

// GTK set up on the desktop's display (Wayland or X11), false without one.
// Its Broadway backend, tried last, is not allowed: where XDG_RUNTIME_DIR is
// unset, GLib would make ~/.cache as a runtime folder for it, so that a
// start without a display would leave a folder in the home. Once open, the
// start-up sequences are the program's to complete (startup_notification.hpp).
bool open_display();

class GtkBackend final : public shell::Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

  void post_main(std::function<void()> fn) override { post_to_main(std::move(fn)); }
  void create_window(shell::Shell& shell, const shell::WindowConfig& config) override;
  void maximize_window(const std::string& label) override;
  void present_window(const std::string& label, const std::string& startup_id) override;
  std::vector<std::string> window_labels() const override;
  void deliver_event(const std::string& webview, const shell::Json& event) override;
  void run() override;
  void quit() override;
  bool window_command(shell::Shell& shell, shell::IpcRequest& req, std::string_view plugin,
                      std::string_view cmd) override;
  bool dialog_command(shell::Shell& shell, shell::IpcRequest& req, std::string_view cmd) override;
  void open_with_default(const std::string& url_or_path) override;

  // The rest runs on the event-loop thread.
  shell::Shell& shell() const { return *shell_; }
  NativeWindow* window_by_label(std::string_view label);
  NativeWindow* window_by_view(WebKitWebView* view);
  std::vector<NativeWindow*> windows();  // in creation order
  const std::shared_ptr<Liveness>& liveness() const { return alive_; }
  // The policy served with pages: the context's, as the build's extras make it.
  const std::string& page_csp() const { return csp_; }
  // Opens the display; throws without one.
  void ensure_gtk();

 private:
  void ensure_web_context(shell::Shell& shell);
  void create_window_here(const shell::WindowConfig& config);
  WebKitUserContentManager* make_content_manager(NativeWindow& w);
  void on_window_destroyed(NativeWindow* w);
  void forget_page(NativeWindow* w);
  // The window that the configuration declares first: the one a WebDriver session drives.
  std::string main_label() const;

  void end_on_signal(int signal);
  static void on_destroy(GtkWidget*, gpointer self_window);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self_window);
  static void on_view_close(WebKitWebView*, gpointer self_window);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self_window);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  shell::Shell* shell_ = nullptr;
  bool gtk_ready_ = false;
  bool automation_ = false;
  WebKitWebContext* web_context_ = nullptr;
  std::string page_script_;
  Painting painting_;  // on a software GL renderer compositing costs more than it gives
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> quit_requested_{false};
  std::atomic<bool> stopped_{false};
  bool tearing_down_ = false;
  mutable std::mutex windows_mutex_;  // window_labels() may be asked from any thread
  std::vector<std::unique_ptr<NativeWindow>> windows_;
  std::uint64_t next_serial_ = 1;
  std::shared_ptr<Liveness> alive_;
  std::string csp_;
  std::unique_ptr<BackendExtras> extras_;  // none in the product (backend_extras.hpp)
};

}  // namespace kerbelle::gtk
