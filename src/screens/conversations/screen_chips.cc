/*
 * Draws the chat header's pill and the panel shown for an empty conversation, both from fixed
 * tables in this file. A chip looks its tone up in one table to get its classes; the panel makes
 * one button per entry of the other. A click only hands the card's prompt to on_pick, and neither
 * component keeps state of its own.
 */
#include "screens/conversations/screen_chips.h"

#include <string_view>
#include <vector>

namespace kestrune::screens::conversations {
namespace {

// Pairs a tone name with its utility classes. Both are views of string literals, which live as
// long as the program, so tone_look can return one without copying.
struct ChipTone {
  std::string_view tone;
  std::string_view look;
};
constexpr ChipTone kChipTones[] = {
    {"red", "bg-red-50 text-red-700 border-red-200"},
    {"blue", "bg-blue-50 text-blue-700 border-blue-200"},
    {"green", "bg-emerald-50 text-emerald-700 border-emerald-200"},
    {"violet", "bg-violet-50 text-violet-700 border-violet-200"},
};
// Used for a tone the table does not list, including an empty one, so a new tone still gives a
// readable chip.
constexpr std::string_view kOtherTone = "bg-slate-100 text-slate-600 border-slate-200";

struct StarterCard {
  std::string_view title;
  std::string_view prompt;
};
// The prompt is both the text shown on the card and the exact text a click passes on; rewording it
// changes what on_pick receives.
constexpr StarterCard kStarterCards[] = {
    {"Research something", "Find the top three AI agent reliability practices and summarize them with evidence."},
    {"Plan a workflow", "Create a workflow plan for a daily website monitoring task with traceability."},
    {"Use a tool", "Generate a simple bar chart from the values 4, 8, and 12 with labels A, B, and C."},
};

// The match is exact and case-sensitive: "red" finds its row, while "Red" gets the slate look.
std::string_view tone_look(std::string_view tone) {
  for (const auto& t : kChipTones) {
    if (t.tone == tone) return t.look;
  }
  return kOtherTone;
}

}  // namespace

ui::Element ChatScreenChip(const ChatScreenChipProps& props) {
  using namespace ui;
  // The look is turned into a string first because a string_view cannot be appended with "+" here.
  // The tone attribute carries the name as given, even when the fallback look was used.
  return span(
      cls(Str(
          "inline-flex items-center whitespace-nowrap rounded-full border px-2 py-0.5 text-[10px] font-black uppercase "
          "tracking-wider " +
          std::string(tone_look(props.tone)))),
      test_id("chat-chip"), data("tone", Str(props.tone)), Str(props.label));
}

ui::Element EmptyConversationState(const EmptyConversationStateProps& props) {
  using namespace ui;
  std::vector<Element> cards;
  for (const auto& card : kStarterCards) {
    // The click comes after this function has returned, so the handler owns copies of the callback
    // and the prompt instead of referring to props.
    auto pick = props.on_pick;
    cards.push_back(button(
        cls("flex flex-col gap-2 rounded-2xl border border-slate-200 bg-slate-50 p-4 text-left transition-colors "
            "hover:border-blue-300 hover:bg-white"),
        test_id("starter-card"), on_click([pick, prompt = std::string(card.prompt)] { pick(prompt); }),
        span(cls("text-[10px] font-black uppercase tracking-widest text-slate-500"), card.title),
        span(cls("text-sm text-slate-700"), card.prompt)));
  }
  return div(cls("rounded-3xl border border-slate-200 bg-white p-8 shadow-sm"), test_id("empty-conversation"),
             div(cls("flex flex-col gap-3"),
                 span(cls("text-[10px] font-black uppercase tracking-[0.3em] text-slate-400"), "Mission Control"),
                 h2(cls("text-2xl font-black text-slate-900"), "Start a conversation and let Kestrune route the work."),
                 p(cls("max-w-2xl text-sm leading-relaxed text-slate-500"),
                   "Chat is the front door. The orchestrator decides whether your request should stay conversational, "
                   "go to a single domain, or expand into a multi-step execution run with traceability.")),
             div(cls("mt-6 grid grid-cols-1 gap-3 md:grid-cols-3"), std::move(cards)));
}

}  // namespace kestrune::screens::conversations
