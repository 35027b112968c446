/*
 * Checks how serve_app_request answers a request path from an asset table. It serves the asset
 * itself or, failing that, tries p.html, then p/index.html, then the entry page, logging each
 * fallback at Debug. Each answer carries a Content-Type and the echoed origin, and for HTML a
 * Content-Security-Policy. The AppProtocol fixture fills a test_support::AssetTableBuilder and
 * captures Debug lines through a log sink; serve() builds the table from the builder on every
 * call, so entries a test adds or overwrites first are seen. The standalone tests pin down the
 * helpers the answer is made of: normalise_request_path, asset_key, content_type_for and
 * page_policy.
 */
#include "kerbelle/shell/protocol.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "asset_table_builder.hpp"
#include "kerbelle/shell/log.hpp"

namespace kerbelle::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace std::string_literals;

// Configured policy with four directives and no script-src, so the entry page's policy checked
// below has five: these four unchanged plus the script-src that page_policy adds.
constexpr std::string_view kCsp =
    "default-src 'self'; img-src 'self' asset: http://asset.localhost; style-src 'self' 'unsafe-inline'; "
    "connect-src ipc: http://ipc.localhost";
constexpr std::string_view kOrigin = "kerbelle://localhost";
// Passed to global_hash, so it joins script-src on every HTML page; kEmptyHash is registered by
// page_hash for /index.html alone, so only the entry page gets both.
constexpr std::string_view kAppHash = "'sha256-APPSCRIPT='";
constexpr std::string_view kEmptyHash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";

// Served for "/" and as the last fallback; the script and stylesheet it links are both in the
// fixture's table.
constexpr std::string_view kEntryPage =
    "<!doctype html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"UTF-8\" />\n"
    "    <link rel=\"icon\" type=\"image/svg+xml\" href=\"/sorvy.svg\" />\n"
    "    <script type=\"module\" crossorigin src=\"/assets/index-abc.js\"></script>\n"
    "    <link rel=\"stylesheet\" crossorigin href=\"/assets/index-abc.css\">\n"
    "  </head>\n  <body>\n    <div id=\"app\"></div>\n  </body>\n</html>\n";
constexpr std::string_view kScript = "(function(){console.log(1)})();\n";
constexpr std::string_view kStyle = "@charset \"UTF-8\";body{margin:0}";
// A comment first: sniffed, this logo would pass for HTML.
constexpr std::string_view kLogo = "<!-- logo -->\n<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";
// Stored under a name with spaces, so it is reached only through %20 in the request path.
constexpr std::string_view kNotes = "plans";
constexpr std::string_view kGuide = "<html><body>guide</body></html>";
// Built with the s suffix so every byte is kept, the zero included; a string_view made from the
// plain literal would stop at that zero.
const std::string kJpeg = "\xFF\xD8\xFF\xE0\x00\x10JFIF"s;

class AppProtocol : public ::testing::Test {
 protected:
  // Seven files plus both hashes; a test may add or replace entries on builder_ before calling
  // serve().
  AppProtocol() {
    builder_.file("/index.html", kEntryPage)
        .file("/assets/index-abc.js", kScript)
        .file("/assets/index-abc.css", kStyle)
        .file("/sorvy.svg", kLogo)
        .file("/notes and plans.txt", kNotes)
        .file("/guide/index.html", kGuide)
        .file("/photo.jpg", kJpeg)
        .global_hash(std::string(kAppHash))
        .page_hash("/index.html", std::string(kEmptyHash));
    // Keeps only Debug lines that contain the "[level] " tag, cut after it, so debug_ holds the
    // bare messages that fallbacks() builds; the lock serialises calls that touch debug_.
    install_log_sink([this](Level level, const std::string& line) {
      const std::lock_guard lock(mutex_);
      const std::string tag = "[" + std::string(level_name(level)) + "] ";
      const std::size_t at = line.find(tag);
      if (level == Level::Debug && at != std::string::npos) debug_.push_back(line.substr(at + tag.size()));
    });
  }
  // The sink captures this, so it is replaced with an empty LogSink before the fixture's members
  // go.
  ~AppProtocol() override { install_log_sink(LogSink{}); }

  // A fresh table on each call, so builder_ changes made earlier in the test apply; kCsp and
  // kOrigin are passed as configured.
  HttpResponse serve(std::string_view path) {
    const AssetTable table = builder_.build();
    return serve_app_request(table, kCsp, path, kOrigin);
  }

  // Header list as a map so a test can look one up by name; at() throws when the header is absent,
  // which fails the test.
  static std::map<std::string, std::string> headers(const HttpResponse& r) {
    return {r.headers.begin(), r.headers.end()};
  }

  test_support::AssetTableBuilder builder_;
  std::mutex mutex_;
  std::vector<std::string> debug_;
};

// Expected Debug text for the count-th fallback of decoded path p: 1 tries p.html, 2 tries
// p/index.html, any other count the entry page. For p "guide" and 2: "Asset `guide` not found;
// fallback to guide/index.html".
std::string fallbacks(std::string_view p, int count) {
  return count == 1 ? "Asset `" + std::string(p) + "` not found; fallback to " + std::string(p) + ".html"
         : count == 2
             ? "Asset `" + std::string(p) + "` not found; fallback to " + std::string(p) + "/index.html"
             : "Asset `" + std::string(p) + "` not found; fallback to index.html";
}

// Every fallback up to count is logged on the way, so reaching the third yields all three messages
// in order; count 0 yields none, for a path found as it is.
std::vector<std::string> messages(std::string_view p, int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(fallbacks(p, i));
  return out;
}

// One request and what must come back: body, Content-Type, whether a policy header is present, and
// the fallbacks taken.
struct ServeCase {
  std::string path;
  std::string_view body;
  std::string type;
  bool policy;
  std::string decoded;  // P, as the Debug messages name it
  int fallbacks;
};

TEST_F(AppProtocol, FindsTheAssetForEachRequestPath) {
  // "/guide" shows the order: guide.html is absent (first message), guide/index.html is found
  // (second), so fallbacks is 2. Paths with "..", a zero byte or undecodable text give keys no
  // asset has, so they end on the entry page after three messages.
  const std::vector<ServeCase> cases = {
      {"/", kEntryPage, "text/html", true, "index.html", 0},
      {"", kEntryPage, "text/html", true, "index.html", 0},
      {"/index.html", kEntryPage, "text/html", true, "index.html", 0},
      {"/assets/index-abc.css/", kStyle, "text/css", false, "", 0},
      {"/assets/index-abc.js", kScript, "text/javascript", false, "", 0},
      {"/index", kEntryPage, "text/html", true, "index", 1},
      {"/guide", kGuide, "text/html", true, "guide", 2},
      // A script the table lacks gets the entry page, typed by its bytes.
      {"/assets/index-old.js", kEntryPage, "text/html", true, "assets/index-old.js", 3},
      {"/notes%20and%20plans.txt", kNotes, "text/plain", false, "", 0},
      {"/src-print/index.html", kEntryPage, "text/html", true, "src-print/index.html", 3},
      {"/6f1c2a/0b7e99", kEntryPage, "text/html", true, "6f1c2a/0b7e99", 3},
      {"/sorvy.svg", kLogo, "image/svg+xml", false, "", 0},
      {"/photo.jpg", kJpeg, "image/jpeg", false, "", 0},
      // "." names nothing; ".." is never resolved, so it can only miss.
      {"/./assets/./index-abc.css", kStyle, "text/css", false, "", 0},
      {"/assets/../index.html", kEntryPage, "text/html", true, "assets/../index.html", 3},
      {"/../../../etc/passwd", kEntryPage, "text/html", true, "../../../etc/passwd", 3},
      {"/%2e%2e/%2E%2E/etc/passwd", kEntryPage, "text/html", true, "../../etc/passwd", 3},
      {"/index.html%00", kEntryPage, "text/html", true, "index.html\0"s, 3},
      {"/photo.jpg%00.html", kEntryPage, "text/html", true, "photo.jpg\0.html"s, 3},
      {"/%zz%4", kEntryPage, "text/html", true, "%zz%4", 3},
      {"/%FF%FE", kEntryPage, "text/html", true, "\uFFFD\uFFFD", 3},
  };
  for (const ServeCase& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case starts from an empty debug_, so only this request's messages are compared.
    debug_.clear();
    const HttpResponse r = serve(c.path);
    const auto h = headers(r);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(h.at("Content-Type"), c.type);
    EXPECT_EQ(h.at("Access-Control-Allow-Origin"), kOrigin);
    // Only the cases answered with HTML expect the header; the CSS, script, text, SVG and image
    // answers carry none.
    EXPECT_EQ(h.count("Content-Security-Policy"), c.policy ? 1u : 0u);
    EXPECT_THAT(debug_, ElementsAreArray(messages(c.decoded, c.fallbacks)));
  }
}

// Splits a policy at "; " into directives and each directive at single blanks into words, keyed by
// the first word. Looping while pos <= size turns an empty text into one empty directive, which
// fails the EXPECT; after the last directive pos becomes size + 2 and the loop stops. A name seen
// twice keeps its later sources.
std::map<std::string, std::vector<std::string>> parse_policy(std::string_view text) {
  std::map<std::string, std::vector<std::string>> out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = std::min(text.find("; ", pos), text.size());
    std::vector<std::string> words;
    std::string_view d = text.substr(pos, end - pos);
    while (!d.empty()) {
      const std::size_t blank = std::min(d.find(' '), d.size());
      words.emplace_back(d.substr(0, blank));
      d.remove_prefix(std::min(blank + 1, d.size()));
    }
    EXPECT_FALSE(words.empty()) << text;
    if (!words.empty()) out[words[0]] = {words.begin() + 1, words.end()};
    pos = end + 2;
  }
  return out;
}

// The entry page's script-src is 'self', then the global hash, then its page hash, in that order;
// the size of 5 and the loop show that no configured directive is changed or dropped.
TEST_F(AppProtocol, EntryPagePolicyAddsScriptSrcWithSelfAndBothHashes) {
  const HttpResponse r = serve("/");
  const auto policy = parse_policy(headers(r).at("Content-Security-Policy"));
  const auto configured = parse_policy(kCsp);
  ASSERT_EQ(policy.size(), 5u);
  EXPECT_THAT(policy.at("script-src"), ElementsAre("'self'", kAppHash, kEmptyHash));
  for (const auto& [name, sources] : configured) EXPECT_EQ(policy.at(name), sources) << name;
}

// /guide/index.html has no page hash, so only the global one follows 'self'.
TEST_F(AppProtocol, OtherPagesGetOnlyTheHashesForEveryPage) {
  const auto policy = parse_policy(headers(serve("/guide/index.html")).at("Content-Security-Policy"));
  EXPECT_THAT(policy.at("script-src"), ElementsAre("'self'", kAppHash));
}

TEST_F(AppProtocol, CorruptStreamIsMissingAndTheNextFallbackIsTried) {
  builder_.raw("/broken", {0xDE, 0xAD, 0xBE, 0xEF}).file("/broken.html", kGuide);
  builder_.raw("/assets/index-abc.js", {0x0B, 0x02, 0x80});
  HttpResponse r = serve("/broken");
  EXPECT_EQ(r.body, kGuide);
  EXPECT_THAT(debug_, ElementsAreArray(messages("broken", 1)));

  debug_.clear();
  r = serve("/assets/index-abc.js");
  EXPECT_EQ(r.body, kEntryPage);
  EXPECT_EQ(headers(r).at("Content-Type"), "text/html");
  EXPECT_THAT(debug_, ElementsAreArray(messages("assets/index-abc.js", 3)));
}

// When the entry page itself cannot be read there is nothing left to fall back to: status 404 with
// an empty body, yet the origin header is still set.
TEST_F(AppProtocol, WithoutAReadableEntryPageTheAnswerIsNotFound) {
  builder_.raw("/index.html", {0x01});
  const HttpResponse r = serve("/nothing");
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(headers(r).at("Access-Control-Allow-Origin"), kOrigin);
}

// Whatever origin the caller passes comes back verbatim, the empty string included.
TEST(AppProtocolOrigin, EchoesTheRequestingOrigin) {
  test_support::AssetTableBuilder builder;
  builder.file("/index.html", kEntryPage);
  const AssetTable table = builder.build();
  for (std::string_view origin : {"kerbelle://localhost", "http://app.localhost", ""}) {
    const HttpResponse r = serve_app_request(table, kCsp, "/", origin);
    EXPECT_THAT(r.headers, ::testing::Contains(std::pair<std::string, std::string>(
                               "Access-Control-Allow-Origin", std::string(origin))));
  }
}

// Going by these cases, one trailing "/" is dropped, the rest is percent-decoded, then one leading
// "/" is dropped. "/" and "" become index.html, but "//" and "%2F" give "", so the entry-page
// default depends on what is left before decoding.
TEST(NormaliseRequestPath, FollowsTheThreeSteps) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/a/b/", "a/b"},
      {"//", ""},                                     // only one trailing and one leading "/" go
      {"///x//", "//x/"},                             //
      {"/a%2F", "a/"},                                // the trailing "/" is dropped before decoding
      {"%2F", ""},                                    // decodes to "/", then the leading one goes
      {"a%20b", "a b"},                               //
      {"/%41%62%63", "Abc"},                          //
      {"/%zz", "%zz"},                                // invalid sequences stay as written
      {"/%4", "%4"},                                  //
      {"/%", "%"},                                    //
      {"/%%41", "%A"},                                //
      {"/%C3%A9t%C3%A9", "été"},                      //
      {"/caf\xC3\xA9", "café"},                       // raw UTF-8 passes unchanged
      {"/%FF", "\uFFFD"},                             //
      {"/%C3", "\uFFFD"},                             // truncated sequence at the end
      {"/%E2%82x", "\uFFFD\uFFFDx"},                  // one per ill-formed byte
      {"/%C0%AF", "\uFFFD\uFFFD"},                    // overlong
      {"/%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},           // surrogate
      {"/%F4%90%80%80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"/%F0%9F%98%80", "\U0001F600"},
      {"/a%00b", "a\0b"s},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalise_request_path(in), out) << in;
}

// Splits at "/", drops empty and "." components, keeps ".." and every other byte, and joins with a
// leading "/". So "./a/./b/." becomes "/a/b", while "" and "." both become "/".
TEST(AssetKey, JoinsComponentsWithSlash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "/index.html"},
      {"", "/"},
      {"assets/app.js", "/assets/app.js"},
      {"a//b/", "/a/b"},
      {"/a", "/a"},
      {"./a/./b/.", "/a/b"},
      {"../index.html", "/../index.html"},
      {"a/../b", "/a/../b"},
      {"a\\b", "/a\\b"},  // only "/" separates here
      {"a\0b/c"s, "/a\0b/c"s},
      {"..", "/.."},
      {".", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(asset_key(in), out) << in;
}

// The content bytes decide first: a matching signature beats any extension. HTML is recognised
// after leading whitespace, case-insensitively, and only when the tag is followed by a terminating
// byte. .svg files are never sniffed. Otherwise the extension of the last component decides,
// case-sensitively, so "a.CSS", "README" and "dir.d/file" fall back to text/html; empty bytes go
// by extension.
TEST(ContentType, SignatureFirstThenExtension) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"photo.jpg", kJpeg, "image/jpeg"},
      {"picture.dat", kJpeg, "image/jpeg"},  // the bytes win over the name
      {"a.woff", "wOFF\0\1\0\0"s, "application/font-woff"},
      {"a.woff2", "wOF2\0\1\0\0"s, "application/font-woff"},
      {"a.ttf", "\0\1\0\0\0\x10\0\x80"s, "application/font-sfnt"},
      {"app.js", "<!DOCTYPE html><p>", "text/html"},
      {"a.css", " \t\r\n\f<HtMl lang=en>", "text/html"},
      {"a.css", "<!-- note -->", "text/html"},
      {"a.css", "<p>x</p>", "text/html"},
      {"a.css", "<pre>x</pre>", "text/css"},  // no tag-terminating byte after "<P"
      {"a.css", "<html", "text/css"},
      {"a.css", "body{}", "text/css"},
      {"a.less", "@x: 1;", "text/css"},
      {"a.sass", "a", "text/css"},
      {"a.styl", "a", "text/css"},
      {"a.csv", "1,2", "text/csv"},
      {"a.html", "hello", "text/html"},
      {"favicon.ico", "\0\0\1\0"s, "image/vnd.microsoft.icon"},
      {"a.js", "export {}", "text/javascript"},
      {"a.mjs", "export {}", "text/javascript"},
      {"a.json", "{}", "application/json"},
      {"a.jsonld", "{}", "application/ld+json"},
      {"clip.mp4",
       "\0\0\0\x18"
       "ftypmp42"s,
       "video/mp4"},
      {"a.bin", "\x01\x02", "application/octet-stream"},
      {"a.rtf", "{\\rtf1}", "application/rtf"},
      {"logo.svg", "<svg/>", "image/svg+xml"},
      {"logo.svg", "<!DOCTYPE html>", "image/svg+xml"},  // never sniffed
      {"logo.svg", kJpeg, "image/svg+xml"},
      {"a.txt", "hi", "text/plain"},
      {"README", "hi", "text/html"},
      {"archive.zip", "PK\3\4", "text/html"},
      {"dir.d/file", "x", "text/html"},
      {"a.CSS", "x", "text/html"},
      {"empty.css", "", "text/css"},
  };
  for (const auto& [path, bytes, type] : cases) EXPECT_EQ(content_type_for(path, bytes), type) << path;
}

TEST(PagePolicy, AddsScriptSourcesAndKeepsEverythingElse) {
  const std::vector<std::string> hashes = {"'sha256-a'", "'sha256-b'"};
  const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> cases = {
      {std::string(kCsp), {}, std::string(kCsp)},
      {std::string(kCsp), hashes, std::string(kCsp) + "; script-src 'self' 'sha256-a' 'sha256-b'"},
      {"script-src 'self' https://x; img-src 'self'", hashes,
       "script-src 'self' https://x 'sha256-a' 'sha256-b'; img-src 'self'"},
      {"script-src https://x", hashes, "script-src https://x 'self' 'sha256-a' 'sha256-b'"},
      {"script-src", hashes, "script-src 'self' 'sha256-a' 'sha256-b'"},
      {"  default-src   'self' ;; img-src x;", {}, "default-src 'self'; img-src x"},
      {"", hashes, "script-src 'self' 'sha256-a' 'sha256-b'"},
  };
  for (const auto& [csp, h, expected] : cases) EXPECT_EQ(page_policy(csp, h), expected) << csp;
}

}  // namespace
}  // namespace kerbelle::shell
