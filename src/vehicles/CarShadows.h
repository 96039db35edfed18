// The race cars' shadows, drawn once per viewport by the scenario draw while
// the scene's view and projection are set.
#pragma once

void DrawCarShadows();
