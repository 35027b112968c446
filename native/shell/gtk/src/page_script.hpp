#pragma once
#include <string>

namespace kerbelle::gtk {

// Run at document start in every page: creates window.__KERBELLE_INTERNALS__
// with { platform, separator, paintsOnCpu, os, pending, deliver(event) }. Until
// the page's event module installs its own deliver, events wait in `pending`,
// in order. `paintsOnCpu` lets a page leave out what it would animate at a few
// frames a second when painted without GPU compositing.
std::string page_internals_script(bool paints_on_cpu);

}  // namespace kerbelle::gtk
