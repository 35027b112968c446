#pragma once
// The process start-up: plugins in their order, the command router, the
// context built on its own thread, then the event loop.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kerbelle/shell/backend.hpp"
#include "kerbelle/shell/context.hpp"

namespace kerbelle::app {

// Exit code of every failure before the event loop runs.
inline constexpr int startup_failure_code = 101;

struct Startup {
  std::function<std::unique_ptr<shell::Backend>()> make_backend;
  std::function<shell::AppContext()> make_context;
  std::vector<std::string> argv;  // kept for restart only; never interpreted
  std::size_t context_stack_bytes = std::size_t{8} << 20;
  // One program per configuration folder (the program; not the display-less
  // bridge, whose tests may share one): a later start shows the running
  // program's window and ends with 0.
  bool single_instance = false;
  // How a start that ends before any window tells the teacher, besides
  // standard error (a message box). None by default.
  std::function<void(const std::string& text)> tell_failure;
  // The desktop's start-up notification id of this start, handed to the
  // running program whose window it shows.
  std::string startup_id;
  std::chrono::milliseconds instance_patience{10'000};
  // What a restart starts, with `argv`, once this process has let go of its
  // data folders and its instance lock. None: this program's own file, by
  // its path as the restart finds it (shell::own_executable), so that the new
  // process is named as the first.
  std::string restart_executable;
};

// Returns the exit code: the one given to exit, 0 after a restart that
// started its new process, 0 for a start that showed the running program's
// window, 101 when start-up or the restart's new process fails (after a
// message on standard error).
int run_application(const Startup& startup);

}  // namespace kerbelle::app
