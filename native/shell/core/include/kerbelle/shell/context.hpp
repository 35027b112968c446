#pragma once
// The application context: everything fixed at build time that the shell
// needs to open the application.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kerbelle/shell/acl.hpp"
#include "kerbelle/shell/assets.hpp"

namespace kerbelle::shell {

struct Icon {
  int width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // width*height*4 bytes, rows top to bottom
};

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // app-relative page, "index.html"
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;  // 0: no limit
  bool maximized = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true;
  bool drag_drop = true;
};

struct SemVer {
  int major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name, description, package_name;
  SemVer version;
  std::string version_text;
};

struct AppContext {
  std::string product_name;  // "Kerbelle"
  std::string identifier;    // "fr.kerbelle-app"
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::string csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  std::vector<std::string> asset_scope;  // {"**"}
  const AssetTable* assets = nullptr;    // static table
  Icon default_icon;
  Acl acl;
};

}  // namespace kerbelle::shell
