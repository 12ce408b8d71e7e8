// The demo app through the in-process test host (its twin runs in Chromium).
#include "ui/demo_app.h"
#include "ui/test_host.h"

#include <gtest/gtest.h>

namespace kestrune::ui {
namespace {

TEST(DemoApp, AddsChecksAndDeletesRowsThroughTheTestHost) {
  TestHost host;
  host.mount(component(testing::DemoApp));
  EXPECT_EQ(host.find_by_test_id("count").text(), "0 open");
  EXPECT_TRUE(host.find_by_test_id("add").disabled());
  host.find_by_test_id("add").click();  // disabled: nothing happens
  EXPECT_EQ(host.find_all_by_tag("li").size(), 0u);

  host.find_by_test_id("draft").input("milk");
  EXPECT_FALSE(host.find_by_test_id("add").disabled());
  host.find_by_test_id("add").click();
  host.find_by_test_id("draft").input("eggs");
  host.find_by_test_id("add").click();
  // Adding clears the draft signal, and the controlled input has to follow it; otherwise the next
  // title would start from old text.
  EXPECT_EQ(host.find_by_test_id("draft").prop("value"), "");
  EXPECT_EQ(host.find_by_test_id("count").text(), "2 open");

  // Only the second row is checked before the first is deleted. The eggs row then moves from index
  // 1 to 0, and its done flag must move with it: state matched by position would hand it the
  // unchecked flag of the milk row.
  host.find_by_test_id("done-eggs").set_checked(true);
  EXPECT_TRUE(host.find_by_test_id("row-eggs").has_class("done"));
  host.find_by_test_id("del-milk").click();
  auto rows = host.find_all_by_tag("li");
  // An assert, not an expect, because the next line indexes into the result.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].find_by_test_id("del-eggs").text(), "Delete");
  EXPECT_TRUE(host.find_by_test_id("row-eggs").has_class("done"));
  EXPECT_EQ(host.html().find("9007199254740993"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::ui
