/*
 * Builds the app's access list from a fixed table of plugin commands. granted_commands holds each
 * plugin's command names in one static table. app_acl flattens that table into one
 * "plugin:<plugin>|<command>" entry per name and gives every entry the same single grant, for
 * local pages in the "main" and "print-window" windows. The result is returned as a shell::Acl
 * together with two path patterns.
 */
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kerbelle/app/context.hpp"

namespace kerbelle::app {

namespace {

// One plugin's granted command names. The views point at string literals, so they stay valid for
// the whole run.
struct PluginGrants {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// Wider than what the front end calls; the window grants are queries plus
// the maximize toggle, and nothing here can change another window or write
// raw bytes.
const std::vector<PluginGrants>& granted_commands() {
  // Built once, on the first call, then shared by reference. C++ makes that first construction
  // safe even when several threads call at once.
  static const std::vector<PluginGrants> table = {
      {"app", {"identifier", "name", "shell_version", "version"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs",
       {"copy_file", "exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "remove", "rename", "replace_text_file", "scope-app-index",
        "scope-app-recursive", "write_text_file"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"log", {"log"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"os", {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform", "version"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"sql", {"batch", "close", "execute", "load", "select"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "print", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "theme",
        "title"}},
  };
  return table;
}

}  // namespace

shell::Acl app_acl() {
  // The print window is opened at run time and gets exactly the main
  // window's grants; remote pages get none.
  const shell::GrantEntry local_app_windows{shell::PageKind::Local, {"main", "print-window"}, {}};
  std::vector<shell::Acl::Command> allowed;
  // Entries come out in table order, plugin by plugin, then command by command within each plugin.
  for (const auto& [plugin, commands] : granted_commands()) {
    for (const auto command : commands) {
      // The prefix keeps names that several plugins share apart. For example, "set_icon" of menu
      // and of tray become "plugin:menu|set_icon" and "plugin:tray|set_icon", and "new" appears
      // three times under three prefixes.
      allowed.push_back({"plugin:" + std::string(plugin) + "|" + std::string(command), {local_app_windows}});
    }
  }
  return shell::Acl(std::move(allowed), {"**", "$APPCONFIG/**"}, {});
}

}  // namespace kerbelle::app
