#include "kerbelle/shell/ascii.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kerbelle::shell {
namespace {

TEST(Ascii, LowersOnlyAsciiLettersWhateverTheLocale) {
  // A single-byte locale would lower 0xC9 ("É" in Latin-1) with std::tolower; protocol words must not
  // change with the user's locale. The test runs in whichever locale the machine offers.
  std::setlocale(LC_ALL, "");
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"HTTPS", "https"},
      {"Location:", "location:"},
      {"UTF-8 iso-8859-1", "utf-8 iso-8859-1"},
      {"\xC9T\xC9", "\xC9t\xC9"},
      {"[@`{", "[@`{"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_lower(c.in), c.out) << c.in;
  std::setlocale(LC_ALL, "C");
}

TEST(Ascii, PrefixIgnoresAsciiCaseOnly) {
  struct Case {
    const char* text;
    const char* prefix;
    bool expected;
  };
  const Case cases[] = {
      {"LOCATION: /x", "location:", true},
      {"location:", "location:", true},
      {"Locatio", "location:", false},
      {"Locati\xD3n:", "location:", false},
      {"", "", true},
      {"x", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(starts_with_ascii_ci(c.text, c.prefix), c.expected) << c.text;
}

}  // namespace
}  // namespace kerbelle::shell
