#include "screens/conversations/send_tasks.h"

#include "backend/conversations.h"
#include "backend/execution_runs.h"
#include "backend/models.h"
#include "backend/setting_keys.h"
#include "core/offload.h"
#include "core/text.h"
#include "db/async.h"
#include "engine/engine_entry.h"
#include "llm/client.h"
#include "platform/attachment_store.h"
#include "screens/conversations/send_rules.h"
#include "screens/work_items/work_item_runner.h"
#include "screens/workspace/context_message.h"
#include "screens/workspace/workspace_refresh.h"
#include "ui/async.h"

#include <fmt/format.h>
#include <chrono>
#include <filesystem>

namespace kestrune::screens::conversations {
namespace {

struct SendRequest {
  SendRequest(WorkspaceState w, ComposerState c) : ws(std::move(w)), cs(std::move(c)) {}
  uint64_t id = 0;
  std::optional<int64_t> conversation_id;
  std::string text;  // as typed
  std::string engine_text;
  bool first_message = false;
  std::shared_ptr<SendProgress> progress;
  WorkspaceState ws;
  ComposerState cs;
};

uint64_t next_send_id() {
  static uint64_t counter = 0;
  return ++counter;
}

bool is_own(const SendRequest& r) {
  const auto& running = r.cs.running.peek();
  return running && running->id == r.id;
}

// The running send is over: hand back the flag and the handle, if still ours.
void finish(const SendRequest& r) {
  if (!is_own(r)) return;
  r.cs.running.set(std::nullopt);
  r.ws.is_generating.set(false);
}

void drop_shown_message(const WorkspaceState& ws, uint64_t send_id) {
  const auto& pending = ws.pending_user_message.peek();
  if (pending && pending->send_id == send_id) ws.pending_user_message.set(std::nullopt);
}

// Nothing was stored: an empty composer gets the text, files and artifacts back.
void give_back(const WorkspaceState& ws, const ComposerState& cs, const std::string& text,
               std::vector<PendingAttachment> files, std::vector<backend::ArtifactRecord> artifacts) {
  if (!cs.text.peek().empty()) return;
  cs.text.set(text);
  if (cs.pending.peek().empty()) cs.pending.set(std::move(files));
  if (ws.selected_artifacts.peek().empty()) ws.selected_artifacts.set(std::move(artifacts));
}

// The send ends before its message was stored.
void end_unstored(const SendRequest& r) {
  drop_shown_message(r.ws, r.id);
  finish(r);
  give_back(r.ws, r.cs, r.text, r.progress->files, r.progress->artifacts);
}

backend::MessageRecord shown_user_message(int64_t temp_id, std::optional<int64_t> conversation_id,
                                          const std::string& text, const std::vector<PendingAttachment>& files) {
  backend::MessageRecord m;
  m.id = temp_id;
  m.conversation_id = conversation_id.value_or(0);
  m.role = "user";
  m.content = text;
  m.created_at = backend::DateTime::now();
  m.created_at.nanos = 0;  // whole seconds, as the stored rows read
  for (const auto& f : files) {
    backend::AttachmentRecord a;
    a.filename = f.name;
    a.file_path = std::string(platform::kAttachmentFolder) + "/" + f.name;
    a.content_type = f.content_type;
    a.size = static_cast<int64_t>(f.bytes.size());
    m.attachments.push_back(std::move(a));
  }
  return m;
}

// Runs beside the engine, as a task of its own: the reply does not wait for
// the title, and Stop (which can only come once the engine is under way) lets
// the naming finish, as it would have finished before the engine began.
ui::Task<void> name_conversation(WorkspaceState ws, std::string text, int64_t conversation_id) {
  // The installed models are asked of the client's own server.
  auto pick = [db = ws.database, url = ws.llm_client->base_url()](const std::atomic<bool>&) {
    if (url == backend::kDefaultModelServer) {
      return backend::resolve_model(db, backend::setting::kTitleGeneratorModel, backend::kFallbackModel);
    }
    backend::ModelLister lister(url);
    return backend::resolve_model(db, backend::setting::kTitleGeneratorModel, backend::kFallbackModel, std::nullopt,
                                  lister);
  };
  const std::string model = co_await offload(std::move(pick));
  // Named first: g++ 12 destroys temporaries of a co_await expression twice.
  llm::Agent namer{model, std::string(kTitlePreamble)};
  auto asking = ws.llm_client->prompt(std::move(namer), text);
  auto reply = co_await std::move(asking);
  co_await ui::checkpoint();  // a cancelled transfer answers, as a failure
  std::string title = reply ? title_from_reply(*reply) : fallback_title(text);
  auto job = [conversation_id, title](db::Connection& c) {
    return backend::set_conversation_title(c, conversation_id, title);
  };
  co_await db::run(ws.database, std::move(job));  // a failure keeps the old title
  ws.conversations.restart();
}

// The name without any folder a name from elsewhere might carry.
std::string_view without_folders(std::string_view name) {
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return name;
}

// Each picked file is stored with its row, or named under the composer with
// the reason; a file whose row cannot be written is taken away again.
ui::Task<void> store_files(const SendRequest& r, int64_t message_id) {
  const auto& files = r.progress->files;
  std::vector<std::string> unstored;
  for (size_t n = 0; n < files.size(); ++n) {
    const auto& file = files[n];
    auto write = [prefix = fmt::format("{}-{}", message_id, n), name = std::string(without_folders(file.name)),
                  &bytes = file.bytes](const std::atomic<bool>&) {
      return platform::AttachmentStore(std::filesystem::current_path()).write(prefix, name, bytes);
    };
    auto path = co_await offload(std::move(write));
    if (!path) {
      unstored.push_back(path.error().message());
      continue;
    }
    auto record = [message_id, name = file.name, p = *path, type = file.content_type,
                   size = static_cast<int64_t>(file.bytes.size())](db::Connection& c) {
      return backend::add_attachment(c, message_id, name, p, type, size);
    };
    auto added = co_await db::run(r.ws.database, std::move(record));
    if (!added) {
      unstored.push_back(fmt::format("Could not store {}: {}", file.name, added.error().message()));
      auto removal = [p = *path](const std::atomic<bool>&) {
        platform::AttachmentStore(std::filesystem::current_path()).remove({p});
      };
      co_await offload(std::move(removal));
    }
  }
  if (!unstored.empty()) r.cs.unstored.set(std::move(unstored));
}

ui::Task<void> send_message_task(SendRequest r) {
  const auto& ws = r.ws;
  bool created = false;
  int64_t conversation_id = 0;
  if (r.conversation_id) {
    conversation_id = *r.conversation_id;
  } else {
    auto job = [](db::Connection& c) { return backend::create_conversation(c, kNewConversationTitle); };
    auto id = co_await db::run(ws.database, std::move(job));
    if (!id) {
      end_unstored(r);
      co_return;
    }
    created = true;
    conversation_id = *id;
    r.progress->conversation_id = conversation_id;
    if (is_own(r)) {
      ws.pending_user_message.with_mut([&](auto& p) {
        if (p && p->send_id == r.id) p->message.conversation_id = conversation_id;
      });
      ws.selected_conversation_id.set(conversation_id);
    }
    ws.conversations.restart();
  }

  auto store = [conversation_id, text = r.engine_text, progress = r.progress](db::Connection& c) -> Result<int64_t> {
    FirstWrite queued = FirstWrite::kQueued;
    if (!progress->first_write.compare_exchange_strong(queued, FirstWrite::kClaimed)) {
      return Error("the send was stopped before its message was stored");
    }
    return backend::add_message(c, conversation_id, "user", text, false);
  };
  auto message_id = co_await db::run(ws.database, std::move(store));
  if (!message_id) {
    end_unstored(r);
    co_return;
  }
  ws.pending_user_message.with_mut([&](auto& p) {
    if (p && p->send_id == r.id) p->stored_id = *message_id;
  });

  if (r.first_message || created) {
    ui::spawn_app([ws, text = r.text, conversation_id] { return name_conversation(ws, text, conversation_id); });
  }
  co_await store_files(r, *message_id);

  ws.messages.restart();
  if (is_own(r)) ws.is_generating.set(true);

  // The run's row exists once the engine has its id: the trace shows it then.
  engine::EngineOptions options;
  options.on_run_opened = [ws](int64_t) { reload_trace(ws); };
  auto answering = engine::run_query(ws.database, *ws.llm_client, r.engine_text, conversation_id, std::move(options));
  engine::QueryOutcome outcome = co_await std::move(answering);
  co_await ui::checkpoint();  // a stopped engine may still answer, with a text
  finish(r);
  auto shared_reply = std::make_shared<const std::string>(std::move(outcome.reply));
  auto answer = [conversation_id, shared_reply](db::Connection& c) {
    return backend::add_message(c, conversation_id, "assistant", *shared_reply, false);
  };
  auto stored = co_await db::run(ws.database, std::move(answer));
  // Not stored: the reply stays on screen with the reason, so it can be copied.
  if (!stored) ws.unstored_reply.set(UnstoredReply{conversation_id, *shared_reply, stored.error().message()});
  ws.messages.restart();
  reload_after_run(ws);
}

}  // namespace

void chat_submit(const WorkspaceState& ws, const ComposerState& cs, bool first_message) {
  const std::string text = cs.text.peek();
  if (is_blank(text)) return;
  if (ws.is_generating.peek()) return;
  ws.is_generating.set(true);
  ws.unstored_reply.set(std::nullopt);
  cs.text.set("");
  std::vector<PendingAttachment> files = cs.pending.peek();
  cs.pending.set({});
  cs.refused.set({});
  cs.unstored.set({});
  cs.stop_notice.set("");
  std::vector<backend::ArtifactRecord> artifacts = ws.selected_artifacts.peek();
  ws.selected_artifacts.set({});

  SendRequest r(ws, cs);
  r.id = next_send_id();
  r.conversation_id = ws.selected_conversation_id.peek();
  r.text = text;
  r.engine_text = build_context_message(text, artifacts, ws.workspace_work_item.peek());
  r.first_message = first_message;
  r.progress = std::make_shared<SendProgress>();
  r.progress->conversation_id = r.conversation_id;
  r.progress->text = text;
  r.progress->files = std::move(files);
  r.progress->artifacts = std::move(artifacts);

  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t temp_id = -std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  ws.pending_user_message.set(
      PendingUserMessage{shown_user_message(temp_id, r.conversation_id, text, r.progress->files), r.id, std::nullopt});

  const uint64_t id = r.id;
  auto progress = r.progress;
  // Marked as running before it starts, so that it knows itself as the running send.
  cs.running.set(RunningSend{id, {}, progress});
  auto handle = ui::spawn_app([r = std::move(r)]() mutable { return send_message_task(std::move(r)); });
  cs.running.with_mut([&](std::optional<RunningSend>& running) {
    if (running && running->id == id) running->handle = handle;
  });
}

void stop_generation(const WorkspaceState& ws, const ComposerState& cs) {
  const auto running = cs.running.peek();
  if (!running) {
    work_items::stop_work_item_run(ws);
    return;
  }
  cs.running.set(std::nullopt);
  running->handle.cancel();
  ws.is_generating.set(false);
  drop_shown_message(ws, running->id);
  auto& progress = *running->progress;
  FirstWrite queued = FirstWrite::kQueued;
  if (progress.first_write.compare_exchange_strong(queued, FirstWrite::kWithdrawn)) {
    give_back(ws, cs, progress.text, progress.files, progress.artifacts);
  } else {
    // The store ran (or is running): the list reloads after it and shows the message.
    cs.stop_notice.set(std::string(kStoppedAfterStore));
    ws.messages.restart();
  }
  if (auto id = progress.conversation_id) {
    ui::spawn_app([ws, id = *id] { return cancel_run_task(ws, id); });
  }
}

ui::Task<void> cancel_run_task(WorkspaceState ws, int64_t conversation_id) {
  auto job = [conversation_id](db::Connection& c) { return backend::cancel_running_run(c, conversation_id); };
  co_await db::run(ws.database, std::move(job));  // a failure leaves the run as the engine left it
  reload_trace(ws);
}

}  // namespace kestrune::screens::conversations
