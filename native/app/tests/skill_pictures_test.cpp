// The built-in pictures as the build leaves them beside the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kerbelle/picture/codec.hpp"
#include "picture_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace pic = kerbelle::picture;

// The nine pictures that are decoded, checked one by one, and then compared pair by pair.
const char* const kFiles[] = {"compter3.jpg",   "constellation6.jpg",  "comptine3.jpg",
                              "comptine10.jpg", "ecrire_prenom.jpg",   "tenir_crayon.jpg",
                              "cubes.jpg",      "sauter_obstacle.jpg", "ecrire_jusqua_3.jpg"};

// Integer luma, weighted 299/587/114 per thousand, so it stays in 0..255: white (255,255,255)
// gives 1000*255/1000 = 255.
int luma(const pic::Picture& p, std::uint32_t x, std::uint32_t y) {
  const auto c = pic::testing::rgb_at(p, x, y);
  return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

TEST(SkillPictures, NineLightSquareDrawingsNoTwoAlike) {
  const fs::path folder = KERBELLE_SKILL_PICTURES_DIR;
  std::vector<pic::Picture> all;
  for (const char* file : kFiles) {
    SCOPED_TRACE(file);
    const auto bytes = pic::testing::read_bytes(folder / file);
    ASSERT_FALSE(bytes.empty());
    pic::Picture p = pic::decode(pic::Format::jpeg, bytes);
    ASSERT_EQ(p.size, (pic::Size{1024, 1024}));
    ASSERT_EQ(p.layout, (pic::Layout{3, 1}));
    // A light frame all round, and a drawing inside it.
    int dark_edge = 0, drawn = 0;
    // Every 4th pixel along each side, at depths 0, 8 and 16 from that side: 256 × 3 × 4 = 3072
    // samples, and each one darker than 200 counts against the frame.
    for (std::uint32_t i = 0; i < 1024; i += 4) {
      for (std::uint32_t band = 0; band < 24; band += 8) {
        for (auto [x, y] : {std::pair{i, band}, {i, 1023 - band}, {band, i}, {1023 - band, i}}) {
          dark_edge += luma(p, x, y) < 200;
        }
      }
    }
    // The background is read at (2,2), inside the light frame.
    const int background = luma(p, 2, 2);
    for (std::uint32_t y = 0; y < 1024; y += 8) {
      // An 8-pixel grid gives 128 × 128 = 16384 samples, each counted as drawn when its luma is
      // more than 30 away from the background.
      for (std::uint32_t x = 0; x < 1024; x += 8) drawn += std::abs(luma(p, x, y) - background) > 30;
    }
    EXPECT_EQ(dark_edge, 0);
    // 128*128/25 = 655 in integer arithmetic, so at least 656 grid samples must be drawn.
    EXPECT_GT(drawn, 128 * 128 / 25) << "less than a twenty-fifth of the picture drawn";
    all.push_back(std::move(p));
  }
  for (std::size_t a = 0; a < all.size(); ++a) {
    for (std::size_t b = a + 1; b < all.size(); ++b) {
      long diff = 0;
      // Every 97th value of the pixel buffers; the sum divided by the number of steps (size/97,
      // rounded down) is a mean difference that must exceed 8.
      for (std::size_t i = 0; i < all[a].pixels.size(); i += 97)
        diff += std::abs(all[a].pixels[i] - all[b].pixels[i]);
      EXPECT_GT(diff / static_cast<long>(all[a].pixels.size() / 97), 8) << kFiles[a] << " and " << kFiles[b];
    }
  }
}

}  // namespace
