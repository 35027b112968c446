/*
 * Builds a gtest fixture around a shell::Shell with a FakeBackend, routed by route_command or by a
 * handler the test passes in. Its call() dispatches one IPC request and returns the settled result
 * as an Outcome.
 */
#pragma once
// A shell with the program's router (or a table of the test's own) and a
// fake backend, and a call that waits for the one reply.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "fake_backend.hpp"
#include "kerbelle/app/context.hpp"
#include "kerbelle/app/router.hpp"

namespace kerbelle::app::testing {

// Built once on first use as a function-local static, so each fixture's context can refer to it
// for the whole run.
inline const shell::AssetTable& no_assets() {
  static const shell::AssetTable table({}, {}, {});
  return table;
}

struct Outcome {
  bool ok;
  shell::Json value;
};

class RouterTest : public ::testing::Test {
 protected:
  explicit RouterTest(shell::CommandHandler handler = route_command)
      : RouterTest(build_app_context(no_assets()), shell::UserDirs{}, std::move(handler)) {}
  RouterTest(shell::AppContext context, shell::UserDirs dirs, shell::CommandHandler handler = route_command)
      : shell_(std::move(context), std::make_unique<kerbelle::testing::FakeBackend>(), {}, {},
               std::move(handler), std::move(dirs)) {}

  Outcome call(const std::string& command, shell::Json body = shell::Json::object()) {
    return call_with(command, std::move(body));
  }
  Outcome call(const std::string& command, shell::Bytes body) { return call_with(command, std::move(body)); }

 private:
  // Both call() overloads end here. The reply may come from another thread, so the probe is locked
  // only after wait() returns. A second settle would show as calls above 1.
  Outcome call_with(const std::string& command, std::variant<shell::Json, shell::Bytes> body) {
    kerbelle::testing::ReplyProbe probe;
    shell::IpcRequest req;
    req.command = command;
    req.body = std::move(body);
    req.reply = probe.channel(command);
    shell_.dispatch(std::move(req));
    EXPECT_TRUE(probe.wait()) << command << " was never settled";
    std::lock_guard lock(probe.mutex);
    EXPECT_EQ(probe.calls, 1);
    return {probe.ok, probe.value};
  }

 protected:
  shell::Shell shell_;
};

}  // namespace kerbelle::app::testing
