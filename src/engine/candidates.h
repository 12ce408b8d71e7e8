// Candidate discovery for planned queries: one candidate per domain, built
// from the supervisors (the core domains first, then the rest by descending
// routing priority), each with the names of the tools its agents carry. More
// than eight candidates go to a small selector model, whose picks are topped
// up with the core domains. Failed reads shrink the list; nothing fails.
#pragma once

#include "backend/agents_tools.h"
#include "backend/supervisors_planners.h"
#include "db/connection.h"
#include "db/database.h"
#include "engine/step_runner.h"
#include "llm/client.h"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

inline constexpr std::array<std::string_view, 4> kCoreDomains = {"stealth", "office", "web", "chat"};
inline constexpr size_t kCandidateLimit = 8;
inline constexpr std::string_view kSelectorModel = "llama3.2:1b";
inline constexpr std::string_view kSelectorPreamble = "You are a specialized agent selector.";

backend::AgentInfo supervisor_to_candidate(db::Connection& conn, backend::SupervisorRecord supervisor);

// Discovery order, before any selection.
std::vector<backend::AgentInfo> gather_candidates(db::Connection& conn);
// The same, with each gathered supervisor's step setup made from the rows the
// candidates are read from.
struct GatheredSupervisors {
  std::vector<backend::AgentInfo> candidates;
  std::vector<StepSetup> setups;
};
GatheredSupervisors gather_supervisors(db::Connection& conn);

std::string selector_prompt(std::string_view clean_query, const std::vector<backend::AgentInfo>& candidates);

// The indices of a selector reply, in reply order (repeats kept): the
// comma-separated pieces that are plain decimal numbers below `count`.
std::vector<size_t> read_selector_indices(std::string_view reply, size_t count);

// The selection for a usable reply (the first eight picks, then the missing
// core domains); the first eight candidates when no piece of it is usable.
std::vector<backend::AgentInfo> select_candidates(const std::vector<backend::AgentInfo>& candidates,
                                                  std::string_view reply);

// gather_candidates in one visit to the database.
boost::asio::awaitable<std::vector<backend::AgentInfo>> read_candidates(const db::Database& db);
// The gathered candidates as they are when they fit the limit, else the
// selector model's choice of them.
boost::asio::awaitable<std::vector<backend::AgentInfo>> pick_candidates(const llm::Client& client,
                                                                        std::string clean_query,
                                                                        std::vector<backend::AgentInfo> candidates);
// read_candidates, then pick_candidates.
boost::asio::awaitable<std::vector<backend::AgentInfo>> discover_candidates(const db::Database& db,
                                                                            const llm::Client& client,
                                                                            std::string clean_query);

}  // namespace kestrune::engine
