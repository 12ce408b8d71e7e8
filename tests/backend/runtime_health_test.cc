// The runtime health probe against the fake model server, with fake programs
// on PATH for the interpreter and protoc searches.
#include "backend/runtime_health.h"

#include "backend/settings.h"
#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "platform/python_env.h"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <sys/stat.h>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace kestrune::backend {
namespace {

namespace fs = std::filesystem;
using testing::FakeModelServer;
using testing::FakeReply;

// The store lives in memory and goes away with its last owner. set_setting writes into a table
// made here by hand, so the column names and the UNIQUE key have to match what it uses.
db::Database settings_db(const std::vector<std::pair<std::string, std::string>>& values) {
  auto c = db::Connection::open_memory();
  EXPECT_TRUE(c);
  // The connection is moved into the Database, so `*c` must not be used after this line; later
  // access goes through db.call.
  db::Database db = db::Database::adopt(std::move(*c));
  db.call([&](db::Connection& conn) {
    EXPECT_TRUE(
        conn.exec("CREATE TABLE settings (id BIGINT PRIMARY KEY, key TEXT NOT NULL UNIQUE, value TEXT NOT "
                  "NULL, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)"));
    for (const auto& [k, v] : values) EXPECT_TRUE(set_setting(conn, k, v));
  });
  return db;
}

// Turns the coroutine into a plain call. co_spawn only queues it, io.run() carries it on this
// thread until no work is left, and then the future is ready. Calling get() before run() would
// wait for ever, since no other thread drives `io`. An exception thrown by the coroutine comes out
// of get(). `lister` is held by reference and must live until this returns.
RuntimeHealthReport probe(db::Database db, ModelLister& lister) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, probe_runtime_health(std::move(db), lister), boost::asio::use_future);
  io.run();
  return done.get();
}

// An executable shell script stands in for a real program. The stream is a temporary, so the file
// is closed and complete at the end of its statement, before the mode is set. The chmod is needed
// because a stream creates files without execute permission.
void write_program(const fs::path& p, const std::string& body) {
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  ::chmod(p.c_str(), 0755);
}

// PATH, PROTOC and KESTRUNE_PYTHON as a test sets them, put back afterwards.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"PATH", "PROTOC", "KESTRUNE_PYTHON"}) {
      const char* v = std::getenv(name);
      // The value is copied at once, because the pointer from getenv may not survive the setenv
      // calls below. nullopt records a variable that was not set, which TearDown must unset rather
      // than set to an empty text.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::unsetenv("PROTOC");
    ::unsetenv("KESTRUNE_PYTHON");
    ::setenv("PATH", bin().c_str(), 1);  // only the test's own programs
    fs::create_directories(bin());
    // A search relative to the working directory now looks inside the test's own folder, so
    // tools/bin/protoc can be placed there without touching the real tree.
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    // The process must step out of the folder first: dir_ is destroyed after TearDown, and later
    // tests would otherwise start from a directory belonging to a finished one.
    fs::current_path(fs::temp_directory_path());
    for (const auto& [name, v] : saved_) {
      if (v)
        ::setenv(name.c_str(), v->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path folder() const { return dir_.path(); }

 private:
  testing::TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

using RuntimeHealth = Environment;

TEST_F(RuntimeHealth, ModelServerAnswersDecideTheFlags) {
  struct Case {
    const char* name;
    std::vector<FakeReply> replies;  // /api/tags, in order
    // With the server stopped, `replies` stays empty and the report has to be built without any
    // answer.
    bool stop_server;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> installed;
    bool reachable, default_installed, utility_installed;
    const char* default_model;
  };
  // Model names are compared exactly: with "llama3:latest" and "phi3" installed, the setting
  // "llama3" counts as missing while "phi3" is found. In "failing then answering" the name in the
  // second reply reaches neither the list nor the flags, although the server counts as reachable.
  // An empty stored default gives the built-in name, and with no title_generator_model stored that
  // same model satisfies the utility flag.
  const Case cases[] = {
      {.name = "server down",
       .replies = {},
       .stop_server = true,
       .settings = {},
       .installed = {},
       .reachable = false,
       .default_installed = false,
       .utility_installed = false,
       .default_model = "qwen2.5:7b-instruct"},
      {.name = "no models",
       .replies = {FakeReply::tags({})},
       .stop_server = false,
       .settings = {},
       .installed = {},
       .reachable = true,
       .default_installed = false,
       .utility_installed = false,
       .default_model = "qwen2.5:7b-instruct"},
      {.name = "failing then answering",
       .replies = {FakeReply::json("oops", 500), FakeReply::tags({"qwen2.5:7b-instruct"})},
       .stop_server = false,
       .settings = {},
       .installed = {},
       .reachable = true,
       .default_installed = false,
       .utility_installed = false,
       .default_model = "qwen2.5:7b-instruct"},
      {.name = "tag is not normalised",
       .replies = {FakeReply::tags({"llama3:latest", "phi3"})},
       .stop_server = false,
       .settings = {{"default_chat_model", "llama3"}, {"title_generator_model", "phi3"}},
       .installed = {"llama3:latest", "phi3"},
       .reachable = true,
       .default_installed = false,
       .utility_installed = true,
       .default_model = "llama3"},
      {.name = "empty stored default",
       .replies = {FakeReply::tags({"qwen2.5:7b-instruct"})},
       .stop_server = false,
       .settings = {{"default_chat_model", ""}},
       .installed = {"qwen2.5:7b-instruct"},
       .reachable = true,
       .default_installed = true,
       .utility_installed = true,
       .default_model = "qwen2.5:7b-instruct"},
  };
  for (const auto& c : cases) {
    // Server, lister and database are new for each case, so no queued reply or stored setting
    // carries over to the next one.
    FakeModelServer server;
    for (const auto& r : c.replies) server.push("/api/tags", r);
    // Stopping comes after construction, so base_url() still names an address; the report must
    // show that endpoint even when nothing answers there.
    if (c.stop_server) server.stop();
    ModelLister lister(server.base_url());
    const auto report = probe(settings_db(c.settings), lister);
    EXPECT_EQ(report.installed_models, c.installed) << c.name;
    EXPECT_EQ(report.ollama_reachable, c.reachable) << c.name;
    EXPECT_EQ(report.default_model_installed, c.default_installed) << c.name;
    EXPECT_EQ(report.utility_model_installed, c.utility_installed) << c.name;
    EXPECT_EQ(report.default_model, c.default_model) << c.name;
    EXPECT_EQ(report.endpoint, server.base_url()) << c.name;
    EXPECT_TRUE(report.native_tools_active) << c.name;
    EXPECT_EQ(report.runtime_dir, platform::runtime_dir_path().string()) << c.name;
  }
}

TEST_F(RuntimeHealth, ProtocSearchTakesThePathAsSetThenTheLocalToolsThenPath) {
  // This file lies outside both tools/bin and bin(), so only PROTOC can lead to it.
  const fs::path real = folder() / "protoc-real";
  write_program(real, "exit 0");
  struct Case {
    const char* name;
    std::optional<std::string> env;
    bool local, on_path;
    std::optional<std::string> want;
  };
  const std::string local = (folder() / "tools" / "bin" / "protoc").string();
  const std::string path_one = (bin() / "protoc").string();
  // PROTOC counts when something exists at its trimmed path, even a folder, but the value is
  // returned untrimmed: "  /x/protoc-real " passes the check as "/x/protoc-real" and comes back
  // with its spaces. "as set" also puts a local and a PATH program in place, and both must lose to
  // PROTOC.
  const Case cases[] = {
      {"as set", real.string(), true, true, real.string()},
      {"padded keeps its spaces", "  " + real.string() + " ", false, false, "  " + real.string() + " "},
      {"a folder counts", folder().string(), false, false, folder().string()},
      {"missing file falls through", (folder() / "nope").string(), true, false, local},
      {"blank is skipped", "   ", false, true, path_one},
      {"nothing found", std::nullopt, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears what the previous case wrote. Both calls accept a path that does not exist, as on the
    // first round.
    fs::remove_all(folder() / "tools");
    fs::remove(bin() / "protoc");
    if (c.env)
      ::setenv("PROTOC", c.env->c_str(), 1);
    else
      ::unsetenv("PROTOC");
    if (c.local) {
      fs::create_directories(folder() / "tools" / "bin");
      write_program(local, "exit 0");
    }
    if (c.on_path) write_program(bin() / "protoc", "exit 0");
    EXPECT_EQ(platform::find_protoc(), c.want) << c.name;
  }
  // A file on PATH that is not executable is not a program.
  ::unsetenv("PROTOC");
  // The last case left neither tools/bin/protoc nor bin/protoc behind, so this file is the only
  // candidate and its missing execute bits alone decide the result.
  std::ofstream(bin() / "protoc") << "not a program";
  ::chmod((bin() / "protoc").c_str(), 0644);
  EXPECT_EQ(platform::find_protoc(), std::nullopt);
}

TEST_F(RuntimeHealth, PythonCommandJoinsProgramAndArguments) {
  // Only "py" answers, and only with "-3": the report says "py -3".
  write_program(bin() / "py", "[ \"$1\" = \"-3\" ] && [ \"$2\" = \"--version\" ] && exit 0; exit 1");
  FakeModelServer server;
  // A standing reply rather than a queued one, because two probes ask the same server.
  server.set_default("/api/tags", FakeReply::tags({}));
  ModelLister lister(server.base_url());
  auto report = probe(settings_db({}), lister);
  EXPECT_EQ(report.python_command, "py -3");
  // With its only program gone, the second probe must report no command, so the answer found by
  // the first may not be remembered.
  fs::remove(bin() / "py");
  report = probe(settings_db({}), lister);
  EXPECT_EQ(report.python_command, std::nullopt);
}

}  // namespace
}  // namespace kestrune::backend
