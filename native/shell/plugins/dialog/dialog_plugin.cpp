/*
 * Answers the "dialog" commands. When the test variable is set at setup, `open` calls take their
 * answers in turn from the prepared JSON array. Every other command, and `open` without the
 * variable, goes to the backend's dialog handling.
 */
#include <cstdlib>
#include <deque>
#include <stdexcept>

#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/shell.hpp"
#include "kerbelle/shell/test_settings.hpp"

namespace kerbelle::plugins {
namespace {

using shell::Json;

// For tests only: KERBELLE_TEST_DIALOG_OPEN holds a JSON array whose entries
// answer the successive `open` calls in place of a chooser.
constexpr const char* kTestOpenVariable = "KERBELLE_TEST_DIALOG_OPEN";

class DialogPlugin final : public shell::Plugin {
 public:
  std::string name() const override { return "dialog"; }

  // Without the variable the queue stays empty-optional, and that is what sends `open` to the
  // backend. Parsing runs without exceptions, so text that is not JSON fails the same array check.
  void setup(shell::Shell&) override {
    const char* prepared = shell::test_setting(kTestOpenVariable);
    if (!prepared) return;
    Json answers = Json::parse(prepared, nullptr, false);
    if (!answers.is_array())
      throw std::runtime_error(std::string(kTestOpenVariable) + " is not a JSON array");
    test_answers_.emplace(answers.begin(), answers.end());
  }

  bool handle(shell::Shell& shell, shell::IpcRequest& req, std::string_view command) override {
    // Once the prepared answers run out, further `open` calls are rejected rather than passed on,
    // because the queue is still present though empty.
    if (command == "open" && test_answers_) {
      if (test_answers_->empty()) {
        throw std::runtime_error(std::string(kTestOpenVariable) + " has no answer left for dialog open");
      }
      Json answer = std::move(test_answers_->front());
      test_answers_->pop_front();
      req.reply.resolve(std::move(answer));
      return true;
    }
    return shell.backend().dialog_command(shell, req, command);
  }

 private:
  std::optional<std::deque<Json>> test_answers_;
};

}  // namespace

std::unique_ptr<shell::Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace kerbelle::plugins
