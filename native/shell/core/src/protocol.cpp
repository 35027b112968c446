/*
 * Serves the application's bundled assets for in-app HTTP requests. serve_app_request normalises
 * the URL path and tries four candidates in turn: the path itself, the path plus ".html", the path
 * as a folder with index.html, and finally the root index.html. asset_key turns each candidate
 * into a table key. A found entry gets a content type from byte sniffing or, failing that, from
 * its extension. HTML pages also get a Content-Security-Policy built from the configured policy
 * plus the table's script hashes for that page. Every response echoes the given origin in
 * Access-Control-Allow-Origin.
 */
#include "kerbelle/shell/protocol.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "kerbelle/shell/log.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::shell {

namespace {

constexpr std::string_view kLogTarget = "kerbelle::shell::protocol";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits is kept as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The check i + 2 < size ensures two characters follow the "%": "a%2Fb" becomes "a/b", while
    // "100%" or a trailing "%2" is copied unchanged.
    if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
      // The two hex digits form one byte, for example "%41" gives 4*16+1 = 65, which is 'A'. The
      // decoded bytes need not be valid UTF-8; the caller passes them through lossy_utf8.
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// Only the input bytes are upper-cased, and only ASCII letters, so the pattern must already be in
// upper case.
bool starts_with_ci(std::string_view bytes, std::string_view upper_pattern) {
  if (bytes.size() < upper_pattern.size()) return false;
  for (std::size_t i = 0; i < upper_pattern.size(); ++i) {
    char c = bytes[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper_pattern[i]) return false;
  }
  return true;
}

// The HTML signatures of WHATWG MIME Sniffing: after leading white space, a
// pattern (letters without regard to case) and then a blank or ">".
bool looks_like_html(std::string_view bytes) {
  static constexpr std::array<std::string_view, 17> kPatterns = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  const std::size_t start = bytes.find_first_not_of("\t\n\f\r ");
  if (start == std::string_view::npos) return false;
  bytes.remove_prefix(start);
  return std::any_of(kPatterns.begin(), kPatterns.end(), [&](std::string_view p) {
    // At least one byte must follow the pattern, and it must be a space or ">". So "<p>" matches,
    // "<pre" does not because 'R' follows "<P", and a bare "<html" at the end of the data does
    // not.
    return starts_with_ci(bytes, p) && bytes.size() > p.size() &&
           (bytes[p.size()] == ' ' || bytes[p.size()] == '>');
  });
}

std::optional<std::string_view> sniff(std::string_view bytes) {
  const auto starts = [&](std::string_view sig) { return bytes.substr(0, sig.size()) == sig; };
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // Needs "RIFF" at offset 0 and "WEBPVP" at offset 8, and therefore at least 14 bytes.
  if (starts("RIFF") && bytes.size() >= 14 && bytes.substr(8, 6) == "WEBPVP") return "image/webp";
  if (starts("wOFF") || starts("wOF2")) return "application/font-woff";
  // The length is given explicitly because the signature contains NUL bytes, which would otherwise
  // end the view at its first byte.
  if (starts(std::string_view("\x00\x01\x00\x00", 4)) || starts("OTTO")) return "application/font-sfnt";
  if (looks_like_html(bytes)) return "text/html";
  return std::nullopt;
}

std::string_view type_by_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // rfind searches the whole path, so "v1.2/page" yields the extension "2/page". That matches no
  // row and gives text/html, which is also the result when there is no dot at all.
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view ext = path.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr std::array<Row, 16> kTable = {{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const Row& row : kTable) {
    // The comparison is exact and case-sensitive, so "CSS" falls through to text/html.
    if (row.ext == ext) return row.type;
  }
  return "text/html";
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string normalise_request_path(std::string_view url_path) {
  // One trailing slash is removed before decoding, so "/docs/" and "/docs" name the same asset,
  // and "/" becomes empty and then index.html.
  if (!url_path.empty() && url_path.back() == '/') url_path.remove_suffix(1);
  std::string p = lossy_utf8(percent_decode(url_path));
  if (p.empty()) return "index.html";
  // Only one leading slash is removed; any further ones are dropped later by asset_key as empty
  // components.
  if (p.front() == '/') p.erase(0, 1);
  return p;
}

// Only "/" separates. Empty and "." components name nothing and are dropped;
// ".." stays a literal component: keys are matched exactly against the table
// and never resolved on a file system, so it can only miss.
std::string asset_key(std::string_view p) {
  std::string key;
  key.reserve(p.size() + 1);
  std::size_t pos = 0;
  // The <= lets the text after the last slash be visited. For example, "a//./b/" gives "/a/b", and
  // an empty path gives "/".
  while (pos <= p.size()) {
    std::size_t end = p.find('/', pos);
    if (end == std::string_view::npos) end = p.size();
    const std::string_view component = p.substr(pos, end - pos);
    if (!component.empty() && component != ".") {
      key.push_back('/');
      key.append(component);
    }
    pos = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

std::string content_type_for(std::string_view requested_path, std::string_view bytes) {
  // SVG files skip sniffing, so an SVG that begins with a comment or another HTML-like tag is not
  // labelled text/html.
  if (!ends_with(requested_path, ".svg")) {
    const std::optional<std::string_view> sniffed = sniff(bytes);
    if (sniffed && *sniffed != "text/plain") return std::string(*sniffed);
  }
  return std::string(type_by_extension(requested_path));
}

std::string page_policy(std::string_view csp, const std::vector<std::string>& script_hashes) {
  struct Directive {
    std::string name;
    std::vector<std::string> sources;
  };
  std::vector<Directive> directives;
  constexpr std::string_view kBlanks = " \t\n\f\r";
  std::size_t pos = 0;
  // Each ";"-separated part becomes one directive: its first blank-separated word is the name and
  // the rest are sources. Parts with no words are dropped, and duplicate names are kept as they
  // are.
  while (pos <= csp.size()) {
    std::size_t end = csp.find(';', pos);
    if (end == std::string_view::npos) end = csp.size();
    std::string_view text = csp.substr(pos, end - pos);
    Directive d;
    for (;;) {
      const std::size_t b = text.find_first_not_of(kBlanks);
      if (b == std::string_view::npos) break;
      text.remove_prefix(b);
      const std::size_t e = std::min(text.find_first_of(kBlanks), text.size());
      std::string word(text.substr(0, e));
      if (d.name.empty()) {
        d.name = std::move(word);
      } else {
        d.sources.push_back(std::move(word));
      }
      text.remove_prefix(e);
    }
    if (!d.name.empty()) directives.push_back(std::move(d));
    pos = end + 1;
  }

  if (!script_hashes.empty()) {
    // Only the first script-src is extended. For example, "default-src 'self'; script-src
    // 'unsafe-eval'" with hash H becomes "default-src 'self'; script-src 'unsafe-eval' 'self' H".
    // With no script-src, one is appended holding 'self' and the hashes. Hashes already present
    // are not deduplicated.
    auto it = std::find_if(directives.begin(), directives.end(),
                           [](const Directive& d) { return d.name == "script-src"; });
    if (it == directives.end()) {
      directives.push_back({"script-src", {}});
      it = std::prev(directives.end());
    }
    if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
      it->sources.emplace_back("'self'");
    it->sources.insert(it->sources.end(), script_hashes.begin(), script_hashes.end());
  }

  std::string out;
  for (const Directive& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) out += ' ' + s;
  }
  return out;
}

HttpResponse serve_app_request(const AssetTable& table, std::string_view csp, std::string_view url_path,
                               std::string_view origin) {
  const std::string p = normalise_request_path(url_path);
  // For p = "docs" the candidates are "docs", "docs.html", "docs/index.html" and "index.html",
  // tried in that order.
  const std::array<std::string, 4> candidates = {p, p + ".html", p + "/index.html", "index.html"};
  HttpResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) log_debug(kLogTarget, "Asset `" + p + "` not found; fallback to " + candidates[i]);
    const std::string key = asset_key(candidates[i]);
    std::optional<std::string> bytes = table.get(key);
    if (!bytes) continue;
    // The type is judged from the requested path p, not from the candidate that matched; sniffing
    // the bytes comes first in any case.
    response.headers.emplace_back("Content-Type", content_type_for(p, *bytes));
    // The policy is added only when the matched key ends in ".html", and the script hashes are
    // looked up under that same key.
    if (ends_with(key, ".html"))
      response.headers.emplace_back("Content-Security-Policy", page_policy(csp, table.script_hashes(key)));
    response.body = std::move(*bytes);
    return response;
  }
  // Only a table without a readable entry page gets here.
  response.status = 404;
  return response;
}

}  // namespace kerbelle::shell
