/*
 * Turns one attached file into text by up to two steps: native extraction, then, for image kinds,
 * a call to the vision agent's model. Blocking work (OCR, parsing, file reads) runs through
 * `offload` and the agent lookup through `db::run`, so the coroutine only waits. Failures travel
 * as ready-made notes with flags, and `media_enrichment` turns those flags into the `complete`
 * mark of its result.
 */
#include "engine/media_enrichment.h"

#include "backend/agents_tools.h"
#include "core/offload.h"
#include "db/async.h"
#include "engine/attachment_files.h"
#include "engine/document_text.h"
#include "engine/media_text.h"
#include "engine/model_choice.h"
#include "llm/base64.h"

#include <fmt/format.h>

#include <cstdio>

namespace kestrune::engine {

namespace {

// Outcome of the vision step. `text` is filled on failure too, so the two flags are what tells a
// description from a note.
struct VisionText {
  std::string text;
  bool described = false;  // the model answered
  bool attempted = true;   // a vision agent exists
};

// Gives the first listed agent whose domain is exactly "vision", moved out of the list that dies
// with the job.
boost::asio::awaitable<std::optional<backend::AgentInfo>> find_vision_agent(const db::Database& db) {
  auto job = [](db::Connection& c) -> std::optional<backend::AgentInfo> {
    auto agents = backend::list_agents(c);
    if (!agents) return std::nullopt;  // a failed read counts as no agents
    for (auto& a : *agents) {
      if (a.domain == "vision") return std::move(a);
    }
    return std::nullopt;
  };
  auto read = db::run(db, std::move(job));
  co_return co_await std::move(read);
}

// Every exit gives a `VisionText`; the trailing pair in each return is `described`, then
// `attempted`.
boost::asio::awaitable<VisionText> describe_image(const EngineServices& services, const std::string& file_path,
                                                  const std::filesystem::path& file, std::string_view kind,
                                                  const std::optional<std::string>& request) {
  auto lookup = find_vision_agent(services.db);
  auto agent = co_await std::move(lookup);
  // `attempted` is false only here, which lets the caller accept OCR text alone as complete when
  // no vision agent exists.
  if (!agent) co_return VisionText{vision_not_configured_text(file_path), false, false};

  // The agent's own model goes in as the preferred one, ahead of the setting and its fallback in
  // the argument list.
  auto choice = resolve_engine_model(services, EngineModel::kVision, agent->model);
  const std::string model = co_await std::move(choice);
  std::fputs(fmt::format("👁️  [Vision] Executing deep perception for: {}\n", file_path).c_str(), stdout);

  // The path is captured by value, so the job owns its copy while it runs elsewhere.
  auto read_job = [file](const std::atomic<bool>&) { return read_whole_file(file); };
  auto reading = offload(std::move(read_job));
  auto bytes = co_await std::move(reading);
  if (!bytes) co_return VisionText{vision_read_failed_text(bytes.error().to_string()), false, true};

  llm::UserTurn message;
  message.parts.emplace_back(llm::TextPart{vision_prompt(request)});
  message.parts.emplace_back(llm::ImagePart{llm::base64_encode(*bytes), vision_image_format(kind)});
  llm::Agent vision{model, agent->instructions};
  // The history is empty, so the model sees the conversation only as far as `request` is quoted in
  // the prompt.
  auto call = services.client.chat(std::move(vision), llm::History{}, std::move(message));
  auto reply = co_await std::move(call);
  if (!reply) co_return VisionText{vision_call_failed_text(reply.error().to_string()), false, true};
  co_return VisionText{std::move(*reply), true, true};
}

}  // namespace

boost::asio::awaitable<Enrichment> media_enrichment(const EngineServices& services, std::string file_path,
                                                    std::optional<std::string> request) {
  const std::string kind = file_kind(file_path);
  const NativeExtraction extraction = native_extraction_for(kind);
  const std::filesystem::path file = attachment_disk_path(file_path, services.options.base_dir);

  // Three states: empty when this kind has no reader, an error when the reader failed, or the
  // text.
  std::optional<Result<std::string>> native;
  if (extraction != NativeExtraction::None) {
    NativeTextLimits limits;
    limits.ocr_timeout = services.options.ocr_timeout;
    limits.text_cap = services.options.text_attachment_cap;
    // `mutable` because the job's own copy of `limits` gets its cancel pointer inside the job,
    // where the flag first exists.
    auto job = [extraction, file, file_path, limits](const std::atomic<bool>& cancelled) mutable {
      limits.cancel = &cancelled;
      return extract_native_text(extraction, file, file_path, limits);
    };
    auto extracting = offload(std::move(job));
    // Named, not an argument: g++ 12 destroys a co_await result passed on directly twice.
    Result<std::string> text = co_await std::move(extracting);
    native.emplace(std::move(text));
  }
  const bool has_native = native && native->has_value();

  // Documents end here, with their text or a note that gives the reason and is marked incomplete.
  if (!needs_vision_step(kind)) {
    if (has_native) co_return Enrichment{std::move(**native), true};
    const std::string reason = native ? native->error().to_string() : "no text reader for this kind of file";
    co_return Enrichment{extraction_failed_text(file_path, reason), false};
  }

  auto describing = describe_image(services, file_path, file, kind, request);
  VisionText vision = co_await std::move(describing);
  std::optional<std::string> native_text;
  if (has_native) native_text = std::move(**native);
  Enrichment out;
  // A png with OCR text whose model call fails has `described` false and `attempted` true, so it
  // stays incomplete though the OCR text is still returned. Without a vision agent the same png is
  // complete. A gif has no native reader, so without an agent it is not.
  out.complete = vision.described || (!vision.attempted && native_text.has_value());
  out.text = combine_enrichment(native_text, vision.text);
  co_return out;
}

}  // namespace kestrune::engine
