#pragma once
// The shell: plugins, the program's command handler, the access check, the
// async runtime, events and windows, tied to one backend.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kerbelle/shell/backend.hpp"
#include "kerbelle/shell/context.hpp"
#include "kerbelle/shell/events.hpp"
#include "kerbelle/shell/ipc.hpp"
#include "kerbelle/shell/paths.hpp"
#include "kerbelle/shell/plugin.hpp"
#include "kerbelle/shell/runtime.hpp"

namespace kerbelle::shell {

// The program's handler of every call that is not a plugin command. Returns
// false to leave the request untouched ("Command <name> not found").
using CommandHandler = std::function<bool(Shell&, IpcRequest&)>;

class Shell {
 public:
  // `plugins`: the registered plugins, in their order. `builtins`: the
  // shell's own operations (app, event, path), found after the plugins.
  // "window"/"webview" go to the backend; other built-in facilities this
  // shell lacks (menu, tray, image, resources) reject with a clear text.
  Shell(AppContext context, std::unique_ptr<Backend> backend, std::vector<std::unique_ptr<Plugin>> plugins,
        std::vector<std::unique_ptr<Plugin>> builtins, CommandHandler handler, UserDirs dirs);
  // Shuts the plugins down (if exit() has not) and ends the runtime's tasks
  // before anything they use goes away.
  ~Shell();

  // Sets up the plugins in order, then opens the configured windows. Throws.
  // Also apart: a start settles its folders between the two.
  void setup();
  void setup_plugins();
  void open_windows();
  // Runs the event loop; returns the exit code given to exit().
  int run();

  // Every page call enters here, on the event-loop thread. "plugin:…" goes
  // through the access check to its plugin (or built-in); anything else to
  // the command handler. Always settles the reply exactly once.
  void dispatch(IpcRequest req);

  // Ends the event loop with `code`, after the plugins' shutdown.
  void exit(int code);
  // exit(0), and asks whoever runs the shell to start the same executable
  // with the same arguments once this process has let go of all it holds
  // (restart_asked()): a new process started sooner would meet this one.
  // The first of exit() and restart() decides.
  void restart();
  bool restart_asked() const { return restart_asked_.load(); }
  // From the start of exit() or restart() on: this process is on its way
  // out (a later start must not take it for the running one).
  // Callable from any thread.
  bool ending() const { return ending_.load(); }

  // Opens a window at run time. Throws std::runtime_error naming the label
  // when a window with that label exists.
  void create_window(const WindowConfig& config);
  // A separate request to maximize an open window (Backend::maximize_window).
  void maximize_window(const std::string& label) { backend_->maximize_window(label); }
  // A separate request to bring an open window to the front (Backend::present_window).
  void present_window(const std::string& label) { backend_->present_window(label, ""); }

  const AppContext& context() const { return context_; }
  const UserDirs& dirs() const { return dirs_; }
  Backend& backend() { return *backend_; }
  EventHub& events() { return events_; }
  Runtime& runtime() { return runtime_; }
  // A registered plugin by name (nullptr when absent), for plugins that use
  // each other.
  Plugin* plugin(std::string_view name);

  // The process's arguments, for a restart (set by main).
  void set_argv(std::vector<std::string> argv) { argv_ = std::move(argv); }
  const std::vector<std::string>& argv() const { return argv_; }

 private:
  void shutdown_plugins();  // once, in registration order
  void end(int code, bool start_again);

  AppContext context_;
  std::unique_ptr<Backend> backend_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::unique_ptr<Plugin>> builtins_;
  CommandHandler handler_;
  UserDirs dirs_;
  Runtime runtime_;
  EventHub events_;
  std::vector<std::string> argv_;
  int exit_code_ = 0;
  std::atomic<bool> shut_down_{false};
  std::atomic<bool> exit_requested_{false};
  std::atomic<bool> ending_{false};
  std::atomic<bool> restart_asked_{false};
};

}  // namespace kerbelle::shell
