#include "bundle.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "html_scripts.hpp"

namespace kerbelle::tools {

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// The key a page's script source names, resolved against the page's folder.
std::string resolve_src(std::string_view page_key, std::string src) {
  src = src.substr(0, src.find_first_of("?#"));
  if (src.find("://") != std::string::npos || src.rfind("//", 0) == 0)
    throw std::runtime_error(std::string(page_key.substr(1)) + " loads the module script " + src +
                             ", which is not part of the build");
  std::string joined =
      src.rfind('/', 0) == 0 ? src : std::string(page_key.substr(0, page_key.rfind('/') + 1)) + src;
  std::vector<std::string> parts;
  std::istringstream in(joined);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string key;
  for (const std::string& part : parts) key += "/" + part;
  return key;
}

// The keys of the module scripts that a page loads from a file, in page order.
std::vector<std::string> module_sources(std::string_view page_key, std::string_view html) {
  std::vector<std::string> keys;
  for (const ScriptElement& script : find_script_elements(html)) {
    const std::optional<std::string> src = script.attribute("src");
    if (src && lower(script.attribute("type").value_or("")) == "module")
      keys.push_back(resolve_src(page_key, *src));
  }
  return keys;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Octal escapes for everything but plain printable ASCII: three digits always,
// so a following digit can never extend an escape.
void append_literal(std::string& out, std::string_view bytes) {
  static constexpr std::size_t kLine = 96;
  out += '"';
  std::size_t column = 0;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (column >= kLine) {
      out += "\"\n    \"";
      column = 0;
    }
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
      out += ch;
      ++column;
    } else {
      const std::array<char, 4> esc = {'\\', static_cast<char>('0' + (b >> 6)),
                                       static_cast<char>('0' + ((b >> 3) & 7)),
                                       static_cast<char>('0' + (b & 7))};
      out.append(esc.data(), esc.size());
      column += 4;
    }
  }
  out += '"';
}

std::string view_literal(std::string_view text) {
  std::string out = "std::string_view(";
  append_literal(out, text);
  out += ", " + std::to_string(text.size()) + ")";
  return out;
}

}  // namespace

std::string script_hash(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
  const int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(length));
  return "'sha256-" +
         std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(written)) + "'";
}

std::vector<std::uint8_t> brotli_compress(std::string_view bytes, int quality) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
  std::size_t size = out.size();
  if (out.empty() ||
      !BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()))
    throw std::runtime_error("Brotli compression failed");
  out.resize(size);
  return out;
}

Bundle make_bundle(const fs::path& dist, int quality) {
  if (!fs::is_directory(dist)) throw std::runtime_error(dist.string() + " is not a folder");
  std::vector<std::pair<std::string, fs::path>> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dist)) {
    if (e.is_regular_file())
      files.emplace_back("/" + e.path().lexically_relative(dist).generic_string(), e.path());
  }
  std::sort(files.begin(), files.end());

  Bundle bundle;
  std::vector<std::pair<std::string, std::string>> pages;  // key, text
  for (const auto& [key, path] : files) {
    const std::string bytes = read_file(path);
    bundle.entries.push_back({key, bytes.size(), brotli_compress(bytes, quality)});
    if (ends_with(key, ".html")) pages.emplace_back(key, bytes);
  }

  const auto entry =
      std::find_if(pages.begin(), pages.end(), [](const auto& p) { return p.first == kEntryPageKey; });
  if (entry == pages.end()) throw std::runtime_error(dist.string() + " has no index.html");

  const auto file_of = [&](const std::string& page, const std::string& module) {
    const auto found =
        std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == module; });
    if (found == files.end())
      throw std::runtime_error(page.substr(1) + " loads " + module + ", which is not in the build");
    return found->second;
  };

  const std::vector<std::string> modules = module_sources(kEntryPageKey, entry->second);
  if (modules.size() != 1)
    throw std::runtime_error("index.html loads " + std::to_string(modules.size()) +
                             " module scripts; the application has exactly one");
  bundle.global_hashes.push_back(script_hash(read_file(file_of(std::string(kEntryPageKey), modules[0]))));

  for (const auto& [key, text] : pages) {
    std::vector<std::string> hashes;
    for (const ScriptElement& element : find_script_elements(text))
      hashes.push_back(script_hash(element.text));
    // Another entry page (the print page) brings its own application script,
    // recorded for that page alone.
    if (key != kEntryPageKey) {
      for (const std::string& module : module_sources(key, text))
        hashes.push_back(script_hash(read_file(file_of(key, module))));
    }
    if (!hashes.empty()) bundle.page_hashes.emplace_back(key, std::move(hashes));
  }
  return bundle;
}

std::string write_cpp(const Bundle& bundle) {
  std::string out =
      "// Generated by kerbelle-embed from the front-end build; do not edit.\n"
      "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
      "#include \"kerbelle/app/embedded_assets.hpp\"\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < bundle.entries.size(); ++i) {
    const BundleEntry& e = bundle.entries[i];
    out += "// " + std::to_string(e.size) + " bytes\n";
    out += "constexpr std::uint8_t kAsset" + std::to_string(i) + "[] =\n    ";
    append_literal(out, std::string_view(reinterpret_cast<const char*>(e.brotli.data()), e.brotli.size()));
    out += ";\n\n";
  }
  out += "constexpr kerbelle::shell::AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < bundle.entries.size(); ++i) {
    const std::string name = "kAsset" + std::to_string(i);
    out += "    {" + view_literal(bundle.entries[i].key) + ", {" + name + ", sizeof " + name + " - 1}},\n";
  }
  out += "};\n\n";

  const auto hash_list = [&out](const std::string& name, const std::vector<std::string>& hashes) {
    out += "constexpr std::string_view " + name + "[] = {\n";
    for (const std::string& h : hashes) out += "    " + view_literal(h) + ",\n";
    out += "};\n";
  };
  if (!bundle.global_hashes.empty()) hash_list("kGlobalHashes", bundle.global_hashes);
  for (std::size_t i = 0; i < bundle.page_hashes.size(); ++i)
    hash_list("kPageHashes" + std::to_string(i), bundle.page_hashes[i].second);
  if (!bundle.page_hashes.empty()) {
    out += "constexpr kerbelle::shell::PageHashes kPages[] = {\n";
    for (std::size_t i = 0; i < bundle.page_hashes.size(); ++i)
      out +=
          "    {" + view_literal(bundle.page_hashes[i].first) + ", kPageHashes" + std::to_string(i) + "},\n";
    out += "};\n";
  }
  out += "\n}  // namespace\n\nnamespace kerbelle::app {\n\n";
  out += "const shell::AssetTable& embedded_assets() {\n";
  out += "  static const shell::AssetTable table(kEntries, ";
  out += bundle.global_hashes.empty() ? "{}" : "kGlobalHashes";
  out += ", ";
  out += bundle.page_hashes.empty() ? "std::span<const shell::PageHashes>{}" : "kPages";
  out += ");\n  return table;\n}\n\n}  // namespace kerbelle::app\n";
  return out;
}

}  // namespace kerbelle::tools
