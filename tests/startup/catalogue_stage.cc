// Test helper for the seeded Python tools: builds a fresh database in FOLDER
// from the embedded migrations, then stages every Python tool row, next to the
// substitute requests and bs4 modules, into FOLDER/runtime. Prints that folder.
#include "backend/agents_tools.h"
#include "startup/init.h"
#include "tools/python/python_runtime.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace kestrune;
  if (argc != 2) {
    std::fprintf(stderr, "usage: catalogue_stage FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  db::InitOptions options;
  options.database_file = folder / "kestrune.db";
  options.migrations_dir = folder / "migrations";
  options.list_models = [] { return std::vector<std::string>{}; };  // no model server in tests
  auto database = db::init_database(options);
  if (!database) {
    std::fprintf(stderr, "%s\n", database.error().to_string().c_str());
    return 1;
  }
  auto tools = database->call([](db::Connection& c) { return backend::list_tools(c); });
  if (!tools) {
    std::fprintf(stderr, "%s\n", tools.error().to_string().c_str());
    return 1;
  }
  auto staged = tools::stage_python_tools(*tools, folder / "runtime");
  if (!staged) {
    std::fprintf(stderr, "%s\n", staged.error().to_string().c_str());
    return 1;
  }
  std::printf("%s\n", staged->c_str());
  return 0;
}
