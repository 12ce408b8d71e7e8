/*
 * Stores and loads conversations with their messages and attachments. Adding a message also
 * updates the conversation's activity time, which decides its place in the list, and an assistant
 * message is then passed to the attachment recorder. Loading runs one query for messages and one
 * for attachments, and joins them in memory by message id. Deleting works in a transaction and
 * hands back file paths instead of removing files, so disk work stays with the caller.
 */
#include "backend/conversations.h"

#include "backend/attachment_recorder.h"
#include "backend/row_decode.h"

#include "core/text.h"

#include <algorithm>
#include <unordered_map>

namespace kestrune::backend {

namespace {

// Columns are looked up by name, so a query using this decoder must select all seven. Only
// extracted_content may be NULL.
AttachmentRecord read_attachment(RowDecoder& r) {
  return AttachmentRecord{
      .id = r.i64("id"),
      .message_id = r.i64("message_id"),
      .filename = r.text("filename"),
      .file_path = r.text("file_path"),
      .content_type = r.text("content_type"),
      .size = r.i64("size"),
      .extracted_content = r.opt_text("extracted_content"),
  };
}

}  // namespace

Result<int64_t> create_conversation(db::Connection& conn, std::string_view title) {
  // The new id fills the first placeholder, so only the title is passed for the two.
  return insert_with_new_id(conn, "INSERT INTO conversations (id, title) VALUES (?, ?)", title);
}

Status set_conversation_title(db::Connection& conn, int64_t conversation_id, std::string_view title) {
  // Leaves updated_at alone, so this statement does not move the conversation in the list.
  return db::execute(conn, "UPDATE conversations SET title = ? WHERE id = ?", title, conversation_id);
}

// The order of steps matters. Paths are read before the delete, since the cascade takes the
// attachment rows with it, and the search for other users of a path comes after it, since the
// conversation's own rows would otherwise match.
Result<std::vector<std::string>> delete_conversation(db::Connection& conn, int64_t conversation_id) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return tx.error();
  auto paths = db::query(
      conn,
      "SELECT a.file_path FROM attachments a JOIN messages m ON m.id = a.message_id "
      "WHERE m.conversation_id = ?",
      [](const db::Row& r) { return r.text_at(0); }, conversation_id);
  if (!paths) return paths.error();
  if (auto st = db::execute(conn, "DELETE FROM conversations WHERE id = ?", conversation_id); !st) {
    return st.error();
  }
  // A file another message still names stays (the same picked name saved by
  // an older build, or a path an assistant reply recorded twice).
  std::vector<std::string> removable;
  // Each path is offered at most once: rows holding "a.png" and " a.png" give one "a.png", and
  // none if an attachment of another conversation still names it. Blank paths are dropped.
  for (const auto& raw : *paths) {
    std::string path = trim(raw);
    if (path.empty() || std::find(removable.begin(), removable.end(), path) != removable.end()) continue;
    // One match is enough, so the query stops at the first row. An empty result means nobody names
    // the path any more; a failed query ends the whole deletion.
    auto named = db::query_one(
        conn, "SELECT 1 FROM attachments WHERE TRIM(file_path) = ? LIMIT 1", [](const db::Row&) { return true; }, path);
    if (!named) return named.error();
    if (!*named) removable.push_back(std::move(path));
  }
  // Paths are returned only after the commit, so the caller never removes files for rows that are
  // still there.
  if (auto st = tx->commit(); !st) return st.error();
  return removable;
}

Result<std::vector<ConversationSummary>> list_conversations(db::Connection& conn) {
  // CURRENT_TIMESTAMP has whole seconds, so two conversations touched in the same second tie on
  // updated_at; the id keeps their order stable.
  return query_rows(conn, "SELECT id, title, created_at FROM conversations ORDER BY updated_at DESC, id DESC",
                    [](RowDecoder& r) {
                      return ConversationSummary{
                          .id = r.i64("id"), .title = r.text("title"), .created_at = r.date_time("created_at")};
                    });
}

Result<int64_t> add_message(db::Connection& conn, int64_t conversation_id, std::string_view role,
                            std::string_view content, bool hide_evidence, const platform::ProducedFileRoots& roots) {
  // The id is drawn up front because the insert, the recorder and the caller all need it.
  const int64_t id = conn.next_id();
  if (auto st = db::execute(
          conn, "INSERT INTO messages (id, conversation_id, role, content, hide_evidence) VALUES (?, ?, ?, ?, ?)", id,
          conversation_id, role, content, hide_evidence);
      !st) {
    return st.error();
  }
  if (auto st =
          db::execute(conn, "UPDATE conversations SET updated_at = CURRENT_TIMESTAMP WHERE id = ?", conversation_id);
      !st) {
    return st.error();
  }
  // Runs last because attachment rows refer to the stored message. The recorder returns no status,
  // so its outcome cannot change the result here.
  if (role == "assistant") record_named_attachments(conn, id, content, roots);
  return id;
}

Result<std::vector<MessageRecord>> load_messages(db::Connection& conn, int64_t conversation_id) {
  // Messages written within one second share created_at, and the id then keeps them in a fixed
  // order.
  auto messages = query_rows(
      conn,
      "SELECT id, conversation_id, role, content, created_at, hide_evidence FROM messages WHERE conversation_id = ? "
      "ORDER BY created_at ASC, id ASC",
      [](RowDecoder& r) {
        // A NULL flag reads as false; the column is otherwise required.
        const auto hide = r.opt_i64("hide_evidence");
        return MessageRecord{
            .id = r.i64("id"),
            .conversation_id = r.i64("conversation_id"),
            .role = r.text("role"),
            .content = r.text("content"),
            .created_at = r.date_time("created_at"),
            .hide_evidence = hide.value_or(0) != 0,
            .attachments = {},
        };
      },
      conversation_id);
  if (!messages) return messages.error();

  // The join reaches every attachment of the conversation at once, avoiding a query per message.
  // It sets no order, so callers should not rely on one within a message.
  auto attachments = query_rows(conn,
                                "SELECT\n"
                                "            a.id,\n"
                                "            a.message_id,\n"
                                "            a.filename,\n"
                                "            a.file_path,\n"
                                "            a.content_type,\n"
                                "            a.size,\n"
                                "            a.extracted_content\n"
                                "         FROM attachments a\n"
                                "         JOIN messages m ON m.id = a.message_id\n"
                                "         WHERE m.conversation_id = ?",
                                read_attachment, conversation_id);
  if (!attachments) return attachments.error();

  // Groups rows by message: attachments of messages 7, 7 and 9 give two lists, of two and one.
  // Message 8 finds no list and keeps its empty one.
  std::unordered_map<int64_t, std::vector<AttachmentRecord>> by_message;
  for (auto& a : *attachments) by_message[a.message_id].push_back(std::move(a));
  for (auto& m : *messages) {
    // Moving the list out is fine because message ids are unique, so no later message looks for
    // the same one.
    if (auto it = by_message.find(m.id); it != by_message.end()) m.attachments = std::move(it->second);
  }
  return messages;
}

Result<int64_t> add_attachment(db::Connection& conn, int64_t message_id, std::string_view filename,
                               std::string_view file_path, std::string_view content_type, int64_t size) {
  // extracted_content is left out of the insert; set_attachment_extracted_content fills it in
  // later, using the id returned here.
  return insert_with_new_id(
      conn,
      "INSERT INTO attachments (id, message_id, filename, file_path, content_type, size) VALUES (?, ?, ?, ?, ?, ?)",
      message_id, filename, file_path, content_type, size);
}

Status set_attachment_extracted_content(db::Connection& conn, int64_t attachment_id, std::string_view text) {
  return db::execute(conn, "UPDATE attachments SET extracted_content = ? WHERE id = ?", text, attachment_id);
}

}  // namespace kestrune::backend
