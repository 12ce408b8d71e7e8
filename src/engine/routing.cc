/*
 * Produces an `OrchestrationDecision` either from a model's JSON reply or from word rules, and
 * writes decisions back as JSON. On the model side, `router_prompt` builds the question and
 * `read_router_reply` cuts the JSON out of the answer for the strict reader. On the rule side,
 * `decide_fast_route` tries workflow phrases, then the supervisors' keywords through
 * `match_fast_path`, then greeting and length. `complex_intent_override` stands apart and is not
 * called by `decide_fast_route`, so a caller who wants it must run it first.
 */
#include "engine/routing.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "engine/json_record.h"
#include "engine/structured_result.h"

#include <fmt/format.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdio>
#include <memory>

namespace kestrune::engine {

namespace {

struct RouteName {
  OrchestrationRoute route;
  std::string_view json;
  std::string_view display;
};
// The lookups in both directions scan this table. A route added to the enum without a row here
// would be written as `multi_step`.
constexpr RouteName kRouteNames[] = {
    {OrchestrationRoute::DirectChat, "direct_chat", "DirectChat"},
    {OrchestrationRoute::SingleDomain, "single_domain", "SingleDomain"},
    {OrchestrationRoute::MultiStep, "multi_step", "MultiStep"},
};

// Looked for as substrings of lowered text, so entries must be lower case, and `report` is also
// found in `reporter`.
constexpr std::array<std::string_view, 7> kComplexIntentWords = {"pdf",    "docx",     "xlsx",     "csv",
                                                                 "report", "research", "summarize"};
constexpr std::array<std::string_view, 3> kGreetings = {"hi", "hello", "hey"};
constexpr std::array<std::string_view, 9> kHighValueKeywords = {"pdf",    "csv",    "docx",     "xlsx",      "chart",
                                                                "report", "search", "document", "web_search"};
// What a literal keyword must escape to stay literal inside a pattern.
constexpr std::string_view kPatternMetacharacters = "\\.+*?()|[]{}^$#&-~";

std::optional<OrchestrationRoute> route_from_json_value(std::string_view s) {
  for (const auto& r : kRouteNames) {
    if (r.json == s) return r.route;
  }
  return std::nullopt;
}

Error unknown_route(std::string_view s) {
  return Error("unknown variant `" + std::string(s) +
               "`, expected one of `direct_chat`, `single_domain`, `multi_step`");
}

// Takes the name as a plain string, `"multi_step"`, or as the single key of an object whose value
// is null, `{"multi_step": null}`. `d.route` is set only once the whole value has been accepted.
Status read_route(OrchestrationDecision& d, const Json& v) {
  if (v.is_string()) {
    auto r = route_from_json_value(v.get<std::string>());
    if (!r) return unknown_route(v.get<std::string>());
    d.route = *r;
    return ok();
  }
  if (v.is_object() && v.size() == 1) {
    auto r = route_from_json_value(v.begin().key());
    if (!r) return unknown_route(v.begin().key());
    if (!v.begin().value().is_null()) return invalid_json_type(v.begin().value(), "unit variant");
    d.route = *r;
    return ok();
  }
  return invalid_json_type(v, "enum OrchestrationRoute");
}

const std::vector<JsonField<OrchestrationDecision>>& decision_fields() {
  using D = OrchestrationDecision;
  static const std::vector<JsonField<D>> f{
      {"route", true, &read_route},
      json_optional_text_field("domain", &D::domain),
      json_text_field("personality_mode", &D::personality_mode),
      json_text_field("reason", &D::reason),
  };
  return f;
}

template <size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  for (auto w : words) {
    if (contains(text, w)) return true;
  }
  return false;
}

icu::UnicodeString to_unicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// Matches the keyword as literal text between word boundaries: `web-search` becomes
// `\bweb\-search\b`, and `csv` is found in `a csv file` but not in `csvs`. The ICU matcher refers
// to `query` without copying it, so the string must live until `find` returns.
bool keyword_matches_unicode(std::string_view keyword, const icu::UnicodeString& query) {
  std::string pattern = "\\b";
  for (char c : keyword) {
    if (kPatternMetacharacters.find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  pattern += "\\b";
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> re(
      icu::RegexPattern::compile(to_unicode(pattern), UREGEX_CASE_INSENSITIVE, status));
  // Must come before `re` is used: a failed compile yields no pattern object.
  if (U_FAILURE(status)) return false;  // such a keyword is skipped
  std::unique_ptr<icu::RegexMatcher> matcher(re->matcher(query, status));
  if (U_FAILURE(status)) return false;
  const bool found = matcher->find(status);
  return U_SUCCESS(status) && found;
}

// Null means the supervisor takes no part; otherwise the pointer leads to an optional that holds a
// value, which lets `match_fast_path` dereference twice. With artifacts, the skip flag wins, then
// the artifact keywords replace the general ones. An artifact list that is present but empty still
// replaces them.
const std::optional<std::string>* keyword_text_for(const FastPathSupervisor& s, bool has_artifacts) {
  if (has_artifacts) {
    if (s.skip_fast_path_if_artifacts) return nullptr;
    if (s.artifact_fast_path_keywords) return &s.artifact_fast_path_keywords;
  }
  return s.fast_path_keywords ? &s.fast_path_keywords : nullptr;
}

OrchestrationDecision make_decision(OrchestrationRoute route, std::optional<std::string> domain, std::string_view mode,
                                    std::string_view reason) {
  return {route, std::move(domain), std::string(mode), std::string(reason)};
}

}  // namespace

std::string_view route_json_value(OrchestrationRoute route) {
  for (const auto& r : kRouteNames) {
    if (r.route == route) return r.json;
  }
  return "multi_step";
}

std::string_view route_display_name(OrchestrationRoute route) {
  for (const auto& r : kRouteNames) {
    if (r.route == route) return r.display;
  }
  return "MultiStep";
}

std::string decision_to_json(const OrchestrationDecision& decision) {
  Json o = Json::object();
  o["route"] = route_json_value(decision.route);
  o["domain"] = decision.domain ? Json(*decision.domain) : Json(nullptr);
  o["personality_mode"] = decision.personality_mode;
  o["reason"] = decision.reason;
  // Without the `replace` handler, `dump` would throw on text that is not valid UTF-8.
  return o.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<OrchestrationDecision> read_orchestration_decision(std::string_view json_text) {
  auto json = parse_json_strict(json_text);
  if (!json) return json.error();
  return read_json_record<OrchestrationDecision>(*json,
                                                 {"struct OrchestrationDecision", decision_fields(), true, 4, {}});
}

std::string router_prompt(std::string_view query, std::string_view context, const llm::History& history) {
  std::string rendered;
  for (size_t i = 0; i < history.size(); ++i) {
    if (i) rendered += '\n';
    rendered += llm::render_turn(history[i]);
  }
  return fmt::format("QUERY: {}\nCONTEXT: {}\nHISTORY: {}\nDecide route.", query, context, rendered);
}

// Keeps the span from the first `{` to the last `}`, which drops prose or a code fence around the
// object. Two objects in one reply end up in the same span, so the strict parse fails and nothing
// is returned.
std::optional<OrchestrationDecision> read_router_reply(std::string_view reply) {
  std::string_view text = trim_unicode_view(reply);
  const size_t open = text.find('{');
  const size_t close = text.rfind('}');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    text = text.substr(open, close - open + 1);
  }
  auto decision = read_orchestration_decision(text);
  if (!decision) return std::nullopt;
  return std::move(*decision);
}

std::optional<OrchestrationDecision> complex_intent_override(std::string_view query) {
  if (!contains_any(unicode_lower(query), kComplexIntentWords)) return std::nullopt;
  return make_decision(OrchestrationRoute::MultiStep, std::nullopt, "orchestrator", "Heuristic override.");
}

bool is_workflow_request(std::string_view text) {
  const std::string lower = unicode_lower(text);
  return contains(lower, "workflow") || contains(lower, "traceability") || contains(lower, " plan for ") ||
         contains(lower, "create a plan") || lower.starts_with("plan ");
}

// Length in bytes, plus 100 per word, plus 1000 when the whole keyword is a high-value one. `pdf`
// scores 3 + 100 + 1000 = 1103, while `pdf export` gets only 10 + 200 = 210, because the list is
// compared for equality.
int64_t keyword_score(std::string_view keyword) {
  const std::string lower = unicode_lower(keyword);
  bool high_value = false;
  for (auto k : kHighValueKeywords) high_value = high_value || lower == k;
  return static_cast<int64_t>(keyword.size()) + 100 * static_cast<int64_t>(split_white_space(keyword).size()) +
         (high_value ? 1000 : 0);
}

bool keyword_matches(std::string_view keyword, std::string_view query) {
  return keyword_matches_unicode(keyword, to_unicode(query));
}

// The highest-scoring keyword across the supervisors wins. Equal scores go to the higher
// `routing_priority`, and if that is equal too, the earlier match stays.
std::optional<std::string> match_fast_path(const std::vector<FastPathSupervisor>& supervisors, std::string_view query,
                                           bool has_artifacts) {
  const icu::UnicodeString lower_query = to_unicode(unicode_lower(query));
  struct Best {
    const FastPathSupervisor* supervisor;
    int64_t score;
  };
  std::optional<Best> best;
  for (const auto& s : supervisors) {
    const auto* text = keyword_text_for(s, has_artifacts);
    if (!text) continue;
    for (const auto& piece : split(**text, ',')) {
      const std::string keyword = trim_unicode(piece);
      // The empty test matters for lists such as `pdf, ,csv`: an empty keyword would give the
      // pattern `\b\b`, which matches a query containing any word.
      if (keyword.empty() || !keyword_matches_unicode(keyword, lower_query)) continue;
      const int64_t score = keyword_score(keyword);
      if (!best || score > best->score ||
          (score == best->score && s.routing_priority > best->supervisor->routing_priority)) {
        best = Best{&s, score};
      }
    }
  }
  if (!best) return std::nullopt;
  std::fputs(
      fmt::format("FAST-PATH: Query matched best keyword cluster for domain '{}'\n", best->supervisor->domain).c_str(),
      stdout);
  return best->supervisor->domain;
}

// The order of the tests decides: a workflow phrase beats a keyword match, and a keyword match
// beats the greeting and length rules. When the supervisors could not be read, the error is
// printed and the later rules still apply.
OrchestrationDecision decide_fast_route(const Result<std::vector<FastPathSupervisor>>& supervisors,
                                        std::string_view query, bool has_artifacts) {
  if (is_workflow_request(query)) {
    return make_decision(OrchestrationRoute::MultiStep, std::nullopt, "orchestrator", "Workflow request.");
  }
  std::optional<std::string> domain;
  if (supervisors) {
    domain = match_fast_path(*supervisors, query, has_artifacts);
  } else {
    std::fputs(fmt::format("Error fetching supervisors: {}\n", supervisors.error().to_string()).c_str(), stderr);
  }
  if (domain) return make_decision(OrchestrationRoute::SingleDomain, std::move(domain), "operator", "Heuristic.");
  const std::string lower = unicode_lower(query);
  bool greeting = false;
  for (auto g : kGreetings) greeting = greeting || lower.starts_with(g);
  // The length is in bytes, not characters. A query of 40 bytes or more still goes to chat when it
  // opens with a greeting.
  if (query.size() < 40 || greeting) {
    return make_decision(OrchestrationRoute::DirectChat, std::string("chat"), "assistant", "Conversation.");
  }
  return make_decision(OrchestrationRoute::MultiStep, std::nullopt, "operator", "Heuristic.");
}

}  // namespace kestrune::engine
