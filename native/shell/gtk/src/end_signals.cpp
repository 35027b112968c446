#include "end_signals.hpp"

#include <glib-unix.h>
#include <signal.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kerbelle/shell/log.hpp"

namespace kerbelle::gtk {

namespace {

// The handlers of the watches that live, the latest last.
std::vector<const std::function<void(int)>*>& watches() {
  static std::vector<const std::function<void(int)>*> list;
  return list;
}

gboolean on_end_signal(gpointer number) {
  const int signal = GPOINTER_TO_INT(number);
  if (!watches().empty()) {
    const std::function<void(int)> handler = *watches().back();  // the handler may end its watch
    handler(signal);
  } else {
    shell::log_info("kerbelle::gtk",
                    std::string("signal SIG") + sigabbrev_np(signal) + " let go: the program is ending");
  }
  return G_SOURCE_CONTINUE;
}

// Never removed: GLib gives a signal back to its default action, which ends
// the process, when its last source goes.
void take_end_signals() {
  static std::once_flag taken;
  std::call_once(taken, [] {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
      g_unix_signal_add(signal, on_end_signal, GINT_TO_POINTER(signal));
    }
  });
}

}  // namespace

EndSignalWatch::EndSignalWatch(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  take_end_signals();
  watches().push_back(&on_signal_);
}

EndSignalWatch::~EndSignalWatch() { std::erase(watches(), &on_signal_); }

}  // namespace kerbelle::gtk
