/*
 * Takes an IPC call from its wire form to a command name and a body. read_ipc_wire splits the wire
 * text into a type character, the command up to a NUL, and the body, and uses the optional UTF-16
 * length of the whole text to tell which part lost characters to a lone surrogate.
 * decode_ipc_message then checks the command, enforces the body size limit, and either parses JSON
 * text or keeps the bytes.
 */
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

// A difference between the sender's UTF-16 count and the received text's UTF-16 length is taken as
// a lone surrogate lost in transit.
bool lost_units(const std::string& text, const std::optional<std::size_t>& units) {
  return units && utf16_length(text) != *units;
}

}  // namespace

DecodedCall decode_ipc_message(IpcMessage message) {
  // The units check comes before the UTF-8 check, so a lost surrogate is reported as such.
  if (lost_units(message.command, message.command_units)) {
    throw std::invalid_argument("IPC command name is not valid UTF-16: a lone surrogate follows \"" +
                                echoed(message.command) + "\"");
  }
  if (!is_valid_utf8(message.command)) {
    throw std::invalid_argument("IPC command name is not valid UTF-8: " + echoed(message.command));
  }
  if (message.command.empty()) throw std::invalid_argument("IPC request names no command");
  DecodedCall call{std::move(message.command), Json()};
  // A body that is neither text nor bytes leaves the call's body as null JSON.
  if (auto* text = std::get_if<std::string>(&message.body)) {
    // The size limit is checked before the surrogate check and the parse, so neither does work on
    // an oversized body.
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

IpcMessage read_ipc_wire(std::string_view wire, std::optional<std::size_t> units, Base64Decoder from_base64) {
  IpcMessage message;
  // The search starts at 1 because byte 0 is the type character.
  const std::size_t end = wire.empty() ? std::string_view::npos : wire.find('\0', 1);
  if (end == std::string_view::npos) {
    // A text that stops short stopped at a lone surrogate in the command,
    // which decode_ipc_message refuses on the command's units.
    if (!units || wire.empty() || utf16_length(wire) == *units) {
      throw std::invalid_argument("IPC message names no command");
    }
    message.command = wire.substr(1);
    message.command_units = *units - 1;
    return message;
  }
  message.command = wire.substr(1, end - 1);
  const std::string_view body = wire.substr(end + 1);
  // The NUL came through, so the command is whole and only the body can be short.
  if (units) {
    message.command_units = utf16_length(message.command);
    // Example: units 10 with command "abc" (3 units) leaves 10 - 2 - 3 = 5 for the body, the 2
    // being the type character and the NUL.
    message.body_units = *units - 2 - *message.command_units;
  }
  if (wire[0] == ipc_wire_json) {
    message.body = std::string(body);
  } else if (wire[0] == ipc_wire_base64) {
    // A base64 body is checked here because decoding it to bytes leaves nothing to compare; a JSON
    // text body is checked later, in decode_ipc_message.
    if (message.body_units && utf16_length(body) != *message.body_units) {
      throw std::invalid_argument(lone_surrogate_body_text(message.command));
    }
    message.body = from_base64(std::string(body));
  } else {
    throw std::invalid_argument("IPC body of command " + echoed(message.command) +
                                " is neither text nor bytes");
  }
  return message;
}

std::string lone_surrogate_body_text(std::string_view command) {
  return "IPC body of command " + echoed(command) + " is not valid UTF-16: it holds a lone surrogate";
}

}  // namespace kerbelle::shell
