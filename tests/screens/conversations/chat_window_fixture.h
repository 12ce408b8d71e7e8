// The chat in the real window under a private Xvfb, with the fake model
// server on the fixed port the program talks to (it answers the title model,
// the router and the chat): the program started in a temp folder, its
// database read and written the way a second program would, and the
// screenshots copied to KESTRUNE_KEEP_SCREENSHOTS when it names a folder.
#pragma once

#include "fixtures/fake_model_server.h"
#include "fixtures/temp_dir.h"
#include "main/window_session.h"

#include "model_requests.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kestrune::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr Rgb kTitleBar{241, 245, 249};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kContent{248, 250, 252};
// Where the composer's text area and the first sidebar row sit in the 1280x800 window.
inline constexpr int kComposerX = 800, kComposerY = 679;
inline constexpr int kFirstRowX = 200, kFirstRowY = 160;
// A pending attachment chip (blue-50) above the composer.
inline constexpr Rgb kChipBlue{239, 246, 255};
inline constexpr int kSecondChipX = 560, kChipY = 613;
inline constexpr int kAttachX = 408, kAttachY = 679;

inline std::string query_text(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out = "<none>";
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "";
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

inline bool exec(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

class ChatWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.has_display()) << "Xvfb did not start (is the xvfb package installed?)";
    server.emplace(11434);
    server->set_default("/api/tags", FakeReply::tags({"qwen2.5:7b-instruct", "llama3:latest"}));
    server->on([](const FakeRequest& r) -> std::optional<FakeReply> {
      if (r.path != "/api/chat") return std::nullopt;
      const std::string system = system_text(r.body);
      if (system.find("concise title generator") != std::string::npos) return FakeReply::chat("Greeting The Assistant");
      if (system.rfind("You are the Kestrune Router", 0) == 0) {
        return FakeReply::chat(
            R"({"route":"direct_chat","domain":"chat","personality_mode":"assistant","reason":"A greeting."})");
      }
      return FakeReply::chat("Hello from the fake model.");
    });
  }
  void TearDown() override {
    session.kill_app(SIGTERM);
    session.wait_exit(10s);
    if (server) server->stop();
    if (const char* keep = std::getenv("KESTRUNE_KEEP_SCREENSHOTS")) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(tmp.path(), ec)) {
        if (e.path().extension() == ".png")
          fs::copy_file(e.path(), fs::path(keep) / e.path().filename(), fs::copy_options::overwrite_existing, ec);
      }
    }
  }
  bool wait_for_chat() {
    return session.wait_for_screen(
        [](const Screenshot& s) {
          return s.at(640, 10).near(kTitleBar) && s.at(33, 150).near(kWhite) && s.at(365, 570).near(kContent);
        },
        40s, last);
  }
  fs::path db_file() const { return tmp / "kestrune.db"; }

  TempDir tmp;
  WindowSession session{tmp.path()};
  std::optional<FakeModelServer> server;
  std::unique_ptr<Screenshot> last;
};

}  // namespace kestrune::testing
