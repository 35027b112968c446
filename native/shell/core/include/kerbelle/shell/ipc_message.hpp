#pragma once
// A call as a page's transport hands it to the host, before it becomes an
// IpcRequest: the command's name and a body that is JSON text, a raw byte
// payload, or absent. Kept free of any GUI so that
// what a page can send is checked, and fuzzed, in one place.
//
// On the wire a call is one text, the shape a web engine hands over fastest:
// a kind character (`j`: the body is JSON text, `b`: a byte payload in
// base64), the command, a NUL, the body.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kerbelle/shell/ipc.hpp"

namespace kerbelle::shell {

struct IpcMessage {
  std::string command;
  std::variant<std::monostate, std::string, Bytes> body;
  // From a transport whose strings are UTF-16 (a web engine's): each
  // string's length in UTF-16 code units, which its UTF-8 form above must
  // match. An engine converts a lone surrogate by stopping there, so a
  // shorter text would otherwise run as a prefix of what the page sent.
  std::optional<std::size_t> command_units = std::nullopt;
  std::optional<std::size_t> body_units = std::nullopt;
};

struct DecodedCall {
  std::string command;
  std::variant<Json, Bytes> body;
};

// The call's command and arguments. Throws std::invalid_argument with the
// page's text: a command that is empty or not UTF-8, a command or body text
// that was not valid UTF-16, a body over max_ipc_body_bytes, JSON text that
// parse_ipc_body refuses.
DecodedCall decode_ipc_message(IpcMessage message);

inline constexpr char ipc_wire_json = 'j';
inline constexpr char ipc_wire_base64 = 'b';

// The message that the wire text `wire` carries; `units` is the text's
// length in UTF-16 code units as the engine counts it (a text cut short at a
// lone surrogate then comes out refused, not as a prefix). A byte payload's
// base64 goes through `from_base64`. Throws std::invalid_argument with the
// page's text for a text that names no command or a kind that is neither.
using Base64Decoder = Bytes (*)(const std::string& text);
IpcMessage read_ipc_wire(std::string_view wire, std::optional<std::size_t> units, Base64Decoder from_base64);

// The refusal of a body text of `command` whose UTF-16 held a lone surrogate.
std::string lone_surrogate_body_text(std::string_view command);

}  // namespace kerbelle::shell
