#pragma once
// The application context: identity, window, page policy, grants, assets
// and icon, all constants of the program.
#include <string_view>

#include "kerbelle/shell/acl.hpp"
#include "kerbelle/shell/assets.hpp"
#include "kerbelle/shell/context.hpp"

namespace kerbelle::app {

// Served with every HTML page, so the main window and the print window run under the same policy. The last
// four directives keep markup that reached a page (a pupil's "Bilan") from framing, embedding, rebasing or
// submitting anything; nothing of the program's own uses them.
inline constexpr std::string_view app_csp =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost; style-src 'self' 'unsafe-inline'; "
    "connect-src ipc: http://ipc.localhost; frame-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

// `assets` must outlive the context (the embedded table is static).
shell::AppContext build_app_context(const shell::AssetTable& assets);
// With embedded_assets(); present only in builds that embed the front end.
shell::AppContext build_app_context();

// Every plugin command a page may call, granted to "main" and "print-window".
shell::Acl app_acl();
// The 32x32 RGBA window icon, in read-only data.
shell::Icon window_icon();

}  // namespace kerbelle::app
