/*
 * Turns a routed query into a list of steps, each a domain and a task. For a multi-step decision
 * the planner model gets a preamble with the registry table and the protocol, and its reply is
 * parsed as JSON. A failed or late call becomes plan text with the domain "error", so it takes the
 * same path through parsing and guardrails as a real reply. Whatever goes wrong, the returned plan
 * has at least one step.
 */
#include "engine/master_plan.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "engine/structured_result.h"
#include "llm/deadline.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>

namespace kestrune::engine {

namespace {

// Sent to the model word for word. Its sample outputs show the shape read_macro_task accepts, an
// array of objects with "domain" and "task". Names such as 'stealth', 'office' and 'chat' also
// stand as literals in the code below, so renaming a domain means changing both places.
constexpr std::string_view kProtocol = R"PROTOCOL(
═══ COORDINATION PROTOCOL ═══
1. INTERNAL APP GUIDANCE: If the query is specifically about USING this Kestrune application, you MUST route to the 'helper' domain for a single-step chat response.

2. DOMAIN DISCOVERY: Use the 'Equipped Tools' column in the Registry. NEVER assign a task to a domain that doesn't have the required tool.

3. MANDATORY MULTI-STEP WORKFLOW (THINK THEN ACT): 
   - Any request involving information gathering, research, or cross-domain execution MUST have at least TWO steps.
   - STEP 1 (GATHER): Always start with a research domain ('stealth' or 'web') to collect facts.
   - STEP 2 (ACTION/DELIVERY): Follow up with a synthesis domain ('office', 'text_writer', or 'chat') to deliver results.

4. DOCUMENT GENERATION RULES: 
   - If the user asks for a FILE (PDF, Word, DOCX, CSV, XLSX, Report, Chart), you MUST route the final step to a domain with 'document_writer' or 'charting'.
   - NEVER pick 'chat' to generate or deliver a structured file. Use 'chat' ONLY for conversational summaries.
   - ARTIFACT MANDATE: A plan for an artifact MUST ALWAYS have a Research/Search step first. No exceptions.

5. CRITICAL CONSTRAINTS:
   - NO SINGLE-STEP PLANS: If the query contains "research", "find", "generate", "pdf", or "report", a 1-step plan is STRICTLY FORBIDDEN and will be REJECTED.
   - ZERO-KNOWLEDGE: You must assume the system knows NOTHING about the topic initially. Always start with a search.
   - EXPLICIT DATA LINKING: In Step 2, you MUST explicitly list the findings from Step 1 that should be included (e.g. "Include the discovered causes and symptoms in the PDF").

═══ PLANNING FAILURES (DO NOT REPEAT) ═══
❌ BAD PLAN (Collapsed):
[{"domain": "chat", "task": "Research the latest electric car sales and answer the user"}]
✅ GOOD PLAN (Decomposed):
[{"domain": "stealth", "task": "Research the latest electric car sales figures"}, {"domain": "chat", "task": "Summarize the sales figures found in Task #1 for the user"}]

❌ BAD PLAN (Phantom Tool):
[{"domain": "chat", "task": "Write a PDF about renewable energy"}]
(The 'chat' domain has no PDF tools.)
✅ GOOD PLAN (Correct Domain):
[{"domain": "stealth", "task": "Research renewable energy sources and their growth"}, {"domain": "office", "task": "Generate a PDF about renewable energy from the findings of Task #1, listing the sources and their growth"}]

❌ BAD PLAN (Generative Procrastination):
[{"domain": "office", "task": "Generate a PDF report on aviation history"}]
(No research step: the office domain would write from nothing.)
✅ GOOD PLAN (Silicon Mandate):
[{"domain": "stealth", "task": "Research aviation history: key milestones and pioneers"}, {"domain": "office", "task": "Generate a PDF report on aviation history from the findings of Task #1, listing the milestones and pioneers"}]

═══ PLANNING EXAMPLES ═══
Input: "Create a PDF report about malaria"
Output: [{"domain": "stealth", "task": "Research malaria: causes, symptoms, treatment and prevention"}, {"domain": "office", "task": "Build a PDF report on malaria from the findings of Task #1"}]

Input: "How is the stock market doing today?"
Output: [{"domain": "stealth", "task": "Search for today's major stock indices and top news"}, {"domain": "chat", "task": "Summarize the index moves and news from Task #1 for the user"}]
)PROTOCOL";

// Domains kept out of the registry table, so the planner is not offered them as targets for a
// step.
constexpr std::array<std::string_view, 2> kPlannerOnlyDomains = {"orchestrator", "kestrune"};
// Written in lower case because the query is lowered before the search. The order decides which
// word is reported: "PDF report" gives "pdf".
constexpr std::array<std::string_view, 5> kDocumentWords = {"pdf", "docx", "xlsx", "csv", "report"};

bool planner_only(std::string_view domain) {
  for (auto d : kPlannerOnlyDomains) {
    if (d == domain) return true;
  }
  return false;
}

// The fallback when a reply cannot be used as a plan: one chat step carrying the given task.
std::vector<MacroTask> chat_plan(std::string_view task) { return {MacroTask{"chat", std::string(task)}}; }

// The reply of one planner call under its deadline: a late planner counts as a
// failing one, so the caller's guardrails still see a plan to correct.
boost::asio::awaitable<std::vector<MacroTask>> ask_planner(const std::vector<backend::AgentInfo>& candidates,
                                                           const PlannerConfig& config, const llm::Client& client,
                                                           const llm::History& history, std::string prompt,
                                                           std::string fallback_task,
                                                           std::chrono::steady_clock::duration limit) {
  auto call = build_master_plan_prompt(candidates, config, client, history, std::move(prompt));
  auto bounded = llm::with_deadline(std::move(call), limit);
  auto reply = co_await std::move(bounded);
  // An empty `reply` here means the deadline passed. An error of the client has already been
  // turned into plan text inside the call.
  const std::string text = reply ? std::move(*reply) : error_plan_text(planner_timeout_message(limit));
  co_return parse_macro_plan(text, fallback_task);
}

}  // namespace

std::string_view coordination_protocol() { return kProtocol; }

// Writes one row per candidate, for example "web | Finds pages | [search, fetch]"; a domain
// without tools shows "[none]". The header names the 'Equipped Tools' column that the protocol
// text refers to.
std::string registry_table(const std::vector<backend::AgentInfo>& candidates) {
  std::string table = "Domain | Purpose | Equipped Tools\n-------|---------|----------------\n";
  for (const auto& c : candidates) {
    if (planner_only(c.domain)) continue;
    std::string tools = join(c.tools, ", ");
    if (tools.empty()) tools = "none";
    table += fmt::format("{} | {} | [{}]\n", c.domain, c.description, tools);
  }
  return table;
}

// Instructions made only of white space, Unicode spaces included, count as missing. Others are
// returned untrimmed.
std::string planner_instructions_or_default(std::string stored) {
  if (is_unicode_blank(stored)) return std::string(kDefaultPlannerInstructions);
  return stored;
}

// Table and protocol enter only where the placeholder stands, so instructions without it reach the
// model with neither. Custom instructions therefore have to keep the placeholder.
std::string master_planner_preamble(const std::vector<backend::AgentInfo>& candidates, std::string_view instructions) {
  std::string preamble(instructions);
  replace_all(preamble, kRegistryPlaceholder, fmt::format("{}\n\n{}", registry_table(candidates), kProtocol));
  return preamble;
}

std::string error_plan_text(std::string_view message) {
  // Dumping the message as a JSON string adds the quotes and escapes what is inside, so a message
  // containing quotes or line breaks still gives a plan that parses. Invalid UTF-8 is replaced
  // rather than thrown on.
  const std::string task = Json(std::string(message)).dump(-1, ' ', false, Json::error_handler_t::replace);
  return fmt::format("[{{\"domain\": \"error\", \"task\": {}}}]", task);
}

// 30000 ms reads as "30 seconds" and 1500 ms as "1500 ms"; fractions of a millisecond are cut off.
std::string planner_timeout_message(std::chrono::steady_clock::duration limit) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  if (ms % 1000 == 0) return fmt::format("The master planner did not answer within {} seconds.", ms / 1000);
  return fmt::format("The master planner did not answer within {} ms.", ms);
}

// Returns text in both cases, the raw reply or an error plan, so a caller recognises a failure
// only by the "error" domain after parsing.
boost::asio::awaitable<std::string> build_master_plan_prompt(const std::vector<backend::AgentInfo>& candidates,
                                                             const PlannerConfig& config, const llm::Client& client,
                                                             const llm::History& history, std::string prompt_text) {
  llm::Agent planner{config.model, master_planner_preamble(candidates, config.instructions)};
  std::string prompt =
      trim_unicode_view(prompt_text).empty() ? std::string("current user query") : std::move(prompt_text);
  auto call = client.chat(std::move(planner), history, llm::user_text(std::move(prompt)));
  auto reply = co_await std::move(call);
  if (!reply) co_return error_plan_text(reply.error().to_string());
  co_return std::move(*reply);
}

// Besides the object form, ["chat", "Say hello"] is accepted. An array needs exactly two elements,
// as the minimum is 2 and there are two fields. Other member names in an object are ignored.
Result<MacroTask> read_macro_task(const Json& value) {
  // Built once and shared by later calls; the spec holds just a view of this vector.
  static const std::vector<JsonField<MacroTask>> fields{json_text_field("domain", &MacroTask::domain),
                                                        json_text_field("task", &MacroTask::task)};
  return read_json_record<MacroTask>(value, {"struct MacroTask", fields, true, 2, {}});
}

// A reply that is not JSON, not an array or an empty array becomes the chat fallback. The fallback
// has one step, so for a document request it triggers the guardrails like any other one-step plan.
std::vector<MacroTask> parse_macro_plan(std::string_view reply, std::string_view fallback_task) {
  auto json = parse_json_strict(reply);
  if (!json || !json->is_array() || json->empty()) return chat_plan(fallback_task);
  std::vector<MacroTask> plan;
  for (const auto& e : *json) {
    auto step = read_macro_task(e);
    // One unreadable step discards the whole plan, so no plan goes on with a step missing from its
    // middle.
    if (!step) return chat_plan(fallback_task);
    plan.push_back(std::move(*step));
  }
  return plan;
}

// Matches parts of words, so "reports" counts as well. The returned view points into the constant
// list and stays valid after the lowered copy is gone.
std::optional<std::string_view> document_request_word(std::string_view query) {
  const std::string lower = unicode_lower(query);
  for (auto w : kDocumentWords) {
    if (contains(lower, w)) return w;
  }
  return std::nullopt;
}

std::string reask_prompt(std::string_view query) {
  return fmt::format(
      "{}\n\n⚠️ COORDINATION FAILURE: Decompose this into at least TWO steps: 1. Research 2. Generation.", query);
}

// Needs no model, so it works even when the planner fails twice. The second task refers to the
// first as "Task #1", the same wording the protocol uses. The query is passed as a format
// argument, so braces in it are kept literally.
std::vector<MacroTask> forced_decomposition(std::string_view query) {
  return {
      {"stealth", fmt::format("Conduct exhaustive research on '{}'. Focus on gathering all relevant facts, data "
                              "points, and quotes for inclusion in a final report. Ensure everything is correctly "
                              "cited.",
                              query)},
      {"office", fmt::format("Using ONLY the research findings from Task #1, generate a professional document/report "
                             "about '{}' in the requested format (e.g., PDF, DOCX). Include all data points provided "
                             "by Task #1.",
                             query)},
  };
}

// Makes at most two planner calls, each with its own deadline. For "Make a PDF about tea" with a
// planner that times out twice, the first error plan has one step and leads to the second call;
// that plan has one step too, so the fixed research and document steps are returned.
boost::asio::awaitable<std::vector<MacroTask>> plan_query(const OrchestrationDecision& decision,
                                                          const std::vector<backend::AgentInfo>& candidates,
                                                          const PlannerConfig& config, const llm::Client& client,
                                                          const llm::History& history, std::string clean_query,
                                                          PlanningDeadlines deadlines) {
  // Other routes need no planner: the query becomes the task of a single step in the decided
  // domain, or in "chat" when none is set.
  if (decision.route != OrchestrationRoute::MultiStep) {
    co_return std::vector<MacroTask>{{decision.domain.value_or("chat"), clean_query}};
  }
  // The query is passed twice, once as the prompt and once as the task of the chat fallback.
  auto first = ask_planner(candidates, config, client, history, clean_query, clean_query, deadlines.first);
  auto plan = co_await std::move(first);
  // The guardrails are for document requests only: other plans stand as written.
  if (!document_request_word(clean_query) || plan.size() != 1) co_return plan;
  // The fallback task stays the plain query, so the failure notice added by reask_prompt goes to
  // the planner and not into a chat step.
  auto again =
      ask_planner(candidates, config, client, history, reask_prompt(clean_query), clean_query, deadlines.reask);
  auto replanned = co_await std::move(again);
  // The second plan replaces the first as soon as it has more than one step; its domains and tasks
  // are not compared with the query.
  if (replanned.size() != 1) co_return replanned;
  std::fputs(std::string(kGuardrailLine).c_str(), stdout);
  std::fflush(stdout);
  co_return forced_decomposition(clean_query);
}

}  // namespace kestrune::engine
