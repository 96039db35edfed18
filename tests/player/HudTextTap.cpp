#include "HudTextTap.h"

#include "graphics/BitmapFonts.h"
#include "system/Camera.h"

namespace hudtap {
namespace {

std::vector<HudText>* gHudTexts = nullptr;

void NoteHudText(char kind, const char* text, int x, int y) {
  if (gHudTexts && text) gHudTexts->push_back({kind, text, x, y, CurrentCamera});
}

}  // namespace

Tap::Tap(std::vector<HudText>& into) : previous_(gHudTexts) { gHudTexts = &into; }
Tap::~Tap() { gHudTexts = previous_; }

}  // namespace hudtap

// The wrapped font calls (the names each M42_WRAP_TEXT line gives are the
// ones the test program's link wraps).
#define M42_WRAP_TEXT(mangled, kind, params, args, text, x, y) \
  extern "C" void __real_##mangled params;                    \
  extern "C" void __wrap_##mangled params {                   \
    hudtap::NoteHudText(kind, text, x, y);                    \
    __real_##mangled args;                                    \
  }
// clang-format off
M42_WRAP_TEXT(_Z16DrawBigTextFadedPKcii, 'f', (const char* t, int x, int y), (t, x, y), t, x, y)
M42_WRAP_TEXT(_Z19DrawBigTextShadowedjiiPKc, 'b', (D3DCOLOR c, int x, int y, const char* t), (c, x, y, t), t, x, y)
M42_WRAP_TEXT(_Z22DrawEngineTextShadowedjiiPKc, 'e', (D3DCOLOR c, int x, int y, const char* t), (c, x, y, t), t, x, y)
// clang-format on
