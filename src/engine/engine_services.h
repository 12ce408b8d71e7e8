// What every step of one engine run reaches: the database handle, the client
// of the local model server and the run's options. The entry builds it once
// per query; the steps borrow it for the duration of the run.
#pragma once

#include "db/database.h"
#include "engine/tool_runner.h"
#include "llm/client.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::backend {
class ModelLister;
}

namespace kestrune::engine {

struct EngineOptions {
  // The three model calls with a deadline; tests shorten them.
  std::chrono::steady_clock::duration router_deadline = std::chrono::seconds(5);
  std::chrono::steady_clock::duration planner_deadline = std::chrono::seconds(90);
  std::chrono::steady_clock::duration reask_deadline = std::chrono::seconds(60);
  // The installed-model list used to choose models; unset: the list of the
  // client's own server.
  backend::ModelLister* models = nullptr;
  // Relative attachment paths and "/assets/..." web paths resolve against it;
  // empty: the working directory.
  std::filesystem::path base_dir;
  // A stuck OCR program must not hold the query forever.
  std::chrono::milliseconds ocr_timeout{60000};
  // Text-like attachments are read up to this many bytes.
  size_t text_attachment_cap = size_t{256} << 10;
  // Runs the plan steps' tools; unset: the tool runtime.
  ToolRunner tool_runner;
  // Told the id drawn for the query's execution run as soon as it is drawn, so
  // that a caller judges the query by its own run and never by an earlier one
  // of the same conversation.
  std::function<void(int64_t)> on_run_opened;
};

// The model choice of one query: the installed models, asked for once, and
// the model settings, read with the entry's other reads, so that choosing a
// model later in the run costs no further visit to the server or database.
struct ModelChoices {
  std::vector<std::string> installed;
  // Setting key -> its value, or the key's fallback when it is missing or empty.
  std::map<std::string, std::string, std::less<>> configured;
};

struct EngineServices {
  db::Database db;
  llm::Client client;
  EngineOptions options;
  // Filled by the entry; without it each choice reads the setting and the list itself.
  std::optional<ModelChoices> model_choices;

  backend::ModelLister& model_lister() const;
  // The runner of a step's tools; the domain goes with desktop actions staged for approval.
  ToolRunner tools(std::string domain = {}) const;
};

}  // namespace kestrune::engine
