#pragma once
// Where a start runs, as the running program records it beside its lock: a
// later start shows that program's window only from the same session, since
// a window raised on another seat or a remote desktop is seen by no one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kerbelle::app {

struct InstanceSession {
  std::string host;     // the computer (a home shared over the network meets others)
  std::string login;    // $XDG_SESSION_ID; empty where the start was not given it
  std::string display;  // $DISPLAY without its screen, ":0" for "unix:0.0"
  std::string wayland;  // $WAYLAND_DISPLAY as a path ($XDG_RUNTIME_DIR/wayland-0)
};

// This process's session, from its environment.
InstanceSession this_session();

// Two starts are of one session unless a value both know differs
// (the computer, the login session, the X display, the Wayland display): a
// start from the menu may not be given its session's id that a terminal's
// has, and one desktop may give one start its X display alone and another
// its Wayland display too. A start with no display at all (a text console)
// is not of a session that has one.
bool same_session(const InstanceSession& a, const InstanceSession& b);

// What the holder of the lock records in it: its session and its socket.
struct InstanceRecord {
  InstanceSession session;
  std::filesystem::path socket;
};

std::string record_text(const InstanceRecord& record);

// None for a text that is not a whole record (one still being written).
std::optional<InstanceRecord> parse_record(std::string_view text);

}  // namespace kerbelle::app
