// The centred texts of the heads-up display: the car's message, the gate
// box notice, the waypoint dwell notice, the out-of-race notice; the goal
// marker of the speed race and the name tags.
#pragma once

struct CarRecord;

void DrawHoldNotice();
void DrawCarMessage();
void DrawWaypointNotice();
void DrawOutNotice();
void DrawGoalMarker();
void DrawNameTags();

// The size and alpha of a normal car message with t seconds left.
struct MessageLook {
  float Size;
  int Alpha;
};
MessageLook CarMessageLook(float t);
// The out notice's size factor and alpha at T seconds (alpha 0: nothing drawn).
MessageLook OutNoticeLook(float t);
// The standard text id of an out reason.
int OutReasonTextId(int reason);
// The standard text id of the waypoint notice for the camera's car.
int WaypointTextId(int raceType, bool fox, float remaining);
