/*
 * The path plugin's commands, served through `TablePlugin`. Each handler reads its arguments with
 * the shell's argument helpers and hands them to the lexical functions in path_text. Only
 * `resolve_directory` consults the shell, for its user folders, and only `resolve` reads the
 * process's working directory.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "../registry/builtin_factories.hpp"
#include "../registry/command_table.hpp"
#include "base_directory.hpp"
#include "kerbelle/shell/args.hpp"
#include "path_text.hpp"

namespace kerbelle::plugins {
namespace {

using shell::arg;
using shell::IpcRequest;
using shell::Json;
using shell::opt_arg;
using shell::Shell;

// Reads the raw value so that both a non-array and a non-string item report a wrong-type error
// naming `key`. For example, ["/data", 1] reports integer `1`, expected a string.
std::vector<std::string> string_list(const IpcRequest& req, std::string_view key) {
  Json value = arg<Json>(req, key);
  auto fail = [&](const Json& found, std::string_view wanted) {
    return shell::wrong_type_error(req.command, key, found, wanted);
  };
  if (!value.is_array()) throw fail(value, "a sequence");
  std::vector<std::string> out;
  for (const Json& item : value) {
    if (!item.is_string()) throw fail(item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The code is looked up among the base folders, and an unknown one, such as 0, throws "unknown
// base directory 0". Any `path` is joined and normalized after the base, and a missing one gives
// the base alone.
Json resolve_directory(Shell& shell, const IpcRequest& req) {
  const auto code = arg<std::int64_t>(req, "directory");
  const auto base = base_directory(shell.dirs(), code);
  if (!base) throw std::runtime_error("unknown base directory " + std::to_string(code));
  const auto sub = opt_arg<std::string>(req, "path");
  return join_paths({base->string(), sub.value_or("")});
}

CommandMap commands() {
  return {
      {"resolve_directory", resolve_directory},
      {"join", [](Shell&, const IpcRequest& req) -> Json { return join_paths(string_list(req, "paths")); }},
      {"resolve",
       [](Shell&, const IpcRequest& req) -> Json {
         // Relative parts are resolved against the process's working directory at the time of the
         // call.
         return resolve_paths(string_list(req, "paths"), std::filesystem::current_path().string());
       }},
      {"normalize",
       [](Shell&, const IpcRequest& req) -> Json { return normalize_path(arg<std::string>(req, "path")); }},
      {"dirname",
       [](Shell&, const IpcRequest& req) -> Json { return dirname_of(arg<std::string>(req, "path")); }},
      {"basename",
       [](Shell&, const IpcRequest& req) -> Json {
         // When `ext` is missing it becomes "", and nothing is stripped.
         return basename_of(arg<std::string>(req, "path"), opt_arg<std::string>(req, "ext").value_or(""));
       }},
      {"extname",
       [](Shell&, const IpcRequest& req) -> Json { return extname_of(arg<std::string>(req, "path")); }},
      {"is_absolute",
       [](Shell&, const IpcRequest& req) -> Json { return is_absolute_path(arg<std::string>(req, "path")); }},
  };
}

}  // namespace

// Declared in the builtin factories rather than among the registered plugins.
std::unique_ptr<shell::Plugin> make_path_plugin() {
  return std::make_unique<TablePlugin>("path", commands());
}

}  // namespace kerbelle::plugins
