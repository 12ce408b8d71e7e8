/*
 * Builds a prompt from a result, sends it to the model and folds the reply back into that result.
 * Both passes take settings from the caller or else load them, await the reply and then edit the
 * record they hold by reference, so the caller must keep that record and the services alive until
 * the coroutine ends. The step pass replaces the summary with cleaned text; the final pass expects
 * JSON, found by read_final_reply and applied by apply_final_reply.
 */
#include "engine/synthesis.h"

#include "backend/agents_tools.h"
#include "backend/setting_keys.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "db/async.h"
#include "engine/display_format.h"
#include "engine/tool_call.h"

#include <fmt/format.h>

#include <array>

namespace kestrune::engine {

namespace {

// For a synthesizer row without a model of its own.
constexpr std::string_view kSynthesizerModel = backend::kFallbackModel;
constexpr std::string_view kStepInstructions =
    "You are a professional assistant. Synthesize a 1-sentence summary of the task completion.";
constexpr std::string_view kFinalInstructions = "Professional synthesizer.";
constexpr std::array<std::string_view, 3> kHiddenEvidenceStyles = {"delivery", "artifact", "help"};

// The three names in the last line are the ones apply_final_reply looks up, so renaming one means
// changing both places.
constexpr std::string_view kFinalPromptTail =
    "\n\nARCHITECTURE V3.6: CONVERSATIONAL ALIGNMENT\n        1. Intent-Driven Response: Read the USER_QUERY "
    "carefully. Your response MUST answer ONLY what the user asked — nothing more.\n           - If the user asks a "
    "specific question (e.g. \"what is her rating?\"), answer with JUST that data point.\n           - If the user "
    "asks for a general description, give a BRIEF 1-2 sentence summary. Do NOT list every detail from the data.\n  "
    "         - If the user asks for analysis, research, or a report, THEN provide detailed findings.\n        2. UI "
    "Pruning: STRIP ALL internal artifacts like \"NEXT STEPS:\", \"PLAN:\", \"Internal Reasoning:\", and \"Vision "
    "Insights:\".\n        3. Evidence Governance: Set keep_sources to true ONLY if the user explicitly asked for "
    "sources, references, or citations. Otherwise set it to false.\n        4. Grounding Safety: If CURRENT_RESPONSE "
    "has charts or file artifacts, acknowledge them briefly. But for text-only responses, do NOT pad the answer with "
    "unrequested details.\n        5. Creative Preservation: If the response is creative (story, greeting, poem), "
    "PRESERVE its essence verbatim.\n        \n        Output JSON: {\"message\": \"...\", \"keep_sources\": bool, "
    "\"keep_attachments\": bool}";

std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Leading repetitions of a label, with the white space around them.
std::string_view strip_leading_label(std::string_view text, std::string_view label) {
  // Matching looks past leading white space, but a text without the label is returned with that
  // space. "Summary: Summary: Done" becomes " Done", and clean_step_summary trims the rest. The
  // label must not be empty, or the loop would not end.
  for (;;) {
    std::string_view rest = trim_unicode_start_view(text);
    if (!rest.starts_with(label)) return text;
    text = rest.substr(label.size());
  }
}

// Parsing with exceptions off yields a discarded value for bad text, which becomes nullopt. The
// text "null" is valid and gives a JSON null, not nullopt.
std::optional<Json> parse_value(std::string_view text) {
  Json v = Json::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// The text between a leading and a trailing fence, or the whole text.
std::string_view fenced_body(std::string_view trimmed) {
  std::string_view rest;
  // The longer opening is tested first; otherwise the word json would stay at the head of the
  // body.
  if (trimmed.starts_with("```json")) {
    rest = trimmed.substr(7);
  } else if (trimmed.starts_with("```")) {
    rest = trimmed.substr(3);
  } else {
    return trimmed;
  }
  rest = trim_unicode_view(rest);
  // Without a closing fence the text goes back whole, opening included, and the brace search in
  // read_final_reply can still find the object.
  if (!rest.ends_with("```")) return trimmed;
  return trim_unicode_view(rest.substr(0, rest.size() - 3));
}

boost::asio::awaitable<SynthesizerSettings> load_settings(const db::Database& db, SynthesisPass pass) {
  auto read = db::run(db, [pass](db::Connection& c) { return read_synthesizer_settings(c, pass); });
  co_return co_await std::move(read);
}

}  // namespace

SynthesizerSettings read_synthesizer_settings(db::Connection& conn, SynthesisPass pass) {
  // A failed query and a missing row both fall through to the built-in texts, so this function
  // reports no error. The pass matters only then: a row serves both passes, and its null
  // instructions become empty, not the built-in ones.
  auto row = backend::find_agent_prompt(conn, "synthesizer");
  if (row && *row) {
    return {(*row)->instructions.value_or(""), (*row)->model.value_or(std::string(kSynthesizerModel))};
  }
  return {std::string(pass == SynthesisPass::Step ? kStepInstructions : kFinalInstructions),
          std::string(kSynthesizerModel)};
}

Json step_result_json(const SupervisorExecutionResult& result) {
  Json charts = Json::array();
  for (const auto& c : result.charts) charts.push_back(chart_part_to_json(c));
  Json messages = Json::array();
  for (const auto& m : result.messages) {
    Json o = Json::object();
    o["message"] = m.message;
    o["role"] = m.role;
    messages.push_back(std::move(o));
  }
  Json out = Json::object();
  out["findings"] = result.extra.is_object() ? result.extra : Json::object();
  out["charts"] = std::move(charts);
  out["artifacts"] = result.artifacts;
  out["evidence"] = result.evidence;
  // The step's own answer: the sentence to write is drawn from it.
  out["summary"] = result.summary;
  out["messages"] = std::move(messages);
  return out;
}

std::string step_summary_prompt(std::string_view instructions, std::string_view task,
                                const SupervisorExecutionResult& result, std::string_view report_style) {
  return fmt::format(
      "{}\n\nUSER INTENT: {}\nSTEP_RESULT: {}\nSTYLE: {}\n\nINSTRUCTION: Synthesize a professional, 1-sentence "
      "summary based STRICTLY on the STEP_RESULT. Output ONLY text:",
      instructions, task, dump(step_result_json(result)), report_style);
}

std::string final_synthesis_prompt(std::string_view query, const StructuredResponse& response) {
  auto json = serialize_structured_response(response);
  std::string prompt = "USER_QUERY: ";
  prompt += query;
  prompt += "\nCURRENT_RESPONSE: ";
  if (json) prompt += *json;
  prompt += kFinalPromptTail;
  return prompt;
}

std::string clean_step_summary(std::string_view reply) {
  const std::string cleaned = clean_display_text(reply);
  // The longer label goes first: "Professional Summary: Summary: Done." ends as "Done.", whereas a
  // reply with the two labels the other way round keeps the second.
  std::string_view text = strip_leading_label(cleaned, "Professional Summary:");
  text = strip_leading_label(text, "Summary:");
  return linkify_sources(trim_unicode_view(text));
}

// Attempts run from least to most altering and the first that parses wins, so a valid reply never
// goes through repair. A bare number or string also counts as a value here; apply_final_reply
// ignores it.
std::optional<Json> read_final_reply(std::string_view reply) {
  const std::string_view trimmed = trim_unicode_view(reply);
  if (auto v = parse_value(trimmed)) return v;
  const std::string prepared = repair_json_text(fenced_body(trimmed));
  if (auto v = parse_value(prepared)) return v;
  // If the prepared text is Sure: {"message":"Hi"} ok, the braces are at 6 and 21, so 16
  // characters are cut out and parsed.
  const size_t first = prepared.find('{');
  const size_t last = prepared.rfind('}');
  if (first == std::string::npos || last == std::string::npos || first >= last) return std::nullopt;
  return parse_value(std::string_view(prepared).substr(first, last - first + 1));
}

// Each member acts alone and only with the right type: {"message":"Hi","keep_sources":false}
// leaves one message and no sources, while attachments and artifacts stay. A flag that is missing,
// or is the string "false", removes nothing.
void apply_final_reply(StructuredResponse& response, const Json& reply) {
  if (!reply.is_object()) return;
  if (auto m = reply.find("message"); m != reply.end() && m->is_string()) {
    response.messages = {MessagePart{m->get<std::string>(), "assistant"}};
  }
  if (auto s = reply.find("keep_sources"); s != reply.end() && s->is_boolean() && !s->get<bool>()) {
    response.sources.clear();
  }
  if (auto a = reply.find("keep_attachments"); a != reply.end() && a->is_boolean() && !a->get<bool>()) {
    response.attachments.clear();
    response.artifacts.clear();
  }
}

boost::asio::awaitable<void> synthesize_step(SupervisorExecutionResult& result, std::string task,
                                             std::string report_style, const EngineServices& services,
                                             std::optional<SynthesizerSettings> preloaded) {
  // Evidence goes before the prompt is built, so the model does not see it either, and it stays
  // removed when the call fails.
  if (result.hide_evidence && std::find(kHiddenEvidenceStyles.begin(), kHiddenEvidenceStyles.end(), report_style) !=
                                  kHiddenEvidenceStyles.end()) {
    result.evidence.clear();
  }
  if (!preloaded) {
    auto loading = load_settings(services.db, SynthesisPass::Step);
    preloaded = co_await std::move(loading);
  }
  SynthesizerSettings settings = std::move(*preloaded);
  // The prompt must be built before the agent, whose construction moves the instructions out of
  // settings.
  std::string prompt = step_summary_prompt(settings.instructions, task, result, report_style);
  llm::Agent agent{std::move(settings.model), std::move(settings.instructions)};
  auto call = services.client.prompt(std::move(agent), std::move(prompt));
  auto reply = co_await std::move(call);
  result.summary = reply ? clean_step_summary(*reply) : linkify_sources(clean_display_text(result.summary));
}

boost::asio::awaitable<void> synthesize_final(StructuredResponse& response, const llm::History& history,
                                              std::string query, const EngineServices& services,
                                              std::optional<SynthesizerSettings> preloaded) {
  if (!preloaded) {
    auto loading = load_settings(services.db, SynthesisPass::Final);
    preloaded = co_await std::move(loading);
  }
  SynthesizerSettings settings = std::move(*preloaded);
  llm::Agent agent{std::move(settings.model), std::move(settings.instructions)};
  // The instructions travel only in the agent here; the step pass also repeats them in its prompt.
  auto call = services.client.chat(std::move(agent), history, llm::user_text(final_synthesis_prompt(query, response)));
  auto reply = co_await std::move(call);
  if (!reply) co_return;
  if (auto value = read_final_reply(*reply)) apply_final_reply(response, *value);
}

}  // namespace kestrune::engine
