// use_model_names below StateProvider, against the fake model server: the
// loading entry until the answer, the answer once in, and one question only.
#include "screens/workshop_parts/models.h"

#include "screens/support/screen_fixture.h"
#include "ui/hooks.h"

#include <gtest/gtest.h>

namespace kestrune::screens {
namespace {

ui::Element ModelNamesProbe() {
  using namespace ui;
  const auto names = use_model_names();
  std::string shown;
  for (const auto& name : names()) shown += (shown.empty() ? "" : ",") + name;
  return p(test_id("names"), shown);
}

TEST(UseModelNames, ShowsLoadingUntilTheServerAnswersAndAsksOnce) {
  struct Case {
    std::vector<std::string> installed;
    const char* shown;  // once every call is back
  };
  const Case cases[] = {
      {{"llama3:latest", "qwen2.5:7b-instruct"}, "llama3:latest,qwen2.5:7b-instruct"},
      {{}, "loading..."},  // an empty answer keeps the list shown
  };
  for (const auto& c : cases) {
    testing::ScreenFixture f;
    f.server().set_default("/api/tags", testing::FakeReply::tags(c.installed));
    f.mount(ModelNamesProbe);
    EXPECT_EQ(f.text("names"), "loading...");
    f.settle();
    EXPECT_EQ(f.text("names"), c.shown);
    // The answer rendered the probe again; the hook did not ask again.
    EXPECT_EQ(f.server().count("/api/tags"), 1u) << c.shown;
  }
}

}  // namespace
}  // namespace kestrune::screens
