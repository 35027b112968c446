/*
 * Reads typed arguments out of an IPC request's JSON body and builds the error texts for bad ones.
 * arg<T> and opt_arg<T> find the key with lookup, then a convert specialization checks the JSON
 * type and extracts the value, throwing an ArgError that names the key and the command's short
 * name. The templates are defined here and instantiated explicitly at the end for the six types
 * listed there. split_plugin_command and command_short_name take a "plugin:name|command" string
 * apart.
 */
#include "kerbelle/shell/args.hpp"

#include <limits>

#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::shell {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// fail and wrong_type never return, which lets each convert specialization end without a return
// after a failed check.
[[noreturn]] void fail(const IpcRequest& req, std::string_view key, const std::string& detail) {
  throw arg_error(req.command, key, detail);
}

[[noreturn]] void wrong_type(const IpcRequest& req, std::string_view key, const Json& found,
                             std::string_view wanted) {
  throw wrong_type_error(req.command, key, found, wanted);
}

// The value under `key`, or nullptr when the body is JSON without that key.
// A byte body has no keys to read at all.
const Json* lookup(const IpcRequest& req, std::string_view key) {
  // A bytes payload is an error for any key, not a missing key, so opt_arg throws here too instead
  // of returning nullopt.
  if (std::holds_alternative<Bytes>(req.body)) {
    const auto name = echoed(command_short_name(req.command));
    fail(req, key,
         "command " + name + " expected a value for key " + std::string(key) +
             " but the IPC call used a bytes payload");
  }
  const Json& body = std::get<Json>(req.body);
  // A body that is not an object (null, an array, a number) reads as having no keys: arg then
  // reports the key missing and opt_arg gives nullopt.
  if (!body.is_object()) return nullptr;
  const auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

template <class T>
T convert(const IpcRequest& req, std::string_view key, const Json& v);

template <>
std::string convert<std::string>(const IpcRequest& req, std::string_view key, const Json& v) {
  if (!v.is_string()) wrong_type(req, key, v, "a string");
  return v.get<std::string>();
}

template <>
bool convert<bool>(const IpcRequest& req, std::string_view key, const Json& v) {
  if (!v.is_boolean()) wrong_type(req, key, v, "a boolean");
  return v.get<bool>();
}

template <>
std::int64_t convert<std::int64_t>(const IpcRequest& req, std::string_view key, const Json& v) {
  // The JSON library may store a non-negative integer as unsigned, so those take the range check
  // below. Example: 9223372036854775808 is one above the int64 maximum and fails as "invalid
  // value: integer `9223372036854775808`, expected i64".
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail(req, key, "invalid value: " + describe_json_value(v) + ", expected i64");
    }
    return static_cast<std::int64_t>(u);
  }
  // Floats such as 1.5, strings and every other type end here as a wrong type.
  wrong_type(req, key, v, "i64");
}

template <>
double convert<double>(const IpcRequest& req, std::string_view key, const Json& v) {
  // Any number is accepted, integers included, so 3 reads as 3.0.
  if (!v.is_number()) wrong_type(req, key, v, "f64");
  return v.get<double>();
}

template <>
Json convert<Json>(const IpcRequest&, std::string_view, const Json& v) {
  return v;
}

template <>
std::map<std::string, std::string> convert<std::map<std::string, std::string>>(const IpcRequest& req,
                                                                               std::string_view key,
                                                                               const Json& v) {
  if (!v.is_object()) wrong_type(req, key, v, "a map");
  std::map<std::string, std::string> out;
  for (const auto& [k, item] : v.items()) {
    // A map whose values are not all strings fails on the first such value, and the error
    // describes that value rather than the map.
    if (!item.is_string()) wrong_type(req, key, item, "a string");
    out.emplace(k, item.get<std::string>());
  }
  return out;
}

}  // namespace

ArgError arg_error(std::string_view command, std::string_view key, std::string_view detail) {
  // The command is shown by its short name, so "plugin:fs|read" appears as read.
  return ArgError("invalid args `" + echoed(key) + "` for command `" + echoed(command_short_name(command)) +
                  "`: " + std::string(detail));
}

ArgError missing_key_error(std::string_view command, std::string_view key) {
  return arg_error(command, key,
                   "command " + echoed(command_short_name(command)) + " missing required key " + echoed(key));
}

ArgError wrong_type_error(std::string_view command, std::string_view key, const Json& found,
                          std::string_view wanted) {
  return arg_error(command, key,
                   "invalid type: " + describe_json_value(found) + ", expected " + std::string(wanted));
}

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      // Dumping with the replace handler turns invalid UTF-8 into U+FFFD instead of throwing, and
      // echoed then cuts a long string to at most echo_max_bytes.
      return "string " + echoed(v.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  // A discarded value, or any type not listed above, ends here.
  return "unknown value";
}

std::string_view command_short_name(std::string_view command) {
  const auto split = split_plugin_command(command);
  // A name not in the plugin form, such as a call for the program's command handler, is returned
  // whole.
  return split ? split->command : command;
}

std::optional<PluginCommand> split_plugin_command(std::string_view name) {
  if (!name.starts_with(plugin_prefix)) return std::nullopt;
  // The bar is searched only after the prefix. Example: "plugin:fs|read" splits into "fs" and
  // "read"; a name with no bar is not a plugin command, and any further bars stay in the command
  // part.
  const auto bar = name.find('|', plugin_prefix.size());
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginCommand{name.substr(plugin_prefix.size(), bar - plugin_prefix.size()), name.substr(bar + 1)};
}

template <class T>
T arg(const IpcRequest& req, std::string_view key) {
  const Json* v = lookup(req, key);
  if (v == nullptr) throw missing_key_error(req.command, key);
  return convert<T>(req, key, *v);
}

template <class T>
std::optional<T> opt_arg(const IpcRequest& req, std::string_view key) {
  const Json* v = lookup(req, key);
  // An explicit null counts as absent here, while arg hands null on to convert, which rejects it
  // for every type but Json.
  if (v == nullptr || v->is_null()) return std::nullopt;
  return convert<T>(req, key, *v);
}

#define KERBELLE_ARG_TYPE(T)                              \
  template T arg<T>(const IpcRequest&, std::string_view); \
  template std::optional<T> opt_arg<T>(const IpcRequest&, std::string_view);

KERBELLE_ARG_TYPE(std::string)
KERBELLE_ARG_TYPE(bool)
KERBELLE_ARG_TYPE(std::int64_t)
KERBELLE_ARG_TYPE(double)
KERBELLE_ARG_TYPE(Json)
using StringMap = std::map<std::string, std::string>;
KERBELLE_ARG_TYPE(StringMap)

#undef KERBELLE_ARG_TYPE

}  // namespace kerbelle::shell
