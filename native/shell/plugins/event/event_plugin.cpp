/*
 * Maps the page's event commands onto the shell's event hub. `listen` and `unlisten` add and drop
 * a handler for the calling webview, `emit` sends to every listener, and `emit_to` sends to a
 * target read by event_target.
 */
#include "../registry/builtin_factories.hpp"
#include "../registry/command_table.hpp"
#include "event_target.hpp"
#include "kerbelle/shell/args.hpp"

namespace kerbelle::plugins {
namespace {

using shell::arg;
using shell::IpcRequest;
using shell::Json;
using shell::opt_arg;
using shell::Shell;

// A missing `payload` becomes JSON null instead of an argument error.
Json payload(const IpcRequest& req) { return opt_arg<Json>(req, "payload").value_or(nullptr); }

CommandMap commands() {
  return {
      {"listen",
       [](Shell& shell, const IpcRequest& req) -> Json {
         // The handler id is read as a signed integer, stored in the hub as unsigned, and returned
         // to the page as it was given.
         const auto id = arg<std::int64_t>(req, "handler");
         shell.events().listen(req.window, req.webview, arg<std::string>(req, "event"),
                               event_target(req, "target"), static_cast<std::uint64_t>(id));
         return id;
       }},
      {"unlisten",
       [](Shell& shell, const IpcRequest& req) -> Json {
         // Only the webview and the event name locate the listener, not the window; the page's
         // `eventId` is the handler id it passed to `listen`.
         shell.events().unlisten(req.webview, arg<std::string>(req, "event"),
                                 static_cast<std::uint64_t>(arg<std::int64_t>(req, "eventId")));
         return nullptr;
       }},
      {"emit",
       [](Shell& shell, const IpcRequest& req) -> Json {
         shell.events().emit(arg<std::string>(req, "event"), payload(req));
         return nullptr;
       }},
      {"emit_to",
       [](Shell& shell, const IpcRequest& req) -> Json {
         shell.events().emit_to(event_target(req, "target"), arg<std::string>(req, "event"), payload(req));
         return nullptr;
       }},
  };
}

}  // namespace

std::unique_ptr<shell::Plugin> make_event_plugin() {
  return std::make_unique<TablePlugin>("event", commands());
}

}  // namespace kerbelle::plugins
