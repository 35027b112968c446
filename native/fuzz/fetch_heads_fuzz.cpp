// The fetch's status and redirect rules, fed header lines of any bytes as
// curl would hand them over (split at each line feed, kept in the line).
// The rules must stop exactly at the final head of a failure, never read a
// body after one, and give every status a failure text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "response_heads.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  kerbelle::app::ResponseHeads heads;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    const bool was_success = heads.success();
    const bool go_on = heads.line(line);
    check(heads.status() >= 0 && heads.status() <= 999);
    if (was_success) check(go_on && heads.success());  // trailers never stop a good answer
    if (!go_on) {
      // Stopped: at the blank line of a final head that is no success.
      check(line == "\r\n" || line == "\n");
      check(!heads.success() && heads.refused_status() == heads.status());
      check(!(heads.status() >= 200 && heads.status() <= 299));
      const std::string text = kerbelle::app::status_failure(heads.status());
      check(text.starts_with(std::to_string(heads.status()) + " ") && text.size() > 4);
      break;
    }
    if (heads.redirecting()) check(kerbelle::app::is_followed_redirect(heads.status()));
    check(heads.refused_status() == 0);
  }
  return 0;
}
