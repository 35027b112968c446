#pragma once
#include <nlohmann/json.hpp>

namespace kerbelle::shell {
using Json = nlohmann::json;
}
