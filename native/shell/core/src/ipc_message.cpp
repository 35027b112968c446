#include "kerbelle/shell/ipc_message.hpp"

#include <stdexcept>
#include <utility>

#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::shell {

namespace {

void check_size(const std::string& command, std::size_t size) {
  if (size > max_ipc_body_bytes) {
    throw std::invalid_argument("IPC body of command " + command + " is larger than the " +
                                std::to_string(max_ipc_body_bytes) + "-byte limit");
  }
}

}  // namespace

DecodedCall decode_ipc_message(IpcMessage message) {
  if (!is_valid_utf8(message.command)) {
    throw std::invalid_argument("IPC command name is not valid UTF-8: " + lossy_utf8(message.command));
  }
  if (message.command.empty()) throw std::invalid_argument("IPC request names no command");
  DecodedCall call{std::move(message.command), Json()};
  if (auto* text = std::get_if<std::string>(&message.body)) {
    check_size(call.command, text->size());
    call.body = parse_ipc_body(*text);
  } else if (auto* bytes = std::get_if<Bytes>(&message.body)) {
    check_size(call.command, bytes->size());
    call.body = std::move(*bytes);
  }
  return call;
}

}  // namespace kerbelle::shell
