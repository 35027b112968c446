// The product's backend: nothing beside the program's own wiring.
#include "../backend_extras.hpp"

namespace kerbelle::gtk {

std::unique_ptr<BackendExtras> make_backend_extras() { return nullptr; }

}  // namespace kerbelle::gtk
