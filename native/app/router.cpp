#include "kerbelle/app/router.hpp"

#include <array>
#include <exception>
#include <utility>

#include "kerbelle/app/commands.hpp"
#include "kerbelle/app/data_folder_claim.hpp"
#include "kerbelle/plugins/fs_scope.hpp"
#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/checked_path.hpp"

namespace kerbelle::app {

using plugins::scoped_path;
using shell::arg;
using shell::checked_path;
using shell::IpcRequest;
using shell::Json;
using shell::Shell;

namespace {

// The program's commands. Each reads its keys in the order shown; the first
// missing or mistyped key rejects the call before the body runs. Commands
// still to come join here; until then their names are not found.
const std::array<CommandSpec, 10>& command_table() {
  static const std::array<CommandSpec, 10> table{{
      {"move_data",
       [](Shell& shell, const IpcRequest& r) -> Json {
         const auto src = checked_path(r.command, "srcFolder", arg<std::string>(r, "srcFolder"));
         const auto target = checked_path(r.command, "targetFolder", arg<std::string>(r, "targetFolder"));
         move_data(src.string(), target.string(), shell.dirs().app_config);
         return true;
       },
       nullptr},
      // Off the event loop, as is the check: a network share may be slow to open a file.
      {"claim_data_folder", nullptr,
       [](Shell&, IpcRequest& r) {
         r.reply.resolve(
             claim_data_folder_command(checked_path(r.command, "path", arg<std::string>(r, "path"))));
       }},
      {"check_data_folder", nullptr,
       [](Shell&, IpcRequest& r) {
         check_data_folder_command(checked_path(r.command, "path", arg<std::string>(r, "path")));
         r.reply.resolve(nullptr);
       }},
      // The picture commands keep to the fs plugin's scope, as the page's own file reads and writes do.
      {"copy_picture",
       [](Shell& shell, const IpcRequest& r) -> Json {
         const auto src = arg<std::string>(r, "src");
         const auto dest = arg<std::string>(r, "dest");
         const auto resize = arg<bool>(r, "resize");
         const plugins::FsScope scope = plugins::fs_scope_of(shell);
         return copy_picture(scoped_path(scope, r.command, "src", src).string(),
                             scoped_path(scope, r.command, "dest", dest).string(), resize);
       },
       nullptr},
      {"get_all_pictures",
       [](Shell& shell, const IpcRequest& r) -> Json {
         const auto folder = arg<std::string>(r, "picturesPath");
         return get_all_pictures(
             scoped_path(plugins::fs_scope_of(shell), r.command, "picturesPath", folder).string());
       },
       nullptr},
      // Off the event loop: a slow file manager must not freeze the windows.
      {"show_in_folder", nullptr,
       [](Shell&, IpcRequest& r) {
         show_in_folder(checked_path(r.command, "path", arg<std::string>(r, "path")));
         r.reply.resolve(nullptr);
       }},
      {"get_sha256_hash",
       [](Shell&, const IpcRequest& r) -> Json { return get_sha256_hash(arg<std::string>(r, "strToHash")); },
       nullptr},
      {"get_version", nullptr,
       [](Shell& shell, IpcRequest& r) { get_version(r.reply, &shell.runtime().cancelled()); }},
      {"get_changelog", nullptr,
       [](Shell& shell, IpcRequest& r) { get_changelog(r.reply, &shell.runtime().cancelled()); }},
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
    req.reply.reject(shell::error_text(e));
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
        req.reply.reject(shell::error_text(e));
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
