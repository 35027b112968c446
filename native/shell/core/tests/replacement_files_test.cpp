#include "kerbelle/shell/replacement_files.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::shell {
namespace {

TEST(ReplacementName, FitsAFolderEntryAndIsKnownAsALeftover) {
  // 255 bytes, its 235th in the middle of a character.
  std::string long_name = "L";
  for (int i = 0; i < 125; ++i) long_name += "é";
  long_name += ".pdf";
  for (const std::string& file_name : {std::string("settings.json"), long_name}) {
    SCOPED_TRACE(file_name.size());
    const std::string name = replacement_name(file_name);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(is_valid_utf8(name));
    EXPECT_TRUE(name.ends_with(".tmp"));
    EXPECT_TRUE(is_replacement_leftover(name, file_name));
    EXPECT_NE(replacement_name(file_name), name);
  }
  EXPECT_EQ(replacement_name("settings.json").size(),
            std::string("settings.json.0123456789abcdef.tmp").size());
  // A long name's temporary files begin with as much of it as fits, cut between characters.
  EXPECT_EQ(replacement_name(long_name).substr(0, 234), long_name.substr(0, 233) + ".");
  EXPECT_TRUE(is_replacement_leftover(long_name.substr(0, 233) + ".abc.tmp", long_name));
  EXPECT_FALSE(is_replacement_leftover(long_name.substr(0, 233) + ".abc.tmp", "other.pdf"));
  EXPECT_FALSE(is_replacement_leftover("settings.json.tmp", "settings.json"));
  EXPECT_FALSE(is_replacement_leftover("settings.json.XYZ.tmp", "settings.json"));
}

}  // namespace
}  // namespace kerbelle::shell
