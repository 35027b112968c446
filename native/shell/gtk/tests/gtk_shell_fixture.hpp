#pragma once
// A real shell on the GTK backend, with real windows (under Xvfb), pages
// served from a small asset table, and a way to run script in a page.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtk_backend_impl.hpp"
#include "kerbelle/shell/shell.hpp"

namespace kerbelle::gtk::testing {

// The page's bridge, as the front end uses it, for the scripts below:
// call(command, init) → {status: "ok" | "error", value}, where init is
// {body} with a body of JSON text or bytes (sent in base64, as the page's
// transport does); post(message) sends a message as it is.
inline constexpr const char* kCallHelper = R"js(
  const post = async (message) => {
    const r = JSON.parse(await window.webkit.messageHandlers.kerbelle.postMessage(message));
    return { status: r.ok ? 'ok' : 'error', value: r.value };
  };
  const call = async (cmd, init = {}) => {
    const bytes = init.body instanceof Uint8Array;
    return post((bytes ? 'b' : 'j') + cmd + '\0' + (bytes ? init.body.toBase64() : (init.body ?? '')));
  };
  const json = (args) => ({ headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) });
)js";

// A JSON value compared without regard to the order of object keys: the
// shell's Json keeps the order in which each side happened to write them.
inline nlohmann::json unordered(const shell::Json& j) { return nlohmann::json::parse(j.dump()); }

class GtkShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds and sets up the shell: `windows` are the configured ones; program
  // commands go to `handler` (nothing handled when empty).
  void start(std::vector<shell::WindowConfig> windows, shell::CommandHandler handler = {});
  static shell::WindowConfig window(const std::string& label, int width = 640, int height = 480);

  shell::Shell& app() { return *shell_; }
  GtkBackend& backend() { return static_cast<GtkBackend&>(shell_->backend()); }
  WebKitWebView* view(const std::string& label);

  // Runs the event loop until `done` holds; fails the test after `seconds`.
  bool pump_until(const std::function<bool()>& done, double seconds = 20);
  void wait_loaded(const std::string& label);
  // Runs `body` as an async function in the page of `label` (with
  // kCallHelper in scope); its value, through JSON.
  shell::Json js(const std::string& label, const std::string& body);

  std::filesystem::path temp_;

 private:
  std::vector<std::string> keys_, streams_;
  std::vector<shell::AssetEntry> entries_;
  std::unique_ptr<shell::AssetTable> table_;
  std::unique_ptr<shell::Shell> shell_;
};

}  // namespace kerbelle::gtk::testing
