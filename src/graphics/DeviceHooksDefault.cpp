// STAND-INS until the modules they belong to exist: the world (grass, pre-warming, scene transform), the race
// (effects, speedometer textures) and the front end's viewers. Each behaves as
// "nothing loaded". Move each definition to its module when that lands.
#include "graphics/DeviceHooks.h"

#include "platform/Window.h"

// World and traffic.
__attribute__((weak)) void PrewarmResources() {}
IDirect3DVertexBuffer9* GrassVertexBuffer = nullptr;
std::int32_t GrassPatchCount = 0;
Matrix3 SceneWorldRotation;
Triple SceneWorldTranslation;
Triple SceneLightDirection;

// Race. The race's effects define these; the weak stand-ins serve programs
// and tests built without them.
__attribute__((weak)) void ResetEffectBuffers() {}
__attribute__((weak)) std::atomic<std::int32_t> EffectQuadCount{0};
IDirect3DTexture9* SpeedometerTextures[kSpeedometerTextureCount] = {};

// Front end. The player defines these; the weak stand-ins serve programs
// and tests built without it.
__attribute__((weak)) MOSK::CMOSKPlayer* DeviceResetPlayer() { return nullptr; }
__attribute__((weak)) void ReleaseVideoBoxTextures(MOSK::CMOSKPlayer*) {}
__attribute__((weak)) void RestoreVideoBoxTextures(MOSK::CMOSKPlayer*) {}
__attribute__((weak)) void ReleaseCarViewerTargets() {}
__attribute__((weak)) void RestoreCarViewerTargets() {}

// Without the main loop's pump: drain the window messages directly.
static bool PumpWindowMessages() {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return true;
}
bool (*DeviceMessagePump)() = PumpWindowMessages;

// Shader programs: the tables live with the programs in graphics/shaders.
