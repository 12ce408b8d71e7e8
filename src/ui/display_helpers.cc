/*
 * Formats labels, builds option and row lists, and sends small scripts to the page. humanize_label
 * drains TitleCaseStatusChars, which holds only a view, so the text must outlive the loop. The
 * script senders go through Runtime::current() and do nothing when it is null.
 */
#include "ui/display_helpers.h"

#include "ui/patch.h"
#include "ui/runtime.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kestrune::ui {

std::optional<std::string> TitleCaseStatusChars::next() {
  while (!done_) {
    auto cut = rest_.find('_');
    std::string_view piece = rest_.substr(0, cut);
    if (cut == std::string_view::npos) {
      // Set before the empty check, so a trailing '_' still ends the loop: "a__b_" yields "A",
      // "B", then nothing.
      done_ = true;
    } else {
      rest_.remove_prefix(cut + 1);
    }
    if (piece.empty()) continue;
    // The first character, decoded in full (an invalid byte stands alone).
    int32_t i = 0;
    UChar32 c = 0;
    // Afterwards i is the byte length of the first character, and the rest is appended from there.
    // "ßa" gives i = 2 and "SSa".
    U8_NEXT(reinterpret_cast<const uint8_t*>(piece.data()), i, static_cast<int32_t>(piece.size()), c);
    std::string word;
    if (c < 0) {
      word.assign(piece.substr(0, static_cast<std::size_t>(i)));
    } else {
      icu::UnicodeString first(c);
      first.toUpper(icu::Locale::getRoot()).toUTF8String(word);
    }
    word.append(piece.substr(static_cast<std::size_t>(i)));
    return word;
  }
  return std::nullopt;
}

// Only an ASCII letter counts as a name, so an empty version becomes "v".
std::string version_label(std::string_view version) {
  const bool named = !version.empty() && ((version.front() >= 'a' && version.front() <= 'z') ||
                                          (version.front() >= 'A' && version.front() <= 'Z'));
  if (named) return std::string(version);
  return "v" + std::string(version);
}

std::vector<Element> model_options(const std::vector<std::string>& installed, const std::string& stored) {
  std::vector<Element> options;
  options.reserve(installed.size() + 1);
  if (std::find(installed.begin(), installed.end(), stored) == installed.end()) {
    std::string label = installed.empty() ? stored
                        : stored.empty()  ? std::string("(not installed)")
                                          : stored + " (not installed)";
    options.push_back(option(value(Str(stored)), selected(true), Str(std::move(label))));
  }
  for (const auto& name : installed) options.push_back(option(value(Str(name)), selected(name == stored), Str(name)));
  return options;
}

std::string humanize_label(std::string_view value) {
  std::string out;
  TitleCaseStatusChars words(value);
  while (auto w = words.next()) {
    if (!out.empty()) out += ' ';
    out += *w;
  }
  return out;
}

void copy_text_to_clipboard(std::string_view text) {
  Runtime* rt = Runtime::current();
  if (!rt) return;
  rt->eval("navigator.clipboard.writeText(" + js_literal(text) + ")");
}

// The handler owns its string, since a click comes long after the caller's text may be gone.
std::function<void(Event&)> on_copy_text(std::string text) {
  return [text = std::move(text)](Event&) { copy_text_to_clipboard(text); };
}

void rehighlight_code() {
  if (Runtime* rt = Runtime::current()) rt->eval(std::string(kRehighlightScript));
}

Element first_rows(std::vector<Element> rows, std::size_t first, const Signal<bool>& show_all) {
  if (rows.size() <= first) return fragment(std::move(rows));
  const bool all = show_all();
  // Counted before the resize: 12 rows with first = 5 show five and "Show all (7 more)".
  const std::size_t hidden = rows.size() - first;
  if (!all) rows.resize(first);
  // The click handler captures `all` by value, so it sets the opposite of what this render showed.
  rows.push_back(button(cls("w-full rounded-xl border border-slate-200 bg-white px-3 py-1.5 text-[11px] font-semibold "
                            "text-slate-500 hover:bg-slate-50"),
                        test_id("show-more"), on_click([show_all, all] { show_all.set(!all); }),
                        Str(all ? std::string("Show fewer") : "Show all (" + std::to_string(hidden) + " more)")));
  return fragment(std::move(rows));
}

}  // namespace kestrune::ui
