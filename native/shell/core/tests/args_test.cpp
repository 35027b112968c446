/*
 * Tests how arg and opt_arg read typed values from an IpcRequest body and how their ArgError texts
 * are worded. A parameterized suite runs each ArgCase against a copy_picture request and compares
 * the whole message: the key and the command's short name, then either a missing-key reason or an
 * "invalid type/value" description of what was sent against what was expected. Further tests cover
 * bytes payloads, short names of plugin commands, exact reads and describe_json_value.
 */
#include "kerbelle/shell/args.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kerbelle::shell {
namespace {

IpcRequest request(std::string command, Json body) {
  IpcRequest r;
  r.command = std::move(command);
  r.body = std::move(body);
  return r;
}

// Only ArgError is caught; any other exception escapes and fails the test, and "<no error>" makes
// a read that succeeded show up as a plain mismatch.
std::string error_of(const std::function<void()>& read) {
  try {
    read();
  } catch (const ArgError& e) {
    return e.what();
  }
  return "<no error>";
}

struct ArgCase {
  std::string name;
  Json body;
  // Each case brings its own reader, so it can read any keys and types; error is the full expected
  // text, not a prefix.
  std::function<void(const IpcRequest&)> read;
  std::string error;
};

// Test names print the case name, not the bytes of the case.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ArgErrors : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgErrors, CarryThePageText) {
  // Every case uses command copy_picture, so even the cases that read "level" or "keyValues" name
  // copy_picture in their message.
  const IpcRequest r = request("copy_picture", GetParam().body);
  EXPECT_EQ(error_of([&] { GetParam().read(r); }), GetParam().error);
}

// Reads copy_picture's keys the way a command does: in order, first failure wins.
void read_copy_picture(const IpcRequest& r) {
  arg<std::string>(r, "src");
  arg<std::string>(r, "dest");
  arg<bool>(r, "resize");
}

// The last lambda uses each case's name as the test name, so the names must be unique and consist
// of letters only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgErrors,
    ::testing::Values(
        ArgCase{
            "MissingDest",
            {{"src", "/a.jpg"}, {"resize", true}},
            read_copy_picture,
            "invalid args `dest` for command `copy_picture`: command copy_picture missing required key dest"},
        ArgCase{
            "MissingBothNamesTheFirst",
            {{"resize", true}},
            read_copy_picture,
            "invalid args `src` for command `copy_picture`: command copy_picture missing required key src"},
        ArgCase{"BoolAsString",
                {{"src", "a"}, {"dest", "b"}, {"resize", "true"}},
                read_copy_picture,
                "invalid args `resize` for command `copy_picture`: invalid type: string \"true\", expected a "
                "boolean"},
        ArgCase{"BoolAsNumber",
                {{"src", "a"}, {"dest", "b"}, {"resize", 1}},
                read_copy_picture,
                "invalid args `resize` for command `copy_picture`: invalid type: integer `1`, expected a "
                "boolean"},
        ArgCase{"NullString",
                {{"src", nullptr}, {"dest", 3}},
                read_copy_picture,
                "invalid args `src` for command `copy_picture`: invalid type: null, expected a string"},
        ArgCase{"ArrayForString",
                {{"src", Json::array()}},
                read_copy_picture,
                "invalid args `src` for command `copy_picture`: invalid type: sequence, expected a string"},
        ArgCase{"ObjectForBool",
                {{"src", "a"}, {"dest", "b"}, {"resize", Json::object()}},
                read_copy_picture,
                "invalid args `resize` for command `copy_picture`: invalid type: map, expected a boolean"},
        ArgCase{"FloatForInteger",
                {{"level", 2.5}},
                [](const IpcRequest& r) { arg<std::int64_t>(r, "level"); },
                "invalid args `level` for command `copy_picture`: invalid type: floating point `2.5`, "
                "expected i64"},
        ArgCase{
            "IntegerTooLarge",
            {{"level", 18446744073709551615ull}},
            [](const IpcRequest& r) { arg<std::int64_t>(r, "level"); },
            "invalid args `level` for command `copy_picture`: invalid value: integer `18446744073709551615`, "
            "expected i64"},
        ArgCase{"MapWithNonText",
                {{"keyValues", {{"a", 1}}}},
                [](const IpcRequest& r) { arg<std::map<std::string, std::string>>(r, "keyValues"); },
                "invalid args `keyValues` for command `copy_picture`: invalid type: integer `1`, expected a "
                "string"},
        ArgCase{
            "BodyNotAnObject", Json::array({"/a", "/b"}), read_copy_picture,
            "invalid args `src` for command `copy_picture`: command copy_picture missing required key src"},
        ArgCase{
            "KeysAreCaseSensitive",
            {{"Src", "a"}},
            read_copy_picture,
            "invalid args `src` for command `copy_picture`: command copy_picture missing required key src"},
        ArgCase{
            "OptionalWrongTypeStillFails",
            {{"location", false}},
            [](const IpcRequest& r) { opt_arg<std::string>(r, "location"); },
            "invalid args `location` for command `copy_picture`: invalid type: boolean `false`, expected a "
            "string"}),
    [](const auto& info) { return info.param.name; });

TEST(Args, BytesPayloadNamesTheKey) {
  IpcRequest r;
  r.command = "move_data";
  // The body holds Bytes instead of JSON, so looking up any key reports the bytes payload, not a
  // missing key.
  r.body = Bytes{1, 2, 3};
  EXPECT_EQ(error_of([&] { arg<std::string>(r, "srcFolder"); }),
            "invalid args `srcFolder` for command `move_data`: command move_data expected a value for key "
            "srcFolder but the IPC call used a bytes payload");
}

TEST(Args, PluginCommandsAreNamedByTheirShortName) {
  // The message names "log", the part after '|' of "plugin:log|log".
  const IpcRequest r = request("plugin:log|log", {{"level", 5}, {"message", 42}});
  EXPECT_EQ(error_of([&] { arg<std::string>(r, "message"); }),
            "invalid args `message` for command `log`: invalid type: integer `42`, expected a string");
  EXPECT_EQ(command_short_name("plugin:fs|read_text_file"), "read_text_file");
  EXPECT_EQ(command_short_name("get_version"), "get_version");
  // Without a '|' after the plugin prefix the whole name is kept.
  EXPECT_EQ(command_short_name("plugin:nobar"), "plugin:nobar");
}

TEST(Args, ReadsValuesExactlyAsSent) {
  // Leading and trailing spaces and a non-ASCII letter show that strings are returned untrimmed.
  const IpcRequest r = request("x", {{"s", "  spaced \u00e9 "},
                                     {"b", false},
                                     {"i", -7},
                                     {"u", 9},
                                     {"d", 3},
                                     {"any", {1, 2}},
                                     {"m", {{"k", "v"}}},
                                     {"n", nullptr}});
  EXPECT_EQ(arg<std::string>(r, "s"), "  spaced \u00e9 ");
  EXPECT_FALSE(arg<bool>(r, "b"));
  EXPECT_EQ(arg<std::int64_t>(r, "i"), -7);
  // An unsigned 9 reads as int64, and on the next line the integer 3 reads as a double 3.0.
  EXPECT_EQ(arg<std::int64_t>(r, "u"), 9);
  EXPECT_DOUBLE_EQ(arg<double>(r, "d"), 3.0);
  EXPECT_EQ(arg<Json>(r, "any"), Json({1, 2}));
  EXPECT_EQ((arg<std::map<std::string, std::string>>(r, "m")),
            (std::map<std::string, std::string>{{"k", "v"}}));
  // JSON null and an absent key both give an empty optional, while a value of the wrong type still
  // throws (see OptionalWrongTypeStillFails).
  EXPECT_FALSE(opt_arg<std::string>(r, "n").has_value());
  EXPECT_FALSE(opt_arg<std::string>(r, "absent").has_value());
  EXPECT_EQ(opt_arg<std::int64_t>(r, "i"), -7);
}

TEST(Args, DescribesEveryKindOfValue) {
  EXPECT_EQ(describe_json_value(Json()), "null");
  EXPECT_EQ(describe_json_value(true), "boolean `true`");
  EXPECT_EQ(describe_json_value(-3), "integer `-3`");
  EXPECT_EQ(describe_json_value(1.5), "floating point `1.5`");
  // Strings are quoted with their inner quotes escaped, so a"b is described as "a\"b".
  EXPECT_EQ(describe_json_value("a\"b"), "string \"a\\\"b\"");
  EXPECT_EQ(describe_json_value(Json::array()), "sequence");
  EXPECT_EQ(describe_json_value(Json::object()), "map");
}

}  // namespace
}  // namespace kerbelle::shell
