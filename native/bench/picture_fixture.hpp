/*
 * Fills an RGB buffer with gradients, rings and pseudo-random grain, then compresses it with
 * TurboJPEG at 4:2:0, quality 92; the fixed seed gives the same bytes for the same size.
 */
#pragma once
// A 12-megapixel camera-like JPEG for the picture benchmarks: smooth light
// with grain, 4:2:0 at quality 92, as phones write them.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kerbelle::bench {

inline std::vector<std::uint8_t> camera_jpeg(int w = 4000, int h = 3000) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // One linear congruential step; the top four bits give grain from -8 to 7.
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 28) - 8;
      // Squared distance from (w/3, h/2) over 9000, wrapped to 0-59: 300 pixels away gives
      // 90000/9000 = 10.
      const int ring = ((x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2)) / 9000 % 60;
      std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      px[0] = static_cast<std::uint8_t>(std::clamp(60 + x * 150 / w + ring + grain, 0, 255));
      px[1] = static_cast<std::uint8_t>(std::clamp(90 + y * 120 / h + grain, 0, 255));
      px[2] = static_cast<std::uint8_t>(std::clamp(200 - (x + y) * 120 / (w + h) + ring / 2 + grain, 0, 255));
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 92, 0);
  std::vector<std::uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

}  // namespace kerbelle::bench
