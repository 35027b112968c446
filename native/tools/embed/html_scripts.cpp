/*
 * Scans HTML for script elements without a full parser. find_start_tag finds "<script"
 * case-insensitively outside comments, and read_attributes collects lower-cased names and raw
 * values up to the ">". find_script_elements then takes the text up to the next "</script" and
 * resumes after that tag. An unterminated comment, quote or element runs to the end of the input.
 */
#include "html_scripts.hpp"

#include "kerbelle/shell/ascii.hpp"

namespace kerbelle::tools {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether `tag` ("<script", "</script") starts at `i`, case insensitive,
// followed by a character that ends a tag name.
bool tag_at(std::string_view html, std::string_view tag, std::size_t i) {
  if (i + tag.size() > html.size()) return false;
  for (std::size_t k = 0; k < tag.size(); ++k) {
    // Only the HTML side is lower-cased, so tag must be given in lower case.
    if (shell::ascii_lower(html[i + k]) != tag[k]) return false;
  }
  const std::size_t after = i + tag.size();
  // Rejects longer names: "<scripts" does not match "<script".
  return after == html.size() || is_space(html[after]) || html[after] == '>' || html[after] == '/';
}

// The next start tag `tag` at or after `from`, outside comments.
std::size_t find_start_tag(std::string_view html, std::string_view tag, std::size_t from) {
  for (std::size_t i = html.find('<', from); i != std::string_view::npos; i = html.find('<', i + 1)) {
    if (html.compare(i, 4, "<!--") == 0) {
      const std::size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos) return std::string_view::npos;
      // i lands on the comment's ">", so the next search starts after it.
      i = end + 2;
      continue;
    }
    if (tag_at(html, tag, i)) return i;
  }
  return std::string_view::npos;
}

// Reads the attributes of a start tag from `pos` (just after its name) up to
// and including its ">"; returns the position after it.
std::size_t read_attributes(std::string_view html, std::size_t pos, std::map<std::string, std::string>& out) {
  while (pos < html.size()) {
    while (pos < html.size() && (is_space(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size()) break;
    if (html[pos] == '>') return pos + 1;
    std::string name;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' &&
           html[pos] != '/')
      name.push_back(shell::ascii_lower(html[pos++]));
    while (pos < html.size() && is_space(html[pos])) ++pos;
    std::string value;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && is_space(html[pos])) ++pos;
      // Quoted values may hold spaces and ">"; an unquoted value runs until a space or ">", so "/"
      // stays in it, as in src=a/b.js.
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const char quote = html[pos++];
        const std::size_t end = html.find(quote, pos);
        const std::size_t stop = end == std::string_view::npos ? html.size() : end;
        value = html.substr(pos, stop - pos);
        pos = stop == html.size() ? stop : stop + 1;
      } else {
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') value.push_back(html[pos++]);
      }
    }
    // A name without "=" gets an empty value; on a repeated name, emplace keeps the first.
    if (!name.empty()) out.emplace(std::move(name), std::move(value));
  }
  // No ">" before the end, so the element's text is empty.
  return html.size();
}

}  // namespace

std::optional<std::string> ScriptElement::attribute(const std::string& name) const {
  const auto it = attributes.find(name);
  if (it == attributes.end()) return std::nullopt;
  return it->second;
}

std::vector<ScriptElement> find_script_elements(std::string_view html) {
  std::vector<ScriptElement> out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = find_start_tag(html, "<script", pos);
    if (start == std::string_view::npos) break;
    ScriptElement element;
    // 7 is the length of "<script".
    const std::size_t text_begin = read_attributes(html, start + 7, element.attributes);
    // Script text is raw: only its end tag ends it, comments included.
    std::size_t text_end = html.find('<', text_begin);
    while (text_end != std::string_view::npos && !tag_at(html, "</script", text_end))
      text_end = html.find('<', text_end + 1);
    if (text_end == std::string_view::npos) text_end = html.size();
    element.text = html.substr(text_begin, text_end - text_begin);
    out.push_back(std::move(element));
    pos = text_end;
    // An unterminated element ends the search.
    if (pos >= html.size()) break;
    pos = html.find('>', pos);
    if (pos == std::string_view::npos) break;
  }
  return out;
}

}  // namespace kerbelle::tools
