// Race cameras and viewports: the per-player view modes, the split-screen
// layout and the camera of every view.
#pragma once

// Lays out the race's views from the set-up (one view with the mirror strip,
// halves, quarters) and sets ViewportCount.
void ViewportLayout();
