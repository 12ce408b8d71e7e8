// The row of one engine run in `execution_runs`: opened "running" before the
// query is routed and closed with the answer. A run whose answer has the
// status "failed" is closed "failed" with its error message, so that the work
// items and workflow steps judged by the run's status see the failure; every
// other answer closes the run "completed" without error message. A run whose
// task is cancelled (Stop) is left as it is: the Stop action marks it.
#pragma once

#include "engine/event_logger.h"
#include "engine/structured_result.h"
#include "platform/produced_files.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::engine {

// A file a run's answer names, with the plan step that made it (none for
// direct chat). Recorded as an artifact of the run when it closes, if it is a
// file the program produced.
struct ProducedFile {
  std::string path;
  std::optional<std::string> domain;
  std::optional<std::string> step_text;
};

// What a road of the main loop hands back: the compact JSON of its
// `StructuredResponse` ("" when it could not be written) and how the run ends.
struct RunAnswer {
  std::string text;
  backend::RunStatus status = backend::RunStatus::completed;
  std::optional<std::string> error;
  std::vector<ProducedFile> files;
};

// "failed" or "error": a result that closes its run "failed".
bool is_failure_status(std::string_view status);

// The answer for a response, naming the response's files; a "failed" (or "error") response takes `error`, else its
// first non-blank message, else "Run failed.", as the run's error message, and the stored answer gains that reason as a
// message unless one already says it.
RunAnswer answer_from_response(const StructuredResponse& response, std::optional<std::string> error = std::nullopt);

// Draws the run's id and queues the insert of its row.
RunTrace open_execution_run(const db::Database& db, int64_t conversation_id, std::string user_query);
// Each file that resolves under `roots` becomes one artifact row of the run
// (kind "image" for an image content type, else "file"; labelled with its
// name); a path named twice, also through another spelling, once. A failed
// insert is logged and skipped.
void record_run_artifacts(db::Connection& conn, int64_t run_id, int64_t conversation_id,
                          const std::vector<ProducedFile>& files, const platform::ProducedFileRoots& roots);

// Writes the pending events, closes the run with the answer and records its
// artifacts, in one transaction; a failure of the close is dropped.
boost::asio::awaitable<void> close_execution_run(const db::Database& db, const RunTrace& trace, const RunAnswer& answer,
                                                 int64_t conversation_id, const platform::ProducedFileRoots& roots);

}  // namespace kestrune::engine
