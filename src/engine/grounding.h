// Grounding of agent answers against the run's evidence. Answers cite evidence
// as [E3]; `compile_grounded_response` keeps only the summary sentences whose
// citations name existing evidence, drops long uncited sentences carrying
// figures and abstains when most cited sentences are unbacked.
// `expand_evidence_markers` replaces markers in a tool input by the quoted
// evidence, since tools cannot resolve them.
#pragma once

#include "engine/execution_state.h"
#include "engine/structured_result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::engine {

inline constexpr std::string_view kAbstainSummary = "ABSTAIN | REASON: INSUFFICIENT_EVIDENCE";

// One citation marker "[E<digits>]" found in a text.
struct CitationMatch {
  size_t position = 0;
  std::string text;  // the whole marker
  std::string tag;   // "E" and the digits
};

std::optional<CitationMatch> collect_citation_match(std::string_view text, size_t from = 0);

// Sentences as grounding reads them, each trimmed: a sentence ends at '.', '!'
// or '?' followed by white space or the end of the text, so "3.5 billion" stays
// in one piece. Blank pieces are left out.
std::vector<std::string_view> split_sentences(std::string_view text);

// The step result's summary reduced to its grounded sentences, or the
// abstention. The step is folded into a copy of `state` first so that evidence
// reported by this very step can be cited; `state` itself is not changed.
SupervisorExecutionResult compile_grounded_response(const SupervisorExecutionResult& step, const ExecutionState& state,
                                                    const NextRowId& next_id);

Json expand_evidence_markers(const Json& value, const ExecutionState& state);

}  // namespace kestrune::engine
