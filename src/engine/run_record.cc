/*
 * Builds the answer of a run from its response and takes the run's database row from insert to
 * close. `open_execution_run` hands out a `RunTrace` at once and queues the insert, which reports
 * through the shared `row` state whether the row exists. `close_execution_run` reads that state in
 * a later job, so the open has to be queued first. Database failures are logged here and not
 * handed to the caller, so the user still gets the answer when the record of it fails.
 */
#include "engine/run_record.h"

#include "backend/attachment_recorder.h"
#include "backend/execution_runs.h"
#include "backend/work_items.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "db/async.h"
#include "platform/run_owner.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace kestrune::engine {

bool is_failure_status(std::string_view status) { return status == "failed" || status == "error"; }

namespace {

// Artifacts come before attachments, without domain or step text. A path in both lists is entered
// twice here; `record_run_artifacts` reduces it to one row.
void name_response_files(RunAnswer& answer, const StructuredResponse& response) {
  for (const auto* paths : {&response.artifacts, &response.attachments}) {
    for (const auto& p : *paths) answer.files.push_back({p, std::nullopt, std::nullopt});
  }
}

}  // namespace

// The files are named before the status is looked at, so a failed answer keeps them too. Example:
// status "error", no `error`, messages "  " and "Disk full" give the error "Disk full", and the
// response is stored unchanged because a message already says it.
RunAnswer answer_from_response(const StructuredResponse& response, std::optional<std::string> error) {
  RunAnswer answer;
  name_response_files(answer, response);
  if (!is_failure_status(response.status)) {
    auto text = serialize_structured_response(response);
    if (text) answer.text = std::move(*text);
    return answer;
  }
  answer.status = backend::RunStatus::failed;
  if (!error || trim_unicode_view(*error).empty()) {
    error = "Run failed.";
    for (const auto& m : response.messages) {
      if (!trim_unicode_view(m.message).empty()) {
        error = m.message;
        break;
      }
    }
  }
  // The stored answer is what the screen and the command line show: it says why.
  const std::string_view reason = trim_unicode_view(*error);
  // A substring is enough: "Error: disk full." tells the reason "disk full". `reason` is a view
  // into `*error`, so `error` may be moved only after this search, as the end of the function
  // does.
  const bool told = std::any_of(response.messages.begin(), response.messages.end(),
                                [&](const MessagePart& m) { return contains(m.message, reason); });
  if (told) {
    if (auto text = serialize_structured_response(response)) answer.text = std::move(*text);
  } else {
    StructuredResponse shown = response;
    shown.messages.push_back({*error, "assistant"});
    if (auto text = serialize_structured_response(shown)) answer.text = std::move(*text);
  }
  answer.error = std::move(error);
  return answer;
}

RunTrace open_execution_run(const db::Database& db, int64_t conversation_id, std::string user_query) {
  RunTrace trace;
  trace.run_id = db.next_id();
  db.post([run_id = *trace.run_id, row = trace.row, conversation_id,
           user_query = std::move(user_query)](db::Connection& c) {
    // The id is on record before the row exists, so a crash at any moment
    // leaves no "running" row that the next start cannot trace to its process.
    if (auto owner = platform::process_run_owner()) (void)owner->add(run_id);
    // A run without a row is still answered; it only leaves no trace.
    auto st = backend::insert_execution_run(c, run_id, conversation_id, user_query);
    // The close checks this flag: while it is false there is no row to finish, and the close does
    // nothing.
    row->written = static_cast<bool>(st);
    if (!st) spdlog::error("execution run {} could not be stored: {}", run_id, st.error().to_string());
  });
  return trace;
}

void record_run_artifacts(db::Connection& conn, int64_t run_id, int64_t conversation_id,
                          const std::vector<ProducedFile>& files, const platform::ProducedFileRoots& roots) {
  std::vector<std::filesystem::path> recorded;
  for (const auto& f : files) {
    auto real = platform::resolve_produced_file(f.path, roots);
    // The comparison uses resolved paths, which is how two spellings of one file meet. The path is
    // remembered before its insert, so a duplicate does not try a failed insert again.
    if (!real || std::find(recorded.begin(), recorded.end(), *real) != recorded.end()) continue;
    recorded.push_back(*real);
    backend::NewArtifact a;
    a.conversation_id = conversation_id;
    a.execution_run_id = run_id;
    a.domain = f.domain;
    a.step_text = f.step_text;
    a.label = real->filename().string();
    a.file_path = real->string();
    a.content_type = backend::content_type_for(a.label);
    // Needs the content type set just above: "image/png" gives "image", "application/pdf" gives
    // "file".
    a.kind = a.content_type->starts_with("image/") ? "image" : "file";
    if (auto id = backend::insert_artifact(conn, a); !id) {
      spdlog::warn("artifact {} of execution run {} could not be recorded: {}", a.label, run_id,
                   id.error().to_string());
    }
  }
}

// The job holds `trace`, `answer` and `roots` by reference, so the caller must keep them alive
// until this coroutine has finished.
boost::asio::awaitable<void> close_execution_run(const db::Database& db, const RunTrace& trace, const RunAnswer& answer,
                                                 int64_t conversation_id, const platform::ProducedFileRoots& roots) {
  if (!trace.run_id) co_return;
  const int64_t run_id = *trace.run_id;
  // The reason when the close could not be written.
  auto job = [run_id, &trace, &answer, conversation_id, &roots](db::Connection& c) -> std::optional<std::string> {
    if (!trace.row->written) return std::nullopt;
    auto tx = db::Transaction::begin(c);
    if (!tx) return tx.error().message();
    // The events go first because this call gets the row state whose `trace_error` is read next.
    write_execution_events(c, trace.pending, *trace.row);
    std::optional<std::string> error = answer.error;
    if (const auto& gap = trace.row->trace_error) {
      // The error "Timeout" with the gap "disk full" becomes two lines, "Timeout" and "Trace
      // incomplete: disk full". Without an error the second line stands alone, even for a
      // completed run.
      error = (error ? *error + "\n" : std::string()) + "Trace incomplete: " + *gap;
    }
    if (auto st = backend::finish_execution_run(c, run_id, answer.status, answer.text, error); !st) {
      return st.error().message();
    }
    record_run_artifacts(c, run_id, conversation_id, answer.files, roots);
    if (auto committed = tx->commit(); !committed) return committed.error().message();
    // The moment the screens can see the closed run and its artifacts, for the window's timings.
    const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
    spdlog::debug("execution run {} closed at {:.1f} ms (monotonic)", run_id,
                  std::chrono::duration<double, std::milli>(since_boot).count());
    return std::nullopt;
  };
  auto close = db::run(db, std::move(job));
  const std::optional<std::string> failed = co_await std::move(close);
  if (!failed) co_return;
  spdlog::error("execution run {} could not be closed: {}", run_id, *failed);
  // The next start must not call it interrupted, and it is closed "failed"
  // once the database takes writes again.
  if (auto owner = platform::process_run_owner()) (void)owner->add_unstored(run_id, *failed);
  // The job owns copies of the id and the reason, since it can run after this coroutine and its
  // arguments are gone.
  db.retry_after_jobs([run_id, reason = *failed](db::Connection& c) {
    return static_cast<bool>(backend::close_unstored_run(c, run_id, reason));
  });
}

}  // namespace kestrune::engine
