/*
 * Builds the two plugin lists handed to a shell: the registered plugins, and the shell's own
 * builtins from builtin_factories.hpp. Each call returns a fresh vector of newly made plugins,
 * which the caller then owns.
 */
#include "builtin_factories.hpp"
#include "kerbelle/plugins/plugins.hpp"

namespace kerbelle::plugins {

// Plugins stay in the order they are pushed. RegistryTest pins that order, so reordering these
// lines means changing the test too.
std::vector<std::unique_ptr<shell::Plugin>> make_registered_plugins() {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(make_sql_plugin());
  plugins.push_back(make_process_plugin());
  plugins.push_back(make_fs_plugin());
  plugins.push_back(make_dialog_plugin());
  plugins.push_back(make_shell_plugin());
  plugins.push_back(make_os_plugin());
  plugins.push_back(make_log_plugin());
  return plugins;
}

std::vector<std::unique_ptr<shell::Plugin>> make_builtin_plugins() {
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(make_app_plugin());
  plugins.push_back(make_event_plugin());
  plugins.push_back(make_path_plugin());
  return plugins;
}

}  // namespace kerbelle::plugins
