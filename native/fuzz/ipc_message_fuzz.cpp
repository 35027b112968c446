// What a page can send over the bridge: the first byte chooses the body's
// kind, the next up to 64 bytes are the command, the rest the body.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "kerbelle/shell/ipc_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int kind = data[0] % 3;
  const std::size_t name_size = std::min<std::size_t>(data[1] % 65, size - 2);
  const char* rest = reinterpret_cast<const char*>(data + 2);
  kerbelle::shell::IpcMessage message;
  message.command.assign(rest, name_size);
  const std::string body(rest + name_size, size - 2 - name_size);
  if (kind == 1) message.body = body;
  if (kind == 2) message.body = kerbelle::shell::Bytes(body.begin(), body.end());
  try {
    kerbelle::shell::decode_ipc_message(std::move(message));
  } catch (const std::invalid_argument&) {
    // a refusal, with its text: the expected outcome for most inputs
  }
  return 0;
}
