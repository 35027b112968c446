// The update fetch's body decoding: the first byte picks a Content-Type
// (a label from the table, or raw bytes), the rest is the body. Whatever
// comes in, the text is well-formed UTF-8, the byte order marks decide, and
// the own UTF-8 and UTF-16 decoders agree with ICU's converters.
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kerbelle/app/text_decoding.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace {

using kerbelle::app::decode_body;

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr const char* kTypes[] = {
    "text/plain",
    "text/plain; charset=utf-8",
    "text/plain; charset=utf-16le",
    "text/plain; charset=utf-16be",
    "text/plain; charset=x-user-defined",
    "text/plain; charset=iso-8859-16",
    "text/plain; charset=windows-1252",
    "text/plain; charset=shift_jis",
    "text/plain; charset=gb18030",
    "text/plain; charset=iso-2022-jp",
    "text/plain; charset=replacement",
    "text/plain; charset=euc-kr",
    "text/plain; charset=big5",
};

// ICU's own reading, each malformed sequence as one U+FFFD.
std::string icu_decode(const char* name, std::string_view in) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(name, &status);
  check(U_SUCCESS(status));
  std::vector<UChar> units(in.size() + 1);
  const int32_t n = ucnv_toUChars(cnv, units.data(), static_cast<int32_t>(units.size()), in.data(),
                                  static_cast<int32_t>(in.size()), &status);
  ucnv_close(cnv);
  if (status == U_BUFFER_OVERFLOW_ERROR) std::abort();
  check(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING);
  std::string out(static_cast<std::size_t>(n) * 3 + 1, '\0');
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, units.data(), n, &status);
  check(U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

bool has_bom(std::string_view b) {
  return (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") ||
         (b.size() >= 2 && (b.substr(0, 2) == "\xFF\xFE" || b.substr(0, 2) == "\xFE\xFF"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t pick = data[0] % (std::size(kTypes) + 1);

  if (pick == std::size(kTypes)) {
    // The body's own first bytes as a header value: any bytes at all.
    const std::string_view header = body.substr(0, body.find('\n'));
    const std::string label = kerbelle::app::charset_label(header);
    check(!label.empty());
    if (const auto name = kerbelle::app::encoding_for_label(label)) {
      check(kerbelle::app::encoding_for_label(*name) == name);
    }
    check(kerbelle::shell::is_valid_utf8(decode_body(body, header)));
    return 0;
  }

  const std::string type = kTypes[pick];
  const std::string text = decode_body(body, type);
  check(kerbelle::shell::is_valid_utf8(text));
  if (has_bom(body)) {
    // A mark wins over every label.
    check(text == decode_body(body, kTypes[pick == 0 ? 6 : 0]));
    return 0;
  }
  if (pick <= 1) {
    check(text == icu_decode("UTF-8", body));
    if (kerbelle::shell::is_valid_utf8(body)) check(text == body);
  } else if (pick == 2 || pick == 3) {
    check(text == icu_decode(pick == 2 ? "UTF-16LE" : "UTF-16BE", body));
  } else if (pick == 4 || pick == 5) {
    // Single-byte encodings of the Basic Multilingual Plane without holes:
    // one character per byte. (This ICU has no ISO-8859-16 to compare with.)
    check(kerbelle::shell::utf16_length(text) == body.size());
  }
  return 0;
}
