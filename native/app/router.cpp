#include "kerbelle/app/router.hpp"

#include <array>
#include <exception>
#include <utility>

#include "kerbelle/app/commands.hpp"
#include "kerbelle/shell/args.hpp"

namespace kerbelle::app {

using shell::arg;
using shell::IpcRequest;
using shell::Json;
using shell::Shell;

namespace {

// The program's commands. Each reads its keys in the order shown; the first
// missing or mistyped key rejects the call before the body runs. Commands
// still to come join here; until then their names are not found.
const std::array<CommandSpec, 4>& command_table() {
  static const std::array<CommandSpec, 4> table{{
      {"move_data",
       [](Shell&, const IpcRequest& r) -> Json {
         const auto src = arg<std::string>(r, "srcFolder");
         const auto target = arg<std::string>(r, "targetFolder");
         move_data(src, target);
         return true;
       },
       nullptr},
      {"get_all_pictures",
       [](Shell&, const IpcRequest& r) -> Json {
         return get_all_pictures(arg<std::string>(r, "picturesPath"));
       },
       nullptr},
      {"show_in_folder",
       [](Shell&, const IpcRequest& r) -> Json {
         show_in_folder(arg<std::string>(r, "path"));
         return nullptr;
       },
       nullptr},
      // Reads no argument: whatever object the page sends is ignored.
      {"print_notebook", nullptr,
       [](Shell& shell, IpcRequest& r) {
         print_notebook(shell);
         r.reply.resolve(nullptr);
       }},
  }};
  return table;
}

void run_task(const CommandSpec& spec, Shell& shell, IpcRequest& req) {
  try {
    spec.run_task(shell, req);
  } catch (const std::exception& e) {
    req.reply.reject(e.what());
  } catch (...) {
    req.reply.reject("Command " + req.command + " failed");
  }
}

}  // namespace

bool route_with(std::span<const CommandSpec> table, Shell& shell, IpcRequest& req) {
  for (const CommandSpec& spec : table) {
    if (spec.name != req.command) continue;
    if (spec.run_sync) {
      try {
        req.reply.resolve(spec.run_sync(shell, req));
      } catch (const std::exception& e) {
        req.reply.reject(e.what());
      }
      return true;
    }
    // The task owns the request from here; the router keeps nothing of it.
    shell.runtime().spawn(
        [&spec, &shell, owned = std::move(req)]() mutable { run_task(spec, shell, owned); });
    return true;
  }
  return false;
}

std::span<const CommandSpec> program_commands() { return command_table(); }

bool route_command(Shell& shell, IpcRequest& req) { return route_with(program_commands(), shell, req); }

}  // namespace kerbelle::app
