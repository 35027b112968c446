#pragma once
// The session's end (SIGTERM, SIGHUP) and a Ctrl+C (SIGINT), taken on the
// event loop.
#include <functional>

namespace kerbelle::gtk {

// While it lives, and no later watch does, the three signals call
// `on_signal` with their number, on the thread that runs the default main
// context. From the first watch on they are the program's until it ends: one
// that comes while no one watches (as the program closes, after its loop)
// is let go, rather than cut the close short with the signal's status; a
// system that will not wait has SIGKILL. Made and ended on that thread.
class EndSignalWatch {
 public:
  explicit EndSignalWatch(std::function<void(int)> on_signal);
  ~EndSignalWatch();
  EndSignalWatch(const EndSignalWatch&) = delete;
  EndSignalWatch& operator=(const EndSignalWatch&) = delete;

 private:
  std::function<void(int)> on_signal_;
};

}  // namespace kerbelle::gtk
