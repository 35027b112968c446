#pragma once
// What the shell needs of a windowing toolkit. The GTK/WebKitGTK backend
// implements it; the display-less host implements it without windows.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kerbelle/shell/context.hpp"
#include "kerbelle/shell/ipc.hpp"

namespace kerbelle::shell {

class Shell;

// A label taken by an open window: a type of its own, so that a caller can
// tell it from the other failures of a window's build.
class WindowExistsError : public PageError {
 public:
  using PageError::PageError;
};

// The refusals of every backend for a window label: taken by an open
// window, or naming no window. PageErrors with the label echoed, so one
// holding a NUL is quoted whole.
WindowExistsError window_exists_error(std::string_view label);
PageError window_not_found_error(std::string_view label);

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs `fn` on the event-loop thread, soon. Callable from any thread.
  virtual void post_main(std::function<void()> fn) = 0;
  // Creates a window with its web view (web-view label = window label) and
  // loads `config.url` through the app protocol. Throws std::runtime_error,
  // naming the label when it is taken; the test of the label and the
  // registration of the new window are one step, so two callers racing for
  // one label get one window and one refusal.
  virtual void create_window(Shell& shell, const WindowConfig& config) = 0;
  // Asks the window to maximize, carried out on the event-loop thread; does
  // not wait for it. Throws when the request cannot be delivered.
  virtual void maximize_window(const std::string& label) {
    throw std::runtime_error("window `" + label + "` cannot be maximized: this shell has no windows");
  }
  // Brings an open window to the front with the input focus. On the
  // event-loop thread it is done at once and throws for an unknown label;
  // from another thread it is carried out there later (an unknown label is
  // then ignored) and throws only when the request cannot be delivered.
  // `startup_id`: the desktop's start-up notification id of the start that
  // asked for it (may be empty).
  virtual void present_window(const std::string& label, const std::string& /*startup_id*/) {
    throw std::runtime_error("window `" + label + "` cannot be shown: this shell has no windows");
  }
  virtual std::vector<std::string> window_labels() const = 0;
  // Hands one event object to the page of a web view (dropped if it is gone).
  virtual void deliver_event(const std::string& webview, const Json& event) = 0;
  // Runs the event loop until quit() is called.
  virtual void run() = 0;
  virtual void quit() = 0;

  // "plugin:window|…" and "plugin:webview|…": settle req.reply and return
  // true, or return false when the command is not offered.
  virtual bool window_command(Shell&, IpcRequest&, std::string_view /*plugin*/, std::string_view /*cmd*/) {
    return false;
  }
  // "plugin:dialog|…" with a native chooser; same contract.
  virtual bool dialog_command(Shell&, IpcRequest&, std::string_view /*cmd*/) { return false; }
  // Opens a URL or file with the desktop's default handler; throws with the
  // system's text on failure.
  virtual void open_with_default(const std::string& url_or_path) = 0;
};

}  // namespace kerbelle::shell
