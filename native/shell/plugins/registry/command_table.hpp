#pragma once
// A plugin whose commands answer synchronously: each command returns its
// value, and a thrown exception becomes the call's rejection (Shell::dispatch).
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "kerbelle/shell/plugin.hpp"
#include "kerbelle/shell/shell.hpp"

namespace kerbelle::plugins {

using CommandFn = std::function<shell::Json(shell::Shell&, const shell::IpcRequest&)>;
using CommandMap = std::map<std::string, CommandFn, std::less<>>;

class TablePlugin : public shell::Plugin {
 public:
  TablePlugin(std::string name, CommandMap commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}

  std::string name() const override { return name_; }

  bool handle(shell::Shell& shell, shell::IpcRequest& req, std::string_view command) override {
    auto it = commands_.find(command);
    if (it == commands_.end()) return false;
    req.reply.resolve(it->second(shell, req));
    return true;
  }

 private:
  std::string name_;
  CommandMap commands_;
};

}  // namespace kerbelle::plugins
