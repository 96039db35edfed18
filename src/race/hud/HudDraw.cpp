// The heads-up display's calls into the 2D layer, the vector font and the
// sound system.
#include "race/hud/HudDraw.h"

#include "graphics/Draw2D.h"
#include "graphics/VectorFont.h"
#include "race/drivers/CarResets.h"
#include "sound/SoundSys.h"

namespace {

int StartLoopVoice(int sample, float volume, float radius) {
  (void)radius;  // a 2D voice: the radius only matters to placed voices
  if (sample < 0) return -1;
  return StartVoiceWithVolume(sample, kVoiceLoop, 2, volume);
}

void StopLoopVoice(int voice) {
  if (voice >= 0) StopVoice(voice);
}

}  // namespace

HudCallTable DefaultHudCalls() {
  HudCallTable t{};
  t.Quad = DrawQuad2D;
  t.Fill = FillViewport;
  t.Text = DrawVectorTextShadowed;
  t.TextWidth = VectorTextWidth;
  t.Pie = DrawPieGauge;
  t.StartLoop = StartLoopVoice;
  t.StopLoop = StopLoopVoice;
  t.Beep = PlayCountdownBeep;
  return t;
}

HudCallTable HudCalls = DefaultHudCalls();
