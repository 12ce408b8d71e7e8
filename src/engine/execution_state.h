// The evidence-first working memory of one planned run: facts gathered by the
// steps, each tagged E1, E2 ... in the order added (answers cite them as [E1]),
// derived insight lines and gaps. It only grows; nothing is changed or removed.
// Row ids come from the caller's generator (the database handle's `next_id`).
#pragma once

#include "engine/structured_result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::engine {

struct EvidenceItem {
  std::string tag;
  std::string text;
  std::string source;
  int64_t id = 0;
  // The evidence object's "title", when it had one; for readers of reports.
  std::string title;
  friend bool operator==(const EvidenceItem&, const EvidenceItem&) = default;
};

struct ExecutionState {
  std::vector<EvidenceItem> evidence;
  std::vector<std::string> insights;
  std::vector<std::string> unknowns;
  uint64_t next_evidence_number = 1;
  // Some step brought findings, messages or charts of its own, beyond the
  // summary sentence that every step leaves.
  bool has_step_findings = false;
};

// Evidence or a step's own findings: something a report can be written from.
bool has_report_material(const ExecutionState& state);

using NextRowId = std::function<int64_t()>;

// Folds a step's evidence, text members of `extra` and summary into the state.
// An entry equal in text and source to an existing item is skipped and uses no tag.
void merge_step_into_state(ExecutionState& state, const NextRowId& next_id, const SupervisorExecutionResult& step);

std::string render_structured_state(const ExecutionState& state);

// A source line for a reader: "title: text (link)", each part only when known.
std::string evidence_reader_line(const EvidenceItem& item);

const EvidenceItem* find_evidence(const ExecutionState& state, std::string_view tag);

}  // namespace kestrune::engine
