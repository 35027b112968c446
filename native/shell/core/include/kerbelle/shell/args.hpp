#pragma once
// Reading named arguments of an IPC call. Failures carry the exact text the
// page receives: "invalid args `<key>` for command `<name>`: <detail>".
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kerbelle/shell/ipc.hpp"

namespace kerbelle::shell {

class ArgError : public PageError {
 public:
  using PageError::PageError;
};

// Kind names used in "invalid type: <found>, expected <wanted>".
std::string describe_json_value(const Json& v);  // e.g. `string "true"`, `integer \`1\``, `null`

// Required argument `key` of type T, where T is one of: std::string, bool,
// std::int64_t, double, Json (any value), std::map<std::string,std::string>.
// Throws ArgError when the key is missing (also when the body is not an
// object), has the wrong JSON type (null included), or the body is raw bytes.
template <class T>
T arg(const IpcRequest& req, std::string_view key);

// Optional argument: absent or null gives std::nullopt; a present value of the
// wrong type still throws.
template <class T>
std::optional<T> opt_arg(const IpcRequest& req, std::string_view key);

// "invalid args `<key>` for command `<name>`: <detail>", the one form of every
// argument error; `command` is given as the page sent it.
ArgError arg_error(std::string_view command, std::string_view key, std::string_view detail);
// arg_error for a required key that the body lacks.
ArgError missing_key_error(std::string_view command, std::string_view key);

// The error for a value of the wrong JSON type under `key` of `command`
// (given as the page sent it), for readers of nested or list values.
ArgError wrong_type_error(std::string_view command, std::string_view key, const Json& found,
                          std::string_view wanted);

// The name used in argument errors: the command part after "plugin:<p>|",
// or the whole name for a program command.
std::string_view command_short_name(std::string_view command);

// "plugin:<p>|<cmd>" split at the first "|" after the prefix; nullopt for a
// name without the prefix or without a "|" after it.
struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view name);

}  // namespace kerbelle::shell
