#pragma once
// The bridge's lines. In: {"id", "cmd", "args", "window", "webview", "page"};
// out: {"id", "ok", "value"} and {"event", "webview"}.
#include <optional>
#include <string>
#include <string_view>

#include "kerbelle/shell/ipc.hpp"

namespace kerbelle::headless {

struct BridgeRequest {
  shell::Json id;             // echoed back; null when the line had none
  shell::IpcRequest request;  // without its reply channel
};

// The request of one line, or the text of why it is unusable (with the id,
// when one could be read, in `id`).
struct ParsedLine {
  std::optional<BridgeRequest> request;
  shell::Json id;
  std::string error;
};
ParsedLine parse_request_line(std::string_view text);

std::string reply_line(const shell::Json& id, bool ok, const shell::Json& value);
std::string event_line(const std::string& webview, const shell::Json& event);

}  // namespace kerbelle::headless
