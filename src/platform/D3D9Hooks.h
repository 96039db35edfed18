// Hooks of the graphics layer for whole-game tests: kept out of D3D9.h,
// which every drawing file includes, since only the tests use them.
#pragma once

namespace plat::gfx {
// While set, draws and clears are checked as always and then dropped without
// any GL work: long runs of frames whose pictures nobody looks at (tests
// that play a whole race) keep all of the game's own work and cost no
// rasterising. A present shows nothing new then: the window and the front
// picture keep the last picture presented before.
void SkipDraws(bool skip);
// Textures (2D and cube, every pool) alive on all devices.
int LiveTextures();
}  // namespace plat::gfx
