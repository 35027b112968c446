#include "kerbelle/app/context.hpp"

#include <string>

namespace kerbelle::app {

namespace {

shell::WindowConfig main_window() {
  shell::WindowConfig w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.title = "main";
  w.width = 800;
  w.height = 1000;
  // Every screen shows whole from this size on (the end-to-end layout test's smallest); narrower, the
  // pupil page's tree, card and month field cut their texts. Lower, the screens scroll: a maximised window
  // fits the work area of a 1024 × 600 screen under its panels and title bar.
  w.min_width = 800;
  w.min_height = 480;
  w.maximized = true;
  w.resizable = w.maximizable = w.minimizable = w.closable = true;
  w.decorations = w.visible = w.focus = true;
  w.drag_drop = true;
  return w;
}

}  // namespace

shell::AppContext build_app_context(const shell::AssetTable& assets) {
  return shell::AppContext{
      .product_name = "Kerbelle",
      .identifier = "fr.kerbelle-app",
      .package =
          shell::PackageInfo{
              .name = "Kerbelle",
              .description = "Gestion des apprentissages dans les écoles maternelles",
              .package_name = "kerbelle-app",
              // From the project's version, the one place it is written.
              .version =
                  shell::SemVer{KERBELLE_VERSION_MAJOR, KERBELLE_VERSION_MINOR, KERBELLE_VERSION_PATCH},
              .version_text = KERBELLE_VERSION_TEXT,
          },
      .windows = {main_window()},
      .csp = std::string(app_csp),
      .dev_csp = std::nullopt,
      .freeze_prototype = false,
      .asset_scope = {"**"},
      .assets = &assets,  // referenced where it lies, never copied
      .default_icon = window_icon(),
      .acl = app_acl(),
  };
}

}  // namespace kerbelle::app
