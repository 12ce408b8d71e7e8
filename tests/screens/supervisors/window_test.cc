// The real window under a private Xvfb: the rail opens both workshops over
// the seeded catalogue (their brand-blue create buttons paint in the header),
// and a supervisor card opens its details view.
#include "fixtures/temp_dir.h"
#include "main/window_session.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrune::testing {
namespace {

using namespace std::chrono_literals;

constexpr Rgb kBrandBlue{37, 99, 235};
constexpr Rgb kPaleBlue{239, 246, 255};
constexpr int kRailX = 33;
int rail_item_centre(int index) { return 220 + 52 * index + 22; }
// In the 1280x800 window: the first supervisor card's edit button, the
// modal's fleet tab and the first fleet row's toggle.
constexpr int kEditX = 273, kEditY = 443;
constexpr int kFleetTabX = 563, kFleetTabY = 175;
constexpr int kToggleX = 595, kToggleY = 402;

// Starts the program and waits for its first painted frame.
bool start_and_paint(WindowSession& session, std::unique_ptr<Screenshot>& last) {
  session.start_app();
  auto frame_ready = [](const Screenshot& s) {
    return s.at(640, 10).near(Rgb{241, 245, 249}) && s.at(kRailX, 150).near(Rgb{255, 255, 255});
  };
  return session.wait_for_screen(frame_ready, 30s, last) &&
         wait_until([&] { return session.out().find("painted batch") != std::string::npos; }, 15s);
}

TEST(WorkshopsWindow, TheRailOpensBothWorkshopsAndACardItsDetails) {
  TempDir tmp;
  WindowSession session{tmp.path()};
  ASSERT_TRUE(session.has_display()) << "Xvfb did not start";
  std::unique_ptr<Screenshot> last;
  ASSERT_TRUE(start_and_paint(session, last)) << session.err();

  // "Deploy New Node" at the header's right; the seeded cards below it.
  auto supervisors_open = [](const Screenshot& s) { return s.at(1238, 97).near(kBrandBlue, 12); };
  session.click(kRailX, rail_item_centre(5));  // Supervisors
  ASSERT_TRUE(session.wait_for_screen(supervisors_open, 20s, last)) << last->at(1238, 97) << session.err();

  session.click(520, 300);  // the second seeded card
  // The details view: the pale blue "Assigned Agents" tile where the grid had a white card.
  auto details_open = [](const Screenshot& s) { return s.at(340, 740).near(kPaleBlue, 3); };
  EXPECT_TRUE(session.wait_for_screen(details_open, 20s, last));

  session.click(kRailX, rail_item_centre(6));  // Planners
  auto planners_open = [](const Screenshot& s) {
    return s.at(1238, 97).near(kBrandBlue, 12) && s.at(340, 740).near(Rgb{255, 255, 255}, 3);
  };
  EXPECT_TRUE(session.wait_for_screen(planners_open, 20s, last));
}

// The fleet tab of the supervisor modal: a toggle click leaves the focus in
// the dialog (WebKit does not focus a clicked button), so Escape still
// closes it and the next click lands on the page, not on a hidden card.
TEST(WorkshopsWindow, EscapeClosesTheSupervisorModalAfterAFleetToggle) {
  TempDir tmp;
  WindowSession session{tmp.path()};
  ASSERT_TRUE(session.has_display()) << "Xvfb did not start";
  std::unique_ptr<Screenshot> last;
  ASSERT_TRUE(start_and_paint(session, last)) << session.err();
  auto supervisors_open = [](const Screenshot& s) { return s.at(1238, 97).near(kBrandBlue, 12); };
  session.click(kRailX, rail_item_centre(5));
  ASSERT_TRUE(session.wait_for_screen(supervisors_open, 20s, last)) << session.err();

  // The backdrop greys the rail while the modal is open.
  auto modal_open = [](const Screenshot& s) { return !s.at(kRailX, 150).near(Rgb{255, 255, 255}, 20); };
  auto modal_closed = [](const Screenshot& s) { return s.at(kRailX, 150).near(Rgb{255, 255, 255}, 6); };
  // The first card's edit button shows while the pointer is on the card.
  session.run_tool({"/usr/bin/xdotool", "mousemove", "230", "350", "sleep", "0.5"});
  session.click(kEditX, kEditY);
  ASSERT_TRUE(session.wait_for_screen(modal_open, 20s, last)) << last->at(kRailX, 150);
  session.click(kFleetTabX, kFleetTabY);
  session.run_tool({"/usr/bin/xdotool", "sleep", "1"});
  session.screenshot("supervisor-modal-fleet.png");
  session.click(kToggleX, kToggleY);
  session.run_tool({"/usr/bin/xdotool", "sleep", "1"});
  session.screenshot("supervisor-modal-toggled.png");
  session.run_tool({"/usr/bin/xdotool", "key", "Escape"});
  EXPECT_TRUE(session.wait_for_screen(modal_closed, 10s, last)) << last->at(kRailX, 150);
}

}  // namespace
}  // namespace kestrune::testing
