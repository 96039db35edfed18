// The race's pages, keys and in-race menu.
#include "race/RacePages.h"

#include "race/CheatCodes.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/state/RaceModels.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/drivers/CarResets.h"
#include "race/effects/RaceEffects.h"
#include "race/hud/Hud.h"
#include "race/replay/ReplayRecorder.h"
#include "race/rules/RaceStart.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/Screenshot.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "physics/Explosions.h"
#include "physics/LooseObjects.h"
#include "platform/Time.h"
#include "sound/SoundSys.h"
#include "system/Config.h"
#include "system/main/mainX.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "world/Scenario.h"
#include "world/Traffic.h"
#include "world/Weather.h"

#include <cstdlib>

float MenuIdleTime = 0.0f;
bool& MirrorOn = GameOptions.HudOption;

namespace {

constexpr float kAttractIdleSeconds = 5.0f;

VGK::CQ_NDDataSet* Data() { return GetOptionDataSet(); }

void SetCell(int row, int column, int value) {
  if (VGK::CQ_NDDataSet* d = Data()) VGK::SetVariantInt(VGK::GetCell(*d, kEngineLinkTable, row, column), value);
}

void WritePage(const char* page) {
  if (VGK::CQ_NDDataSet* d = Data())
    VGK::SetVariantString(VGK::GetCell(*d, kEngineLinkTable, kEnginePageRow, kEnginePageColumn), page);
}

void StoreOptions() {
  if (VGK::CQ_NDDataSet* d = Data()) StoreOptionsToDataset(*d);
}

// The player car's completed laps: its laps counter (1 from the start line on)
// minus 1, at least 0.
void WriteTrainingLaps() {
  if (RaceType != kRaceTypeTraining) return;
  const int laps = PlayerCarIndex >= 0 && PlayerCarIndex < kMaxCars ? Cars[PlayerCarIndex].Race.LapsCounter : 0;
  SetCell(kTrainingLapsRow, kTrainingLapsColumn, laps - 1 > 0 ? laps - 1 : 0);
}

// The end pages of a race: the first one is the only one sent.
void RaiseEndPage(const char* page) {
  MenuOpen = 1;
  if (RaceSession.EndEventSent.load(std::memory_order_acquire)) return;
  MuteSoundOutput(true);
  WriteTrainingLaps();
  RaceSession.EndEventSent.store(1, std::memory_order_release);
  SetCell(kMenuAnswerRow, kMenuAnswerColumn, 0);
  WritePage(page);
  StoreOptions();
  PostFrontEndEvent();
}

// The menu answer: an int as is, a float truncated, a text parsed; an empty
// or missing cell is no answer (0).
int MenuAnswer() {
  VGK::CQ_NDDataSet* d = Data();
  if (!d) return 0;
  const VGK::CNDVariant& v = VGK::GetCell(*d, kEngineLinkTable, kMenuAnswerRow, kMenuAnswerColumn);
  if (VGK::IsEmptyVariant(&v)) return 0;
  if (VGK::IsTextType(v.Type)) return v.Payload.Text ? std::atoi(v.Payload.Text) : 0;
  return VGK::VariantToInt(v);
}

// The port chosen in the options (table 64, row 1, column 1) becomes the active one.
void TakeOptionPort() {
  VGK::CQ_NDDataSet* d = Data();
  if (!d) return;
  const int p = VGK::GetCellInt(*d, OptionCells::kOptionsTable, 1, 1) - 1;
  if (p >= 0 && p <= 3 && IsPortConnected(p)) {
    SetActivePort(p);
    PortControls[p].Active = 1;
  }
}

void ClearRumble(int port) {
  if (port < 0 || port >= kControllerPorts) return;
  PortInfos[port].Rumble = 0.0f;
  PortInfos[port].Force = 0.0f;
}

// Any input at all: a typed key or a controller action held on any port.
bool AnyInput() {
  if (WindowInput.CharCode != 0) return true;
  for (const PortControlsRecord& p : PortControls)
    if (p.Buttons != 0 || p.Changed != 0) return true;
  return false;
}

void RestartRace() {
  MenuOpen = 0;
  RaceSession.EndEventSent.store(0, std::memory_order_release);
  PrepareRaceStart();
  InitTraffic(1);
  FinishReplayRecording();
  StartReplayRecording();
  for (int i = 0; i < CarCount; ++i) RepairCar(Cars[i], true);
  ResetPlacementLooseFlags();
  ClearLooseObjects();
  ResetParticles();
  InitExplosionEffects();
  ResetEffects();
  ResetSoundEvents();
  RaceFrameTimer.LastTime = timeGetTime();
  RaceFrameTimer.PreviousInterval = 20;
  RunClock = 0.0f;
  HideStartLightLamps();
  ResetRaceCars();
  CameraCut = 1;
}

// Ends the start camera's flight: the camera goes back to the cars, each
// with its switch dip from black.
void EndStartFlight() {
  ClearRoutePath();
  for (RaceCarRecord& rc : RaceCars) rc.SwitchFade = 1.0f;
}

void CloseMenu() {
  TakeOptionPort();
  if (AttractMode) EndAttractMode();
  MenuIdleTime = 0.0f;
  if (VGK::CQ_NDDataSet* d = Data()) LoadOptionsFromDataset(*d);
  SampleVolumesReader();
  FogDensity = 0.01f;
  SetWeather();
  FogDensity *= 0.1f;
  for (int i = 0; i < CarCount; ++i) ApplyArcadeLevel(Cars[i], true);
  LoadTachoTextures();
}

}  // namespace

void RaiseBadDisc() {
  MuteSoundOutput(true);
  WritePage("BadDisc");
  PostFrontEndEvent();
}

void RaiseLostPort(int slot) {
  MenuOpen = 1;
  MuteGameSound();
  SetCell(kMenuAnswerRow, kMenuAnswerColumn, 0);
  SetCell(kLostSlotRow, 1, slot);
  WritePage("LostPort");
  StoreOptions();
  PostFrontEndEvent();
}

void RaiseLostDefaultPort() {
  MenuOpen = 1;
  MuteGameSound();
  SetCell(kMenuAnswerRow, kMenuAnswerColumn, 0);
  SetCell(kDefaultPortRow, 1, RequestedPort + 1);
  WritePage("LostDefaultPort");
  StoreOptions();
  PostFrontEndEvent();
}

void RaiseEngineMenu(int slot) {
  MenuOpen = 1;
  MuteGameSound();
  WriteTrainingLaps();
  SetCell(kMenuAnswerRow, kMenuAnswerColumn, 0);
  SetCell(kLostSlotRow, 1, slot);
  WritePage("EngineMenu");
  StoreOptions();
  PostFrontEndEvent();
}

void RaiseTimeOut() { RaiseEndPage("TimeOut"); }
void RaiseQuitRace() { RaiseEndPage("QuitRace"); }

bool RaceKeys() {
  const int c = WindowInput.CharCode;
  if (c == 0) return true;
  if (c == 9) RestartPlaceBoardFade();
  if (!RaceSetup.SplitScreen && c == 't') {
    ClearRumble(ActivePort);
    int p = ActivePort + 1;
    if (p > 3) p = 0;
    if (!IsPortConnected(p)) p = 0;
    if (p >= 0 && p <= 3 && IsPortConnected(p)) {
      SetActivePort(p);
      PortControls[p].Active = 1;
    }
    if (VGK::CQ_NDDataSet* d = Data()) VGK::SetCellInt(*d, OptionCells::kOptionsTable, 1, 1, p + 1);
    if (WatchedCar >= 0 && WatchedCar < kMaxCars)
      SetRadioCaption(Cars[WatchedCar], PortInfos[p].Instance.tszProductName);
    if (PlayerCarIndex >= 0 && PlayerCarIndex < kMaxCars) ApplyArcadeLevel(Cars[PlayerCarIndex], true);
  }
  if (c == 'z') TakeScreenshot();
  // The mission sequence first, then the third, second and first.
  const char ch = static_cast<char>(c);
  for (int sequence : {3, 2, 1, 0}) {
    if (MatchCheatKey(sequence, sequence, ch)) {
      ApplyEnteredCheats();
      return false;
    }
  }
  return true;
}

void RaceButtons() {
  MenuIdleTime = 0.0f;
  if (!RaceKeys()) return;
  bool anyNew = false;
  for (int j = 0; j < CarCount; ++j) {
    const int s = CarPlayerSlot(j);
    if (s < 0) continue;
    const int port = SlotPort(s);
    if (port < 0) continue;
    const PortControlsRecord& pc = PortControls[port];
    const std::uint32_t pressed = pc.Buttons & pc.Changed;
    if (pressed) anyNew = true;
    if (anyNew && RoutePath.State) {
      // Any button ends the start camera's flight.
      EndStartFlight();
      return;
    }
    if (pressed & (1u << 10)) MirrorOn = !MirrorOn;
    if (pressed & (1u << 18)) RaiseEngineMenu(s);
  }
}

void InRaceMenu() {
  PauseCamera = 0;
  for (int p = 0; p < kControllerPorts; ++p) ClearRumble(p);
  const int answer = MenuAnswer();
  if (answer == 1) {
    MenuOpen = 0;
    CloseMenu();
    // A page raised during the start camera's flight (a controller lost at
    // the start) took the button that would have ended it: the flight ends
    // with the page.
    if (RoutePath.State) EndStartFlight();
    return;
  }
  if (answer == 2) {
    RestartRace();
    CloseMenu();
    return;
  }
  if (AttractMode) {
    // Any input ends attract mode: the race is still again behind the menu.
    MenuIdleTime = 0.0f;
    if (AnyInput()) EndAttractMode();
    return;
  }
  if (AnyInput()) {
    MenuIdleTime = 0.0f;
    return;
  }
  MenuIdleTime += RaceFrameTime;
  if (MenuIdleTime > kAttractIdleSeconds) {
    AttractMode = 1;
    AttractCountdown = 0.0f;
  }
}

char SpeechLanguageLetter() {
  VGK::CQ_NDDataSet* d = Data();
  const int v = d ? VGK::GetCellInt(*d, 121, 1, 1) : 0;
  switch (v) {
    case 3: return 'd';
    case 4: return 'f';
    case 5: return 's';
    case 6: return 'i';
    default: return 'e';
  }
}
