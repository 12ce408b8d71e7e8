/*
 * Builds the list of agents for a planned query and narrows it to the limit. discover_candidates
 * chains the two halves: read_candidates runs the gathering as one database job, then
 * pick_candidates asks the selector model, but only when the list is too long. The prompt numbers
 * the candidates by position and the reply is read back as positions, so both steps need the same
 * list in the same order. A failed model call or a reply without a usable index ends in the head
 * of the gathered order, where the core domains come first.
 */
#include "engine/candidates.h"

#include "core/text.h"
#include "core/unicode_text.h"
#include "db/async.h"
#include "engine/supervisor_lookup.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>

namespace kestrune::engine {

namespace {

// Accepts one leading plus and then digits only: "+5" gives 5, while "", "+", "-1" and "2." give
// nothing.
std::optional<uint64_t> parse_unsigned(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. With 1844674407370955161 read so far, a
    // next digit 5 just fits the 64-bit maximum and a 6 is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool has_domain(const std::vector<backend::AgentInfo>& list, std::string_view domain) {
  return std::any_of(list.begin(), list.end(), [&](const backend::AgentInfo& a) { return a.domain == domain; });
}

std::vector<backend::AgentInfo> first_candidates(const std::vector<backend::AgentInfo>& candidates) {
  const size_t n = std::min(candidates.size(), kCandidateLimit);
  return {candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace

namespace {

// Optional columns that are unset become empty strings; tools are reduced to their names.
backend::AgentInfo candidate_of(const backend::SupervisorRecord& supervisor,
                                const std::vector<backend::ToolRecord>& tools) {
  backend::AgentInfo c;
  for (const auto& t : tools) c.tools.push_back(t.name);
  c.id = supervisor.id;
  c.name = supervisor.name;
  c.description = supervisor.description.value_or("");
  c.instructions = supervisor.instructions.value_or("");
  c.model = supervisor.model.value_or("");
  c.domain = supervisor.domain;
  c.version = supervisor.version.value_or("");
  c.response_format = supervisor.response_format;
  c.code = supervisor.code;
  return c;
}

std::vector<backend::ToolRecord> linked_tools(db::Connection& conn, int64_t supervisor_id) {
  auto tools = backend::tools_for_supervisor(conn, supervisor_id);  // a failed read counts as no tools
  return tools ? std::move(*tools) : std::vector<backend::ToolRecord>{};
}

}  // namespace

backend::AgentInfo supervisor_to_candidate(db::Connection& conn, backend::SupervisorRecord supervisor) {
  return candidate_of(supervisor, linked_tools(conn, supervisor.id));
}

GatheredSupervisors gather_supervisors(db::Connection& conn) {
  auto all = backend::list_supervisors_by_priority(conn);  // a failed read counts as no supervisors
  std::set<std::string> seen;
  GatheredSupervisors out;
  auto take = [&](backend::SupervisorRecord row) {
    // The first row of a domain wins. The core lookups run before the priority list is walked, so
    // a core supervisor met again there is dropped here.
    if (!seen.insert(row.domain).second) return;
    auto tools = linked_tools(conn, row.id);
    // The candidate has to be built before the next line moves the row and its tools into the
    // setup. Pushing both together keeps the two lists parallel, with equal indices for the same
    // supervisor.
    out.candidates.push_back(candidate_of(row, tools));
    out.setups.push_back(step_setup_of(conn, std::move(row), std::move(tools)));
  };
  for (std::string_view domain : kCoreDomains) {
    auto row = backend::find_supervisor_by_domain(conn, domain);
    // The outer test covers a failed lookup and the inner one a domain without a supervisor;
    // either way the domain is passed over.
    if (row && *row) take(std::move(**row));
  }
  if (all) {
    for (auto& s : *all) take(std::move(s));
  }
  return out;
}

std::vector<backend::AgentInfo> gather_candidates(db::Connection& conn) {
  return std::move(gather_supervisors(conn).candidates);
}

std::string selector_prompt(std::string_view clean_query, const std::vector<backend::AgentInfo>& candidates) {
  std::string list;
  for (size_t i = 0; i < candidates.size(); ++i) {
    // The printed number is the position in the vector, which select_candidates later uses as an
    // index.
    list += fmt::format("{}. [{}] {}\n", i, candidates[i].domain, candidates[i].description);
  }
  return fmt::format(
      "USER_QUERY: {}\n\nCANDIDATE_AGENTS:\n{}\n\nINSTRUCTION: Select Top {} agents. Respond with ONLY indices (0, 2, "
      "5).",
      clean_query, list, kCandidateLimit);
}

std::vector<size_t> read_selector_indices(std::string_view reply, size_t count) {
  std::vector<size_t> out;
  // Unusable pieces are skipped one by one: with a count of 10, "0, x, 12, 3" yields 0 and 3. The
  // index test in select_candidates relies on the bound checked here.
  for (const auto& raw : split(reply, ',')) {
    const std::string_view piece = trim_unicode_view(raw);
    if (piece.empty()) continue;
    auto n = parse_unsigned(piece);
    if (n && *n < count) out.push_back(static_cast<size_t>(*n));
  }
  return out;
}

std::vector<backend::AgentInfo> select_candidates(const std::vector<backend::AgentInfo>& candidates,
                                                  std::string_view reply) {
  const auto indices = read_selector_indices(reply, candidates.size());
  if (indices.empty()) return first_candidates(candidates);
  std::vector<backend::AgentInfo> picked;
  for (size_t i = 0; i < indices.size() && picked.size() < kCandidateLimit; ++i)
    picked.push_back(candidates[indices[i]]);
  // Core domains take only the slots still free. Six picks that cover just "web" leave room for
  // "stealth" and "office"; "chat" is then left out.
  for (std::string_view domain : kCoreDomains) {
    if (picked.size() >= kCandidateLimit) break;
    if (has_domain(picked, domain)) continue;
    auto it = std::find_if(candidates.begin(), candidates.end(),
                           [&](const backend::AgentInfo& a) { return a.domain == domain; });
    if (it != candidates.end()) picked.push_back(*it);
  }
  return picked;
}

boost::asio::awaitable<std::vector<backend::AgentInfo>> read_candidates(const db::Database& db) {
  auto gather = db::run(db, [](db::Connection& c) { return gather_candidates(c); });
  co_return co_await std::move(gather);
}

boost::asio::awaitable<std::vector<backend::AgentInfo>> pick_candidates(const llm::Client& client,
                                                                        std::string clean_query,
                                                                        std::vector<backend::AgentInfo> candidates) {
  if (candidates.size() <= kCandidateLimit) co_return candidates;
  llm::Agent selector{std::string(kSelectorModel), std::string(kSelectorPreamble)};
  auto ask = client.prompt(std::move(selector), selector_prompt(clean_query, candidates));
  auto reply = co_await std::move(ask);
  // A failed call is treated like an unusable reply, so the caller still gets a list.
  if (!reply) co_return first_candidates(candidates);
  co_return select_candidates(candidates, *reply);
}

boost::asio::awaitable<std::vector<backend::AgentInfo>> discover_candidates(const db::Database& db,
                                                                            const llm::Client& client,
                                                                            std::string clean_query) {
  auto reading = read_candidates(db);
  auto candidates = co_await std::move(reading);
  auto picking = pick_candidates(client, std::move(clean_query), std::move(candidates));
  co_return co_await std::move(picking);
}

}  // namespace kestrune::engine
