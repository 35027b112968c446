/*
 * Describes where a program start runs and writes or reads that description, with a socket path,
 * as a small line-based record. this_session reads the host name from gethostname and the login
 * session id and displays from the environment. It rewrites both display values into one canonical
 * form, so two starts on one desktop give equal text. same_session compares two descriptions and
 * counts an empty field as unknown rather than different. parse_record reads back, in the same
 * order and with the same prefixes, the layout that record_text writes. Any value holding a line
 * break is blanked, so that each field stays on its own line.
 */
#include "kerbelle/app/instance_session.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace kerbelle::app {
namespace {

// parse_record refuses any text whose first line differs from this one, so a record written with
// another first line is never read.
constexpr std::string_view first_line = "kerbelle-instance 1";
constexpr std::string_view last_line = "end";

// An unset variable gives the empty string, so unset and empty count the same in same_session.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// One line each: a value that holds a line break is not kept.
std::string one_line(const std::string& text) { return text.find('\n') == std::string::npos ? text : ""; }

// Cuts an X DISPLAY value down to host, colon and display number, dropping the screen after the
// dot and the "unix" host. For example, "unix:0.1" becomes ":0" and "host:10.0" becomes "host:10".
// Text with no colon is returned unchanged.
std::string x_display(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return text;
  std::string host = text.substr(0, colon);
  std::string number = text.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (host == "unix") host.clear();
  return host + ":" + number;
}

// A relative name is joined to XDG_RUNTIME_DIR, so "wayland-0" with runtime "/run/user/1000"
// becomes "/run/user/1000/wayland-0". An empty name, an absolute name or an unset runtime
// directory keeps the name as it is.
std::string wayland_display(const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  const std::string runtime = variable("XDG_RUNTIME_DIR");
  return runtime.empty() ? name : runtime + "/" + name;
}

}  // namespace

InstanceSession this_session() {
  char host[HOST_NAME_MAX + 1] = {};
  // Only size-1 bytes are offered and the last byte stays zero, so the name is terminated even if
  // gethostname fills the buffer. A failure leaves the host empty, which same_session treats as
  // unknown.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return {one_line(host), one_line(variable("XDG_SESSION_ID")), one_line(x_display(variable("DISPLAY"))),
          one_line(wayland_display(variable("WAYLAND_DISPLAY")))};
}

bool same_session(const InstanceSession& a, const InstanceSession& b) {
  // What one start lacks is unknown, not different: one desktop hands one
  // start both its displays and another only one, or no session id.
  const auto agree = [](const std::string& x, const std::string& y) {
    return x.empty() || y.empty() || x == y;
  };
  // Whether it has a display at all each start knows: one from a text
  // console or ssh shares no desktop.
  const auto on_a_desktop = [](const InstanceSession& s) { return !s.display.empty() || !s.wayland.empty(); };
  // For example, hosts "a" and "" agree but "a" and "b" do not. A start with neither display never
  // matches one that has a display, even when every other field agrees.
  return on_a_desktop(a) == on_a_desktop(b) && agree(a.host, b.host) && agree(a.login, b.login) &&
         agree(a.display, b.display) && agree(a.wayland, b.wayland);
}

// The prefixes and their order must match `names` in parse_record. A socket path holding a line
// break is written empty, and parse_record then refuses the record.
std::string record_text(const InstanceRecord& record) {
  const InstanceSession& s = record.session;
  return std::string(first_line) + "\nhost " + s.host + "\nlogin " + s.login + "\ndisplay " + s.display +
         "\nwayland " + s.wayland + "\nsocket " + one_line(record.socket.native()) + "\n" +
         std::string(last_line) + "\n";
}

std::optional<InstanceRecord> parse_record(std::string_view text) {
  InstanceRecord record;
  // Runs in step with `names`. The null last entry marks the socket, which is a path rather than a
  // string and so is assigned separately.
  std::string* const fields[] = {&record.session.host, &record.session.login, &record.session.display,
                                 &record.session.wayland, nullptr};
  constexpr std::string_view names[] = {"host ", "login ", "display ", "wayland ", "socket "};
  // Each call yields the text up to the next line break and consumes it together with the break. A
  // final line with no break yields nullopt, so a record that is cut short fails one of the
  // comparisons.
  const auto next_line = [&text]() -> std::optional<std::string_view> {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
  };
  if (next_line() != first_line) return std::nullopt;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const auto line = next_line();
    if (!line || !line->starts_with(names[i])) return std::nullopt;
    const std::string value(line->substr(names[i].size()));
    if (fields[i]) {
      *fields[i] = value;
    } else {
      record.socket = value;
    }
  }
  // Text after "end", or an empty socket value, rejects the whole record, so a partly written
  // record is never used.
  if (next_line() != last_line || !text.empty() || record.socket.empty()) return std::nullopt;
  return record;
}

}  // namespace kerbelle::app
