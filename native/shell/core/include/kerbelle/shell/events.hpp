#pragma once
// Events between pages (and from the host to pages), by name.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kerbelle/shell/json.hpp"

namespace kerbelle::shell {

// Where emit_to aims, and which emits a listener wants. Any: every window.
struct EventTarget {
  enum class Kind { Any, Window, Webview } kind = Kind::Any;
  std::string label;
};

class EventHub {
 public:
  // Delivers one event object to one web view:
  // {"event": <name>, "id": <listener id>, "payload": <value>}.
  using Deliver = std::function<void(const std::string& webview, const Json& event)>;
  explicit EventHub(Deliver deliver);

  // `id` is the page's own handler id; returned again for unlisten.
  void listen(const std::string& window, const std::string& webview, const std::string& event,
              EventTarget target, std::uint64_t id);
  void unlisten(const std::string& webview, const std::string& event, std::uint64_t id);
  void emit(const std::string& event, const Json& payload);
  void emit_to(const EventTarget& target, const std::string& event, const Json& payload);
  // Keeps `payload` until a page listens for `event`, then gives it to that
  // page alone: for what the host has to say before any page has loaded.
  void emit_when_listened(const std::string& event, const Json& payload);
  // Whether any page listens for `event`, so that emitters with a cost of
  // their own (a task per log record) can skip the work when nobody does.
  bool has_listeners(const std::string& event);
  // A page that reloads or a window that closes loses its listeners.
  void forget_webview(const std::string& webview);

 private:
  struct Listener {
    std::string window, webview, event;
    EventTarget target;
    std::uint64_t id;
  };
  Deliver deliver_;
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::vector<std::pair<std::string, Json>> held_;
};

}  // namespace kerbelle::shell
