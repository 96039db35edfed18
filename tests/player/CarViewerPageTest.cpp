// The car viewer on the sample front end's single race page: the car stands
// on the page's glossy floor (its wheels reach the floor's top edge, its
// mirror image shows through the floor below). Picture:
// build/test/pictures/frontend-carviewer.tga.
#include "RaceFlowSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace car_viewer_page_test {

namespace {

using CarViewerPage = raceflow::RaceFlowFixture;

// Layout coordinates (800 x 600) of the page's viewer image and its floor.
constexpr int kImageLeft = 479, kImageRight = 719, kFloorTop = 205, kFloorBottom = 285;

int Lum(std::uint32_t p) {
  return std::max({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)});
}

TEST_F(CarViewerPage, TheCarStandsOnTheFloorWithItsReflectionBelow) {
  StartPlayer();
  ASSERT_EQ(Top(), "Hauptmenue");
  FocusDownTo("HmRennen");
  Key(VK_RETURN);
  Frames(80);  // the viewer loads the car on its thread and fades it in
  ASSERT_EQ(Top(), "Rennen");
  const std::vector<std::uint32_t> px = Picture("frontend-carviewer");
  ASSERT_EQ(px.size(), static_cast<std::size_t>(raceflow::kW) * raceflow::kH);
  const float s = static_cast<float>(raceflow::kW) / 800.0f;
  const int left = static_cast<int>(kImageLeft * s) + 2, right = static_cast<int>(kImageRight * s) - 2;
  const int floor = static_cast<int>(kFloorTop * s + 0.5f), bottom = static_cast<int>(kFloorBottom * s) - 2;
  // The lowest row above the floor's edge with the car in it, and how much of
  // the floor has the car's reflection in it (brighter than the bare floor
  // beside it, the floor's darkest pixel of the row).
  int lowestCar = -1;
  for (int y = floor - 30; y < floor; ++y)
    for (int x = left; x < right; ++x)
      if (Lum(px[static_cast<std::size_t>(y) * raceflow::kW + x]) > 40) lowestCar = std::max(lowestCar, y);
  int reflected = 0;
  for (int y = floor + 1; y < std::min(bottom, floor + 20); ++y) {
    int darkest = 255;
    for (int x = left; x < right; ++x) darkest = std::min(darkest, Lum(px[static_cast<std::size_t>(y) * raceflow::kW + x]));
    for (int x = left; x < right; ++x) reflected += Lum(px[static_cast<std::size_t>(y) * raceflow::kW + x]) > darkest + 25;
  }
  ASSERT_GE(lowestCar, 0) << "the car is shown above the floor";
  EXPECT_GE(lowestCar, floor - 4) << "the car reaches down to the floor, row " << lowestCar << " over " << floor;
  EXPECT_GT(reflected, 200) << "its reflection shows in the floor";
}

}  // namespace

}  // namespace car_viewer_page_test
