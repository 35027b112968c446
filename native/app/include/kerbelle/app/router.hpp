#pragma once
// The program's own IPC commands: everything that is not "plugin:…".
#include <functional>
#include <span>
#include <string_view>

#include "kerbelle/shell/ipc.hpp"
#include "kerbelle/shell/shell.hpp"

namespace kerbelle::app {

struct CommandSpec {
  std::string_view name;  // matched byte for byte
  // On the event-loop thread: reads its keys in order (shell::arg), runs the
  // body and returns the success value; a throw becomes the rejection.
  std::function<shell::Json(shell::Shell&, const shell::IpcRequest&)> run_sync;
  // On a runtime thread: owns the request and settles its reply; a throw
  // becomes the rejection. Set instead of run_sync.
  std::function<void(shell::Shell&, shell::IpcRequest&)> run_task;
};

// Handles `req` when `table` names its command: exactly one reply, now or
// from the task. Returns false, touching nothing, for any other name.
bool route_with(std::span<const CommandSpec> table, shell::Shell& shell, shell::IpcRequest& req);

std::span<const CommandSpec> program_commands();
// The program's handler, installed into the shell at start-up.
bool route_command(shell::Shell& shell, shell::IpcRequest& req);

}  // namespace kerbelle::app
