#include "kerbelle/shell/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kerbelle::shell {
namespace {

TEST(Echoed, CutsAtWholeCharactersWithinTheLimit) {
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    std::string name;
    std::string text;
    std::string echo;
  } cases[] = {
      {"ShortTextWhole", "abc", "abc"},
      {"ExactlyTheLimit", std::string(300, 'a'), std::string(300, 'a')},
      {"OneByteOver", std::string(301, 'a'), std::string(300, 'a') + "… (cut, 301 bytes in all)"},
      // A two-byte character that would end past byte 300 is left out whole.
      {"CharacterAcrossTheLimit", std::string(299, 'a') + e_acute + "z",
       std::string(299, 'a') + "… (cut, 302 bytes in all)"},
      // Each stray byte becomes U+FFFD, three bytes that count against the limit.
      {"StrayBytesCountAsTheirReplacement", std::string(200, '\xFF'),
       [] {
         std::string out;
         for (int i = 0; i < 100; ++i) out += "\xEF\xBF\xBD";
         return out + "… (cut, 200 bytes in all)";
       }()},
      {"NulKept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(echoed(c.text), c.echo);
    EXPECT_TRUE(is_valid_utf8(echoed(c.text)));
  }
}

TEST(Utf16Length, CountsSurrogatePairsAsTwo) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xC3\xA9\xE2\x82\xAC"), 2u);  // é €
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u);      // one emoji, a surrogate pair
}

}  // namespace
}  // namespace kerbelle::shell
