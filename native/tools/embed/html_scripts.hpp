#pragma once
// Finds the script elements of an HTML page, enough for the pages a front-end
// build writes: their attributes and their text.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerbelle::tools {

struct ScriptElement {
  std::map<std::string, std::string> attributes;  // names in lower case
  std::string text;                               // between the start and end tags

  std::optional<std::string> attribute(const std::string& name) const;
};

std::vector<ScriptElement> find_script_elements(std::string_view html);

}  // namespace kerbelle::tools
