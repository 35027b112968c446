/*
 * Turns one line of JSON from standard input into a shell request and formats the reply and event
 * lines written back. parse_request_line never throws: any failure becomes an error text, and an
 * id already read is kept so the reply can still be matched to its request.
 */
#include "bridge_protocol.hpp"

#include <stdexcept>

namespace kerbelle::headless {
namespace {

using shell::Json;

// Optional text field; a present value of another type is an error.
std::optional<std::string> text_field(const Json& line, const char* key) {
  const auto it = line.find(key);
  // An absent key and a null value both mean unset.
  if (it == line.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(std::string("`") + key + "` must be a text");
  return it->get<std::string>();
}

// Invalid UTF-8 is replaced rather than thrown, and the newline ends each output line.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n'; }

}  // namespace

ParsedLine parse_request_line(std::string_view text) {
  ParsedLine out;
  try {
    const Json line = shell::parse_ipc_body(text);
    if (!line.is_object()) throw std::invalid_argument("a request line must be a JSON object");
    if (const auto id = line.find("id"); id != line.end()) out.id = *id;
    const auto cmd = text_field(line, "cmd");
    if (!cmd) throw std::invalid_argument("a request line needs a text `cmd`");
    BridgeRequest r{out.id, {}};
    r.request.command = *cmd;
    const auto args = line.find("args");
    // A missing args field becomes an empty object.
    r.request.body = args == line.end() ? Json::object() : *args;
    r.request.window = text_field(line, "window").value_or("main");
    // The defaults chain: {"cmd":"x"} gives window main and webview main, and a window of "w"
    // alone gives webview "w".
    r.request.webview = text_field(line, "webview").value_or(r.request.window);
    const std::string page = text_field(line, "page").value_or("local");
    if (page != "local" && page != "remote")
      throw std::invalid_argument("`page` must be \"local\" or \"remote\"");
    r.request.page = page == "local" ? shell::PageKind::Local : shell::PageKind::Remote;
    out.request = std::move(r);
  } catch (const std::exception& e) {
    out.error = std::string("unusable request line: ") + e.what();
  }
  return out;
}

std::string reply_line(const Json& id, bool ok, const Json& value) {
  return dump(Json{{"id", id}, {"ok", ok}, {"value", value}});
}

std::string event_line(const std::string& webview, const Json& event) {
  return dump(Json{{"event", event}, {"webview", webview}});
}

}  // namespace kerbelle::headless
