// Conversations, their messages and the messages' attachments. Storing an
// assistant message also records the files its text names as attachment rows
// (see attachment_recorder.h); that side work never fails the store.
#pragma once

#include "backend/date_time.h"
#include "core/error.h"
#include "db/connection.h"
#include "platform/produced_files.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::backend {

struct ConversationSummary {
  int64_t id = 0;
  std::string title;
  DateTime created_at;
  friend bool operator==(const ConversationSummary&, const ConversationSummary&) = default;
};

struct AttachmentRecord {
  int64_t id = 0;
  int64_t message_id = 0;
  std::string filename;
  std::string file_path;
  std::string content_type;
  int64_t size = 0;
  std::optional<std::string> extracted_content;

  friend bool operator==(const AttachmentRecord&, const AttachmentRecord&) = default;
};

struct MessageRecord {
  int64_t id = 0;
  int64_t conversation_id = 0;
  std::string role;
  std::string content;
  DateTime created_at;
  bool hide_evidence = false;
  std::vector<AttachmentRecord> attachments;
  friend bool operator==(const MessageRecord&, const MessageRecord&) = default;
};

Result<int64_t> create_conversation(db::Connection& conn, std::string_view title);

// Renames the conversation; an unknown id changes nothing and is no error.
Status set_conversation_title(db::Connection& conn, int64_t conversation_id, std::string_view title);

// Deletes the conversation (its messages, attachment rows, work items and
// artifacts go with it by cascade) and returns the attachment paths it held,
// trimmed, that no remaining attachment row names: the files the caller may
// remove. Nothing is deleted when it fails.
Result<std::vector<std::string>> delete_conversation(db::Connection& conn, int64_t conversation_id);

// Most recently active first; equal times newest id first.
Result<std::vector<ConversationSummary>> list_conversations(db::Connection& conn);

// Inserts the message and touches the conversation. For the role "assistant"
// (exactly) the files named in the content are recorded as attachments, with
// relative paths and the "kestrune_files" copies taken against roots.base_dir.
Result<int64_t> add_message(db::Connection& conn, int64_t conversation_id, std::string_view role,
                            std::string_view content, bool hide_evidence,
                            const platform::ProducedFileRoots& roots = platform::ProducedFileRoots::current());

// Oldest first (equal times by id), each with its attachments; two statements
// for the whole conversation.
Result<std::vector<MessageRecord>> load_messages(db::Connection& conn, int64_t conversation_id);

Result<int64_t> add_attachment(db::Connection& conn, int64_t message_id, std::string_view filename,
                               std::string_view file_path, std::string_view content_type, int64_t size);

// An id that matches no row changes nothing and is no error.
Status set_attachment_extracted_content(db::Connection& conn, int64_t attachment_id, std::string_view text);

}  // namespace kestrune::backend
