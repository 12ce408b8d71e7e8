/*
 * Turns each three bytes into a 24-bit number and writes it as four 6-bit indexes into the
 * alphabet, then pads what is left over.
 */
#include "llm/base64.h"

namespace kestrune::llm {

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact output size, rounded up to whole groups: 4 bytes give 4 * (6 / 3) = 8 characters.
  out.reserve(4 * ((bytes.size() + 2) / 3));
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const uint32_t group = (uint32_t{in[at]} << 16) | (uint32_t{in[at + 1]} << 8) | in[at + 2];
    out += kAlphabet[group >> 18];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - at;
  if (rest == 0) return out;
  // Missing bytes count as zero bits, and '=' marks their places: "Ma" gives "TWE=", "M" gives
  // "TQ==".
  const uint32_t group = (uint32_t{in[at]} << 16) | (rest == 2 ? uint32_t{in[at + 1]} << 8 : 0);
  out += kAlphabet[group >> 18];
  out += kAlphabet[(group >> 12) & 63];
  out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  out += '=';
  return out;
}

}  // namespace kestrune::llm
