// Any bytes as an IPC call: the body parser and the argument reader must
// answer with a value or with their own error, and every rejection must
// still travel to the page as a JSON string.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/ipc.hpp"

namespace {

using kerbelle::shell::ArgError;
using kerbelle::shell::IpcRequest;
using kerbelle::shell::Json;

void check(bool ok) {
  if (!ok) std::abort();
}

// The rejection path the shell takes: through a reply channel, then dumped
// the way a backend sends it.
void reject_through_channel(const std::string& text) {
  std::string sent;
  kerbelle::shell::ReplyChannel reply("fuzz", [&](bool ok, Json v) {
    check(!ok && v.is_string());
    sent = v.dump();
  });
  reply.reject(text);
  check(!sent.empty());
}

template <class T>
void read(const IpcRequest& req, std::string_view key) {
  try {
    (void)kerbelle::shell::arg<T>(req, key);
  } catch (const ArgError& e) {
    const std::string text = e.what();
    check(text.starts_with("invalid args `" + std::string(key) + "` for command `"));
    reject_through_channel(text);
  }
  try {
    (void)kerbelle::shell::opt_arg<T>(req, key);
  } catch (const ArgError& e) {
    reject_through_channel(e.what());
  }
}

void read_all(const IpcRequest& req) {
  read<std::string>(req, "src");
  read<bool>(req, "resize");
  read<std::int64_t>(req, "level");
  read<double>(req, "value");
  read<Json>(req, "any");
  read<std::map<std::string, std::string>>(req, "keyValues");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First byte: body kind; then a command name of up to 31 bytes; the rest is the body.
  const bool bytes_body = data[0] & 1;
  const std::size_t name_len = std::min<std::size_t>(data[1] & 31, size - 2);
  IpcRequest req;
  req.command.assign(reinterpret_cast<const char*>(data + 2), name_len);
  const std::string_view body(reinterpret_cast<const char*>(data + 2 + name_len), size - 2 - name_len);
  (void)kerbelle::shell::command_short_name(req.command);

  if (bytes_body) {
    req.body = kerbelle::shell::Bytes(body.begin(), body.end());
    read_all(req);
    return 0;
  }
  try {
    req.body = kerbelle::shell::parse_ipc_body(body);
  } catch (const std::invalid_argument& e) {
    reject_through_channel(e.what());
    return 0;
  }
  const Json& parsed = std::get<Json>(req.body);
  (void)kerbelle::shell::describe_json_value(parsed);
  if (parsed.is_object()) {
    for (const auto& [k, v] : parsed.items()) (void)kerbelle::shell::describe_json_value(v);
  }
  read_all(req);
  return 0;
}
