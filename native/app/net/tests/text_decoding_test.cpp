/*
 * Checks the public decoding entry points: decode_body with a charset parameter in a Content-Type,
 * and encoding_for_label on raw labels. Each table row is checked separately, and its label is
 * streamed into the failure message so the failing row is named.
 */
#include "kerbelle/app/text_decoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kerbelle::app {
namespace {

// One telling byte sequence per encoding decoded through ICU, checked
// against an independent decoder: a converter name that this machine's ICU
// lacks would fall back to UTF-8 and show here as U+FFFD.
TEST(TextDecoding, EveryLegacyEncodingHasItsConverter) {
  // Each row holds a charset label, the input bytes and the expected UTF-8 text.
  struct Row {
    std::string label, bytes, text;
  } rows[] = {
      {"ibm866", "\x80", "\xD0\x90"},
      {"iso-8859-2", "\xA1", "\xC4\x84"},
      {"iso-8859-3", "\xA1", "\xC4\xA6"},
      {"iso-8859-4", "\xA1", "\xC4\x84"},
      {"iso-8859-5", "\xB0", "\xD0\x90"},
      {"iso-8859-6", "\xC7", "\xD8\xA7"},
      {"iso-8859-7", "\xE1", "\xCE\xB1"},
      {"iso-8859-8", "\xE0", "\xD7\x90"},
      {"iso-8859-8-i", "\xE0", "\xD7\x90"},
      {"iso-8859-10", "\xA1", "\xC4\x84"},
      {"iso-8859-13", "\xA1", "\xE2\x80\x9D"},
      {"iso-8859-14", "\xA1", "\xE1\xB8\x82"},
      {"iso-8859-15", "\xA4", "\xE2\x82\xAC"},
      {"koi8-r", "\xC1", "\xD0\xB0"},
      {"koi8-u", "\xA4", "\xD1\x94"},
      {"macintosh", "\x80", "\xC3\x84"},
      {"windows-874", "\xA1", "\xE0\xB8\x81"},
      {"windows-1250", "\x8A", "\xC5\xA0"},
      {"windows-1251", "\xC0", "\xD0\x90"},
      {"windows-1252", "\x80", "\xE2\x82\xAC"},
      {"windows-1253", "\xE1", "\xCE\xB1"},
      {"windows-1254", "\xD0", "\xC4\x9E"},
      {"windows-1255", "\xE0", "\xD7\x90"},
      {"windows-1256", "\xC7", "\xD8\xA7"},
      {"windows-1257", "\xC0", "\xC4\x84"},
      {"windows-1258", "\xD2", "\xCC\x89"},
      {"x-mac-cyrillic", "\x80", "\xD0\x90"},
      {"gbk", "\xC4\xE3", "\xE4\xBD\xA0"},
      {"gb18030", "\x81\x30\x81\x30", "\xC2\x80"},
      {"big5", "\xA4\x40", "\xE4\xB8\x80"},
      {"euc-jp", "\xA4\xA2", "\xE3\x81\x82"},
      {"iso-2022-jp", "\x1B\x24\x42\x24\x22\x1B\x28\x42", "\xE3\x81\x82"},
      {"shift_jis", "\x82\xA0", "\xE3\x81\x82"},
      {"euc-kr", "\xB0\xA1", "\xEA\xB0\x80"},
      // The Standard keeps windows-1252's five holes as C1 controls.
      {"windows-1252", "\x81\x9D", "\xC2\x81\xC2\x9D"},
  };
  for (const auto& r : rows) {
    // The path runs through charset_label, encoding_for_label and the converter table, so a row
    // fails if any one of these stages maps the label differently.
    EXPECT_EQ(decode_body(r.bytes, "text/plain; charset=" + r.label), r.text) << r.label;
  }
}

TEST(TextDecoding, LabelsResolveCaseInsensitivelyAndTrimmed) {
  struct Row {
    std::string label;
    // The expected canonical name, or nullopt where the label must not resolve.
    std::optional<std::string_view> encoding;
  } rows[] = {
      {"UTF8", "UTF-8"},
      {" \t latin1\n", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"unicode", "UTF-16LE"},
      {"UnicodeFFFE", "UTF-16BE"},
      {"hz-gb-2312", "replacement"},
      {"x-user-defined", "x-user-defined"},
      {"utf-32", std::nullopt},
      {"latin 1", std::nullopt},
      {"", std::nullopt},
  };
  // The rows cover case folding, trimming of HTTP whitespace, labels that map to a different
  // encoding, and an unknown label, a label with an inner space and an empty label, none of which
  // match.
  for (const auto& r : rows) EXPECT_EQ(encoding_for_label(r.label), r.encoding) << r.label;
}

}  // namespace
}  // namespace kerbelle::app
