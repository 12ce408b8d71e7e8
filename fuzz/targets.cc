/*
 * Feeds arbitrary bytes to the parsers of outside text and aborts when a property of their results
 * does not hold. Each body takes the raw input, derives any flags or second inputs from it, and
 * calls the parsers; results cast to void are there only to exercise the code. Other results go to
 * check, which reports a broken property through invariant_failed. Several bodies write a parsed
 * value out and read it back, expecting an equal value. The table at the end ties each name to its
 * body, and find_fuzz_target searches it. The bodies here keep nothing between calls, so an input
 * can be replayed alone.
 */
#include "targets.h"

#include "backend/attachment_recorder.h"
#include "core/text.h"
#include "engine/agent_output.h"
#include "engine/execution_state.h"
#include "engine/grounding.h"
#include "engine/master_plan.h"
#include "engine/query_context.h"
#include "engine/routing.h"
#include "engine/step_runner.h"
#include "engine/structured_result.h"
#include "engine/tool_call.h"
#include "tools/charts/chart_request.h"
#include "tools/desktop/desktop_intent.h"
#include "tools/web/html_text.h"
#include "tools/web/search_results.h"
#include "tools/common/tool_args.h"
#include "ui/sanitize.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrune::fuzz {

void invariant_failed(std::string_view target, std::string_view what) {
  // A string_view need not end in a null byte, so both texts are printed by length; the precision
  // argument of %.*s must be an int.
  std::fprintf(stderr, "fuzz target %.*s: %.*s\n", static_cast<int>(target.size()), target.data(),
               static_cast<int>(what.size()), what.data());
  std::abort();
}

namespace {

using OJson = nlohmann::ordered_json;

void check(bool ok, std::string_view target, std::string_view what) {
  if (!ok) invariant_failed(target, what);
}

// JSON as the program reads it from outside text: never nested deeper than the limit.
OJson parse_or_discarded(std::string_view text) {
  // Text nested too deeply gives the same discarded value as text that does not parse. Callers
  // have one case to test, and the deep tree is never built.
  if (json_nesting_exceeds(text)) return OJson(OJson::value_t::discarded);
  return OJson::parse(text, nullptr, /*allow_exceptions=*/false);
}

// Splits at the first LF: two inputs from one.
std::pair<std::string_view, std::string_view> split_once(std::string_view input) {
  auto nl = input.find('\n');
  // Without an LF the second part is empty. With several, only the first one splits: "a\nb\nc"
  // gives "a" and "b\nc". Both parts are views into the input.
  if (nl == std::string_view::npos) return {input, {}};
  return {input.substr(0, nl), input.substr(nl + 1)};
}

void agent_output(std::string_view input) {
  using namespace engine;
  // The flags come from the length so that a corpus file is just the reply.
  const bool hide = input.size() % 2 == 1;
  std::optional<std::string> style;
  // Together with the parity above, the length reaches all four combinations: 9 sets both flag and
  // style, 7 only the flag, 6 only the style, 8 neither.
  if (input.size() % 3 == 0) style = "concise";
  auto r = parse_agent_output(input, hide, style);
  // The reply must come back byte for byte, however little of it could be parsed.
  check(r.raw_response == input, "agent_output", "raw_response differs from the reply");
  check(!r.status.empty(), "agent_output", "empty status");
  check(r.extra.is_object(), "agent_output", "extra is not an object");
  (void)has_planning_language(input);
  (void)escape_raw_breaks_in_strings(input);
  // What the engine does next with a reply: store and show it.
  (void)r.extra.dump(-1, ' ', false, engine::Json::error_handler_t::replace);
}

// The planner's reply, and a step agent's reply as the step reads it.
void plan_reader(std::string_view input) {
  using namespace engine;
  // Even a reply that is no plan at all has to yield at least one step.
  auto plan = parse_macro_plan(input, "the query");
  check(!plan.empty(), "plan_reader", "an empty plan");
  OJson parsed = parse_or_discarded(input);
  // A discarded value is not an array, so unparsable input simply skips this part.
  if (parsed.is_array()) {
    for (const auto& step : parsed) (void)read_macro_task(step);
  }
  (void)document_request_word(input);
  check(!forced_decomposition(input).empty(), "plan_reader", "an empty forced plan");
  // The repaired text is parsed again and also read as an agent reply, so the output of the repair
  // is tested as input to the next readers.
  const std::string prepared = repair_json_text(input);
  OJson value = parse_or_discarded(prepared);
  (void)parse_agent_output(prepared, false, std::nullopt);
  if (value.is_object() && value.contains("input")) (void)tools::normalize_tool_args(value);
  (void)artifact_paths_in_output(input, input.size() % 2 == 0, "/nonexistent-kestrune-fuzz");
}

// Reads, writes and reads again, then compares the two records. Values are compared and not texts,
// because the input may differ from the written form in spacing or key order and still mean the
// same.
template <class T>
void round_trip_response(std::string_view target, const Result<T>& read, auto serialize, auto deserialize) {
  // Rejecting the input is a valid outcome; only a record that was accepted has to survive the
  // round trip.
  if (!read) return;
  auto written = serialize(*read);
  check(written.has_value(), target, "a record that was read cannot be written");
  auto again = deserialize(*written);
  check(again.has_value(), target, "the written record does not read back");
  check(*again == *read, target, "the written record reads back different");
}

void structured_result(std::string_view input) {
  using namespace engine;
  round_trip_response<StructuredResponse>(
      "structured_result", deserialize_structured_response(input),
      [](const StructuredResponse& r) { return serialize_structured_response(r); },
      [](const std::string& s) { return deserialize_structured_response(s); });
  (void)deserialize_supervisor_execution_result(input);
  (void)deserialize_message_part(input);
  (void)deserialize_source_part(input);
  (void)deserialize_unknown_part(input);
  auto charts = deserialize_chart_part(input);
  // The chart part is optional, and each chart is written only to exercise the writer; no result
  // is compared.
  if (charts) {
    for (const auto& c : *charts) (void)serialize_chart_part(c);
  }
  (void)parse_json_strict(input);
}

void routing_decision(std::string_view input) {
  using namespace engine;
  auto d = read_orchestration_decision(input);
  if (d) {
    // The decision is compared after one trip through its written form, so a field lost or altered
    // by the writer or the reader shows up here.
    auto again = read_orchestration_decision(decision_to_json(*d));
    check(again.has_value() && *again == *d, "routing_decision", "the written decision reads back different");
  }
  (void)read_router_reply(input);
  (void)complex_intent_override(input);
  (void)is_workflow_request(input);
  // The first line serves as the keyword and the rest as the query: "sum\ntotal sum" looks for
  // "sum" in "total sum". Input without an LF tests the empty query.
  auto [keyword, query] = split_once(input);
  (void)keyword_matches(keyword, query);
  (void)keyword_score(keyword);
  std::vector<FastPathSupervisor> sups{{"research", std::string(keyword), std::string(keyword), true, 3}};
  (void)decide_fast_route(sups, query, input.size() % 2 == 0);
}

void query_context(std::string_view input) {
  using namespace engine;
  auto ctx = split_query_context(input);
  (void)build_context_text(input.substr(0, 64), ctx.artifacts, ctx.work_items);
  (void)read_artifact_reference(input);
  (void)read_work_item_reference(input);
  // The answer is built only for text recognized as a screenshot request. The one fixed message
  // carries an image, so there is an attachment to look at.
  if (auto intent = screenshot_intent(ctx.clean_query)) {
    std::vector<ShortcutMessage> msgs{{"assistant", {{"assets/x.png", "x.png", "image/png"}}}};
    (void)screenshot_answer(*intent, msgs);
  }
}

void grounding(std::string_view input) {
  using namespace engine;
  for (size_t from = 0;;) {
    auto m = collect_citation_match(input, from);
    if (!m) break;
    // This check has to come first: substr in the next one would throw if the position lay beyond
    // the end. It also proves that the loop advances.
    check(m->position >= from && m->position < input.size(), "grounding", "citation outside the searched range");
    check(input.substr(m->position, m->text.size()) == m->text, "grounding", "citation text not at its position");
    // The search resumes one byte after the start of the match, not after its end, so overlapping
    // citations are seen too. A match at 4 continues from 5.
    from = m->position + 1;
  }
  for (auto piece : split_sentences(input)) {
    // Comparing pointers proves that a sentence is a view into the input itself; a view of a
    // temporary copy would fail even if its text were equal.
    check(piece.data() >= input.data() && piece.data() + piece.size() <= input.data() + input.size(), "grounding",
          "sentence outside the text");
    check(!is_blank(piece), "grounding", "blank sentence");
  }
  ExecutionState state;
  int64_t next = 1;
  // One counter hands out row ids for both the merge and the grounding below, so the two never
  // receive the same id. The lambda refers to next, which must outlive it.
  NextRowId ids = [&next] { return next++; };
  SupervisorExecutionResult known;
  known.status = "completed";
  // The state starts with two known pieces of evidence, so the grounding and the marker expansion
  // have something to refer to.
  known.evidence = {"Paris is the capital of France.", "Revenue was 3.5 billion in 2023."};
  merge_step_into_state(state, ids, known);
  auto step = parse_agent_output(input, false, std::nullopt);
  auto grounded = compile_grounded_response(step, state, ids);
  (void)render_structured_state(state);
  OJson args = parse_or_discarded(input);
  // Only parsed JSON is passed on directly. The call after it wraps the raw text in a query field,
  // so expansion runs on inputs that are not JSON as well.
  if (!args.is_discarded()) (void)expand_evidence_markers(args, state);
  (void)expand_evidence_markers(OJson{{"query", std::string(input)}}, state);
  (void)grounded;
}

void chart_request(std::string_view input) {
  using namespace tools;
  // Both the strict and the lenient reading are tested. What the lenient one accepts must, once
  // written, be accepted by the strict reader with the same content.
  for (auto read : {deserialize_chart_request(input), read_chart_request_lenient(input)}) {
    if (!read) continue;
    auto written = serialize_chart_request(*read);
    check(written.has_value(), "chart_request", "a request that was read cannot be written");
    auto again = deserialize_chart_request(*written);
    check(again.has_value() && *again == *read, "chart_request", "the written request reads back different");
  }
}

void desktop_intent(std::string_view input) {
  using namespace tools;
  // The same input is tried in three shapes: as the arguments themselves, as free text under
  // "input", and as the target of a click. Only the first can be discarded, so the other two run
  // for every input.
  std::array<OJson, 3> args_list{parse_or_discarded(input), OJson{{"input", std::string(input)}},
                                 OJson{{"action", "click"}, {"target", std::string(input)}}};
  for (const auto& args : args_list) {
    if (args.is_discarded()) continue;
    auto action = infer_os_action(args);
    check(!action.empty(), "desktop_intent", "no action");
    (void)action_target(args, action);
    auto selector = build_element_selector(args);
    check(selector.is_object(), "desktop_intent", "the selector is not an object");
  }
  (void)app_hint_from_text(input);
}

void tool_args(std::string_view input) {
  // The input is normalized as the whole arguments, as a parsed value under "input", and as a
  // plain string under "input"; the last form needs no valid JSON.
  OJson parsed = parse_or_discarded(input);
  if (!parsed.is_discarded()) {
    (void)tools::normalize_tool_args(parsed);
    (void)tools::normalize_tool_args(OJson{{"input", parsed}});
  }
  (void)tools::normalize_tool_args(OJson{{"input", std::string(input)}});
}

void attachment_markers(std::string_view input) {
  size_t start = 0;
  // The bound is inclusive so that the empty line after a final LF is read as well: "a\n" gives
  // "a" and then "" at position 2. Empty input is read as one empty line.
  while (start <= input.size()) {
    auto end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    auto line = input.substr(start, end - start);
    if (auto candidate = backend::attachment_candidate(line)) {
      auto path = backend::normalize_attachment_path(*candidate);
      check(!backend::content_type_for(path).empty(), "attachment_markers", "no content type");
    }
    start = end + 1;
  }
}

// Inert markup: no element or attribute that runs script or loads a page. Text
// has its '<' escaped, so every '<' of the output opens a tag.
void expect_inert(std::string_view target, const std::string& html) {
  // Everything below searches this lowered copy, so "<ScRiPt" and "ONCLICK" are matched by the
  // lower-case names.
  const std::string l = ascii_lower(html);
  for (const char* bad : {"<script", "<iframe", "<object", "<embed", "<style", "<foreignobject", "<animate", "<set",
                          "<meta", "<base", "<link", "<frame"}) {
    const auto at = l.find(bad);
    if (at == std::string::npos) continue;
    // The next character tells whether the tag name ends here: "<set>" has '>' and fails, while
    // "<settings>" has 't' and passes. At the end of the text '\0' stands in, which counts as an
    // ended name.
    const char after = at + std::strlen(bad) < l.size() ? l[at + std::strlen(bad)] : '\0';
    if (std::isalnum(static_cast<unsigned char>(after)) || after == '-' || after == ':') continue;  // <settings>
    invariant_failed(target, std::string("kept ") + bad);
  }
  size_t i = 0;
  while ((i = l.find('<', i)) != std::string::npos) {
    ++i;
    // Walk the attributes of this tag, values quoted or bare.
    while (i < l.size() && l[i] != '>') {
      if (std::isspace(static_cast<unsigned char>(l[i]))) {
        ++i;
        // In a run of spaces the name comes out empty and the outer loop moves to the next
        // character.
        size_t name_start = i;
        while (i < l.size() && !std::isspace(static_cast<unsigned char>(l[i])) && l[i] != '=' && l[i] != '>') ++i;
        std::string_view name(l.data() + name_start, i - name_start);
        // The length test lets an attribute called just "on" pass, while "onclick" fails.
        if (name.size() > 2 && name.substr(0, 2) == "on") invariant_failed(target, "kept an event attribute");
        if (i < l.size() && l[i] == '=') {
          ++i;
          std::string value;
          if (i < l.size() && (l[i] == '"' || l[i] == '\'')) {
            char q = l[i++];
            // A quoted value runs to the same quote character, so a space or '>' inside it does
            // not end the value or the tag.
            size_t close = l.find(q, i);
            // For an unclosed quote the value is the rest of the text and i ends at size + 1. The
            // loop conditions stop there, and find from beyond the end returns npos.
            if (close == std::string::npos) close = l.size();
            value = l.substr(i, close - i);
            i = close + 1;
          } else {
            size_t vs = i;
            while (i < l.size() && !std::isspace(static_cast<unsigned char>(l[i])) && l[i] != '>') ++i;
            value = l.substr(vs, i - vs);
          }
          if (name == "href" || name == "src" || name == "xlink:href" || name == "action" || name == "formaction") {
            // Browsers ignore tabs and line breaks inside a URL, so these are dropped before
            // comparing: "java\tscript:" becomes "javascript:".
            std::string v;
            for (char c : value) {
              if (!std::isspace(static_cast<unsigned char>(c)) && c > 0x1f) v += c;
            }
            // Image data URLs are let through, while other data URLs such as "data:text/html" are
            // reported.
            if (v.rfind("javascript:", 0) == 0 || v.rfind("vbscript:", 0) == 0 ||
                (v.rfind("data:", 0) == 0 && v.rfind("data:image/", 0) != 0)) {
              invariant_failed(target, "kept a script URL in " + std::string(name));
            }
          }
        }
      } else {
        ++i;
      }
    }
  }
}

void sanitizer(std::string_view input) {
  // One input goes through the HTML, SVG and Markdown paths, and the output of each must meet the
  // same rules.
  expect_inert("sanitizer", ui::sanitize_html(input).html());
  expect_inert("sanitizer", ui::sanitize_svg(input).html());
  expect_inert("sanitizer", ui::render_markdown(input).html());
  const std::string escaped = ui::escape_html(input);
  check(escaped.find('<') == std::string::npos, "sanitizer", "escape_html kept '<'");
}

// A results page from the search engine (or from whatever answers in its place).
void search_results(std::string_view input) {
  using namespace tools;
  // The quick group reading must agree with the full pattern on every page.
  SearchMatches quick(input, "duckduckgo.com"), full(input, "duckduckgo.com");
  full.use_full_pattern_for_groups();
  while (true) {
    auto a = quick.next();
    auto b = full.next();
    // Both readers advance in step and must run out together. Once this holds, testing a alone is
    // enough before b is dereferenced.
    check(a.has_value() == b.has_value(), "search_results", "quick and full readings find different matches");
    if (!a) break;
    check(a->url == b->url && a->title == b->title && a->snippet == b->snippet, "search_results",
          "quick and full readings disagree on a match");
  }
  auto results = read_search_results(input, "duckduckgo.com");
  auto ranked = rank_search_results(results, input.substr(0, 200), 8);
  // The result is bounded by the limit and by the input: 20 results leave at most 8, 3 results at
  // most 3.
  check(ranked.size() <= 8 && ranked.size() <= results.size(), "search_results", "ranking kept too many");
  (void)search_results_block(ranked);
  (void)percent_decode(input);
}

void html_to_text(std::string_view input) {
  using namespace tools;
  const std::string text = tools::html_to_text(input);
  (void)extract_title(input);
  (void)strip_tags(input);
  (void)decode_html_entities(input);
  // The limits include the edges: zero, a single character, and 500, which is longer than many
  // short texts.
  for (size_t limit : {size_t{0}, size_t{1}, size_t{7}, size_t{500}}) (void)truncate_chars(text, limit);
}

// The name given here is what find_fuzz_target matches, and it is the same one the body passes to
// check, so a failure report names the target to run.
constexpr FuzzTarget kTargets[] = {
    {"agent_output", agent_output},       {"structured_result", structured_result},
    {"routing_decision", routing_decision}, {"query_context", query_context},
    {"grounding", grounding},             {"chart_request", chart_request},
    {"desktop_intent", desktop_intent},   {"tool_args", tool_args},
    {"attachment_markers", attachment_markers}, {"sanitizer", sanitizer},
    {"search_results", search_results},   {"html_to_text", html_to_text},
    {"plan_reader", plan_reader},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const FuzzTarget> fuzz_targets() { return kTargets; }

// The match is exact and case-sensitive. The pointer leads into the static table, so callers may
// keep it; an unknown name gives null.
const FuzzTarget* find_fuzz_target(std::string_view name) {
  for (const auto& t : kTargets) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace kestrune::fuzz
