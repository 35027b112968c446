// What a page can send over the bridge: the input is the wire text; its first
// byte, when odd, makes the engine's UTF-16 length disagree with it (a text
// cut at a lone surrogate), by the byte's value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kerbelle/shell/ipc_message.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace {

kerbelle::shell::Bytes as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view wire(reinterpret_cast<const char*>(data + 1), size - 1);
  std::optional<std::size_t> units = kerbelle::shell::utf16_length(wire);
  if (data[0] & 1) *units += data[0] >> 1;
  if (data[0] == 0xFF) units = std::nullopt;
  try {
    kerbelle::shell::decode_ipc_message(kerbelle::shell::read_ipc_wire(wire, units, as_bytes));
  } catch (const std::invalid_argument&) {
    // a refusal, with its text: the expected outcome for most inputs
  }
  return 0;
}
