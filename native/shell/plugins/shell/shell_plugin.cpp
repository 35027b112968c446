/*
 * Offers only "plugin:shell|open". The url argument is checked by url_refusal, and a refusal is
 * thrown as the call's rejection. Only an accepted URL reaches the backend's default-handler
 * opener, after which the call resolves with null; every other command returns false.
 */
#include <stdexcept>

#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/shell.hpp"
#include "url_check.hpp"

namespace kerbelle::plugins {
namespace {

class ShellPlugin final : public shell::Plugin {
 public:
  std::string name() const override { return "shell"; }

  bool handle(shell::Shell& shell, shell::IpcRequest& req, std::string_view command) override {
    if (command != "open") return false;
    const std::string url = shell::arg<std::string>(req, "url");
    if (auto refusal = url_refusal(url)) throw std::runtime_error(*refusal);
    shell.backend().open_with_default(url);
    req.reply.resolve(nullptr);
    return true;
  }
};

}  // namespace

std::unique_ptr<shell::Plugin> make_shell_plugin() { return std::make_unique<ShellPlugin>(); }

}  // namespace kerbelle::plugins
