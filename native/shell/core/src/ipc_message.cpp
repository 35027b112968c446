#include "kerbelle/shell/ipc_message.hpp"

#include <stdexcept>
#include <utility>

#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::shell {

namespace {

void check_size(const std::string& command, std::size_t size) {
  if (size > max_ipc_body_bytes) {
    throw std::invalid_argument("IPC body of command " + echoed(command) + " is larger than the " +
                                std::to_string(max_ipc_body_bytes) + "-byte limit");
  }
}

bool lost_units(const std::string& text, const std::optional<std::size_t>& units) {
  return units && utf16_length(text) != *units;
}

}  // namespace

DecodedCall decode_ipc_message(IpcMessage message) {
  if (lost_units(message.command, message.command_units)) {
    throw std::invalid_argument("IPC command name is not valid UTF-16: a lone surrogate follows \"" +
                                echoed(message.command) + "\"");
  }
  if (!is_valid_utf8(message.command)) {
    throw std::invalid_argument("IPC command name is not valid UTF-8: " + echoed(message.command));
  }
  if (message.command.empty()) throw std::invalid_argument("IPC request names no command");
  DecodedCall call{std::move(message.command), Json()};
  if (auto* text = std::get_if<std::string>(&message.body)) {
    check_size(call.command, text->size());
    if (lost_units(*text, message.body_units))
      throw std::invalid_argument(lone_surrogate_body_text(call.command));
    call.body = parse_ipc_body(*text);
  } else if (auto* bytes = std::get_if<Bytes>(&message.body)) {
    check_size(call.command, bytes->size());
    call.body = std::move(*bytes);
  }
  return call;
}

std::string lone_surrogate_body_text(std::string_view command) {
  return "IPC body of command " + echoed(command) + " is not valid UTF-16: it holds a lone surrogate";
}

}  // namespace kerbelle::shell
