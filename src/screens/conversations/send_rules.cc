/*
 * Makes conversation titles by plain string work, either from a model's reply or from the first
 * words of a text.
 */
#include "screens/conversations/send_rules.h"

#include "core/text.h"

#include <vector>

namespace kestrune::screens::conversations {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Narrows a view and copies once at the end; a reply of nothing but quotes gives an empty title.
std::string title_from_reply(std::string_view reply) {
  std::string_view t = trim_view(reply);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return std::string(t);
}

std::string fallback_title(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size() && words.size() < 4) {
    while (i < text.size() && is_space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Trailing white space leaves start equal to i, so no empty word is added: "  plan a  trip "
    // gives "plan a trip".
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return join(words, " ");
}

}  // namespace kestrune::screens::conversations
