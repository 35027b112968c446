#pragma once
#include <string>
#include <string_view>

#include "kerbelle/shell/ipc.hpp"

namespace kerbelle::shell {

class Shell;

// A shell plugin, addressed by the page as "plugin:<name>|<command>".
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Once, in registration order, before any window exists. Throwing makes the
  // start-up fail (the process then ends with 101).
  virtual void setup(Shell&) {}
  // `command` is the part after "|". Called on the event-loop thread after the
  // access check. Settle req.reply (now or later, from any thread) and return
  // true; return false when the plugin has no such command.
  virtual bool handle(Shell& shell, IpcRequest& req, std::string_view command) = 0;
  // When the application exits (the SQL plugin closes its pools here).
  virtual void shutdown(Shell&) {}
};

}  // namespace kerbelle::shell
