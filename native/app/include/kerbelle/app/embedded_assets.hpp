#pragma once
#include "kerbelle/shell/assets.hpp"

namespace kerbelle::app {

// The front end's build output, compressed into the executable.
const shell::AssetTable& embedded_assets();

}  // namespace kerbelle::app
