/*
 * Tests EventHub, which keeps listeners by web view, window, event name, target and handler id,
 * and for each matching listener hands an object of event, id and payload to the callback it was
 * given when built. The tests cover delivery in the order of listening, emit_to filtering by
 * target, removal through unlisten and forget_webview, notices held until someone listens,
 * has_listeners, and listening from inside a delivery.
 */
#include "kerbelle/shell/events.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kerbelle::shell {
namespace {

struct Hub {
  std::vector<std::pair<std::string, Json>> delivered;
  // The callback captures this, so a copied or moved Hub would still write into the original's
  // delivered.
  EventHub hub{[this](const std::string& webview, const Json& e) { delivered.emplace_back(webview, e); }};
};

TEST(EventHub, DeliversTheEventObjectToEachListener) {
  Hub h;
  h.hub.listen("main", "main", "notify-error", {}, 7);
  h.hub.listen("print-window", "print-window", "notify-error", {}, 1);
  h.hub.listen("main", "main", "other", {}, 8);
  h.hub.emit("notify-error", "Problème");
  ASSERT_EQ(h.delivered.size(), 2u);
  EXPECT_EQ(h.delivered[0].first, "main");
  // Each listener gets its own object carrying its own id; the "other" listener gets nothing.
  EXPECT_EQ(h.delivered[0].second, (Json{{"event", "notify-error"}, {"id", 7}, {"payload", "Problème"}}));
  EXPECT_EQ(h.delivered[1].first, "print-window");
  EXPECT_EQ(h.delivered[1].second["id"], 1);
}

TEST(EventHub, EmitToReachesUnrestrictedListenersAndThoseOfTheTarget) {
  Hub h;
  using K = EventTarget::Kind;
  h.hub.listen("main", "main", "e", {K::Any, ""}, 1);
  h.hub.listen("main", "main", "e", {K::Window, "main"}, 2);
  h.hub.listen("print-window", "print-window", "e", {K::Window, "print-window"}, 3);
  // Only listeners left unrestricted (id 1) or aimed at print-window (id 3) receive it; id 2, kept
  // to main, is skipped, so the ids are {1, 3}.
  h.hub.emit_to({K::Window, "print-window"}, "e", 0);
  std::vector<Json> ids;
  for (const auto& d : h.delivered) ids.push_back(d.second["id"]);
  EXPECT_EQ(ids, (std::vector<Json>{1, 3}));
}

TEST(EventHub, UnlistenAndForgetStopDeliveries) {
  Hub h;
  h.hub.listen("main", "main", "e", {}, 1);
  // A repeated listen with the same web view, event and id adds nothing, so one unlisten removes
  // handler 1 completely.
  h.hub.listen("main", "main", "e", {}, 1);  // the same handler once only
  h.hub.listen("main", "main", "e", {}, 2);
  h.hub.listen("p", "p", "e", {}, 3);
  h.hub.unlisten("main", "e", 1);
  h.hub.forget_webview("p");
  h.hub.emit("e", nullptr);
  ASSERT_EQ(h.delivered.size(), 1u);
  EXPECT_EQ(h.delivered[0].second["id"], 2);
}

TEST(EventHub, HoldsANoticeUntilAPageListensForIt) {
  Hub h;
  h.hub.listen("main", "main", "other", {}, 1);
  // No page listens for notify-error yet, so the notice is held instead of dropped.
  h.hub.emit_when_listened("notify-error", "Déplacement interrompu");
  EXPECT_TRUE(h.delivered.empty());
  h.hub.listen("main", "main", "notify-error", {}, 4);
  ASSERT_EQ(h.delivered.size(), 1u);
  EXPECT_EQ(h.delivered[0].second,
            (Json{{"event", "notify-error"}, {"id", 4}, {"payload", "Déplacement interrompu"}}));
  // Given once: a later listener does not get it again; with a listener there, it goes out at once.
  h.hub.listen("print-window", "print-window", "notify-error", {}, 5);
  EXPECT_EQ(h.delivered.size(), 1u);
  h.hub.emit_when_listened("notify-error", "encore");
  EXPECT_EQ(h.delivered.size(), 3u);
}

TEST(EventHub, KnowsWhetherAnyPageListens) {
  Hub h;
  EXPECT_FALSE(h.hub.has_listeners("log://log"));
  h.hub.listen("main", "main", "log://log", {}, 1);
  EXPECT_TRUE(h.hub.has_listeners("log://log"));
  EXPECT_FALSE(h.hub.has_listeners("log://lo"));
  h.hub.forget_webview("main");
  EXPECT_FALSE(h.hub.has_listeners("log://log"));
}

// The handler registers a new listener during delivery; exactly one call shows that the new
// listener does not receive the emit already in progress and that adding it does not break the
// walk.
TEST(EventHub, AHandlerMayListenWhileBeingDelivered) {
  EventHub* self = nullptr;
  int calls = 0;
  EventHub hub([&](const std::string&, const Json&) {
    ++calls;
    self->listen("main", "main", "e", {}, 99);
  });
  self = &hub;
  hub.listen("main", "main", "e", {}, 1);
  hub.emit("e", 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kerbelle::shell
