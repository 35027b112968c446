#pragma once
#include <nlohmann/json.hpp>

namespace kerbelle::shell {
// Objects keep their keys in the order they were written: a page's payload
// (an event's, a settings object) reaches other pages and files as it was
// sent, and rows keep the order of their columns.
using Json = nlohmann::ordered_json;
}  // namespace kerbelle::shell
