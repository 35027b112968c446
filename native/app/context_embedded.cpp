/*
 * Builds the app context over the assets embedded in the program.
 */
#include "kerbelle/app/context.hpp"
#include "kerbelle/app/embedded_assets.hpp"

namespace kerbelle::app {

shell::AppContext build_app_context() { return build_app_context(embedded_assets()); }

}  // namespace kerbelle::app
