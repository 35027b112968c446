// What a page's message becomes before the shell sees it.
#include "kerbelle/shell/ipc_message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string_view>

#include "kerbelle/shell/utf8.hpp"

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

// A stand-in decoder that shows what reached it.
Bytes marked(const std::string& text) {
  const std::string framed = "<" + text + ">";
  return Bytes(framed.begin(), framed.end());
}

// The wire text with the units the engine would count for what the page
// sent; `sent_units` stands for a text the engine cut at a lone surrogate.
IpcMessage wire(std::string_view text, std::optional<std::size_t> sent_units = std::nullopt) {
  return read_ipc_wire(text, sent_units ? sent_units : utf16_length(text), marked);
}

TEST(IpcWire, SplitsKindCommandAndBody) {
  using namespace std::string_literals;
  const IpcMessage json = wire("jplugin:sql|execute\0{\"v\":\"\xC3\xA9\\u0000\"}"s);
  EXPECT_EQ(json.command, "plugin:sql|execute");
  EXPECT_EQ(std::get<std::string>(json.body), "{\"v\":\"\xC3\xA9\\u0000\"}");
  // Only the first NUL ends the command; later ones belong to the body.
  const IpcMessage bytes = wire("bcopy_picture\0AA\0B"s);
  EXPECT_EQ(bytes.command, "copy_picture");
  EXPECT_EQ(std::get<Bytes>(bytes.body), (Bytes{'<', 'A', 'A', 0, 'B', '>'}));
  EXPECT_EQ(std::get<Json>(decode_ipc_message(wire("jplugin:app|version\0"s)).body), Json());
  // Lengths that match, surrogate pairs counting as two units.
  const auto call = decode_ipc_message(wire("j\xF0\x9F\x98\x80\0\"\xC3\xA9\""s));
  EXPECT_EQ(call.command, "\xF0\x9F\x98\x80");
  EXPECT_EQ(std::get<Json>(call.body), "\xC3\xA9");
  // From a transport without UTF-16 lengths.
  EXPECT_EQ(read_ipc_wire("jc\0{}"s, std::nullopt, marked).command, "c");
}

TEST(IpcWire, RefusesTextsThatAreNoCall) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::size_t> sent_units;
    std::string refusal;
  };
  const Case cases[] = {
      {"empty", "", std::nullopt, "IPC message names no command"},
      {"no NUL after the command", "jplugin:app|version", std::nullopt, "IPC message names no command"},
      {"a NUL where the kind goes", "\0echo\0{}"s, std::nullopt,
       "IPC body of command echo is neither text nor bytes"},
      {"empty command", "j\0{}"s, std::nullopt, "IPC request names no command"},
      {"unknown kind", "xecho\0{}"s, std::nullopt, "IPC body of command echo is neither text nor bytes"},
      // What the engine hands over for "jplugin:app|ver\uD800sion\0{}": the
      // text up to the lone surrogate, and the length of the whole.
      {"command cut by a lone surrogate", "jplugin:app|ver", 23,
       "IPC command name is not valid UTF-16: a lone surrogate follows \"plugin:app|ver\""},
      {"JSON body cut by a lone surrogate", "jecho\0{\"p\":\""s, 15,
       "IPC body of command echo is not valid UTF-16: it holds a lone surrogate"},
      {"base64 body cut by a lone surrogate", "becho\0AAAA"s, 11,
       "IPC body of command echo is not valid UTF-16: it holds a lone surrogate"},
      // The JSON reader stops at a NUL: what follows one would go unread.
      {"text after a NUL in a JSON body", "jget_sha256_hash\0{\"strToHash\":\"a\"}\0{\"strToHash\":\"b\"}"s,
       std::nullopt, "IPC body is not valid JSON: it holds a NUL character at byte 17"},
      {"a NUL ending a JSON body", "jget_sha256_hash\0{\"strToHash\":\"a\"}\0"s, std::nullopt,
       "IPC body is not valid JSON: it holds a NUL character at byte 17"},
      {"a NUL before a JSON body", "jecho\0\0{}"s, std::nullopt,
       "IPC body is not valid JSON: it holds a NUL character at byte 0"},
      {"text over the limit", "jbig\0"s + std::string(max_ipc_body_bytes + 1, ' '), std::nullopt,
       "IPC body of command big is larger than the 67108864-byte limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "(accepted)";
    try {
      decode_ipc_message(wire(c.text, c.sent_units));
    } catch (const std::invalid_argument& e) {
      text = e.what();
    }
    EXPECT_EQ(text, c.refusal);
  }
}

}  // namespace
}  // namespace kerbelle::shell
