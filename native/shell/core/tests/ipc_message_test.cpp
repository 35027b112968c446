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
  // Lengths that match, surrogate pairs counting as two units.
  const auto call = decode_ipc_message({"\xF0\x9F\x98\x80", std::string("\"\xC3\xA9\""), 2, 3});
  EXPECT_EQ(call.command, "\xF0\x9F\x98\x80");
  EXPECT_EQ(std::get<Json>(call.body), "\xC3\xA9");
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
      // What a web engine hands over for "plugin:app|ver\uD800sion": the text
      // up to the lone surrogate, and the length of the whole.
      {"command cut by a lone surrogate",
       {"plugin:app|ver", std::monostate{}, 19, std::nullopt},
       "IPC command name is not valid UTF-16: a lone surrogate follows \"plugin:app|ver\""},
      {"command ending in a lone surrogate",
       {"get_sha256_hash", std::string(R"({"strToHash":"x"})"), 16, 17},
       "IPC command name is not valid UTF-16: a lone surrogate follows \"get_sha256_hash\""},
      {"body cut by a lone surrogate",
       {"get_sha256_hash", std::string(R"({"strToHash":")"), 15, 20},
       "IPC body of command get_sha256_hash is not valid UTF-16: it holds a lone surrogate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = refusal(c.message);
    EXPECT_TRUE(text.starts_with(c.starts_with)) << text;
  }
}

}  // namespace
}  // namespace kerbelle::shell
