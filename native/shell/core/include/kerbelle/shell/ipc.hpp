#pragma once
// One IPC call from a page: what it names, what it carries, who sent it and
// the one-shot channel through which it is settled.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kerbelle/shell/json.hpp"

namespace kerbelle::shell {

using Bytes = std::vector<std::uint8_t>;

// Local: a page served by the app protocol from the embedded assets.
enum class PageKind { Local, Remote };

// Settles a page's call exactly once. Copies share one state; the first
// resolve/reject wins and later ones are ignored. Safe to call from any
// thread. If the last copy goes away unsettled, the call is rejected with
// "Command <name> dropped its reply" so no page promise hangs forever.
class ReplyChannel {
 public:
  // ok=true: success with value; ok=false: failure with value (a JSON string
  // for everything this program sends).
  using Sink = std::function<void(bool ok, Json value)>;

  ReplyChannel() = default;  // a channel that goes nowhere (tests, fire-and-forget)
  ReplyChannel(std::string command, Sink sink);

  void resolve(Json value) const;
  void reject(const std::string& text) const;
  void reject_value(Json value) const;
  bool settled() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct IpcRequest {
  std::string command;                      // "plugin:<name>|<cmd>" or a program command
  std::variant<Json, Bytes> body = Json();  // JSON arguments, or a raw byte payload
  std::string window = "main";              // calling window label
  std::string webview = "main";             // calling web-view label
  PageKind page = PageKind::Local;
  ReplyChannel reply;
};

}  // namespace kerbelle::shell
