#pragma once
// Factories of the shell's plugins, in the order the program registers them.
#include <memory>
#include <vector>

#include "kerbelle/shell/plugin.hpp"

namespace kerbelle::plugins {

std::unique_ptr<shell::Plugin> make_sql_plugin();
std::unique_ptr<shell::Plugin> make_process_plugin();
std::unique_ptr<shell::Plugin> make_fs_plugin();
std::unique_ptr<shell::Plugin> make_dialog_plugin();
std::unique_ptr<shell::Plugin> make_shell_plugin();
std::unique_ptr<shell::Plugin> make_os_plugin();
// Log file in `UserDirs::app_log`, standard output, and the "log://log" event.
std::unique_ptr<shell::Plugin> make_log_plugin();

// The seven above, in registration order: sql, process, fs, dialog, shell, os, log.
std::vector<std::unique_ptr<shell::Plugin>> make_registered_plugins();
// The shell's own operations: app, event, path.
std::vector<std::unique_ptr<shell::Plugin>> make_builtin_plugins();

}  // namespace kerbelle::plugins
