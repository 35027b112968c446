// The IPC bridge and the asset scheme as a page in a real web view sees them.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <thread>

#include "gtk_shell_fixture.hpp"

namespace kerbelle::gtk::testing {
namespace {

using shell::Json;

// "echo" answers with what the shell made of the request.
bool echo_handler(shell::Shell& shell, shell::IpcRequest& req) {
  // Bytes are answered with their count alone; any other body comes back as the shell parsed it.
  // The "no body" case expects null here.
  if (req.command == "echo") {
    Json body = nullptr;
    if (const auto* bytes = std::get_if<shell::Bytes>(&req.body)) {
      body = {{"bytes", bytes->size()}};
    } else {
      body = std::get<Json>(req.body);
    }
    req.reply.resolve({{"body", body},
                       {"window", req.window},
                       {"webview", req.webview},
                       {"local", req.page == shell::PageKind::Local}});
    return true;
  }
  if (req.command == "later") {  // settled on another thread
    // A body that is not an object, or an object without "ms", waits 20 ms.
    const int ms = std::get<Json>(req.body).is_object() ? std::get<Json>(req.body).value("ms", 20) : 20;
    // The reply is copied into the task so it outlives req, and it is settled from the worker
    // thread after the wait.
    shell.runtime().spawn([reply = req.reply, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      reply.resolve("from a worker");
    });
    return true;
  }
  if (req.command == "nul") {
    // The explicit length 3 keeps the NUL inside the text, and the test checks that it reaches the
    // page whole.
    req.reply.reject(std::string("a\0b", 3));
    return true;
  }
  // Any other command goes unhandled, which the page sees as "Command nope not found".
  return false;
}

// A case with a non-null value is compared whole, whatever its status. Only a null value switches
// to the prefix check.
struct Case {
  const char* name;
  const char* request;  // script giving a command and its init: [cmd, init]
  const char* status;
  Json value;          // compared whole when not null
  const char* prefix;  // else: the rejection text begins with it
};

TEST_F(GtkShellTest, BridgeCarriesCallsAndRefusesBrokenOnesWithClearTexts) {
  start({window("main")}, echo_handler);
  const Json echo_args = {
      {"body", {{"a", 1}, {"é", "ü"}}}, {"window", "main"}, {"webview", "main"}, {"local", true}};
  // The body limit is 64·1024·1024 = 67108864 bytes, so the 'x' string is one byte over. The 32 <<
  // 20 = 33554432-byte payload is half the limit and passes.
  const Case cases[] = {
      {"JSON arguments", "['echo', json({a: 1, 'é': 'ü'})]", "ok", echo_args, nullptr},
      {"no body",
       "['echo', {}]",
       "ok",
       {{"body", nullptr}, {"window", "main"}, {"webview", "main"}, {"local", true}},
       nullptr},
      {"raw bytes",
       "['echo', {headers: {'Content-Type': 'application/octet-stream'}, body: new Uint8Array([1,2,3])}]",
       "ok",
       {{"body", {{"bytes", 3}}}, {"window", "main"}, {"webview", "main"}, {"local", true}},
       nullptr},
      {"settled on a worker thread", "['later', {}]", "ok", "from a worker", nullptr},
      {"malformed JSON", "['echo', {headers: {'Content-Type': 'application/json'}, body: '{\"a\":'}]",
       "error", nullptr, "IPC body is not valid JSON"},
      {"body over the limit", "['echo', {body: 'x'.repeat(64 * 1024 * 1024 + 1)}]", "error",
       "IPC body of command echo is larger than the 67108864-byte limit", nullptr},
      {"a large byte payload",
       "['echo', {headers: {'Content-Type': 'application/octet-stream'}, body: new Uint8Array(32 << 20)}]",
       "ok",
       {{"body", {{"bytes", 32 << 20}}}, {"window", "main"}, {"webview", "main"}, {"local", true}},
       nullptr},
      {"a rejection text holding a NUL", "['nul', {}]", "error", std::string("a\0b", 3), nullptr},
      {"unknown program command", "['nope', {}]", "error", "Command nope not found", nullptr},
      {"not granted", "['plugin:window|set_title', json({title: 'x'})]", "error",
       "Command plugin:window|set_title not allowed by ACL", nullptr},
      {"granted but not offered", "['plugin:window|not_offered', {}]", "error",
       "Command plugin:window|not_offered is not available in this shell", nullptr},
      {"unknown window label", "['plugin:window|title', json({label: 'nope'})]", "error",
       "Window `nope` not found", nullptr},
      {"window label holding a NUL", "['plugin:window|title', json({label: 'ma\\u0000in'})]", "error",
       std::string("Window `ma\0in` not found", 24), nullptr},
      {"window label of 10 KB", "['plugin:window|title', json({label: 'l'.repeat(10240)})]", "error",
       "Window `" + std::string(300, 'l') + "… (cut, 10240 bytes in all)` not found", nullptr},
      // A lone surrogate is never cut away to run what comes before it.
      {"lone surrogate in a command", "['plugin:app|ver\\uD800sion', {}]", "error",
       "IPC command name is not valid UTF-16: a lone surrogate follows \"plugin:app|ver\"", nullptr},
      {"lone surrogate in a program command", "['echo\\uDC00xyz', json({})]", "error",
       "IPC command name is not valid UTF-16: a lone surrogate follows \"echo\"", nullptr},
      {"lone surrogate in a body", "['echo', {body: '{\"p\":\"\\uD800\"}'}]", "error",
       "IPC body of command echo is not valid UTF-16: it holds a lone surrogate", nullptr},
      {"surrogate pair",
       "['echo', json({p: '\\uD83D\\uDE00'})]",
       "ok",
       {{"body", {{"p", "\xF0\x9F\x98\x80"}}}, {"window", "main"}, {"webview", "main"}, {"local", true}},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request text is spliced into the script as a JavaScript expression, and the page's
    // call() result carries "status" and "value".
    const Json r =
        js("main", std::string("const [cmd, init] = ") + c.request + "; return await call(cmd, init);");
    EXPECT_EQ(r["status"], c.status);
    if (!c.value.is_null()) {
      EXPECT_EQ(unordered(r["value"]), unordered(c.value));
    } else {
      // Prefix cases need a string value; a non-string makes get<std::string>() throw.
      EXPECT_TRUE(r["value"].get<std::string>().starts_with(c.prefix)) << r["value"];
    }
  }
  // Messages that the page's transport never sends.
  const Json raw = js("main", R"(
    return { empty: await post('j\0'), notString: await post({ cmd: 'plugin:app|version', body: '{}' }),
             noCommand: await post('j{}'), oddBody: await post('xecho\u00003'),
             bytesSurrogate: await post('becho\0AAAA\uD800') };)");
  EXPECT_EQ(raw["empty"]["value"], "IPC request names no command");
  EXPECT_EQ(raw["notString"]["value"], "IPC message is not a string");
  EXPECT_EQ(raw["noCommand"]["value"], "IPC message names no command");
  EXPECT_EQ(raw["oddBody"]["value"], "IPC body of command echo is neither text nor bytes");
  EXPECT_EQ(raw["bytesSurrogate"]["value"],
            "IPC body of command echo is not valid UTF-16: it holds a lone surrogate");
}

TEST_F(GtkShellTest, ForeignPagesStayOutAndTheCallerComesFromTheWebView) {
  start({window("main")}, echo_handler);
  // This is the application's own page, which the window must still show after the foreign load
  // below.
  const std::string app_page = webkit_web_view_get_uri(view("main"));
  // A page of another origin never gets into the window, not even when the
  // host itself asks for it.
  const std::filesystem::path page = temp_ / "other.html";
  // A length of -1 writes the text up to its terminating NUL.
  g_file_set_contents(page.c_str(), "<!doctype html><p>other</p>", -1, nullptr);
  webkit_web_view_load_uri(view("main"), ("asset://localhost" + page.string()).c_str());
  wait_loaded("main");
  EXPECT_EQ(webkit_web_view_get_uri(view("main")), app_page);
  // Whatever the page claims in its headers, the caller is its web view.
  const Json r = js("main", R"(
    const headers = {'Content-Type': 'application/json', 'Kerbelle-Window': 'second'};
    return { echo: await call('echo', {headers, body: '{}'}) };)");
  // The 'Kerbelle-Window' header asks for "second", but the answer still names "main".
  EXPECT_EQ(r["echo"]["value"]["local"], true);
  EXPECT_EQ(r["echo"]["value"]["window"], "main");
}

TEST_F(GtkShellTest, AssetSchemeServesLocalFilesAndRefusesBadPaths) {
  start({window("main")});
  const std::filesystem::path picture = temp_ / "photo é.png";
  // The 7×4 size is what the page must read back as the image's natural size. It is RGB with alpha
  // at 8 bits per sample.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 7, 4);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, picture.c_str(), "png", nullptr, nullptr));
  // The pixbuf is released once saved, because only the file is needed.
  g_object_unref(pixbuf);

  // Dumping the path as JSON makes it a quoted, escaped JavaScript string, space and "é" included.
  const Json r = js("main", "const picture = " + Json(picture.string()).dump() + ";" + R"(
    const get = async (path) => {
      const res = await fetch('asset://localhost/' + path);
      return { status: res.status, type: res.headers.get('Content-Type'), text: res.status === 200 ? '' : await res.text() };
    };
    const shown = await new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
      img.onerror = () => resolve(null);
      img.src = 'asset://localhost/' + encodeURIComponent(picture);
    });
    return { shown,
             whole: await get(encodeURIComponent(picture)),
             missing: await get(encodeURIComponent(picture + '.none')),
             notUtf8: await get('%2Ftmp%2F%FF.png'),
             relative: await get('photo.png'),
             badEscape: await get('%2Ftmp%2F%00.png') };)");
  EXPECT_EQ(r["shown"], Json({7, 4}));
  EXPECT_EQ(r["whole"]["status"], 200);
  EXPECT_EQ(r["whole"]["type"], "image/png") << r;
  EXPECT_EQ(r["missing"]["status"], 404);
  // "%FF" decodes to a byte that cannot occur in UTF-8, so the request is refused with 400 and not
  // looked up.
  EXPECT_EQ(r["notUtf8"]["status"], 400);
  EXPECT_TRUE(r["notUtf8"]["text"].get<std::string>().starts_with("Asset path is not valid UTF-8")) << r;
  // 'photo.png' has no leading slash after the host, so the path is relative and refused.
  EXPECT_EQ(r["relative"]["status"], 400);
  EXPECT_EQ(r["badEscape"]["status"], 400);
  // The NUL from "%00" is refused by the `asset` command's check of its `path` argument, and that
  // text comes through.
  EXPECT_EQ(r["badEscape"]["text"],
            "Asset path refused: invalid args `path` for command `asset`: the path holds a NUL character");
}

}  // namespace
}  // namespace kerbelle::gtk::testing
