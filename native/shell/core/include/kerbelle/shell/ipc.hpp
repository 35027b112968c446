#pragma once
// One IPC call from a page: what it names, what it carries, who sent it and
// the one-shot channel through which it is settled.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kerbelle/shell/json.hpp"

namespace kerbelle::shell {

using Bytes = std::vector<std::uint8_t>;

// Local: a page served by the app protocol from the embedded assets.
// A failure whose whole text goes to the page, NUL bytes included (what()
// would end at the first one).
class PageError : public std::runtime_error {
 public:
  explicit PageError(std::string text) : std::runtime_error(text), text_(std::move(text)) {}
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// The text a rejection carries for `e`: a PageError's whole text, otherwise what().
std::string error_text(const std::exception& e);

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

// The text a page's settled call is answered with: the JSON text of {"ok": ok, "value": value}, bytes that
// are not UTF-8 in the value's strings replaced. Written around the value's own text, so that a large value
// (a query's rows) is not first copied into an envelope.
std::string reply_text(bool ok, const Json& value);

struct IpcRequest {
  std::string command;                      // "plugin:<name>|<cmd>" or a program command
  std::variant<Json, Bytes> body = Json();  // JSON arguments, or a raw byte payload
  std::string window = "main";              // calling window label
  std::string webview = "main";             // calling web-view label
  PageKind page = PageKind::Local;
  ReplyChannel reply;
};

// Limits on a JSON body coming from a page, so that a hostile or broken page
// cannot make the host recurse or allocate without bound.
inline constexpr std::size_t max_ipc_body_bytes = std::size_t{64} << 20;
inline constexpr int max_ipc_body_depth = 128;
// An ordered object compares each new key with those before it: the sum
// over all objects of n(n-1)/2 for n keys is held to about as much work as
// parsing the largest body.
inline constexpr std::uint64_t max_ipc_body_key_comparisons = 100'000'000;

// Parses the JSON text of an IPC body; an empty (or all-blank) text is null.
// Throws std::invalid_argument with a text fit for the page when the body is
// over max_ipc_body_bytes, nests arrays/objects deeper than
// max_ipc_body_depth, holds objects with more keys than
// max_ipc_body_key_comparisons allows, or is not valid JSON (UTF-8 included).
Json parse_ipc_body(std::string_view text);

}  // namespace kerbelle::shell
