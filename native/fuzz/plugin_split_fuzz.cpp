// Command names of any bytes: the split of "plugin:<p>|<cmd>" that dispatch
// uses, the short name of argument errors, the access check, and the cut of
// every rejection that quotes the name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kerbelle/shell/acl.hpp"
#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace {

using namespace kerbelle::shell;

void check(bool ok) {
  if (!ok) std::abort();
}

const Acl& acl() {
  static const Acl a({{"plugin:fs|exists", {{PageKind::Local, {"main"}, {}}}},
                      {"plugin:app|version", {{PageKind::Local, {"main"}, {}}}},
                      {"plugin:event|emit", {{PageKind::Local, {"main", "print-window"}, {}}}}},
                     {}, {});
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const auto split = split_plugin_command(name);
  if (split) {
    check(name.starts_with("plugin:"));
    check(split->plugin.find('|') == std::string_view::npos);
    check("plugin:" + std::string(split->plugin) + "|" + std::string(split->command) == name);
    check(command_short_name(name) == split->command);
  } else {
    check(!name.starts_with("plugin:") || name.find('|', 7) == std::string_view::npos);
    check(command_short_name(name) == name);
  }
  const bool allowed = acl().allows(name, "main", "main", PageKind::Local);
  check(allowed ==
        (name == "plugin:fs|exists" || name == "plugin:app|version" || name == "plugin:event|emit"));
  check(!acl().allows(name, "main", "main", PageKind::Remote));

  // Every text quoting the name stays short and is well-formed UTF-8.
  for (const std::string& text :
       {Acl::not_allowed_text(name), echoed(name), arg_error(name, "path", "detail").text(),
        missing_key_error(name, "p").text()}) {
    check(is_valid_utf8(text));
    check(text.size() <= 2 * echo_max_bytes + 128);
  }
  const std::string e = echoed(name);
  const std::string whole = lossy_utf8(name);
  if (whole.size() <= echo_max_bytes) {
    check(e == whole);
  } else {
    // A cut keeps whole characters: the echo is a prefix of the full text.
    const std::size_t mark = e.rfind("… (cut, ");
    check(mark != std::string::npos && mark <= echo_max_bytes && whole.starts_with(e.substr(0, mark)));
  }
  return 0;
}
