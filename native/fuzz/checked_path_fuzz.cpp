// Page texts as paths and scope globs: the first byte splits the input into
// a glob and a text. A checked path is absolute, lexically normal, the same
// when checked again, and the globs agree with a plain backtracking matcher.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/checked_path.hpp"

namespace {

namespace fs = std::filesystem;
using kerbelle::shell::checked_path;
using kerbelle::shell::glob_match;

void check(bool ok) {
  if (!ok) std::abort();
}

// "**" any run, "*" a run without "/", "?" one byte other than "/".
bool reference_match(std::string_view p, std::string_view t) {
  if (p.empty()) return t.empty();
  if (p.starts_with("**")) {
    for (std::size_t k = 0; k <= t.size(); ++k) {
      if (reference_match(p.substr(2), t.substr(k))) return true;
    }
    return false;
  }
  if (p[0] == '*') {
    for (std::size_t k = 0; k <= t.size(); ++k) {
      if (reference_match(p.substr(1), t.substr(k))) return true;
      if (k < t.size() && t[k] == '/') return false;
    }
    return false;
  }
  if (t.empty()) return false;
  if (p[0] == '?' ? t[0] == '/' : p[0] != t[0]) return false;
  return reference_match(p.substr(1), t.substr(1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = std::min<std::size_t>(data[0] % 16, rest.size());
  const std::string_view glob = rest.substr(0, split);
  const std::string_view text = rest.substr(split);

  // The backtracking reference is exponential: small inputs only.
  if (text.size() <= 48) check(glob_match(glob, text) == reference_match(glob, text));

  fs::path path;
  try {
    path = checked_path("plugin:fs|exists", "path", text, "/base/dossier");
  } catch (const kerbelle::shell::ArgError& e) {
    check(text.empty() || text.find('\0') != std::string_view::npos);
    check(e.text().size() < 400);
    return 0;
  }
  check(!text.empty() && text.find('\0') == std::string_view::npos);
  check(path.is_absolute());
  check(path == path.lexically_normal() || path.string() == "/");
  for (const auto& part : path) check(part != "." && part != "..");
  check(checked_path("plugin:fs|exists", "path", path.string(), "/ailleurs") == path);
  const kerbelle::shell::PathScope scope({std::string(glob)}, {"/base/dossier/secret/**"});
  if (scope.allows(path)) check(!path.generic_string().starts_with("/base/dossier/secret/"));
  return 0;
}
