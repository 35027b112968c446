/*
 * Tests the update commands (get_version, get_changelog) as the router fixture dispatches them,
 * against a local HTTPS test server. Before dispatching, a test points the commands at that server
 * through two environment variables; TearDown clears them after each test. The tests check that a
 * success reply carries the body untouched and that an error status becomes rejection text. They
 * also check that an unreachable address is named in the error. The last test checks that dispatch
 * returns before the network answers, so two fetches can be pending at the server together.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "../net/tests/https_test_server.hpp"
#include "router_fixture.hpp"

namespace kerbelle::app {
namespace {

using namespace std::chrono_literals;
using shell::Json;
using testing::HttpsTestServer;
using testing::Outcome;
using testing::RouterTest;
using testing::SeenRequest;
using testing::ServerConnection;

// Builds a minimal response with only a Content-Length header, e.g. answer("200 OK", "1.3.0\n")
// gives "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n1.3.0\n".
std::string answer(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The commands reach the local server through the test build's settings.
class UpdateCommandsTest : public RouterTest {
 protected:
  // The overwrite flag 1 replaces any value left by an earlier call; call it after the server
  // exists, since both values come from that instance.
  void point_at(const HttpsTestServer& server) {
    ::setenv("KERBELLE_TEST_UPDATE_SERVER_URL", server.base().c_str(), 1);
    ::setenv("KERBELLE_TEST_UPDATE_CA_FILE", server.certificate_file().c_str(), 1);
  }
  // Clearing both keeps a later test from inheriting an address or certificate of a destroyed
  // server; unsetenv on an absent name is harmless.
  void TearDown() override {
    ::unsetenv("KERBELLE_TEST_UPDATE_SERVER_URL");
    ::unsetenv("KERBELLE_TEST_UPDATE_CA_FILE");
  }
};

TEST_F(UpdateCommandsTest, RepliesWithTheBodyUnchangedOrTheErrorText) {
  HttpsTestServer server([](const SeenRequest& r, ServerConnection& c) {
    // Only /version gets 200; every other path, including /changelog, gets a 404 with an empty
    // body.
    c.send(r.path == "/version" ? answer("200 OK", "1.3.0\n") : answer("404 Not Found", ""));
    return false;
  });
  point_at(server);
  const Outcome version = call("get_version", {{"ignored", 1}});
  EXPECT_TRUE(version.ok);
  // The trailing newline survives, so the body is passed through unchanged.
  EXPECT_EQ(version.value, "1.3.0\n");
  const Outcome changelog = call("get_changelog", Json());
  EXPECT_FALSE(changelog.ok);
  EXPECT_EQ(changelog.value, "Erreur réseau : 404 Not Found");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].path, "/changelog");
}

TEST_F(UpdateCommandsTest, ServerDownIsARejectionNamingTheAddress) {
  // Only the URL is set here, since the connection is refused before any certificate is needed.
  const std::string base = "https://127.0.0.1:" + std::to_string(testing::closed_port());
  ::setenv("KERBELLE_TEST_UPDATE_SERVER_URL", base.c_str(), 1);
  const Outcome out = call("get_changelog");
  EXPECT_FALSE(out.ok);
  // Only the prefix is compared because the text after the final colon comes from the underlying
  // connection error; it shows "/changelog" appended to the base.
  EXPECT_TRUE(out.value.get<std::string>().starts_with("Erreur réseau : error sending request for url (" +
                                                       base + "/changelog): "))
      << out.value;
}

// While the server keeps both answers back, the event-loop thread is free:
// each dispatch returns at once, and both fetches are in flight together.
TEST_F(UpdateCommandsTest, StalledServerHoldsNoCallerAndCallsOverlap) {
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  HttpsTestServer server([&](const SeenRequest&, ServerConnection& c) {
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    // Each handler waits up to 10 s for the other request; a lone request replies "seul" after the
    // timeout, so the test fails on the value instead of hanging.
    const bool together = cv.wait_for(lock, 10s, [&] { return arrived == 2; });
    // Released before sending so the other handler can wake and reply without waiting on this one.
    lock.unlock();
    c.send(answer("200 OK", together ? "ensemble" : "seul"));
    return false;
  });
  point_at(server);
  kerbelle::testing::ReplyProbe first, second;
  for (auto* probe : {&first, &second}) {
    shell::IpcRequest req;
    req.command = "get_changelog";
    req.reply = probe->channel(req.command);
    shell_.dispatch(std::move(req));
    std::lock_guard lock(probe->mutex);
    // Checked under the probe's mutex because a reply could be written from another thread.
    EXPECT_EQ(probe->calls, 0) << "the dispatch waited for the network";
  }
  for (auto* probe : {&first, &second}) {
    ASSERT_TRUE(probe->wait());
    EXPECT_TRUE(probe->ok);
    // "ensemble" in both replies proves both requests reached the server at once.
    EXPECT_EQ(probe->value, "ensemble");
  }
}

}  // namespace
}  // namespace kerbelle::app
