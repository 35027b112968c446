/*
 * Checks, repairs, measures and cuts UTF-8 text, all on top of one helper that gives the length of
 * a well-formed sequence at a position, or 0 when there is none. is_valid_utf8 steps from sequence
 * to sequence and fails at the first 0. lossy_utf8 and echoed put U+FFFD in place of each bad byte
 * and move on by one byte, so they pick up again at the next byte. utf16_length counts code units
 * without checking the text.
 */
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::shell {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  // lo and hi bound only the second byte: 0x80..0xBF by default, narrowed for E0, ED, F0 and F4;
  // e.g. E0 80 80 fails because after E0 the second byte must be at least 0xA0.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text
  // gives 0 instead of reading past size().
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_length(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    // One unit per byte that is not a continuation byte, two for a lead of 0xF0 or more (a
    // surrogate pair): C3 A9 counts 1, F0 9F 98 80 counts 2; bad input is counted the same way.
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string echoed(std::string_view text, std::size_t max_bytes) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_length(text, i);
    const std::string_view piece = n == 0 ? std::string_view("\xEF\xBF\xBD") : text.substr(i, n);
    // Whole characters only, so that the cut makes no U+FFFD of its own.
    if (out.size() + piece.size() > max_bytes) {
      return out + "… (cut, " + std::to_string(text.size()) + " bytes in all)";
    }
    out += piece;
    i += n == 0 ? 1 : n;
  }
  return out;
}

}  // namespace kerbelle::shell
