// What a page's message becomes before the shell sees it.
#include "kerbelle/shell/ipc_message.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kerbelle::shell {
namespace {

std::string refusal(IpcMessage message) {
  try {
    decode_ipc_message(std::move(message));
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(IpcMessage, BodiesBecomeArgumentsOrBytes) {
  EXPECT_EQ(std::get<Json>(decode_ipc_message({"c", std::string(R"({"a":[1,"é"]})")}).body),
            Json::parse(R"({"a":[1,"é"]})"));
  EXPECT_TRUE(std::get<Json>(decode_ipc_message({"c", std::monostate{}}).body).is_null());
  EXPECT_TRUE(std::get<Json>(decode_ipc_message({"c", std::string(" \n")}).body).is_null());
  EXPECT_EQ(std::get<Bytes>(decode_ipc_message({"c", Bytes{0, 255, 7}}).body), (Bytes{0, 255, 7}));
}

TEST(IpcMessage, RefusesWhatNoCallCanBe) {
  struct Case {
    const char* name;
    IpcMessage message;
    std::string starts_with;
  };
  const Case cases[] = {
      {"empty command", {"", std::string("{}")}, "IPC request names no command"},
      {"command not UTF-8",
       {"plugin:\xff|x", std::monostate{}},
       "IPC command name is not valid UTF-8: plugin:"},
      {"JSON text cut short", {"c", std::string(R"({"a":)")}, "IPC body is not valid JSON"},
      {"JSON text not UTF-8", {"c", std::string("{\"p\":\"\xff\"}")}, "IPC body is not valid JSON"},
      {"text over the limit",
       {"big", std::string(max_ipc_body_bytes + 1, ' ')},
       "IPC body of command big is larger than the 67108864-byte limit"},
      {"bytes over the limit",
       {"big", Bytes(max_ipc_body_bytes + 1)},
       "IPC body of command big is larger than the 67108864-byte limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = refusal(c.message);
    EXPECT_TRUE(text.starts_with(c.starts_with)) << text;
  }
}

}  // namespace
}  // namespace kerbelle::shell
