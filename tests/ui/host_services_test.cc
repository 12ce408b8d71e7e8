// File dialogs through the test host's fake, Escape and composition on key
// events, and the focus and scroll scripts a screen sends.
#include "ui/host_services.h"
#include "ui/async.h"
#include "ui/element.h"
#include "ui/hooks.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kestrune::ui {
namespace {

using namespace std::chrono_literals;

// Each outer optional stays empty until its task finishes, so a dialog that never returned differs
// from one that failed. In saved, the optional inside the Result is empty when the user cancelled.
struct PickProbe {
  std::optional<Result<std::vector<PickedFile>>> picked;
  std::optional<Result<std::optional<std::filesystem::path>>> saved;
};

TEST(FileDialogs, OpenReadsTheChosenFilesOnTheHostAndKeepsTheSizeCap) {
  TestHost host;
  PickProbe probe;
  auto pick = [&probe](OpenFilesRequest request) {
    spawn_app([&probe, request]() -> Task<> { probe.picked = co_await open_files(request); });
  };
  OpenFilesRequest many;
  many.title = "Attach files";
  many.multiple = true;
  many.filters = {{"Text", {"*.txt"}}};

  // The second file is three zero bytes. Comparing it with a string of the same length shows that
  // the bytes are counted and not cut at the first zero.
  host.file_dialogs().next_open({{"a.txt", "alpha"}, {"b.txt", std::string(3, '\0')}});
  pick(many);
  ASSERT_TRUE(host.run_until_settled());
  ASSERT_TRUE(probe.picked && probe.picked->has_value());
  const auto& files = probe.picked->value();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a.txt");
  EXPECT_EQ(files[0].bytes, "alpha");
  EXPECT_EQ(files[1].bytes, std::string(3, '\0'));
  EXPECT_EQ(host.file_dialogs().open_requests().back(), many);

  // Nothing queued: the user cancelled.
  pick(many);
  ASSERT_TRUE(host.run_until_settled());
  // The earlier pick left two files in probe, so an empty list here can come only from this second
  // call.
  ASSERT_TRUE(probe.picked->has_value());
  EXPECT_TRUE(probe.picked->value().empty());

  OpenFilesRequest capped;
  capped.max_bytes = 4;
  host.file_dialogs().next_open({{"big.bin", "12345"}});
  pick(capped);
  ASSERT_TRUE(host.run_until_settled());
  ASSERT_FALSE(probe.picked->has_value());
  EXPECT_EQ(probe.picked->error().to_string(), "File too large: big.bin (5 bytes, limit 4 bytes)");

  host.file_dialogs().next_open_paths({host.file_dialogs().folder() / "missing.txt"});
  pick(capped);
  ASSERT_TRUE(host.run_until_settled());
  ASSERT_FALSE(probe.picked->has_value());
  // Searching backwards from position 0 tests for a prefix, so the reason that follows the file
  // name is left free.
  EXPECT_EQ(probe.picked->error().to_string().rfind("Could not read missing.txt", 0), 0u);
}

TEST(FileDialogs, SaveWritesTheBytesWhereTheUserChoseAndCancelWritesNothing) {
  TestHost host;
  PickProbe probe;
  auto save = [&probe](std::string bytes) {
    SaveFileRequest request;
    request.suggested_name = "report.csv";
    spawn_app([&probe, request, bytes]() -> Task<> { probe.saved = co_await save_file(request, bytes); });
  };
  host.file_dialogs().next_save("out.csv");
  save("a,b\n1,2\n");
  ASSERT_TRUE(host.run_until_settled());
  ASSERT_TRUE(probe.saved && probe.saved->has_value() && probe.saved->value());
  std::ifstream in(*probe.saved->value());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "a,b\n1,2\n");
  EXPECT_EQ(host.file_dialogs().save_requests().back().suggested_name, "report.csv");

  save("ignored");
  ASSERT_TRUE(host.run_until_settled());
  // No save was queued this time. A cancel counts as success with no path, which is why the Result
  // has a value while the optional inside it is empty.
  ASSERT_TRUE(probe.saved->has_value());
  EXPECT_FALSE(probe.saved->value());

  host.file_dialogs().next_save(host.file_dialogs().folder() / "no-such-folder" / "x.csv");
  save("x");
  ASSERT_TRUE(host.run_until_settled());
  ASSERT_FALSE(probe.saved->has_value());
  EXPECT_NE(probe.saved->error().to_string().find("Could not write"), std::string::npos);
}

TEST(Keys, EscapeClosesButNotWhileComposingAndEnterWhileComposingIsMarked) {
  TestHost host;
  auto open = Signal<bool>(true);
  std::vector<std::string> sent;
  host.mount(div(test_id("modal"), focus_trap(), on_escape([open] { open.set(false); }),
                 textarea(test_id("composer"), on_keydown([&sent](Event& e) {
                            // Enter sends only without Shift and outside composition, because
                            // Enter during composition belongs to the input method.
                            if (e.key == "Enter" && !e.shift_key && !e.is_composing) sent.push_back("sent");
                          }))));
  auto composer = host.find_by_test_id("composer");
  composer.keydown("Enter", false, false, /*composing=*/true);
  EXPECT_TRUE(sent.empty());
  composer.keydown("Enter");
  EXPECT_EQ(sent.size(), 1u);
  composer.keydown("Escape", false, false, /*composing=*/true);
  // The key is pressed in the textarea while on_escape sits on the enclosing div, so the event has
  // to travel up; during composition it must leave the dialog open.
  EXPECT_TRUE(open.peek());
  composer.keydown("Escape");
  EXPECT_FALSE(open.peek());
  EXPECT_EQ(host.find_by_test_id("modal").attr("data-focus-trap"), "");

  // The page reports composition with the key event.
  host.runtime().receive(R"({"t":"event","node":)" + std::to_string(composer.id()) +
                         R"(,"type":"keydown","key":"Enter","composing":true,"seq":99})");
  // The count stays at 1 from the plain Enter above, so the composing flag in the message reached
  // the handler.
  EXPECT_EQ(sent.size(), 1u);
}

TEST(PageScripts, FocusAndScrollHelpersPassIdsAsJsonAfterThePatches) {
  TestHost host;
  // The fake page says yes only to a script that contains log in double quotes, so at_bottom turns
  // true only if the id was written as a quoted string and the reply came back.
  host.answer_evals_with([](const std::string& js) {
    return EvalResult{EvalResult::Kind::kString, js.find("\"log\"") != std::string::npos ? "yes" : "no"};
  });
  host.mount(div(id_attr("log"), keep_scroll_on_prepend(), stick_to_bottom(), input(id_attr("q"), focus_on_mount())));
  // This id holds quotes that would close the string literal and start another statement if it
  // were pasted in raw; the expected script keeps it one escaped string.
  focus("q\"); alert(1); (\"");
  scroll_to_bottom("log");
  bool at_bottom = false;
  spawn_app([&at_bottom]() -> Task<> { at_bottom = co_await is_at_bottom("log"); });
  host.run_until_idle();
  ASSERT_GE(host.scripts().size(), 3u);
  EXPECT_EQ(host.scripts()[0], R"(window.kestrune.focus("q\"); alert(1); (\"");)");
  EXPECT_EQ(host.scripts()[1], R"(window.kestrune.scrollToBottom("log");)");
  EXPECT_TRUE(at_bottom);
}

}  // namespace
}  // namespace kestrune::ui
