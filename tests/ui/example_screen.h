// A small screen written the way every screen is: a loader over the database
// (its input read before the load starts), a long task with Stop, a modal
// with a form, and a file pick. Its test (example_screen_test.cc) drives it
// through the test host. Copy the pattern, not the notes.
#pragma once

#include "db/database.h"
#include "ui/element.h"

namespace kestrune::ui::example {

struct NotesProps {
  db::Database database;
  bool operator==(const NotesProps&) const = default;
};

// Needs the table `notes (id INTEGER PRIMARY KEY, title TEXT, body TEXT)`.
Element NotesScreen(const NotesProps& props);

}  // namespace kestrune::ui::example
