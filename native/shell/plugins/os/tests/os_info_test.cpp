#include "../os_info.hpp"

#include <gtest/gtest.h>

namespace kerbelle::plugins {
namespace {

// Covers a codeset, a modifier, a bare language, and the cases with no tag. "C.UTF-8" becomes "C"
// after the cut.
TEST(OsInfoTest, LocaleTags) {
  EXPECT_EQ(locale_tag("fr_FR.UTF-8"), "fr-FR");
  EXPECT_EQ(locale_tag("de_CH@euro"), "de-CH");
  EXPECT_EQ(locale_tag("en"), "en");
  EXPECT_EQ(locale_tag("C.UTF-8"), std::nullopt);
  EXPECT_EQ(locale_tag("POSIX"), std::nullopt);
  EXPECT_EQ(locale_tag(""), std::nullopt);
}

TEST(OsInfoTest, OsReleaseVersion) {
  EXPECT_EQ(os_release_version("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n"), "12");
  EXPECT_EQ(os_release_version("VERSION_ID=24.04"), "24.04");
  // BUILD_ID does not count, so text with no VERSION_ID gives no version.
  EXPECT_EQ(os_release_version("NAME=Arch Linux\nBUILD_ID=rolling\n"), std::nullopt);
}

}  // namespace
}  // namespace kerbelle::plugins
