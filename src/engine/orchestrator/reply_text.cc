/*
 * Copies a model reply without its think blocks in one forward scan.
 */
#include "engine/orchestrator/reply_text.h"

namespace kestrune::engine {

std::string strip_think_blocks(std::string_view reply) {
  constexpr std::string_view kOpen = "<think>";
  constexpr std::string_view kClose = "</think>";
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t open = reply.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    out.append(reply.substr(pos, open - pos));
    const size_t close = reply.find(kClose, open + kOpen.size());
    // Text before the unclosed tag is already copied: "a<think>b</think>c<think>d" returns "ac".
    // Tags match exactly, case included.
    if (close == std::string_view::npos) return out;
    pos = close + kClose.size();
  }
  out.append(reply.substr(pos));
  return out;
}

}  // namespace kestrune::engine
