// The display-less bridge's input lines, any bytes: each is a request or a
// refusal, and whatever goes back out (the reply to it) is one line of JSON
// that reads back to the same id and value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge_protocol.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace {

using kerbelle::shell::Json;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kerbelle::headless::ParsedLine parsed = kerbelle::headless::parse_request_line(text);
  check(parsed.request.has_value() != !parsed.error.empty());
  Json value;
  if (parsed.request) {
    const auto& r = parsed.request->request;
    check(std::holds_alternative<Json>(r.body));
    value = Json(r.command);
  } else {
    check(parsed.error.starts_with("unusable request line: "));
    value = Json(kerbelle::shell::lossy_utf8(parsed.error));
  }
  const std::string out = kerbelle::headless::reply_line(parsed.id, parsed.request.has_value(), value);
  check(out.ends_with('\n') && out.find('\n') == out.size() - 1);
  const Json back = Json::parse(out);
  check(back["ok"] == parsed.request.has_value());
  if (kerbelle::shell::is_valid_utf8(value.get<std::string>())) check(back["value"] == value);
  if (parsed.id.is_string() && kerbelle::shell::is_valid_utf8(parsed.id.get<std::string>())) {
    check(back["id"] == parsed.id);
  }
  return 0;
}
