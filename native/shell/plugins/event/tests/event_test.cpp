/*
 * Drives the event plugin through a test shell whose grants name only "main", with a second
 * window's listener registered on the hub directly. The tests check which webviews receive each
 * emitted event, carrying which handler id and payload.
 */
#include <gtest/gtest.h>

#include "../../registry/builtin_factories.hpp"
#include "../../registry/tests/shell_fixture.hpp"

namespace kerbelle::plugins {
namespace {

using shell::Json;
using testing::TestShell;

class EventPluginTest : public ::testing::Test {
 protected:
  // Every test starts with two unrestricted "notify-error" listeners: handler 7 in "main" through
  // the plugin, and handler 1 in "print-window" on the hub.
  EventPluginTest()
      : t({}, testing::only(make_event_plugin()),
          {{"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"}}) {
    // Listeners in two windows; the grants name only "main", so "print-window"
    // listens through the hub directly.
    t.value("plugin:event|listen", {{"event", "notify-error"}, {"handler", 7}});
    t.shell().events().listen("print-window", "print-window", "notify-error", {}, 1);
  }
  // Returns the deliveries recorded since the last call and empties the record, so each check sees
  // only the effect of its own command.
  std::vector<std::pair<std::string, Json>> take() { return std::exchange(t.rec->events, {}); }
  TestShell t;
};

// Each delivered object carries the event name, the receiving listener's own handler id and the
// payload, so the same emit gives id 7 to main and id 1 to print-window.
TEST_F(EventPluginTest, EmitReachesEveryListenerWithItsHandlerId) {
  t.value("plugin:event|emit", {{"event", "notify-error"}, {"payload", "Impossible de lire"}});
  const auto delivered = take();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].first, "main");
  EXPECT_EQ(delivered[0].second,
            (Json{{"event", "notify-error"}, {"id", 7}, {"payload", "Impossible de lire"}}));
  EXPECT_EQ(delivered[1].first, "print-window");
  EXPECT_EQ(delivered[1].second["id"], 1);

  // Another event name reaches nobody; a missing payload arrives as null.
  t.value("plugin:event|emit", {{"event", "print-data"}});
  EXPECT_TRUE(take().empty());
  t.value("plugin:event|emit", {{"event", "notify-error"}});
  EXPECT_EQ(take().at(0).second["payload"], nullptr);
}

// The page's JSON text, read and written again on its way to the listeners:
// keys stay in the order the page wrote them, in every object.
TEST_F(EventPluginTest, PayloadKeepsTheOrderOfItsKeys) {
  // The keys are out of alphabetical order in several nested objects, so a JSON type that
  // re-sorted keys would change the dumped text; the body goes through parse_ipc_body as a page's
  // would.
  const std::string payload =
      R"({"student":{"id":"e1","name":"Zoé","evaluation":"","classroom":"c1"},"classroom":{"name":"PS",)"
      R"("id":"c1","startYear":2024,"archived":0},"skills":[{"title":"Lire","id":"d1","depth":0}],)"
      R"("settings":{"showCover":true,"schoolName":"","coverItems":[{"show":true,"label":"Titre","item":"title"}]},)"
      R"("dataPath":"/donnees"})";
  t.value("plugin:event|emit",
          shell::parse_ipc_body(R"({"event":"notify-error","payload":)" + payload + "}"));
  const auto delivered = take();
  ASSERT_EQ(delivered.size(), 2u);
  for (const auto& [webview, event] : delivered) {
    EXPECT_EQ(event["payload"].dump(), payload) << webview;
    // The envelope's own keys must also keep their order, with the event name before the id.
    EXPECT_TRUE(event.dump().starts_with(R"({"event":"notify-error","id":)")) << webview;
  }
}

// A listener restricted to one window receives only events aimed at that window, while
// unrestricted listeners still receive events aimed anywhere.
TEST_F(EventPluginTest, EmitToReachesListenersOfThatWindowAndUnrestrictedOnes) {
  // Listeners restricted to one window's events, beside the unrestricted ones.
  t.value("plugin:event|listen",
          {{"event", "print-data"}, {"handler", 8}, {"target", {{"kind", "Window"}, {"label", "main"}}}});
  t.shell().events().listen("print-window", "print-window", "print-data",
                            {shell::EventTarget::Kind::Window, "print-window"}, 2);

  // A plain text target is a window label: only print-window's restricted handler 2 gets this
  // "print-data" event, because main's handler 8 is restricted to "main".
  t.value("plugin:event|emit_to", {{"target", "print-window"}, {"event", "print-data"}, {"payload", 1}});
  auto delivered = take();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, "print-window");
  EXPECT_EQ(delivered[0].second["id"], 2);

  t.value("plugin:event|emit_to",
          {{"target", {{"kind", "Window"}, {"label", "main"}}}, {"event", "print-data"}, {"payload", 2}});
  delivered = take();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, "main");
  EXPECT_EQ(delivered[0].second["id"], 8);

  // Unrestricted listeners take events aimed anywhere.
  t.value("plugin:event|emit_to", {{"target", "print-window"}, {"event", "notify-error"}, {"payload", 3}});
  // "notify-error" has only the two unrestricted listeners, so one event aimed at print-window
  // reaches both.
  EXPECT_EQ(take().size(), 2u);

  // Malformed targets are rejected before anything is delivered, as the empty record checked
  // afterwards confirms.
  EXPECT_EQ(
      t.rejection("plugin:event|emit_to", {{"target", {{"kind", "Tray"}}}, {"event", "x"}}),
      "invalid args `target` for command `emit_to`: unknown target kind `Tray`, expected Any, Window or "
      "Webview");
  EXPECT_EQ(t.rejection("plugin:event|emit_to", {{"target", {{"kind", "Window"}}}, {"event", "x"}}),
            "invalid args `target` for command `emit_to`: a Window target needs a text `label`");
  EXPECT_TRUE(take().empty());
}

// Unlistening handler 7 removes only main's listener; print-window's listener, registered with id
// 1, still receives the event.
TEST_F(EventPluginTest, UnlistenStopsDelivery) {
  t.value("plugin:event|unlisten", {{"event", "notify-error"}, {"eventId", 7}});
  t.value("plugin:event|emit", {{"event", "notify-error"}, {"payload", "x"}});
  const auto delivered = take();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, "print-window");
}

// A missing `handler` fails the whole command with an argument error that names both the key and
// the command.
TEST_F(EventPluginTest, ListenWantsAnEventNameAndHandler) {
  EXPECT_EQ(t.rejection("plugin:event|listen", {{"event", "x"}}),
            "invalid args `handler` for command `listen`: command listen missing required key handler");
}

}  // namespace
}  // namespace kerbelle::plugins
