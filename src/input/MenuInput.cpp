// Menu events from the game pads.
#include "input/MenuInput.h"

#include "input/FrontEndMessages.h"
#include "platform/Time.h"
#include "system/Log.h"

#include <cstdint>

std::uint8_t bFrontEndInputEnable = 1;

namespace {

enum Slot { kSlotLeft, kSlotRight, kSlotUp, kSlotDown, kSlotCount };
// Message codes in Slot order. In a pad's menu bits, 1 << code is the bit of that direction, so
// left, 11, is 0x800.
constexpr std::uint8_t kSlotCodes[kSlotCount] = {11, 12, 9, 10};
constexpr std::int64_t kRepeatMs = 150;

// A direction of one pad with its press message ready to be posted again. due is the time the next
// wait is measured from, not the moment of the repeat (see PollMenuInput).
struct RepeatSlot {
  bool active = false;
  std::int64_t due = 0;  // ms of MenuClock
  FrontEndMessage message;
};

struct ControllerState {
  RepeatSlot slots[kSlotCount];
};

struct PadState {
  PadRecord current, previous;
  bool present = false, wasPresent = false;
};

ControllerState gRepeat[kControllerPorts];
PadState gPads[kControllerPorts];
bool gPadLost = false;
std::uint8_t gPortFilter = 0;
bool gClearRepeaters = false;

// A millisecond clock that does not wrap within a run: the tick count's
// wrap-around after 49 days would otherwise stop every held direction.
std::int64_t MenuClock() {
  static bool started = false;
  static DWORD last = 0;
  static std::int64_t total = 0;
  const DWORD now = GetTickCount();
  if (!started) {
    started = true;
    total = now;
  } else {
    // The unsigned 32-bit subtraction gives the right step across the wrap: from 0xFFFFFFF0 to
    // 0x10 it is 32 ms.
    total += static_cast<DWORD>(now - last);
  }
  last = now;
  return total;
}

FrontEndMessage PadMessage(std::uint8_t code, std::uint8_t state, int pad) {
  FrontEndMessage m;
  m.idPrim = VGK::EventCode{VGK::kEventGamePad, code, state};
  m.port = static_cast<std::uint8_t>(pad + 1);
  return m;
}

void SetUpSlots() {
  for (int pad = 0; pad < kControllerPorts; ++pad)
    for (int s = 0; s < kSlotCount; ++s)
      gRepeat[pad].slots[s] = RepeatSlot{false, 0, PadMessage(kSlotCodes[s], VGK::kEventStateDown, pad)};
}

// Stops the pad's repeats without posting a release; the prepared messages stay for the next
// press.
void ClearSlots(int pad) {
  for (RepeatSlot& s : gRepeat[pad].slots) {
    s.active = false;
    s.due = 0;
  }
}

// The later of left, right, up, down wins; -1 for none.
int DirectionOf(std::uint32_t bits, bool trace) {
  int dir = -1;
  static const char* const kTrace[kSlotCount] = {"d_left\n", "d_right\n", "d_up\n", "d_down\n"};
  const std::uint32_t masks[kSlotCount] = {kMenuLeft, kMenuRight, kMenuUp, kMenuDown};
  for (int s = 0; s < kSlotCount; ++s) {
    if (!(bits & masks[s])) continue;
    dir = s;
    if (trace) DebugWrite(kStyleGeneral, kTrace[s]);
  }
  return dir;
}

// An unchanged counter means the port was not read again, so its record raises no second event.
bool IsNew(const PadState& p) { return p.current.FrameCounter != p.previous.FrameCounter; }

void ButtonEvents(int pad) {
  const PadState& p = gPads[pad];
  if (!p.present || !IsNew(p)) return;
  const std::uint32_t changed = p.current.MenuBits ^ p.previous.MenuBits;
  // Bit 1 << code is the button of that message code.
  for (std::uint8_t code = 1; code <= 8; ++code) {
    const std::uint32_t bit = 1u << code;
    if (!(changed & bit)) continue;
    const std::uint8_t state = (p.current.MenuBits & bit) ? VGK::kEventStateDown : VGK::kEventStateUp;
    PostFrontEndMessage(PadMessage(code, state, pad));
  }
}

// Releases the previous direction and presses the current one through the
// slots of one pad.
void ChangeDirection(int slotPad, int previous, int current, std::int64_t now) {
  ControllerState& c = gRepeat[slotPad];
  if (previous >= 0) {
    FrontEndMessage m = c.slots[previous].message;
    // Changed on a copy, because the slot's own message has to stay a press for the repeats.
    m.idPrim.State = VGK::kEventStateUp;
    PostFrontEndMessage(m);
    c.slots[previous].active = false;
  }
  if (current >= 0) {
    // One direction repeats per pad. The clear comes before the new slot is armed so as not to
    // undo it.
    ClearSlots(slotPad);
    PostFrontEndMessage(c.slots[current].message);
    c.slots[current].active = true;
    c.slots[current].due = now + kRepeatMs;
  }
}

void PerPadDirectionEvents(int pad, std::int64_t now) {
  const PadState& p = gPads[pad];
  if (!p.present) {
    ClearSlots(pad);
    return;
  }
  if (!IsNew(p)) return;
  const int previous = DirectionOf(p.previous.MenuBits, false);
  const int current = DirectionOf(p.current.MenuBits, true);
  if (previous != current) ChangeDirection(pad, previous, current, now);
}

void MergedDirectionEvents(std::int64_t now) {
  int previous = -1, current = -1;
  for (const PadState& p : gPads) {
    // The first pad with a direction wins. wasPresent goes with the previous record and present
    // with the current one, so a direction held on a pad that was just pulled out is still
    // released.
    if (previous < 0 && p.wasPresent) previous = DirectionOf(p.previous.MenuBits, false);
    if (current < 0 && p.present) current = DirectionOf(p.current.MenuBits, true);
  }
  if (gPadLost) {
    for (int pad = 0; pad < kControllerPorts; ++pad) ClearSlots(pad);
    gPadLost = false;
  }
  // The merged pad uses the slots of pad 0, so its messages carry port 1.
  if (previous != current) ChangeDirection(0, previous, current, now);
}

struct StaticSetUp {
  StaticSetUp() { SetUpSlots(); }
};
// Defined after gRepeat, so that array is constructed first and the first poll finds its messages
// filled in.
const StaticSetUp gStaticSetUp;

}  // namespace

std::uint32_t PovMenuBits(DWORD pov) {
  // Tested first: a centred POV reads as all ones, which the next line would take for up.
  if ((pov & 0xFFFF) == 0xFFFF) return 0;
  if (pov > 31500 || pov < 4500) return kMenuUp;
  if (pov > 4500 && pov < 13500) return kMenuRight;
  if (pov > 13500 && pov < 22500) return kMenuDown;
  if (pov > 22500 && pov < 31500) return kMenuLeft;
  return 0;
}

void CopyControllerState(const PresentPortEntry table[kControllerPorts], const PadRecord records[kControllerPorts]) {
  for (int pad = 0; pad < kControllerPorts; ++pad) {
    PadState& p = gPads[pad];
    // Saved before the new record overwrites it. PollMenuInput compares the two, so it needs a
    // fresh copy before each poll or it would report the same change twice.
    p.previous = p.current;
    p.wasPresent = p.present;
    p.current = records[pad];
    p.present = table[pad].Info != nullptr && table[pad].Info->Device != nullptr;
    if (p.wasPresent && !p.present) gPadLost = true;
  }
}

void SetMenuPortFilter(std::uint8_t value) {
  // The two modes use different slots, so a direction held across the change could go on repeating
  // in a slot that its release does not reach.
  if (value != gPortFilter) gClearRepeaters = true;
  gPortFilter = value;
}

std::uint8_t MenuPortFilter() { return gPortFilter; }

void ResetMenuInput() {
  for (PadState& p : gPads) p = PadState{};
  SetUpSlots();
  gPadLost = false;
  gPortFilter = 0;
  gClearRepeaters = false;
}

void PollMenuInput() {
  if (!bFrontEndInputEnable) return;
  const std::int64_t now = MenuClock();
  if (gClearRepeaters) {
    gClearRepeaters = false;
    for (int pad = 0; pad < kControllerPorts; ++pad) ClearSlots(pad);
  }
  if (gPortFilter) {
    for (int pad = 0; pad < kControllerPorts; ++pad) {
      ButtonEvents(pad);
      PerPadDirectionEvents(pad, now);
    }
  } else {
    for (int pad = 0; pad < kControllerPorts; ++pad) ButtonEvents(pad);
    MergedDirectionEvents(now);
  }
  for (ControllerState& c : gRepeat) {
    for (RepeatSlot& s : c.slots) {
      // due starts 150 ms after the press and more than 150 ms must pass beyond it, so a press at
      // 1000 repeats at the first poll after 1300. due then becomes the poll time, and later
      // repeats need just over 150 ms.
      if (!s.active || s.due + kRepeatMs >= now) continue;
      PostFrontEndMessage(s.message);
      s.due = now;
    }
  }
}
