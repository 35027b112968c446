/*
 * Builds an event target from one optional request argument, checking the object form field by
 * field so that each error text says what was wrong.
 */
#include "event_target.hpp"

#include <string>

#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::plugins {

shell::EventTarget event_target(const shell::IpcRequest& req, std::string_view key) {
  using Kind = shell::EventTarget::Kind;
  const auto value = shell::opt_arg<shell::Json>(req, key);
  // A missing key yields the default target; an explicit "Any" kind returns the same default and
  // needs no label.
  if (!value) return {};
  const auto fail = [&](const std::string& detail) { return shell::arg_error(req.command, key, detail); };
  if (value->is_string()) return {Kind::Window, value->get<std::string>()};
  if (!value->is_object()) {
    throw fail("invalid type: " + shell::describe_json_value(*value) + ", expected a target");
  }
  const auto kind = value->find("kind");
  const auto label = value->find("label");
  if (kind == value->end() || !kind->is_string()) throw fail("a target needs a text `kind`");
  const std::string kind_text = kind->get<std::string>();
  if (kind_text == "Any") return {};
  // The kind is checked before the label, so {"kind": "Tray"} reports the unknown kind rather than
  // the missing label.
  if (kind_text != "Window" && kind_text != "Webview") {
    throw fail("unknown target kind `" + shell::echoed(kind_text) + "`, expected Any, Window or Webview");
  }
  if (label == value->end() || !label->is_string())
    throw fail("a " + kind_text + " target needs a text `label`");
  return {kind_text == "Window" ? Kind::Window : Kind::Webview, label->get<std::string>()};
}

}  // namespace kerbelle::plugins
