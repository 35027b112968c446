// Windows, events between them, and what closing one does.
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "gtk_shell_fixture.hpp"

namespace kerbelle::gtk::testing {
namespace {

using shell::Json;

// The page collects the events it receives in window.seen.
constexpr const char* kCollect = R"(
  window.seen = [];
  window.__KERBELLE_INTERNALS__.deliver = (e) => window.seen.push(e);
)";
// The script must define `wanted` before this text. It polls every 5 ms until window.seen holds at
// least that many events, then returns them. For example, "const wanted = 1;" returns as soon as
// the first event arrives.
constexpr const char* kUntilSeen = R"(
  await new Promise((resolve) => { const check = () => window.seen.length >= wanted ? resolve() : setTimeout(check, 5); check(); });
  return window.seen;
)";

TEST_F(GtkShellTest, AnEventEmittedInOneWindowReachesAListenerInAnother) {
  start({window("main")});
  // Listens for ping from any target under handler 7. The handler number comes back as the event's
  // "id" field, as the expected values below show.
  js("main", std::string(kCollect) + R"(
    return await call('plugin:event|listen', json({event: 'ping', target: {kind: 'Any'}, handler: 7}));)");

  // A window made at run time, asked for from a worker thread as a command would.
  std::thread maker([&] { app().create_window(window("second")); });
  ASSERT_TRUE(pump_until([&] { return view("second") != nullptr; }));
  maker.join();
  wait_loaded("second");
  // The configured url "index.html" is expected to end up at the scheme's root URI.
  EXPECT_STREQ(webkit_web_view_get_uri(view("second")), "kerbelle://localhost/");

  // The second page has not installed a deliver yet: what reaches it waits in `pending`.
  js("second", "return await call('plugin:event|listen', json({event: 'hello', handler: 3}));");
  // The emit has no target, yet it reaches second's hello listener. Second never installed a
  // deliver, so the event waits in its pending array with id 3.
  js("main", "return await call('plugin:event|emit', json({event: 'hello', payload: 'bonjour'}));");
  const Json pending = js("second", R"(
    await new Promise((r) => { const c = () => window.__KERBELLE_INTERNALS__.pending.length ? r() : setTimeout(c, 5); c(); });
    return window.__KERBELLE_INTERNALS__.pending;)");
  EXPECT_EQ(unordered(pending),
            unordered(Json::parse(R"([{"event": "hello", "id": 3, "payload": "bonjour"}])")));

  js("second",
     "return await call('plugin:event|emit', json({event: 'ping', payload: {from: 'second', n: 1}}));");
  // Main's kCollect deliver gathers the ping sent from second. One event is awaited and then
  // compared.
  const Json seen = js("main", std::string("const wanted = 1;") + kUntilSeen);
  EXPECT_EQ(unordered(seen),
            unordered(Json::parse(R"([{"event": "ping", "id": 7, "payload": {"from": "second", "n": 1}}])")));
  // Both labels are expected in the order the windows were made.
  EXPECT_EQ(js("main", "return await call('plugin:window|get_all_windows', {});")["value"],
            Json({"main", "second"}));
}

TEST_F(GtkShellTest, AReloadedPageLosesItsListeners) {
  start({window("main")});
  // Registered on the page that the reload below throws away.
  js("main", "return await call('plugin:event|listen', json({event: 'ping', handler: 1}));");
  webkit_web_view_reload(view("main"));
  wait_loaded("main");
  js("main",
     std::string(kCollect) + "return await call('plugin:event|listen', json({event: 'pong', handler: 2}));");
  // Delivered in order: once pong is there, a ping would have come before it.
  app().events().emit("ping", 1);
  // Both are emitted from the host. Since delivery keeps order, once the single awaited event is
  // pong, a kept ping listener would already have shown up first.
  app().events().emit("pong", 2);
  EXPECT_EQ(unordered(js("main", std::string("const wanted = 1;") + kUntilSeen)),
            unordered(Json::parse(R"([{"event": "pong", "id": 2, "payload": 2}])")));
}

TEST_F(GtkShellTest, ALabelInUseIsRefusedNamingIt) {
  start({window("main")});
  // Both paths are tried. Each must throw with the same French text, and neither may leave a
  // second window behind.
  const std::function<void()> attempts[] = {
      [&] { app().create_window(window("main")); },             // the shell's check
      [&] { backend().create_window(app(), window("main")); },  // the backend's own, on its thread
  };
  for (const auto& create : attempts) {
    try {
      create();
      ADD_FAILURE() << "a second window `main` was made";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(shell::error_text(e), "La fenêtre « main » est déjà ouverte");
    }
  }
  EXPECT_EQ(backend().window_labels(), std::vector<std::string>{"main"});
}

TEST_F(GtkShellTest, APresentedWindowComesForwardWithTheFocus) {
  start({window("main"), window("second")});
  const auto active = [&](const char* label) {
    return bool(gtk_window_is_active(backend().window_by_label(label)->window));
  };
  // Asked for from a worker thread, as the print command does; an unknown label changes nothing.
  for (const char* label : {"main", "second", "main"}) {
    // The worker is joined at once. The focus change shows up only once the loop is pumped below.
    std::thread([&] {
      app().present_window("gone");
      app().present_window(label);
    }).join();
    ASSERT_TRUE(pump_until([&] { return active(label); })) << label;
    // There are only two windows, so the other label is simply the opposite one.
    EXPECT_FALSE(active(std::string_view(label) == "main" ? "second" : "main"));
  }
}

TEST_F(GtkShellTest, AWindowClosedWithACallInFlightDoesNotHurtTheHost) {
  std::vector<shell::ReplyChannel> held;
  // The handler claims only "hold" and keeps its reply channel without answering. Every other
  // command returns false and is not handled here.
  start({window("main"), window("second")}, [&](shell::Shell&, shell::IpcRequest& req) {
    if (req.command != "hold") return false;
    held.push_back(req.reply);
    return true;
  });
  // The call is not awaited, so js returns at once while the request stays open.
  js("second", "call('hold'); return 'sent';");
  js("main", "call('hold'); return 'sent';");
  ASSERT_TRUE(pump_until([&] { return held.size() == 2; }));

  gtk_widget_destroy(GTK_WIDGET(backend().window_by_label("second")->window));  // its call is in flight
  webkit_web_view_reload(view("main"));                                         // so is this page's
  wait_loaded("main");
  // Replies sent after their page is gone, one on the main thread and one from a worker. The test
  // passes if the host keeps running and main still answers below.
  held[0].resolve("late");
  std::thread([reply = held[1]] { reply.resolve("late, from a worker"); }).join();
  held.clear();
  // Drains what the late replies posted before the checks run.
  pump_until([] { return !g_main_context_pending(nullptr); });

  EXPECT_EQ(backend().window_labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(js("main", "return await call('plugin:window|title', {});")["value"], "window main");
}

TEST_F(GtkShellTest, ClosingTheLastWindowEndsTheLoopWithZero) {
  start({window("main"), window("second")});
  // Runs once run() starts the loop. Destroying every window must make run() return 0.
  post_to_main([this] {
    for (NativeWindow* w : backend().windows()) gtk_widget_destroy(GTK_WIDGET(w->window));
  });
  EXPECT_EQ(app().run(), 0);
  EXPECT_TRUE(backend().window_labels().empty());
}

TEST_F(GtkShellTest, ASignalOfTheSessionEndsTheLoopAsAWindowCloseDoes) {
  start({window("main")});
  // The signal is raised from inside the loop. It must end run() with 0, as closing the last
  // window does, and mark the shell as ending.
  post_to_main([] { ::kill(::getpid(), SIGTERM); });
  EXPECT_EQ(app().run(), 0);
  EXPECT_TRUE(app().ending());
}

TEST_F(GtkShellTest, PresentingAWindowShowsItAndAnUnknownLabelIsRefused) {
  shell::WindowConfig hidden = window("main");
  hidden.visible = false;
  start({hidden});
  GtkWidget* main = GTK_WIDGET(backend().window_by_label("main")->window);
  ASSERT_FALSE(gtk_widget_get_visible(main));
  // An empty startup id is enough to show a window that was made hidden.
  backend().present_window("main", "");
  EXPECT_TRUE(gtk_widget_get_visible(main));
  try {
    backend().present_window("other", "");
    ADD_FAILURE() << "an unknown label was presented";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Window `other` not found");
  }
}

TEST_F(GtkShellTest, WindowQueriesDescribeTheCallersWindow) {
  shell::WindowConfig main = window("main", 640, 480);
  main.maximized = true;
  start({main, window("second", 300, 200)});
  const Json r = js("main", R"(
    const q = async (cmd, args = {}) => (await call(cmd, json(args))).value;
    const maximized = await q('plugin:window|is_maximized');
    return { title: await q('plugin:window|title'),
             other: await q('plugin:window|title', {label: 'second'}),
             size: await q('plugin:window|inner_size', {label: 'second'}),
             maximized,
             webviews: await q('plugin:webview|get_all_webviews') };)");
  GdkPixbuf* icon = gtk_window_get_icon(backend().window_by_label("main")->window);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 3);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 2);
  // inner_size is expected in device pixels: 300×200 times the scale factor, so 600×400 at scale
  // 2.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(backend().window_by_label("second")->window));
  EXPECT_EQ(r["title"], "window main");
  EXPECT_EQ(r["other"], "window second");
  EXPECT_EQ(unordered(r["size"]), unordered(Json({{"width", 300 * scale}, {"height", 200 * scale}})));
  EXPECT_EQ(r["maximized"], true);
  EXPECT_EQ(unordered(r["webviews"]), unordered(Json::parse(R"([{"label": "main", "windowLabel": "main"},
                                           {"label": "second", "windowLabel": "second"}])")));
}

}  // namespace
}  // namespace kerbelle::gtk::testing
