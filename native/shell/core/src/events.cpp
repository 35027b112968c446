/*
 * Keeps the pages' event listeners and delivers emitted events to them through the callback given
 * at construction. listen adds or updates a listener keyed by web view, event and id, and also
 * hands it any events that emit_when_listened held back for that event. emit_to picks the matching
 * listeners under the mutex and delivers after releasing it; forget_webview drops all listeners of
 * one web view.
 */
#include "kerbelle/shell/events.hpp"

#include <algorithm>
#include <utility>

namespace kerbelle::shell {

namespace {

// A listener takes an emit when either side is unrestricted or both name the
// same window / web view.
bool accepts(const EventTarget& wanted, const EventTarget& aimed) {
  if (wanted.kind == EventTarget::Kind::Any || aimed.kind == EventTarget::Kind::Any) return true;
  // Kinds must match as well, so a window and a web view sharing a label do not match each other.
  return wanted.kind == aimed.kind && wanted.label == aimed.label;
}

}  // namespace

EventHub::EventHub(Deliver deliver) : deliver_(std::move(deliver)) {}

void EventHub::listen(const std::string& window, const std::string& webview, const std::string& event,
                      EventTarget target, std::uint64_t id) {
  std::vector<Json> due;
  {
    std::lock_guard lock(mutex_);
    const auto known = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
      // The same web view, event and id update the existing listener's window and target instead
      // of adding a second one, so a repeated listen does not double the deliveries.
      return l.webview == webview && l.event == event && l.id == id;
    });
    if (known != listeners_.end()) {
      known->window = window;
      known->target = std::move(target);
    } else {
      listeners_.push_back(Listener{window, webview, event, std::move(target), id});
    }
    // Every held payload of this event goes to this one listener, in the order it was held, and is
    // removed so no later listener receives it again.
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->first != event) {
        ++it;
        continue;
      }
      due.push_back(std::move(it->second));
      it = held_.erase(it);
    }
  }
  // Held payloads are delivered outside the lock and without checking the new listener's target.
  for (const Json& payload : due) deliver_(webview, Json{{"event", event}, {"id", id}, {"payload", payload}});
}

void EventHub::emit_when_listened(const std::string& event, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    // With no listener for the event at all, the payload waits for a listen; otherwise it is
    // emitted at once to the matching listeners.
    if (std::none_of(listeners_.begin(), listeners_.end(),
                     [&](const Listener& l) { return l.event == event; })) {
      held_.emplace_back(event, payload);
      return;
    }
  }
  emit(event, payload);
}

void EventHub::unlisten(const std::string& webview, const std::string& event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_,
                [&](const Listener& l) { return l.webview == webview && l.event == event && l.id == id; });
}

void EventHub::emit(const std::string& event, const Json& payload) { emit_to(EventTarget{}, event, payload); }

void EventHub::emit_to(const EventTarget& target, const std::string& event, const Json& payload) {
  std::vector<std::pair<std::string, std::uint64_t>> due;
  {
    std::lock_guard lock(mutex_);
    for (const auto& l : listeners_) {
      if (l.event == event && accepts(l.target, target)) due.emplace_back(l.webview, l.id);
    }
  }
  // Delivered outside the lock: a page's handler may listen or emit in turn.
  for (const auto& [webview, id] : due) {
    deliver_(webview, Json{{"event", event}, {"id", id}, {"payload", payload}});
  }
}

bool EventHub::has_listeners(const std::string& event) {
  std::lock_guard lock(mutex_);
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [&](const Listener& l) { return l.event == event; });
}

void EventHub::forget_webview(const std::string& webview) {
  std::lock_guard lock(mutex_);
  // Only listeners are removed; held events belong to no web view and stay.
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview; });
}

}  // namespace kerbelle::shell
