// The car viewer on the sample front end's single race page: the car stands
// on the page's glossy floor (the red car reaches the floor's top edge, its
// mirror image shows through the floor below). Picture:
// build/test/pictures/frontend-carviewer.tga.
#include "RaceFlowSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace car_viewer_page_test {

namespace {

using CarViewerPage = raceflow::RaceFlowFixture;

// The car's paint ("Rot", the page's first colour): clearly red.
bool Red(std::uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return r > 60 && r > 2 * g && r > 2 * b;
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
  constexpr int kW = raceflow::kW, kH = raceflow::kH;
  // A band of columns inside the viewer's picture (the right of the page);
  // the floor is the first of four rows in a row that the floor's bluish
  // tint fills across most of the band (the frame's line is one row, the
  // page around it a darker green).
  const int left = kW * 60 / 100, right = kW * 94 / 100;
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * kW + x]; };
  auto floorRow = [&](int y) {
    int n = 0;
    for (int x = left; x < right; ++x) {
      const std::uint32_t p = at(x, y);
      n += (p & 0xFF) > 40 && (p & 0xFF) >= ((p >> 16) & 0xFF);  // brighter than the page's dark green
    }
    return n > (right - left) * 6 / 10;
  };
  int floor = -1;
  for (int y = kH / 5; y + 4 < kH && floor < 0; ++y)
    if (floorRow(y) && floorRow(y + 1) && floorRow(y + 2) && floorRow(y + 3)) floor = y;
  ASSERT_GT(floor, 0) << "the floor";
  auto redIn = [&](int y0, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(kH, y1); ++y)
      for (int x = left; x < right; ++x) n += Red(at(x, y));
    return n;
  };
  // Just above the floor's edge the car's own lit paint, not its mirror
  // image (which the viewer darkens to half).
  int lit = 0;
  for (int y = floor - 8; y <= floor; ++y)
    for (int x = left; x < right; ++x) lit += Red(at(x, y)) && ((at(x, y) >> 16) & 0xFF) > 130;
  EXPECT_GT(lit, 10) << "the car reaches down to the floor's edge at row " << floor;
  EXPECT_GT(redIn(floor - 60, floor), 400) << "the car above the floor";
  // The reflection, darkened and under the floor's bluish tint: still redder
  // than the floor around it.
  int reflected = 0;
  for (int y = floor + 4; y < std::min(kH, floor + 50); ++y)
    for (int x = left; x < right; ++x) {
      const std::uint32_t p = at(x, y);
      const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      reflected += r > g + 25 && r > b + 25;
    }
  EXPECT_GT(reflected, 80) << "its reflection in the floor";
}

}  // namespace

}  // namespace car_viewer_page_test
