// The work item and artifact views in the in-process host, over a real
// migrated database in a temp working folder, below a root that owns the
// workspace state as the conversations screen does: its signals, and loaders
// for the messages, work items, opened work item's events, artifacts and runs.
// The root shows every work item as a card, the opened work item's panel, the
// opened artifact's workbench and the recent-artifacts panel. The run buttons
// get `engine` (a canned stand-in unless a test sets another).
#pragma once

#include "db/database.h"
#include "fixtures/temp_dir.h"
#include "screens/work_items/work_item_runner.h"
#include "screens/workspace/workspace_state.h"
#include "ui/test_host.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::testing {

// What the stand-in engine does for one query.
struct CannedRun {
  std::string reply = "reply";
  // The execution run it records; none records no row.
  std::optional<std::string> status = "completed";
  std::optional<std::string> final_response = std::nullopt;
  std::optional<std::string> error_message = std::nullopt;
  bool finished = true;  // the row gets a finish time
  bool reports_id = true;
  int artifacts = 0;  // files the run produced
};

// The root component (for a host of a test's own choosing).
ui::Element harness_root();

class WorkspaceHarness {
 public:
  explicit WorkspaceHarness(std::string model_server_url = "http://127.0.0.1:9");
  ~WorkspaceHarness();

  void mount();
  void unmount();
  void settle();
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

  void exec(const std::string& sql);
  int64_t scalar(const std::string& sql);
  std::string text(const std::string& sql);

  int64_t add_work_item(const std::string& title, const std::string& status, const std::string& prompt = "Do it.",
                        const std::optional<std::string>& metadata = std::nullopt,
                        const std::optional<std::string>& source_ids = std::nullopt,
                        const std::optional<std::string>& brief = std::nullopt,
                        const std::optional<std::string>& domain = std::nullopt,
                        const std::string& surface_kind = "summary");
  struct ArtifactSeed {
    std::string kind = "file";
    std::string label = "notes.txt";
    std::optional<std::string> file_path = std::nullopt;
    std::optional<std::string> content = std::nullopt;
    std::optional<std::string> content_type = std::nullopt;
    std::optional<std::string> domain = std::nullopt;
    std::optional<std::string> step_text = std::nullopt;
    std::string created_at = "2026-12-26 09:30:00";
  };
  int64_t add_artifact(const ArtifactSeed& seed);

  // Answers the run buttons from `script`, in order (a canned engine records
  // its run row as the real one would); the queries it was asked are kept.
  void script(std::vector<CannedRun> runs);
  // Holds the engine until `release_engine` (the run is then mid-engine).
  void hold_engine(bool hold) { holding_ = hold; }
  void release_engine() { released_ = true; }

  screens::WorkspaceState& ws() { return *ws_; }
  ui::ElementRef id(std::string_view test_id) { return host.find_by_test_id(test_id); }
  std::vector<ui::ElementRef> all(std::string_view test_id) { return host.find_all_by_test_id(test_id); }

  TempDir dir;
  ScopedCwd cwd{dir.path()};
  db::Database db;
  ui::TestHost host;
  int64_t conversation = 0;
  std::string model_server_url;
  engine::QueryRunner engine;
  std::vector<std::string> queries;
  std::vector<std::string> opened_paths;
  bool show_views = true;

 private:
  friend ui::Element harness_root();
  std::optional<screens::WorkspaceState> ws_;
  std::vector<CannedRun> script_;
  bool holding_ = false;
  bool released_ = false;
  int64_t next_id_ = 5000;
};

}  // namespace kestrune::testing
