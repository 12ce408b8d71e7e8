/*
 * Draws a list of notes from a database that the user can filter, extend through a form or picked
 * files, and run a cancellable word count over. Plain query functions do the database work;
 * coroutines wrap them in jobs for db::run and hand back Results, which end up in a resource or in
 * an error line. State lives in signals that the screen's body creates and that handlers, tasks
 * and the modal share. A successful save restarts the resource, so new rows come from that reload
 * and not from the handler.
 */
#include "ui/example_screen.h"

#include "db/async.h"
#include "db/connection.h"
#include "ui/async.h"
#include "ui/error_boundary.h"
#include "ui/hooks.h"
#include "ui/host_services.h"

#include <string>
#include <utility>
#include <vector>

namespace kestrune::ui::example {
namespace {

struct Note {
  int64_t id = 0;
  std::string title;
  std::string body;
  bool operator==(const Note&) const = default;
};

// ---- data access: plain synchronous functions over a Connection --------------------

Result<std::vector<Note>> list_notes(db::Connection& c, const std::string& filter) {
  // The filter is bound as a parameter, so quotes in it cannot change the statement: "pla" becomes
  // the pattern %pla% and finds "plans". The row reader goes by position and must follow the order
  // of the SELECT list.
  return db::query(
      c, "SELECT id, title, body FROM notes WHERE title LIKE '%' || ?1 || '%' ORDER BY id",
      [](const db::Row& r) {
        return Note{r.i64_at(0), r.text_at(1), r.text_at(2)};
      },
      filter);
}

// The id is left out, so the database assigns it; list_notes orders by that id.
Status add_note(db::Connection& c, const std::string& title, const std::string& body) {
  return db::execute(c, "INSERT INTO notes (title, body) VALUES (?1, ?2)", title, body);
}

// ---- tasks: coroutines that take everything by value --------------------------------

Task<Result<std::vector<Note>>> load_notes(db::Database database, std::string filter) {
  // Named job: a lambda that owns a string must not be a temporary inside co_await.
  auto job = [filter = std::move(filter)](db::Connection& c) { return list_notes(c, filter); };
  // The job is moved in with its own string, so nothing it reads belongs to the caller.
  co_return co_await db::run(database, std::move(job));
}

Task<Status> save_note(db::Database database, std::string title, std::string body) {
  auto job = [title = std::move(title), body = std::move(body)](db::Connection& c) { return add_note(c, title, body); };
  co_return co_await db::run(database, std::move(job));
}

// Resets the flag however the task ends: finished, failed or stopped.
struct RunningFlag {
  Signal<bool> running;
  ~RunningFlag() { running.set(false); }
};

// Works on its own copy of the notes, so a reload during the count does not disturb it. The flag
// object lives in the coroutine frame and is destroyed with it, which also covers a cancel during
// the sleep.
Task<void> count_words(std::vector<Note> notes, Signal<int> words, Signal<bool> running) {
  RunningFlag flag{running};
  // Each run starts from zero, so a count after a stopped one does not add to its partial sum.
  words.set(0);
  for (const auto& n : notes) {
    co_await sleep_for(std::chrono::milliseconds(100));  // Stop lands here
    int count = 0;
    bool in_word = false;
    for (char ch : n.body) {
      const bool space = ch == ' ' || ch == '\n' || ch == '\t';
      // A word is counted at its first character, when a non-space follows a space or the start:
      // "eggs and milk" gives 3, and a run of spaces adds nothing. in_word starts afresh for each
      // note, so words never join across two bodies.
      if (!space && !in_word) ++count;
      in_word = !space;
    }
    // peek reads without tracking; a task is no place for a tracked read.
    words.set(words.peek() + count);
  }
}

// ---- the modal: a form in a focus trap, closed by Escape, the backdrop or Cancel ----

struct NoteFormProps {
  Signal<bool> open;
  Callback<void(std::string, std::string)> on_save;
  bool operator==(const NoteFormProps&) const = default;
};

// The drafts are local to the form, which exists only while the modal is open, so closing it
// discards them.
Element NoteForm(const NoteFormProps& p) {
  auto title = use_signal<std::string>(std::string());
  auto body = use_signal<std::string>(std::string());
  auto open = p.open;
  auto on_save = p.on_save;
  auto close = [open] { open.set(false); };
  // The backdrop closes on any click that reaches it. The inner box stops propagation of clicks,
  // without which a click on a field would bubble up and close the form.
  return div(
      cls("fixed inset-0 bg-black/50 flex items-center justify-center"), test_id("note-backdrop"), on_click(close),
      div(cls("bg-slate-900 rounded-lg p-6 w-96"), test_id("note-modal"), attr("role", "dialog"), focus_trap(),
          on_escape(close), listen(EventType::kClick).stop_propagation(), h3(cls("font-bold mb-4"), "New note"),
          input(test_id("note-title"), placeholder("Title"), value(title()), focus_on_mount(),
                on_input([title](Event& e) { title.set(e.value); })),
          textarea(test_id("note-body"), rows(4), value(body()), on_input([body](Event& e) { body.set(e.value); })),
          div(cls("flex justify-end gap-2 mt-4"), button(test_id("note-cancel"), on_click(close), "Cancel"),
              button(test_id("note-save"), disabled(title().empty()),
                     on_click([title, body, on_save] { on_save(title.peek(), body.peek()); }), "Save"))));
}

// ---- the screen --------------------------------------------------------------------------

Element NotesBody(const NotesProps& props) {
  auto database = props.database;
  auto filter = use_signal<std::string>(std::string());
  auto words = use_signal<int>(0);
  auto running = use_signal<bool>(false);
  // Keeps the handle of the latest count so that the Stop button can cancel it.
  auto counting = use_signal<TaskHandle>();
  auto modal_open = use_signal<bool>(false);
  auto problem = use_signal<std::string>(std::string());

  // The loader: its input (the filter) is read here, tracked; the load gets a copy.
  auto notes = use_resource([filter] { return filter(); },
                            [database](std::string f) { return load_notes(database, std::move(f)); });

  auto on_save = use_callback<void(std::string, std::string)>(
      [database, notes, modal_open, problem](std::string title, std::string body) {
        // Copies all it needs, because the task goes on after the callback has returned.
        spawn([=]() -> Task<> {
          auto saved = co_await save_note(database, title, body);
          // A failed save returns before the modal is closed, so the typed text stays there for
          // another try.
          if (!saved) {
            problem.set(saved.error().to_string());
            co_return;
          }
          modal_open.set(false);
          notes.restart();
        });
      });

  auto import = [database, notes, problem] {
    spawn([=]() -> Task<> {
      OpenFilesRequest request;
      request.title = "Import notes";
      request.multiple = true;
      request.filters = {{"Text", {"*.txt", "*.md"}}};
      // 65536 bytes; a larger file makes the pick fail with an error that names it.
      request.max_bytes = 64 * 1024;
      auto picked = co_await open_files(std::move(request));
      if (!picked) {
        problem.set(picked.error().to_string());
        co_return;
      }
      // Files are saved one after another, name as title and content as body. A failure is shown
      // but does not end the loop, so the remaining files still get their turn.
      for (auto& file : *picked) {
        auto saved = co_await save_note(database, file.name, file.bytes);
        if (!saved) problem.set(saved.error().to_string());
      }
      // One reload after the loop serves the whole batch; an empty pick needs none.
      if (!picked->empty()) notes.restart();
    });
  };

  auto start_count = [notes, words, running, counting] {
    const auto& loaded = notes.peek();
    // Two checks: the first is for no value yet, the second for a load that ended in an error.
    if (!loaded || !*loaded) return;
    // Set before the spawn, so the button can already turn into Stop; the guard in count_words
    // sets it back.
    running.set(true);
    std::vector<Note> list = loaded->value();
    counting.set(spawn([list, words, running] { return count_words(list, words, running); }));
  };

  std::vector<Element> rows;
  const auto& loaded = notes.value();
  if (loaded && *loaded) {
    for (const auto& n : loaded->value()) {
      // Keyed by note id, so a row keeps its identity when the filter removes others around it.
      rows.push_back(keyed(std::to_string(n.id), li(test_id("note-row"), n.title)));
    }
  } else if (loaded) {
    rows.push_back(li(test_id("notes-error"), loaded->error().to_string()));
  }

  std::optional<Element> modal;
  // Reading modal_open() here is tracked, so setting the signal renders the screen again and adds
  // or removes the form.
  if (modal_open()) modal = component(NoteForm, NoteFormProps{modal_open, on_save});

  // Stop and Count words take the same place and are never shown together. Counting is disabled
  // until a list has loaded, matching the early return in start_count.
  return div(cls("p-6 flex flex-col gap-4"),
             div(cls("flex gap-2"),
                 input(test_id("notes-filter"), placeholder("Filter"), value(filter()),
                       on_input([filter](Event& e) { filter.set(e.value); })),
                 button(test_id("notes-new"), on_click([modal_open] { modal_open.set(true); }),
                        material_icon("add", 16), "New"),
                 button(test_id("notes-import"), on_click(import), material_icon("upload_file", 16), "Import"),
                 running() ? button(test_id("notes-stop"), on_click([counting] { counting.peek().cancel(); }), "Stop")
                           : button(test_id("notes-count"), disabled(!loaded || !*loaded), on_click(start_count),
                                    "Count words")),
             problem().empty() ? Element() : p(cls("text-red-400"), test_id("notes-problem"), problem()),
             notes.loading() && !loaded ? p(test_id("notes-loading"), "Loading...") : Element(),
             span(test_id("notes-words"), std::to_string(words()) + " words"), ul(std::move(rows)), std::move(modal));
}

}  // namespace

// The boundary keeps a fault of the screen (a bug) inside the screen.
Element NotesScreen(const NotesProps& props) { return error_boundary(component(NotesBody, props)); }

}  // namespace kestrune::ui::example
