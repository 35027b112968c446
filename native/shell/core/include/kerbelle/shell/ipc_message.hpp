#pragma once
// A call as a page's transport hands it to the host, before it becomes an
// IpcRequest: the command's name and a body that is JSON text, a raw byte
// payload, or absent. Kept free of any GUI so that
// what a page can send is checked, and fuzzed, in one place.
#include <string>
#include <variant>

#include "kerbelle/shell/ipc.hpp"

namespace kerbelle::shell {

struct IpcMessage {
  std::string command;
  std::variant<std::monostate, std::string, Bytes> body;
};

struct DecodedCall {
  std::string command;
  std::variant<Json, Bytes> body;
};

// The call's command and arguments. Throws std::invalid_argument with the
// page's text: a command that is empty or not UTF-8, a body over
// max_ipc_body_bytes, JSON text that parse_ipc_body refuses.
DecodedCall decode_ipc_message(IpcMessage message);

}  // namespace kerbelle::shell
