// The text page's own frame loop: reads the page file, lays it out with the
// vector font and scrolls it up the screen until its last line has left the
// top or the player presses (and releases) a key.
#include "race/EngineWords.h"
#include "race/TextPage.h"
#include "race/RaceSession.h"

#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/VectorFont.h"
#include "input/Controllers.h"
#include "platform/Time.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/FileReader.h"
#include "system/Log.h"
#include "system/main/mainX.h"

#include <algorithm>

bool ReadTextPageFile(const char* name, std::string* text) {
  text->clear();
  if (!name || !name[0]) return false;
  if (!IsSafeDataPath(name)) {
    DebugWrite(kStyleGeneral, "ShowScroller: refused path: ", name, "\n");
    return false;
  }
  // The content file reader is one record: a car viewer's load may be using
  // it on its own thread, so the page waits for that load to end.
  while (RaceSession.Loading.load()) Sleep(10);
  FileReaderRecord* f = FileReaderOpen(name);
  if (!f) {
    DebugWrite(kStyleGeneral, "ShowScroller: cannot open ", name, "\n");
    return false;
  }
  const std::uint32_t size = f->Size;
  if (size == 0 || size > kTextPageMaxBytes) {
    DebugWrite(kStyleGeneral, "ShowScroller: ", name, size ? " is too large\n" : " is empty\n");
    FileReaderClose(f);
    return false;
  }
  text->resize(size);
  const bool ok = FileReaderReadExact(f, text->data(), size, name);
  FileReaderClose(f);
  if (!ok) text->clear();
  return ok;
}

void DrawTextPageFrame(const TextPageLayout& page, float offset, std::size_t& first) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return;
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  CurrentCamera = &MainCamera;
  const Camera* cam = SetHudAnchor(1);
  const float screenHeight = cam->ViewportHeight / HudScaleY;
  const TextPageWindow w = VisibleTextPageRuns(page, offset, screenHeight, first);
  for (std::size_t i = w.Begin; i < w.End; ++i) {
    const TextPageRun& r = page.Runs[i];
    if (r.Text.empty()) continue;
    DrawVectorTextSmooth(r.Colour, r.Text.c_str(), r.X, r.Y - offset, r.Size);
    if (r.Underline)
      FillRect2D(r.Colour, r.X, r.Y + 0.175f * r.Size - offset, VectorTextWidth(r.Text.c_str(), r.Size),
                 0.075f * r.Size);
  }
}

bool ShowScroller(const char* fileName) {
  std::string text;
  if (!ReadTextPageFile(fileName, &text)) return false;

  CurrentCamera = &MainCamera;
  const Camera* cam = SetHudAnchor(1);
  const float pageWidth = cam->ViewportWidth / HudScaleX;
  const float screenHeight = cam->ViewportHeight / HudScaleY;
  const TextPageLayout page = LayoutTextPage(
      text, pageWidth, [](const std::string& s, float size) { return VectorTextWidth(s.c_str(), size); });

  FadeLevel = 1.0f;
  FadeAlpha = 0xFF000000u;
  while (PumpMessages()) {
  }

  const float duration = TextPageDuration(screenHeight, page.Height);
  float offset = -screenHeight;
  float elapsed = 0.0f;
  DWORD last = timeGetTime();
  DWORD previousInterval = 0;
  std::size_t first = 0;
  PageEndKey endKey;
  bool ended = false;
  for (;;) {
    const DWORD now = timeGetTime();
    const DWORD interval = now - last;
    last = now;
    const float dt = std::min(static_cast<float>(interval + previousInterval) * 0.0005f, 0.2f);
    previousInterval = interval;
    elapsed += dt;
    if (elapsed >= duration) {
      ended = true;
      break;
    }
    offset += kTextPageSpeed * dt;
    if (HandleDeviceLost()) {
      BeginFrame();
      DrawTextPageFrame(page, offset, first);
      EndFrame();
    }
    PollControllers(true);
    if (endKey.Released() || WindowInput.QuitRequested) break;
  }
  SetHudAnchor(0);
  return ended;
}
