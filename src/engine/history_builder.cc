/*
 * Walks the stored messages in order and turns them into chat turns, choosing for each attachment
 * between its stored text, a fresh extraction and a description made for the current query.
 * Database writes and file reads run as jobs, each awaited before the next starts, so the parts
 * keep the attachments' order. Newly extracted text goes back to the database, where later builds
 * find it.
 */
#include "engine/history_builder.h"

#include "core/offload.h"
#include "db/async.h"
#include "engine/attachment_files.h"
#include "engine/history_text.h"
#include "engine/media_enrichment.h"
#include "engine/media_text.h"
#include "llm/base64.h"

namespace kestrune::engine {

namespace {

// The job owns the text it writes, so it does not depend on the caller's string while it waits to
// run.
boost::asio::awaitable<void> store_extracted_text(const db::Database& db, int64_t attachment_id, std::string text) {
  auto job = [attachment_id, text = std::move(text)](db::Connection& c) {
    // Not stored means extracted again by the next query; nothing is lost.
    (void)backend::set_attachment_extracted_content(c, attachment_id, text);
  };
  auto write = db::run(db, std::move(job));
  co_await std::move(write);
}

// Extracts the attachment's text without a request and stores it when complete.
boost::asio::awaitable<Enrichment> extract_and_store(const EngineServices& services,
                                                     const backend::AttachmentRecord& a) {
  auto enriching = media_enrichment(services, a.file_path, std::nullopt);
  Enrichment e = co_await std::move(enriching);
  // An incomplete text still serves this history but is not stored, so it cannot stand in for the
  // full text later.
  if (e.complete) {
    auto storing = store_extracted_text(services.db, a.id, e.text);
    co_await std::move(storing);
  }
  co_return e;
}

// Stored text is enough except for an image in the newest message. Such an image is described for
// `query`, and that description is returned without being stored, because it fits this one
// request.
boost::asio::awaitable<std::string> grounding_text(const EngineServices& services, const backend::AttachmentRecord& a,
                                                   bool newest, const std::string& query) {
  // Only an image's description depends on the request; a document's text
  // does not, so its stored or fresh extraction serves the query as well.
  const bool depends_on_request = needs_vision_step(file_kind(a.file_path));
  if (a.extracted_content && (!newest || !depends_on_request)) co_return *a.extracted_content;
  // For a newest image without stored text this call matters for what it stores: its result is
  // dropped and a second enrichment follows for the query.
  if (!a.extracted_content) {
    auto extracting = extract_and_store(services, a);
    Enrichment first = co_await std::move(extracting);
    if (!newest || !depends_on_request) co_return std::move(first.text);
  }
  auto enriching = media_enrichment(services, a.file_path, query);
  Enrichment for_query = co_await std::move(enriching);
  co_return std::move(for_query.text);
}

boost::asio::awaitable<std::optional<llm::ImagePart>> image_part(const EngineServices& services,
                                                                 const backend::AttachmentRecord& a) {
  auto format = image_format_for_content_type(a.content_type);
  if (!format) co_return std::nullopt;
  // Reading and base64 encoding both happen inside the offloaded job, which holds its own copy of
  // the path.
  auto job = [file = attachment_disk_path(a.file_path, services.options.base_dir)](const std::atomic<bool>&) {
    auto bytes = read_whole_file(file);
    return bytes && !bytes->empty() ? std::optional<std::string>(llm::base64_encode(*bytes)) : std::nullopt;
  };
  auto reading = offload(std::move(job));
  auto base64 = co_await std::move(reading);
  // An unreadable or empty image still has its text block.
  if (!base64) co_return std::nullopt;
  co_return llm::ImagePart{std::move(*base64), *format};
}

}  // namespace

// Expects the messages oldest first, since the newest one is recognised by its index alone. When
// the last message is an assistant's, no user message counts as newest and stored texts are reused
// throughout.
boost::asio::awaitable<llm::History> build_history(const EngineServices& services,
                                                   const std::vector<backend::MessageRecord>& messages,
                                                   const std::string& query) {
  llm::History history;
  for (size_t i = 0; i < messages.size(); ++i) {
    const auto& m = messages[i];
    if (m.role == "assistant") {
      history.emplace_back(llm::AssistantTurn{std::to_string(m.id), m.content});
      continue;
    }
    // Messages of other roles are left out of the history but still count for the position test
    // below.
    if (m.role != "user") continue;
    const bool newest = i + 1 == messages.size();
    llm::UserTurn turn;
    // The message text comes first, then for each attachment its text block directly followed by
    // its image, which keeps name and picture together.
    turn.parts.emplace_back(llm::TextPart{clean_stored_user_content(m.content)});
    for (const auto& a : m.attachments) {
      auto grounding = grounding_text(services, a, newest, query);
      std::string text = co_await std::move(grounding);
      turn.parts.emplace_back(llm::TextPart{attached_file_block(a.filename, text)});
      auto imaging = image_part(services, a);
      if (auto image = co_await std::move(imaging)) turn.parts.emplace_back(std::move(*image));
    }
    history.emplace_back(std::move(turn));
  }
  co_return history;
}

}  // namespace kestrune::engine
