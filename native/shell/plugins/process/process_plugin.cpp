/*
 * Provides the "process" plugin, which handles "exit" and "restart". Both resolve the page's call
 * with null before asking the shell to exit or restart. Any other command returns false, so other
 * plugins may offer it.
 */
#include <limits>
#include <stdexcept>

#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/shell.hpp"

namespace kerbelle::plugins {
namespace {

// Both commands answer before the loop ends, so the page's call is settled
// while its window still exists.
class ProcessPlugin final : public shell::Plugin {
 public:
  std::string name() const override { return "process"; }

  bool handle(shell::Shell& shell, shell::IpcRequest& req, std::string_view command) override {
    if (command == "exit") {
      const auto code = shell::arg<std::int64_t>(req, "code");
      // The page sends a 64-bit integer, so it is checked against int before the cast. For
      // example, 1 << 40 = 1099511627776 is past 2147483647, so the call is rejected and
      // shell.exit is never reached.
      if (code < std::numeric_limits<int>::min() || code > std::numeric_limits<int>::max()) {
        throw std::runtime_error("exit code " + std::to_string(code) + " is out of range");
      }
      req.reply.resolve(nullptr);
      shell.exit(static_cast<int>(code));
      return true;
    }
    if (command == "restart") {
      req.reply.resolve(nullptr);
      shell.restart();
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<shell::Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace kerbelle::plugins
