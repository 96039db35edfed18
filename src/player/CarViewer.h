// The car viewer: a spinning car (with its trailer) rendered into a texture
// of its own inside an image element of a front-end dialog, with a darkened
// mirror image on the floor. Commands reach it through the image's
// "ExecEngine" property; the image drawing calls DrawCarViewer every frame
// and then draws the viewer's texture.
//
//   ViewerCommand("InitViewer", image);   // render target, camera, lighting
//   ViewerCommand("LoadCar", image);      // the set from the data set; DrawCarViewer loads it
//   DrawCarViewer(image);                 // each frame, before the image's quad
//   ViewerCommand("ExitViewer", image);   // or the image's destructor / reset
//
// Loads run on a thread of their own, one viewer at a time in ticket order,
// while the image fades out. The loading thread touches only the viewer's
// car record and managed (CPU-side) resources; the main thread touches the
// car only while no load runs.
#pragma once
#include "platform/D3D9.h"
#include "platform/Thread.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace VGK {
class CQ_Image;
}

constexpr int kCarViewerSlots = 8;
constexpr float kViewerStartAngle = 2.373965f;

// What "LoadCar" asks for and what the last load was started with.
struct CarViewerSet {
  std::string CarName;  // the car's 3D-data name (table 30, column 2)
  std::int32_t CarRow = 0;
  std::int32_t ColourIndex = 0;
  std::int32_t DriverIndex = 0;
  std::int32_t DriverVariant = 0;
  std::string PlateText;  // upper case
  std::string VinylName;
  std::string RimName;
};
// Same car, colour, vinyl and rims (names without regard to case) and driver.
bool SameViewerSet(const CarViewerSet& a, const CarViewerSet& b);

struct CarViewerState {
  IDirect3DSurface9* ColourSurface = nullptr;  // level 0 of the record's texture
  IDirect3DSurface9* DepthSurface = nullptr;
  Camera Cam;

  CarRecord Car;
  TrailerInstance Trailer;
  TrailerType TrailerKind;
  bool HasTrailer = false;

  CarViewerSet Requested;
  bool RequestPending = false;
  CarViewerSet Loaded;

  // Shared with the loading thread: whole values, written last by the thread.
  std::atomic<bool> FirstFrame{false};
  std::atomic<bool> HasCar{false};
  std::atomic<bool> Loading{false};
  std::atomic<bool> Waiting{false};  // holds a ticket not yet served
  std::atomic<bool> FullClear{false};
  std::atomic<bool> LoadFailed{false};
  bool SpinOn = true;

  float SpinAngle = kViewerStartAngle;
  DWORD LastFrameTime = 0;
  std::uint32_t Ticket = 0;
  std::int32_t FadedOutFrames = 0;
  plat::ThreadHandle Thread;
};

struct CarViewerRecord {
  CarViewerState* State = nullptr;
  IDirect3DTexture9* Texture = nullptr;  // render target, default pool
  std::int32_t Width = 0, Height = 0;    // twice the image's size
  std::int32_t TextureWidth = 0, TextureHeight = 0;
  std::int32_t Alpha = 0;  // fade x 256, truncated
  float Fade = 0;
};

extern CarViewerRecord* CarViewers[kCarViewerSlots];
// Ticket counters of the loads (both start at 1).
extern std::atomic<std::uint32_t> ViewerNextTicket;
extern std::atomic<std::uint32_t> ViewerNowServing;
// Set when a viewer load built the environment cubes; the scenario loader
// clears it so that the next viewer load after a race builds them again.
extern std::atomic<bool> ViewerEnvironmentCubesBuilt;

void ViewerCommand(const char* command, VGK::CQ_Image* image);
void DrawCarViewer(VGK::CQ_Image* image);
// The body of the loading thread; returns 0.
unsigned ViewerLoadThread(CarViewerState* state);
void DestroyCarViewer(CarViewerRecord* viewer);
// Destroys the image's viewer (if any) and clears the image's link.
void DetachCarViewer(VGK::CQ_Image* image);
// Around a device reset (called by the graphics device).
void ReleaseCarViewerTargets();
void RestoreCarViewerTargets();

// The record's sizes for an image of the given size (front-end units).
void CarViewerSizes(float imageWidth, float imageHeight, CarViewerRecord& out);
// The logo a "LogoVinyl" / "LogoRim" command gives the image's bitmap, built
// from the current directory and the selection in the data set.
std::string VinylLogoPath();
std::string RimLogoPath();
// The next spin angle: the floating-point remainder of (angle + step) / 2 pi,
// with the sign of the sum.
float NextSpinAngle(float angle, float step);

// Tests: how a load is started (default: a thread running ViewerLoadThread).
// Null restores the default.
using ViewerLoadStarter = void (*)(CarViewerState* state);
void SetViewerLoadStarterForTest(ViewerLoadStarter starter);
// Resets the ticket counters to 1 (no viewer may exist).
void ResetViewerTicketsForTest();
