/*
 * Runs the application shell: it owns the backend, the plugin lists, the command handler and a
 * task runtime, and routes IPC requests among them. setup runs each plugin's setup, external
 * plugins before built-ins, and then opens the configured windows. run hands control to the
 * backend loop and returns the code recorded by exit or restart. Commands prefixed "plugin:" must
 * pass the access list and then go to an external plugin, a built-in one, or the backend's window
 * and webview commands; all other commands go to the command handler.
 */
#include "kerbelle/shell/shell.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::shell {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// The first plugin whose name matches wins; the result is null when none matches.
Plugin* find_plugin(const std::vector<std::unique_ptr<Plugin>>& list, std::string_view name) {
  for (const auto& p : list) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

}  // namespace

Shell::Shell(AppContext context, std::unique_ptr<Backend> backend,
             std::vector<std::unique_ptr<Plugin>> plugins, std::vector<std::unique_ptr<Plugin>> builtins,
             CommandHandler handler, UserDirs dirs)
    : context_(std::move(context)),
      backend_(std::move(backend)),
      plugins_(std::move(plugins)),
      builtins_(std::move(builtins)),
      handler_(std::move(handler)),
      dirs_(std::move(dirs)),
      events_([this](const std::string& webview, const Json& event) {
        backend_->deliver_event(webview, event);
      }) {
  // The check runs only after all members are built, so a null backend throws before setup or
  // dispatch can use it.
  if (!backend_) throw std::invalid_argument("the shell needs a backend");
}

Shell::~Shell() {
  shutdown_plugins();
  // Tasks may use the events, the plugins and the backend: end them first.
  runtime_.stop();
}

void Shell::shutdown_plugins() {
  // The exchange makes shutdown run only once, whether it comes from end() or from the destructor.
  // Only std::exception is caught, so any other exception propagates.
  if (shut_down_.exchange(true)) return;
  for (auto* list : {&plugins_, &builtins_}) {
    for (auto& p : *list) {
      try {
        p->shutdown(*this);
      } catch (const std::exception& e) {
        log_error("kerbelle::shell", "shutdown of plugin " + p->name() + " failed: " + e.what());
      }
    }
  }
}

void Shell::setup() {
  setup_plugins();
  open_windows();
}

void Shell::setup_plugins() {
  for (auto* list : {&plugins_, &builtins_}) {
    // An exception from any setup stops the remaining plugins and reaches setup's caller, so no
    // windows are opened.
    for (auto& p : *list) p->setup(*this);
  }
}

void Shell::open_windows() {
  for (const auto& w : context_.windows) {
    if (w.create) create_window(w);
  }
}

int Shell::run() {
  backend_->run();
  return exit_code_;
}

void Shell::dispatch(IpcRequest req) {
  try {
    if (req.command.starts_with(plugin_prefix)) {
      const std::string key = req.command;
      // The whole command string is the access key, checked against the window, webview and page
      // before any plugin lookup.
      if (!context_.acl.allows(key, req.window, req.webview, req.page)) {
        req.reply.reject(Acl::not_allowed_text(key));
        return;
      }
      bool handled = false;
      // A granted key always has the "plugin:<p>|<cmd>" form.
      if (const auto split = split_plugin_command(key)) {
        const std::string plugin_name(split->plugin);
        const std::string command(split->command);
        // An external plugin shadows a built-in plugin with the same name.
        if (Plugin* p = find_plugin(plugins_, plugin_name)) {
          handled = p->handle(*this, req, command);
        } else if (Plugin* b = find_plugin(builtins_, plugin_name)) {
          handled = b->handle(*this, req, command);
        } else if (plugin_name == "window" || plugin_name == "webview") {
          handled = backend_->window_command(*this, req, plugin_name, command);
        }
      }
      // A key that cannot be split, an unknown plugin, or a plugin that returns false all lead to
      // this rejection.
      if (!handled) req.reply.reject("Command " + echoed(key) + " is not available in this shell");
      return;
    }
    // A missing handler, or one that returns false, gives "not found".
    if (!handler_ || !handler_(*this, req)) req.reply.reject("Command " + echoed(req.command) + " not found");
  } catch (const std::exception& e) {
    // Exceptions become rejections, so the caller always receives a reply.
    req.reply.reject(error_text(e));
  } catch (...) {
    req.reply.reject("Command " + echoed(req.command) + " failed");
  }
}

void Shell::exit(int code) { end(code, false); }

void Shell::restart() { end(0, true); }

void Shell::end(int code, bool start_again) {
  ending_ = true;
  // Tasks waiting on the network end now, not when their time limits run out.
  runtime_.cancel();
  shutdown_plugins();
  // Only the first exit or restart records the code and the restart flag; later calls still cancel
  // tasks and post a quit.
  if (!exit_requested_.exchange(true)) {
    exit_code_ = code;
    restart_asked_ = start_again;
  }
  // Posted so that an exit asked for before the loop runs still ends it.
  backend_->post_main([this] { backend_->quit(); });
}

void Shell::create_window(const WindowConfig& config) {
  // A window label that is already open throws before the backend is asked to create anything.
  const auto labels = backend_->window_labels();
  if (std::find(labels.begin(), labels.end(), config.label) != labels.end()) {
    throw window_exists_error(config.label);
  }
  backend_->create_window(*this, config);
}

WindowExistsError window_exists_error(std::string_view label) {
  return WindowExistsError("La fenêtre « " + echoed(label) + " » est déjà ouverte");
}

PageError window_not_found_error(std::string_view label) {
  return PageError("Window `" + echoed(label) + "` not found");
}

Plugin* Shell::plugin(std::string_view name) {
  // The lookup order is the same as in dispatch: external plugins first, then built-ins.
  if (Plugin* p = find_plugin(plugins_, name)) return p;
  return find_plugin(builtins_, name);
}

}  // namespace kerbelle::shell
