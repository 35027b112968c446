// The stored form of a password: SHA-256 of its exact UTF-8 bytes, as 64
// upper-case hexadecimal digits. OpenSSL picks the processor's SHA
// instructions where present.
#include <openssl/evp.h>

#include <array>
#include <stdexcept>
#include <string>

#include "kerbelle/app/commands.hpp"

namespace kerbelle::app {

std::string get_sha256_hash(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // EVP_Digest only fails on allocation failure inside OpenSSL.
  if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32) {
    throw std::runtime_error("SHA-256 unavailable");
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * size);
  for (unsigned int i = 0; i < size; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace kerbelle::app
