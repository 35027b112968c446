/*
 * Serves four read-only "app" commands from a command table: three read fields of the shell's
 * context at the moment of the call, and one returns a fixed text; none of them reads its
 * request's arguments.
 */
#include "../registry/builtin_factories.hpp"
#include "../registry/command_table.hpp"

namespace kerbelle::plugins {
namespace {

using shell::IpcRequest;
using shell::Json;
using shell::Shell;

// The version of this shell itself, not of the application it carries.
constexpr std::string_view kShellVersion = "1.0.0";

// Every lambda ignores the request, so any arguments a page sends with these commands are accepted
// and unused.
CommandMap commands() {
  return {
      {"version", [](Shell& s, const IpcRequest&) -> Json { return s.context().package.version_text; }},
      {"name", [](Shell& s, const IpcRequest&) -> Json { return s.context().product_name; }},
      {"identifier", [](Shell& s, const IpcRequest&) -> Json { return s.context().identifier; }},
      {"shell_version", [](Shell&, const IpcRequest&) -> Json { return std::string(kShellVersion); }},
  };
}

}  // namespace

std::unique_ptr<shell::Plugin> make_app_plugin() { return std::make_unique<TablePlugin>("app", commands()); }

}  // namespace kerbelle::plugins
