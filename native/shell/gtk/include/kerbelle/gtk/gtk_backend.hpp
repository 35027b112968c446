#pragma once
// The desktop backend on GTK 3 and WebKitGTK 4.1. GTK itself is initialised
// on first use (window creation or the event loop), so failures of the
// plugins' set-up are reported before a display is needed.
#include <memory>

#include "kerbelle/shell/backend.hpp"

namespace kerbelle::gtk {

std::unique_ptr<shell::Backend> make_gtk_backend();

}  // namespace kerbelle::gtk
