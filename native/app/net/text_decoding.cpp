/*
 * Turns an HTTP body into UTF-8 text following the Encoding Standard's decode steps. decode_body
 * first lets a byte order mark choose UTF-8 or UTF-16. Otherwise charset_label takes the charset
 * parameter from the Content-Type, encoding_for_label maps it through the sorted label table to a
 * canonical name, and that name selects a decoder. UTF-8, UTF-16, x-user-defined, ISO-8859-16 and
 * replacement are decoded here; every other name goes to ICU through the converter table, with a
 * callback that turns each bad sequence into U+FFFD. A label that does not resolve, or a converter
 * that cannot be opened, ends in UTF-8 decoding.
 */
#include "kerbelle/app/text_decoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "kerbelle/shell/ascii.hpp"

namespace kerbelle::app {
namespace {

// One table row: a lowercase label and the canonical encoding name that decode_body dispatches on.
struct Label {
  std::string_view label;
  std::string_view encoding;
};

// The WHATWG Encoding Standard's label table, sorted by label.
constexpr Label kLabels[] = {
    {"866", "IBM866"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"arabic", "ISO-8859-6"},
    {"ascii", "windows-1252"},
    {"asmo-708", "ISO-8859-6"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"chinese", "GBK"},
    {"cn-big5", "Big5"},
    {"cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"cp819", "windows-1252"},
    {"cp866", "IBM866"},
    {"csbig5", "Big5"},
    {"cseuckr", "EUC-KR"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"csgb2312", "GBK"},
    {"csibm866", "IBM866"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"csiso2022kr", "replacement"},
    {"csiso58gb231280", "GBK"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csiso88598e", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"csisolatin1", "windows-1252"},
    {"csisolatin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"csisolatin5", "windows-1254"},
    {"csisolatin6", "ISO-8859-10"},
    {"csisolatin9", "ISO-8859-15"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"csisolatingreek", "ISO-8859-7"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"cskoi8r", "KOI8-R"},
    {"csksc56011987", "EUC-KR"},
    {"csmacintosh", "macintosh"},
    {"csshiftjis", "Shift_JIS"},
    {"csunicode", "UTF-16LE"},
    {"cyrillic", "ISO-8859-5"},
    {"dos-874", "windows-874"},
    {"ecma-114", "ISO-8859-6"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"euc-jp", "EUC-JP"},
    {"euc-kr", "EUC-KR"},
    {"gb18030", "gb18030"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"hebrew", "ISO-8859-8"},
    {"hz-gb-2312", "replacement"},
    {"ibm819", "windows-1252"},
    {"ibm866", "IBM866"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"iso-2022-kr", "replacement"},
    {"iso-8859-1", "windows-1252"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-11", "windows-874"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-100", "windows-1252"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso-ir-148", "windows-1254"},
    {"iso-ir-149", "EUC-KR"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso-ir-58", "GBK"},
    {"iso8859-1", "windows-1252"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso8859-11", "windows-874"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso8859-9", "windows-1254"},
    {"iso88591", "windows-1252"},
    {"iso885910", "ISO-8859-10"},
    {"iso885911", "windows-874"},
    {"iso885913", "ISO-8859-13"},
    {"iso885914", "ISO-8859-14"},
    {"iso885915", "ISO-8859-15"},
    {"iso88592", "ISO-8859-2"},
    {"iso88593", "ISO-8859-3"},
    {"iso88594", "ISO-8859-4"},
    {"iso88595", "ISO-8859-5"},
    {"iso88596", "ISO-8859-6"},
    {"iso88597", "ISO-8859-7"},
    {"iso88598", "ISO-8859-8"},
    {"iso88599", "windows-1254"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-15", "ISO-8859-15"},
    {"iso_8859-1:1987", "windows-1252"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"koi8_r", "KOI8-R"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"l1", "windows-1252"},
    {"l2", "ISO-8859-2"},
    {"l3", "ISO-8859-3"},
    {"l4", "ISO-8859-4"},
    {"l5", "windows-1254"},
    {"l6", "ISO-8859-10"},
    {"l9", "ISO-8859-15"},
    {"latin1", "windows-1252"},
    {"latin2", "ISO-8859-2"},
    {"latin3", "ISO-8859-3"},
    {"latin4", "ISO-8859-4"},
    {"latin5", "windows-1254"},
    {"latin6", "ISO-8859-10"},
    {"logical", "ISO-8859-8-I"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"replacement", "replacement"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"tis-620", "windows-874"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"unicodefeff", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"},
    {"us-ascii", "windows-1252"},
    {"utf-16", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"visual", "ISO-8859-8"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"windows-31j", "Shift_JIS"},
    {"windows-874", "windows-874"},
    {"windows-949", "EUC-KR"},
    {"x-cp1250", "windows-1250"},
    {"x-cp1251", "windows-1251"},
    {"x-cp1252", "windows-1252"},
    {"x-cp1253", "windows-1253"},
    {"x-cp1254", "windows-1254"},
    {"x-cp1255", "windows-1255"},
    {"x-cp1256", "windows-1256"},
    {"x-cp1257", "windows-1257"},
    {"x-cp1258", "windows-1258"},
    {"x-euc-jp", "EUC-JP"},
    {"x-gbk", "GBK"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-roman", "macintosh"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"x-sjis", "Shift_JIS"},
    {"x-unicode20utf8", "UTF-8"},
    {"x-user-defined", "x-user-defined"},
    {"x-x-big5", "Big5"},
};

// ICU converters for the encodings this file does not decode itself. The
// names are ICU's own table names, so that an alias does not pick a
// different mapping from the one the Encoding Standard describes.
constexpr std::pair<std::string_view, const char*> kIcuConverters[] = {
    {"IBM866", "ibm-866_P100-1995"},
    {"ISO-8859-2", "ibm-912_P100-1995"},
    {"ISO-8859-3", "ibm-913_P100-2000"},
    {"ISO-8859-4", "ibm-914_P100-1995"},
    {"ISO-8859-5", "ibm-915_P100-1995"},
    {"ISO-8859-6", "ibm-1089_P100-1995"},
    {"ISO-8859-7", "ibm-9005_X110-2007"},
    {"ISO-8859-8", "ibm-5012_P100-1999"},
    {"ISO-8859-8-I", "ibm-5012_P100-1999"},
    {"ISO-8859-10", "iso-8859_10-1998"},
    {"ISO-8859-13", "ibm-921_P100-1995"},
    {"ISO-8859-14", "iso-8859_14-1998"},
    {"ISO-8859-15", "ibm-923_P100-1998"},
    {"KOI8-R", "ibm-878_P100-1996"},
    {"KOI8-U", "ibm-1168_P100-2002"},
    {"macintosh", "macos-0_2-10.2"},
    {"windows-874", "windows-874-2000"},
    {"windows-1250", "ibm-5346_P100-1998"},
    {"windows-1251", "ibm-5347_P100-1998"},
    {"windows-1252", "ibm-5348_P100-1997"},
    {"windows-1253", "ibm-5349_P100-1998"},
    {"windows-1254", "ibm-5350_P100-1998"},
    {"windows-1255", "ibm-9447_P100-2002"},
    {"windows-1256", "ibm-9448_X100-2005"},
    {"windows-1257", "ibm-9449_P100-2002"},
    {"windows-1258", "ibm-5354_P100-1998"},
    {"x-mac-cyrillic", "macos-7_3-10.2"},
    // The Standard decodes GBK with the gb18030 decoder.
    {"GBK", "gb18030"},
    {"gb18030", "gb18030"},
    {"Big5", "ibm-1375_P100-2008"},
    {"EUC-JP", "ibm-33722_P12A_P12A-2009_U2"},
    {"ISO-2022-JP", "ISO_2022,locale=ja,version=0"},
    {"Shift_JIS", "ibm-943_P15A-2003"},
    {"EUC-KR", "windows-949-2000"},
};

// The UTF-8 form of U+FFFD, appended once per error by the decoders in this file.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The five whitespace bytes that are trimmed around labels and parameter parts; vertical tab is
// not one of them.
bool is_http_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Strips those bytes from both ends. Input that is all whitespace gives an empty view, which then
// matches no label.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_http_whitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

// The token characters: ASCII letters, digits and the listed punctuation.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty string is not a token, so "/html" or "text/" fails the type check.
bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

// Picks one to four bytes by range. For example, 0xE9 is below 0x800, giving 0xC0|3 = 0xC3 and
// then 0x80|0x29 = 0xA9.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The Standard's UTF-8 decoder: one U+FFFD per maximal subpart of an
// ill-formed sequence.
std::string decode_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < in.size()) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    int needed = 0;
    // lower and upper bound the next continuation byte. Only the first one is narrowed: after 0xE0
    // or 0xF0 this rejects overlong forms, and after 0xED or 0xF4 it rejects surrogates and values
    // past 0x10FFFF.
    unsigned char lower = 0x80, upper = 0xBF;
    std::uint32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
      needed = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
      needed = 3;
      cp = b & 0x07;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int seen = 0;
    // Stops early at the first out-of-range byte or at the end of input. j then points at that
    // byte, which is not consumed.
    for (; seen < needed && j < in.size(); ++seen, ++j) {
      const unsigned char c = byte(j);
      if (c < lower || c > upper) break;
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (seen == needed) {
      append_code_point(out, cp);
    } else {
      out += kReplacement;  // the bytes read so far; the offending byte starts again
    }
    // Example: E2 28 gives one U+FFFD, then '(' decodes on its own because j stopped at 0x28. E2
    // 82 at the end of input gives a single U+FFFD.
    i = j;
  }
  return out;
}

// Reads two-byte code units in the chosen byte order and holds a lead surrogate until the next
// unit shows whether it pairs.
std::string decode_utf16(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  std::optional<std::uint32_t> lead;
  std::size_t i = 0;
  for (; i + 1 < in.size(); i += 2) {
    const auto a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
    const std::uint32_t unit = big_endian ? (a << 8 | b) : (b << 8 | a);
    if (lead) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // A lead plus a trail combine: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_code_point(out, 0x10000 + ((*lead - 0xD800) << 10) + (unit - 0xDC00));
        lead.reset();
        continue;
      }
      // An unpaired lead yields U+FFFD, and the current unit is then handled afresh, so a lead
      // followed by 'A' gives U+FFFD and then 'A'.
      out += kReplacement;
      lead.reset();
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += kReplacement;
    } else {
      append_code_point(out, unit);
    }
  }
  // An unpaired lead at the end, or an odd trailing byte, adds one U+FFFD; when both occur, still
  // only one is added.
  if (lead || i < in.size()) out += kReplacement;
  return out;
}

std::string decode_x_user_defined(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 2);
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    // ASCII passes through unchanged; each byte from 0x80 up maps to 0xF780 + (b − 0x80), so 0x80
    // gives U+F780 and 0xFF gives U+F7FF.
    append_code_point(out, b < 0x80 ? b : 0xF780 + b - 0x80);
  }
  return out;
}

// Every malformed or unmapped sequence becomes U+FFFD; ICU's own substitute
// would be U+001A for tables whose substitution byte is SUB.
void substitute_replacement_character(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                      UConverterCallbackReason reason, UErrorCode* error) {
  // Reasons after UCNV_IRREGULAR (reset, close, clone) are not conversion errors and are left
  // alone. Unassigned, illegal and irregular input each get one U+FFFD.
  if (reason > UCNV_IRREGULAR) return;
  static const UChar kFffd = 0xFFFD;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kFffd, 1, 0, error);
}

// ISO-8859-16 from 0xA0 on; Debian's ICU data lacks this table.
constexpr std::uint16_t kIso8859_16High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

std::string decode_iso_8859_16(std::string_view in) {
  std::string out;
  out.reserve(in.size() * 2);
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes below 0xA0 map to the same code point; the rest index the 96-entry table at b − 0xA0.
    append_code_point(out, b < 0xA0 ? b : kIso8859_16High[b - 0xA0]);
  }
  return out;
}

// Lets unique_ptr close ICU converters on every return path.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// Converts from the named ICU table straight to UTF-8 with ucnv_convertEx, using a UTF-16 pivot
// buffer between the two converters.
std::string decode_with_icu(const char* converter_name, std::string_view in) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(converter_name, &status));
  if (U_FAILURE(status)) return decode_utf8(in);  // ICU data without this table
  ucnv_setToUCallBack(converter.get(), substitute_replacement_character, nullptr, nullptr, nullptr, &status);
  UErrorCode utf8_status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> utf8(ucnv_open("UTF-8", &utf8_status));
  if (U_FAILURE(status) || U_FAILURE(utf8_status)) return decode_utf8(in);
  std::string out;
  // The first size guess is three output bytes per input byte plus slack; it grows below if ICU
  // needs more.
  out.resize(in.size() * 3 + 16);
  char* target = out.data();
  const char* source = in.data();
  std::array<UChar, 1024> pivot{};
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  // The pivot pointers live outside the loop, so after an overflow ICU resumes with the text it
  // already converted into the pivot. reset is false and flush is true on every call.
  for (;;) {
    status = U_ZERO_ERROR;
    ucnv_convertEx(utf8.get(), converter.get(), &target, out.data() + out.size(), &source,
                   in.data() + in.size(), pivot.data(), &pivot_source, &pivot_target,
                   pivot.data() + pivot.size(), false, true, &status);
    // Any status other than overflow, whether success or another error, ends the loop. The output
    // written up to target is kept.
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    const std::size_t used = static_cast<std::size_t>(target - out.data());
    // Doubles the buffer and moves target back to the same offset in the new storage, since resize
    // can move the data.
    out.resize(out.size() * 2);
    target = out.data() + used;
  }
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  // Lowercases the trimmed label and binary-searches kLabels, which therefore must stay sorted by
  // byte order. For example, " Latin1 " becomes "latin1" and maps to windows-1252. Only exact
  // matches count, so "latin 1" or an empty label gives nullopt.
  const std::string key = shell::ascii_lower(trim(label));
  const auto* it = std::lower_bound(std::begin(kLabels), std::end(kLabels), key,
                                    [](const Label& l, const std::string& k) { return l.label < k; });
  if (it == std::end(kLabels) || it->label != key) return std::nullopt;
  return it->encoding;
}

// Returns the first non-empty charset parameter's value as written. Falls back to "utf-8" when
// there is no Content-Type, when it is malformed, or when it has no such parameter.
std::string charset_label(std::optional<std::string_view> content_type) {
  static const std::string kDefault = "utf-8";
  if (!content_type) return kDefault;
  for (const char c : *content_type) {
    const auto b = static_cast<unsigned char>(c);
    // Any control byte other than tab, or any non-ASCII byte, rejects the whole header.
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return kDefault;
  }
  std::string_view rest = trim(*content_type);
  const std::size_t slash = rest.find('/');
  // The type before the slash must be a token: "text/html" passes, while "/html" and "text" fall
  // back.
  if (slash == std::string_view::npos || !is_token(rest.substr(0, slash))) return kDefault;
  rest.remove_prefix(slash + 1);
  const std::size_t end_of_subtype = rest.find(';');
  if (!is_token(trim(rest.substr(0, end_of_subtype)))) return kDefault;
  // No semicolon means there are no parameters to search.
  if (end_of_subtype == std::string_view::npos) return kDefault;
  rest.remove_prefix(end_of_subtype + 1);
  // Each pass reads one name=value parameter. A part with no '=' before the next ';' is skipped,
  // so in "; foo; charset=x" the part foo is passed over.
  while (!rest.empty()) {
    while (!rest.empty() && is_http_whitespace(rest.front())) rest.remove_prefix(1);
    const std::size_t stop = rest.find_first_of(";=");
    const std::string name = shell::ascii_lower(rest.substr(0, stop));
    // A final name with no '=' after it ends parsing.
    if (stop == std::string_view::npos) break;
    if (rest[stop] == ';') {
      rest.remove_prefix(stop + 1);
      continue;
    }
    rest.remove_prefix(stop + 1);
    std::string value;
    // A quoted value runs to the closing quote, with a backslash taking the next byte literally;
    // anything after the quote up to the next ';' is dropped. For example, charset="utf\-8" yields
    // utf-8.
    if (!rest.empty() && rest.front() == '"') {
      rest.remove_prefix(1);
      while (!rest.empty() && rest.front() != '"') {
        if (rest.front() == '\\' && rest.size() > 1) rest.remove_prefix(1);
        value.push_back(rest.front());
        rest.remove_prefix(1);
      }
      const std::size_t next = rest.find(';');
      rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
    } else {
      const std::size_t next = rest.find(';');
      // Unquoted values are trimmed, but names are not: "charset =x" has the name "charset " and
      // is skipped.
      value = std::string(trim(rest.substr(0, next)));
      rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
    }
    // An empty value does not end the search, so a later charset parameter can still supply one.
    if (name == "charset" && !value.empty()) return value;
  }
  return kDefault;
}

std::string decode_body(std::string_view body, std::optional<std::string_view> content_type) {
  // A byte order mark overrides the Content-Type and is stripped: EF BB BF selects UTF-8, FF FE
  // little-endian UTF-16, and FE FF big-endian UTF-16.
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") return decode_utf8(body.substr(3));
  if (body.size() >= 2 && body.substr(0, 2) == "\xFF\xFE") return decode_utf16(body.substr(2), false);
  if (body.size() >= 2 && body.substr(0, 2) == "\xFE\xFF") return decode_utf16(body.substr(2), true);

  // A missing or unknown charset falls back to UTF-8.
  const std::string_view encoding = encoding_for_label(charset_label(content_type)).value_or("UTF-8");
  if (encoding == "UTF-8") return decode_utf8(body);
  if (encoding == "UTF-16LE") return decode_utf16(body, false);
  if (encoding == "UTF-16BE") return decode_utf16(body, true);
  if (encoding == "x-user-defined") return decode_x_user_defined(body);
  if (encoding == "ISO-8859-16") return decode_iso_8859_16(body);
  // The replacement encoding turns any non-empty body into a single U+FFFD, and an empty body into
  // empty text.
  if (encoding == "replacement") return body.empty() ? std::string() : std::string(kReplacement);
  // A linear search of the converter table by canonical name; any name not found here falls
  // through to UTF-8 decoding.
  for (const auto& [name, converter] : kIcuConverters) {
    if (name == encoding) return decode_with_icu(converter, body);
  }
  return decode_utf8(body);
}

}  // namespace kerbelle::app
