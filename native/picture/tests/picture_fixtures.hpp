#pragma once
// Pictures made by the tests: solid or four-coloured pixels, encoded with the
// program's own codecs, and EXIF blocks built byte by byte so that each case
// carries exactly the tag, type and directory it is about.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kerbelle/picture/codec.hpp"

namespace kerbelle::picture::testing {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kRed{220, 20, 20}, kGreen{20, 200, 20}, kBlue{20, 20, 220}, kYellow{240, 230, 20};

// An RGB picture whose quadrants are red, green (top) and blue, yellow (bottom).
inline Picture quadrants(std::uint32_t w, std::uint32_t h) {
  Picture p{{w, h}, {3, 1}, {}};
  p.pixels.resize(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgb c = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kYellow);
      std::uint8_t* px = &p.pixels[(std::size_t{y} * w + x) * 3];
      px[0] = c.r, px[1] = c.g, px[2] = c.b;
    }
  }
  return p;
}

// Every sample set to `sample` (16-bit samples in host order when deep).
inline Picture solid(Size size, Layout layout, std::vector<std::uint16_t> sample) {
  Picture p{size, layout, {}};
  p.pixels.resize(std::size_t{size.width} * size.height * layout.pixel_bytes());
  for (std::size_t i = 0, n = std::size_t{size.width} * size.height; i < n; ++i) {
    for (int c = 0; c < layout.channels; ++c) {
      std::uint8_t* at = &p.pixels[i * layout.pixel_bytes() + c * layout.bytes_per_sample];
      if (layout.bytes_per_sample == 2) {
        std::memcpy(at, &sample[c], 2);
      } else {
        *at = static_cast<std::uint8_t>(sample[c]);
      }
    }
  }
  return p;
}

inline Rgb rgb_at(const Picture& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* px = &p.pixels[(std::size_t{y} * p.size.width + x) * p.layout.pixel_bytes()];
  return {px[0], px[1], px[2]};
}

// One IFD entry with its value inline (at most four bytes).
struct ExifEntry {
  std::uint16_t tag;
  std::uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 8 SSHORT
  std::uint32_t count;
  std::uint32_t value;  // the inline value, as a number of the type's width
};

inline constexpr std::uint16_t kOrientationTag = 0x0112;

// A TIFF block: IFD0 with `ifd0`, then IFD1 with `ifd1` when it is not empty.
inline Bytes tiff_block(const std::vector<ExifEntry>& ifd0, const std::vector<ExifEntry>& ifd1 = {},
                        bool big_endian = false) {
  Bytes out;
  auto put16 = [&](std::uint32_t v) {
    if (big_endian) {
      out.push_back(static_cast<std::uint8_t>(v >> 8)), out.push_back(static_cast<std::uint8_t>(v));
    } else {
      out.push_back(static_cast<std::uint8_t>(v)), out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  };
  auto put32 = [&](std::uint32_t v) {
    if (big_endian) {
      put16(v >> 16), put16(v & 0xffff);
    } else {
      put16(v & 0xffff), put16(v >> 16);
    }
  };
  const char* order = big_endian ? "MM" : "II";
  out.insert(out.end(), order, order + 2);
  put16(42);
  put32(8);
  auto put_ifd = [&](const std::vector<ExifEntry>& entries, std::uint32_t next) {
    put16(static_cast<std::uint32_t>(entries.size()));
    for (const ExifEntry& e : entries) {
      put16(e.tag), put16(e.type), put32(e.count);
      const int width = e.type == 3 || e.type == 8 ? 2 : e.type == 4 ? 4 : 1;
      if (width == 2) {
        put16(e.value), put16(0);
      } else if (width == 4) {
        put32(e.value);
      } else {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(e.value >> (8 * i)));
      }
    }
    put32(next);
  };
  const std::uint32_t ifd1_at = static_cast<std::uint32_t>(8 + 2 + 12 * ifd0.size() + 4);
  put_ifd(ifd0, ifd1.empty() ? 0 : ifd1_at);
  if (!ifd1.empty()) put_ifd(ifd1, 0);
  return out;
}

// The JPEG with an APP1 "Exif" segment holding `tiff` right after SOI.
inline Bytes with_exif(const Bytes& jpeg, const Bytes& tiff) {
  Bytes seg{0xff, 0xe1};
  const std::size_t len = 2 + 6 + tiff.size();
  seg.push_back(static_cast<std::uint8_t>(len >> 8)), seg.push_back(static_cast<std::uint8_t>(len));
  const char id[] = {'E', 'x', 'i', 'f', 0, 0};
  seg.insert(seg.end(), id, id + 6);
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  Bytes out = jpeg;
  out.insert(out.begin() + 2, seg.begin(), seg.end());
  return out;
}

inline Bytes orientation_block(std::uint32_t value, std::uint16_t type = 3) {
  return tiff_block({{kOrientationTag, type, 1, value}});
}

// The marker codes of a JPEG's segments before its image data.
inline std::vector<std::uint8_t> jpeg_markers(const Bytes& jpeg) {
  std::vector<std::uint8_t> markers;
  for (std::size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xff;) {
    const std::uint8_t m = jpeg[i + 1];
    markers.push_back(m);
    if (m == 0xda) break;
    i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
  }
  return markers;
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The PNG with one more chunk inserted after IHDR.
inline Bytes with_png_chunk(const Bytes& png, const char type[4], const Bytes& data) {
  Bytes chunk;
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(n >> s));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  const std::uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
  for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<std::uint8_t>(crc >> s));
  Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

// The PNG with its IHDR claiming another size (checksum made good).
inline Bytes with_png_size(Bytes png, std::uint32_t w, std::uint32_t h) {
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  const std::uint32_t crc = crc32(&png[12], 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// The JPEG with its frame header claiming another size.
inline Bytes with_jpeg_size(Bytes jpeg, std::uint16_t w, std::uint16_t h) {
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    const std::uint8_t m = jpeg[i + 1];
    if (m >= 0xc0 && m <= 0xc2) {
      jpeg[i + 5] = static_cast<std::uint8_t>(h >> 8), jpeg[i + 6] = static_cast<std::uint8_t>(h);
      jpeg[i + 7] = static_cast<std::uint8_t>(w >> 8), jpeg[i + 8] = static_cast<std::uint8_t>(w);
      break;
    }
    i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
  }
  return jpeg;
}

inline void write_bytes(const std::filesystem::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace kerbelle::picture::testing
