/*
 * Starts programs by name and by path and checks that a name which matches nothing gives a
 * readable error and runs nothing.
 */
#include "platform/launcher.h"

#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace kestrune::platform {
namespace {

TEST(LaunchApp, StartsProgramsByNameAndPath) {
  testing::TempDir dir;
  EXPECT_TRUE(launch_app("true"));

  // A path to an executable runs it (with no shell between).
  auto marker = dir / "ran";
  // The script leaves a file behind, since a successful return only tells that the launch worked
  // and not that the script ran.
  dir.write("prog.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  ::chmod((dir / "prog.sh").c_str(), 0755);
  ASSERT_TRUE(launch_app((dir / "prog.sh").string()));
  // The launch does not wait for the program, so the test looks for the file for up to 2 seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(LaunchApp, UnknownNamesFailWithText) {
  auto r = launch_app("no-such-program-kestrune");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "No program, application, file or address named 'no-such-program-kestrune' was found.");
  // Shell syntax is only a name here.
  EXPECT_FALSE(launch_app("true; touch /tmp/kestrune-should-not-exist"));
  // Had a shell read the name, "true" would have succeeded and the part after the semicolon would
  // have made this file.
  EXPECT_FALSE(std::filesystem::exists("/tmp/kestrune-should-not-exist"));
}

}  // namespace
}  // namespace kestrune::platform
