#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "kerbelle/app/commands.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::app {

std::vector<std::string> get_all_pictures(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    // A name that is not UTF-8 cannot travel as a JSON string; skip it
    // rather than lose the whole listing.
    if (shell::is_valid_utf8(name)) names.push_back(std::move(name));
  }
  if (ec) {
    // The page only ever sees an empty list; the reason goes to the console.
    std::printf("Error %s\n", ec.message().c_str());
    std::fflush(stdout);
    return {};
  }
  return names;
}

}  // namespace kerbelle::app
