#pragma once
// Factories of the shell's own operations, gathered by make_builtin_plugins().
#include <memory>

#include "kerbelle/shell/plugin.hpp"

namespace kerbelle::plugins {

std::unique_ptr<shell::Plugin> make_app_plugin();
std::unique_ptr<shell::Plugin> make_event_plugin();
std::unique_ptr<shell::Plugin> make_path_plugin();

}  // namespace kerbelle::plugins
