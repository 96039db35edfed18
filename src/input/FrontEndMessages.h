// The input messages of the front end's processor, and the list that game
// code appends them to. This list is the processor's queue (its Messages
// refer to it): once per front-end frame the processor works through it and
// the player empties it; until then the messages wait here in arrival order.
// The logic messages of game code ((1, 32, 0) and (1, 33, 0)) are never
// dropped: when a pass ends before them they stay for the next frame.
#pragma once
#include "MOSKCommon/Vgk/VGK_Event.h"

#include <cstdint>
#include <vector>

struct FrontEndMessage {
  VGK::EventCode idPrim;  // the input
  VGK::EventCode idSec;   // the code the project maps it to; filled in by the processor
  std::uint32_t meta = 0;
  std::uintptr_t param = 0;  // a CQ_Element* (not owned) for mouse in and out; 1 in the device message
  std::uint8_t port = 0;     // 0..4
};

// The pending messages, oldest first.
extern std::vector<FrontEndMessage> FrontEndMessageQueue;

// Tells the front end that the race wrote a new page name: the message (1, 32, 0) on port 0.
void PostFrontEndEvent();
void PostFrontEndMessage(const FrontEndMessage& message);
