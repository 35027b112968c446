/*
 * Builds the document-start script as one string: a function that runs once per page and defines
 * window.__KERBELLE_INTERNALS__, with the system facts gathered here spliced in as JSON.
 */
#include "page_script.hpp"

#include <sys/utsname.h>

#include "kerbelle/shell/json.hpp"

namespace kerbelle::gtk {

std::string page_internals_script(bool paints_on_cpu) {
  utsname u{};
  // The machine field of uname, such as "x86_64"; an empty string when uname fails.
  const std::string arch = ::uname(&u) == 0 ? u.machine : "";
  const shell::Json os = {{"platform", "linux"}, {"family", "unix"},    {"os_type", "linux"},
                          {"arch", arch},        {"exe_extension", ""}, {"eol", "\n"}};
  // The early return keeps a second run from replacing the object, so events already queued in
  // `pending` are kept.
  return "(function () {\n"
         "  if (window.__KERBELLE_INTERNALS__) return;\n"
         "  var pending = [];\n"
         "  window.__KERBELLE_INTERNALS__ = {\n"
         "    platform: \"linux\",\n"
         "    separator: \"/\",\n"
         "    paintsOnCpu: " +
         std::string(paints_on_cpu ? "true" : "false") +
         ",\n"
         "    os: " +
         os.dump() +
         ",\n"
         "    pending: pending,\n"
         "    deliver: function (event) { pending.push(event); }\n"
         "  };\n"
         "})();\n";
}

}  // namespace kerbelle::gtk
