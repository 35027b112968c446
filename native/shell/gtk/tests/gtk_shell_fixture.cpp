/*
 * Provides a test fixture that runs a real shell on the GTK backend, serving one Brotli-compressed
 * page from an in-memory asset table. SetUp builds the table, and start() builds the shell, sets
 * it up and waits until every window's page has loaded. pump_until runs the GLib main loop until a
 * condition holds or a time limit passes. js runs a script in a page and uses pump_until to wait
 * for its JSON result. TearDown drops the shell first, then lets leftover loop work run, then
 * deletes the temporary home.
 */
#include "gtk_shell_fixture.hpp"

#include <brotli/encode.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>

#include "kerbelle/gtk/gtk_backend.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/paths.hpp"

namespace kerbelle::gtk::testing {

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><title>t</title></head><body><p id=p>page</p></body></html>";
// The bridge and local files are reachable; nothing else.
constexpr const char* kPolicy = "default-src 'self'; img-src 'self' asset:; connect-src ipc: asset:";

std::string brotli(const std::string& text) {
  // Sized for the worst case so the encoder always has room.
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  // Used both ways: it holds the buffer's capacity on entry and the written length once
  // BrotliEncoderCompress returns.
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Every key in `granted` gets one grant entry for local pages that names the labels main and
// second, which are the two windows the tests open.
shell::Acl test_acl() {
  const std::vector<std::string> granted = {
      "plugin:event|listen",
      "plugin:event|emit",
      "plugin:event|emit_to",
      "plugin:event|unlisten",
      "plugin:window|title",
      "plugin:window|is_maximized",
      "plugin:window|inner_size",
      "plugin:window|get_all_windows",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|not_offered",
      "plugin:webview|get_all_webviews",
      "plugin:dialog|ask",
      "plugin:dialog|confirm",
      "plugin:dialog|message",
      "plugin:dialog|open",
      "plugin:dialog|save",
      "plugin:webview|print",
  };
  std::vector<shell::Acl::Command> commands;
  for (const auto& key : granted) {
    commands.push_back({key, {shell::GrantEntry{shell::PageKind::Local, {"main", "second"}, {}}}});
  }
  return shell::Acl(std::move(commands), {"**"}, {});
}

// A 3 by 2 icon, opaque red.
constexpr std::array<std::uint8_t, 3 * 2 * 4> kIcon = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                                       255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};

}  // namespace

void GtkShellTest::SetUp() {
  // mkdtemp fills in the XXXXXX part in place, so `pattern` becomes the path of the directory it
  // made.
  char pattern[] = "/tmp/kerbelle-gtk-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  temp_ = pattern;
  keys_ = {"/index.html"};
  // The streams are filled in before `entries_` is built because each entry holds a span into a
  // string of `streams_`. Neither vector may grow after this, or the spans would point at freed
  // memory.
  streams_ = {brotli(kPage)};
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    entries_.push_back(
        {keys_[i], {reinterpret_cast<const std::uint8_t*>(streams_[i].data()), streams_[i].size()}});
  }
  table_ = std::make_unique<shell::AssetTable>(entries_, std::span<const std::string_view>{},
                                               std::span<const shell::PageHashes>{});
}

void GtkShellTest::TearDown() {
  // The shell goes first so its windows are closed before the loop drains what they leave behind.
  shell_.reset();
  // Lets what the closed windows left behind (posted tasks, engine messages) run.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
  std::filesystem::remove_all(temp_);
}

shell::WindowConfig GtkShellTest::window(const std::string& label, int width, int height) {
  shell::WindowConfig w;
  w.label = label;
  w.url = "index.html";
  w.title = "window " + label;
  w.width = width;
  w.height = height;
  return w;
}

void GtkShellTest::start(std::vector<shell::WindowConfig> windows, shell::CommandHandler handler) {
  shell::AppContext context;
  context.product_name = "Kerbelle";
  context.identifier = "fr.kerbelle-app.test";
  context.package.version = {1, 2, 5};
  context.package.version_text = "1.2.5";
  context.windows = std::move(windows);
  context.csp = kPolicy;
  context.asset_scope = {"**"};
  context.assets = table_.get();
  context.acl = test_acl();
  context.default_icon = {3, 2, kIcon};
  const std::string home = temp_.string();
  // Only HOME is answered, and it answers with the temporary directory, so the user directories
  // fall under `temp_` and TearDown removes them. Every other variable reads as unset.
  shell::UserDirs dirs = shell::resolve_user_dirs(context.identifier, [home](std::string_view name) {
    if (name == "HOME") return std::optional<std::string>(home);
    return std::optional<std::string>();
  });
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(plugins::make_dialog_plugin());
  shell_ =
      std::make_unique<shell::Shell>(std::move(context), make_gtk_backend(), std::move(plugins),
                                     plugins::make_builtin_plugins(), std::move(handler), std::move(dirs));
  shell_->setup();
  // Tests may call js() right after start(), so start() waits here for each page's load to finish.
  for (NativeWindow* w : backend().windows()) wait_loaded(w->label());
}

WebKitWebView* GtkShellTest::view(const std::string& label) {
  NativeWindow* w = backend().window_by_label(label);
  return w ? w->view : nullptr;
}

bool GtkShellTest::pump_until(const std::function<bool()>& done, double seconds) {
  // A tick keeps the loop from sleeping past the deadline.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is checked once before pumping, so one that already holds returns without a loop
  // iteration.
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  // The tick is removed so it does not outlive this call.
  g_source_remove(tick);
  // EXPECT rather than ASSERT, so the test goes on. Callers that must stop wrap the returned value
  // in ASSERT_TRUE.
  EXPECT_TRUE(ok) << "timed out";
  return ok;
}

void GtkShellTest::wait_loaded(const std::string& label) {
  pump_until([&] {
    WebKitWebView* v = view(label);
    // All three checks are needed: the window may not exist yet when it is made from another
    // thread, and a view that is idle but has no URI has not loaded anything.
    return v && !webkit_web_view_is_loading(v) && webkit_web_view_get_uri(v) != nullptr;
  });
}

shell::Json GtkShellTest::js(const std::string& label, const std::string& body) {
  struct Outcome {
    bool done = false;
    std::string json, error;
  };
  // Left behind (not freed) if the page never answers, since the engine may still call back.
  auto* outcome = new Outcome;
  // The helper is prepended so `body` can use call, post and json. The body runs as the body of an
  // async function, so its `return` gives the value and a returned promise is awaited.
  const std::string source = std::string(kCallHelper) + body;
  webkit_web_view_call_async_javascript_function(
      view(label), source.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
        if (!value) {
          o->error = error ? error->message : "no value";
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_to_json(value, 0);
          // A null text becomes "null" so that Json::parse always gets valid JSON.
          o->json = text ? text : "null";
          g_free(text);
          g_object_unref(value);
        }
        o->done = true;
      },
      outcome);
  if (!pump_until([&] { return outcome->done; })) return nullptr;
  // Ownership is taken only once the callback has run, so the engine can no longer write to it.
  std::unique_ptr<Outcome> owned(outcome);
  EXPECT_EQ(owned->error, "") << "in the page: " << body;
  // On a page error the test has already failed above, and a null Json is returned.
  return owned->error.empty() ? shell::Json::parse(owned->json) : shell::Json();
}

}  // namespace kerbelle::gtk::testing
