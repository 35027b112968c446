#include "kerbelle/app/os_error_text.hpp"

#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::app {

std::string os_error_text(const std::error_code& ec, const std::filesystem::path& path) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ") : " + shell::echoed(path.string());
}

std::string os_error_text(int err, const std::filesystem::path& path) {
  return os_error_text(std::error_code(err, std::system_category()), path);
}

}  // namespace kerbelle::app
