#pragma once
#include <string>

namespace kerbelle::gtk {

// Run at document start in every page: creates window.__KERBELLE_INTERNALS__
// with { platform, separator, os, pending, deliver(event) }. Until the page's
// event module installs its own deliver, events wait in `pending`, in order.
std::string page_internals_script();

}  // namespace kerbelle::gtk
