/*
 * Tests the dialog plugin with and without its test variable, checking the replies and which
 * commands reach the recording backend.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "../../registry/tests/shell_fixture.hpp"
#include "kerbelle/plugins/plugins.hpp"

namespace kerbelle::plugins {
namespace {

using shell::Json;
using testing::ShellOptions;
using testing::TestShell;

const std::vector<std::string> kDialogCommands{"plugin:dialog|open", "plugin:dialog|message",
                                               "plugin:dialog|ask"};

// Sets the test variable for one test and clears it afterwards.
class DialogPluginTest : public ::testing::Test {
 protected:
  // The plugin reads the variable during setup, so it is cleared after each test to keep one
  // test's answers out of the next.
  void TearDown() override { ::unsetenv("KERBELLE_TEST_DIALOG_OPEN"); }
  TestShell make() {
    TestShell t(testing::only(make_dialog_plugin()), {}, ShellOptions(kDialogCommands));
    t.shell().setup();
    return t;
  }
};

// Three prepared answers, a text, a null and an array, serve three `open` calls in order; the
// fourth call finds the queue empty and is rejected.
TEST_F(DialogPluginTest, PreparedAnswersServeOpenInTurn) {
  ::setenv("KERBELLE_TEST_DIALOG_OPEN", R"(["/tmp/a.png", null, ["/x", "/y"]])", 1);
  TestShell t = make();
  EXPECT_EQ(t.value("plugin:dialog|open", {{"multiple", false}}), "/tmp/a.png");
  EXPECT_EQ(t.value("plugin:dialog|open"), nullptr);
  EXPECT_EQ(t.value("plugin:dialog|open"), Json::parse(R"(["/x", "/y"])"));
  EXPECT_EQ(t.rejection("plugin:dialog|open"),
            "KERBELLE_TEST_DIALOG_OPEN has no answer left for dialog open");
  // Only open is answered from the list; the rest still goes to the backend.
  t.value("plugin:dialog|message", {{"message", "Bonjour"}});
  EXPECT_EQ(t.rec->dialog_commands, std::vector<std::string>{"message"});
}

// With no variable, every dialog command reaches the backend: `ask` is rejected here yet still
// recorded, which shows it got that far.
TEST_F(DialogPluginTest, WithoutTheVariableTheBackendAnswers) {
  TestShell t = make();
  t.value("plugin:dialog|message", {{"message", "Bonjour"}});
  EXPECT_EQ(t.rejection("plugin:dialog|ask", {{"message", "Sûr ?"}}),
            "Command plugin:dialog|ask is not available in this shell");
  EXPECT_EQ(t.rec->dialog_commands, (std::vector<std::string>{"message", "ask"}));
}

// A value that is not a JSON array makes setup throw instead of quietly falling back to the
// backend.
TEST_F(DialogPluginTest, MalformedVariableFailsTheSetUp) {
  ::setenv("KERBELLE_TEST_DIALOG_OPEN", "/tmp/a.png", 1);
  TestShell t(testing::only(make_dialog_plugin()), {}, ShellOptions(kDialogCommands));
  EXPECT_THROW(t.shell().setup(), std::runtime_error);
}

}  // namespace
}  // namespace kerbelle::plugins
