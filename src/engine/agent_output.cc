/*
 * Turns a model's free-form reply into a structured execution result. The reply, stripped of
 * reasoning, is split into prose and outermost brace-delimited candidates; each candidate that
 * parses is folded into one merged object, and its summary texts join the prose. The result is
 * then read from the cleaned prose and the merged object, with defaults where either is silent.
 * Unreadable input never becomes an error: it is dropped, and a reply that leaves nothing gets a
 * fixed result. A status of completed is finally checked against the wording of the prose and the
 * artifacts found.
 */
#include "engine/agent_output.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "llm/chat.h"

#include <re2/re2.h>

#include <array>

namespace kestrune::engine {

namespace {

// Members that accumulate over all candidates of a reply instead of being overwritten or kept from
// the first.
constexpr std::array<std::string_view, 6> kListMembers = {"charts",   "evidence",  "evidences",
                                                          "messages", "artifacts", "attachments"};
// Members left out of the result's extra map. Others, such as chart_type, are copied there even
// when they also shape the summary.
constexpr std::array<std::string_view, 10> kNotExtra = {"final",     "summary",    "status",    "verified",
                                                        "charts",    "evidence",   "evidences", "messages",
                                                        "artifacts", "attachments"};
constexpr std::array<std::string_view, 4> kSuccessWords = {"completed", "done", "success", "verified"};

template <size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view s) {
  for (auto e : list) {
    if (e == s) return true;
  }
  return false;
}

// The work-in-progress of one call.
struct Walk {
  std::string prose;
  Json merged = Json::object();
  bool saw_object = false;
};

// Value is spliced in if it is an array and appended otherwise: "a" followed by ["b","c"] gives
// ["a","b","c"]. A name not seen before starts as null and becomes an array first.
void append_to_list(Json& merged, const std::string& name, Json&& value) {
  Json& list = merged[name];
  if (!list.is_array()) list = Json::array();
  if (value.is_array()) {
    for (auto& e : value) list.push_back(std::move(e));
  } else {
    list.push_back(std::move(value));
  }
}

// Strings pass through and arrays are joined with spaces: [{"text":"Up","source":"Q2"},"ok"]
// becomes "Up (Q2) ok". An array without usable text, such as [1,2], is returned as its JSON, and
// other types give nothing.
std::optional<std::string> prose_piece(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_array()) return std::nullopt;
  std::string joined;
  bool first = true;
  for (const auto& e : value) {
    std::string part;
    if (e.is_object()) {
      auto text = e.find("text");
      if (text == e.end() || !text->is_string()) continue;
      part = text->get<std::string>();
      auto source = e.find("source");
      if (source != e.end() && source->is_string()) part += " (" + source->get<std::string>() + ")";
    } else if (e.is_string()) {
      part = e.get<std::string>();
    } else {
      continue;
    }
    if (!first) joined += ' ';
    joined += part;
    first = false;
  }
  if (joined.empty()) return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return joined;
}

void add_prose_piece(Walk& w, const Json& value) {
  auto piece = prose_piece(value);
  if (!piece) return;
  std::string_view trimmed = trim_unicode_view(*piece);
  // Text the prose already contains is skipped, so a summary repeated in several objects, or in
  // the prose before them, appears once.
  if (trimmed.empty() || contains(w.prose, trimmed)) return;
  if (!w.prose.empty()) w.prose += "\n\n";
  w.prose += trimmed;
}

void handle_candidate(Walk& w, std::string_view candidate) {
  if (json_nesting_exceeds(candidate)) return;  // as unreadable as a syntax error
  // JSON forbids raw tabs and line breaks inside strings, but models write them, so such a
  // candidate is repaired before parsing. The copy is made only when one of these characters
  // occurs.
  const bool has_raw_breaks = candidate.find_first_of("\t\n\r") != std::string_view::npos;
  Json parsed = has_raw_breaks ? Json::parse(escape_raw_breaks_in_strings(candidate), nullptr, false)
                               : Json::parse(candidate.begin(), candidate.end(), nullptr, false);
  // The candidate's text is lost from the prose as well, and saw_object stays as it was.
  if (parsed.is_discarded()) return;
  w.saw_object = true;
  Json* target = &parsed;
  if (parsed.is_object()) {
    auto fin = parsed.find("final");
    if (fin != parsed.end()) target = &*fin;
  }
  if (!target->is_object()) return;
  if (target->contains("chart_type") && (target->contains("labels") || target->contains("data"))) {
    // Copied, not moved, because the loop below still needs the members of target.
    Json chart = *target;
    append_to_list(w.merged, "charts", Json::array({std::move(chart)}));
  }
  // The parsed candidate is not needed afterwards: its members move into the merge.
  for (auto it = target->begin(); it != target->end(); ++it) {
    const std::string& name = it.key();
    if (one_of(kListMembers, name)) {
      append_to_list(w.merged, name, std::move(it.value()));
    } else if (name == "status" || name == "verified") {
      // The last candidate to give a status or verified wins; for ordinary members further down
      // the first one wins.
      w.merged[name] = std::move(it.value());
    } else if (name == "summary" || name == "message") {
      add_prose_piece(w, it.value());
    } else if (!w.merged.contains(name)) {
      w.merged[name] = std::move(it.value());
    }
  }
}

// Splits prose from brace-delimited candidates; braces inside JSON strings count
// like any others, and a candidate still open at the end is discarded.
Walk walk_reply(std::string_view reply) {
  Walk w;
  w.prose.reserve(reply.size());
  int depth = 0;
  size_t start = 0;
  size_t run = 0;  // start of the pending prose run at depth 0
  for (size_t i = 0; i < reply.size(); ++i) {
    const char c = reply[i];
    if (c == '{') {
      if (depth == 0) {
        // Prose before the candidate is stored before the candidate is handled, so add_prose_piece
        // can see it when looking for repeats.
        w.prose.append(reply.substr(run, i - run));
        start = i;
      }
      ++depth;
    } else if (c == '}') {
      // A closing brace without an opening one is dropped, and the prose goes on after it.
      if (depth == 0) {
        w.prose.append(reply.substr(run, i - run));
        run = i + 1;
        continue;
      }
      if (--depth == 0) {
        handle_candidate(w, reply.substr(start, i - start + 1));
        run = i + 1;
      }
    }
  }
  if (depth == 0) w.prose.append(reply.substr(run));
  return w;
}

std::string clean_prose(std::string_view prose) {
  std::string s(prose);
  // The longer marker must go first; removing the bare fence first would leave the word json in
  // the prose.
  replace_all(s, "```json", "");
  replace_all(s, "```", "");
  return trim_unicode(s);
}

std::optional<std::string> evidence_text_from_value(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object()) return v.dump(-1, ' ', false, Json::error_handler_t::replace);
  return std::nullopt;
}

std::optional<std::string> artifact_text_from_value(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object()) {
    auto p = v.find("path");
    if (p != v.end() && p->is_string()) return p->get<std::string>();
  }
  return std::nullopt;
}

const Json* member(const Json& source, std::string_view name) {
  if (!source.is_object()) return nullptr;
  auto it = source.find(name);
  return it == source.end() ? nullptr : &*it;
}

// The fallback is used only when name is absent. A member that is present but null still counts as
// found.
const Json* member_or(const Json& source, std::string_view name, std::string_view fallback) {
  const Json* v = member(source, name);
  return v ? v : member(source, fallback);
}

// A single value is read like a list of one, and elements that read rejects are left out without
// an error.
template <class P>
std::vector<P> read_parts(const Json* value, Result<P> (*read)(const Json&)) {
  std::vector<P> out;
  if (!value) return out;
  if (value->is_array()) {
    for (const auto& e : *value) {
      if (auto p = read(e)) out.push_back(std::move(*p));
    }
  } else if (auto p = read(*value)) {
    out.push_back(std::move(*p));
  }
  return out;
}

std::string text_member_or(const Json& o, std::string_view name, std::string fallback) {
  const Json* v = member(o, name);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

std::string chart_summary(const Json& chart) {
  return "Generated a " + text_member_or(chart, "chart_type", "chart") +
         " chart: " + text_member_or(chart, "title", "Data visualization");
}

// Reached when no object parsed and no prose remained, for instance with a blank reply or an
// object cut off before its closing brace. The status therefore has to be searched for as plain
// text, in two spacings.
SupervisorExecutionResult empty_reply_result(std::string_view reply, const std::optional<std::string>& report_style) {
  SupervisorExecutionResult r;
  const bool stalled = contains(reply, "\"status\": \"stalled\"") || contains(reply, "\"status\":\"stalled\"");
  r.status = stalled ? "stalled" : "completed";
  r.summary = stalled ? "Worker process is stalled (planning without action)." : "Task completed.";
  r.verified = stalled;
  r.hide_evidence = true;
  r.raw_response = std::string(reply);
  r.report_style = report_style;
  return r;
}

}  // namespace

std::string escape_raw_breaks_in_strings(std::string_view candidate) {
  std::string out;
  out.reserve(candidate.size() + 16);
  bool in_string = false, escaped = false;
  for (char c : candidate) {
    // Breaks between tokens are legal JSON whitespace and stay as they are. Inside a string a
    // carriage return also becomes \n, so a CRLF pair turns into two.
    if (in_string && (c == '\t' || c == '\n' || c == '\r')) {
      out += c == '\t' ? "\\t" : "\\n";
      escaped = false;
      continue;
    }
    if (escaped) {
      escaped = false;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (c == '\\') {
      escaped = true;
    }
    out += c;
  }
  return out;
}

bool has_planning_language(std::string_view prose) {
  // RE2's \b is ASCII-only; the word boundaries are checked here in the Unicode sense.
  static const RE2 pattern(
      "(?i)(I will|I plan to|I need to|Next steps:|I'll perform|I am going to|I should|we could|will be searching|will "
      "try to)");
  re2::StringPiece input(prose.data(), prose.size());
  re2::StringPiece match;
  size_t from = 0;
  while (from <= prose.size() && pattern.Match(input, from, prose.size(), RE2::UNANCHORED, &match, 1)) {
    const size_t begin = static_cast<size_t>(match.data() - prose.data());
    const size_t end = begin + match.size();
    const bool word_before = begin > 0 && is_word_char(previous_code_point(prose, begin));
    size_t after = end;
    const bool word_after = end < prose.size() && is_word_char(next_code_point(prose, after));
    const bool word_first = is_word_char(static_cast<unsigned char>(prose[begin]));
    const bool word_last = is_word_char(static_cast<unsigned char>(prose[end - 1]));
    if (word_before != word_first && word_after != word_last) return true;
    // The search resumes one byte on, so a rejected match cannot hide a later one. Each
    // alternative starts with an ASCII letter, so this is still a character boundary.
    from = begin + 1;
  }
  return false;
}

SupervisorExecutionResult parse_agent_output(std::string_view reply, bool hide_evidence,
                                             const std::optional<std::string>& report_style) {
  // A model's reasoning is neither prose nor objects of the answer.
  const std::string visible = llm::strip_reasoning(reply);
  Walk w = walk_reply(visible);
  const std::string cleaned = clean_prose(w.prose);
  if (!w.saw_object && cleaned.empty()) {
    SupervisorExecutionResult r = empty_reply_result(visible, report_style);
    r.raw_response = std::string(reply);
    return r;
  }
  const bool planning = has_planning_language(cleaned);

  SupervisorExecutionResult r;
  // The walk has already unwrapped one level of final; a member of that name is still here when
  // that object held another final. It then replaces the merged object as the source, and its
  // siblings are not read.
  const Json& source = w.merged.contains("final") ? w.merged["final"] : w.merged;

  if (const Json* ev = member_or(source, "evidence", "evidences"); ev && ev->is_array()) {
    for (const auto& e : *ev) {
      if (auto t = evidence_text_from_value(e)) r.evidence.push_back(std::move(*t));
    }
  }
  if (source.is_object()) {
    for (auto it = source.begin(); it != source.end(); ++it) {
      if (!one_of(kNotExtra, it.key())) r.extra[it.key()] = it.value();
    }
  }

  // Summary and message texts are already part of the prose, so the chart and the fixed sentence
  // serve only replies with no text at all.
  std::string summary = clean_prose(cleaned);
  if (summary.empty()) {
    const Json* charts = member(source, "charts");
    const Json* chart_type = member(source, "chart_type");
    if (charts && charts->is_array() && !charts->empty()) {
      summary = chart_summary((*charts)[0]);
    } else if (chart_type && chart_type->is_string()) {
      summary = chart_summary(source);
    } else {
      summary = "Task completed.";
    }
  }
  r.summary = trim_unicode(summary);

  if (const Json* art = member_or(source, "artifacts", "attachments"); art && art->is_array()) {
    for (const auto& e : *art) {
      if (auto t = artifact_text_from_value(e)) r.artifacts.push_back(std::move(*t));
    }
  }
  r.messages = read_parts<MessagePart>(member(source, "messages"), &message_part_from_value);
  r.charts = read_parts<ChartPart>(member(source, "charts"), &chart_part_from_value);

  // Verified is consulted only when status is absent. A text status counts as verified if its
  // lower-case form is a success word: "Done" does, "failed" does not.
  if (const Json* sv = member_or(source, "status", "verified")) {
    r.status = sv->is_string() ? sv->get<std::string>() : "unverified";
    r.verified = sv->is_boolean() ? sv->get<bool>() : one_of(kSuccessWords, unicode_lower(r.status));
  } else {
    r.status = "completed";
    r.verified = true;
  }
  // Only the exact word completed is tested. "The report.pdf is ready" with no artifacts becomes
  // stalled, as does prose that announces work still to come.
  if (r.status == "completed") {
    const std::string lower_summary = unicode_lower(r.summary);
    const bool promises_document = contains(lower_summary, ".pdf") || contains(lower_summary, "document");
    if (planning || (r.artifacts.empty() && promises_document)) {
      r.status = "stalled";
    }
  }
  // The raw response keeps the reasoning that was stripped before parsing.
  r.raw_response = std::string(reply);
  r.report_style = report_style;
  r.hide_evidence = hide_evidence;
  return r;
}

}  // namespace kestrune::engine
