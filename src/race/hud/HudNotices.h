// The centred texts of the heads-up display: the car's message, the gate
// box notice, the waypoint dwell notice, the out-of-race notice; the goal
// marker of the speed race and the name tags.
#pragma once

#include "system/Math3D.h"

struct CarRecord;

void DrawHoldNotice();
void DrawCarMessage();
void DrawWaypointNotice();
void DrawOutNotice();
void DrawGoalMarker();
void DrawNameTags();
// Where DrawGoalMarker draws the goal marker for the car: the referee's goal
// place raised by 2 units, and the marker's axes scaled to the car's size.
// False while no marker is drawn (mission ended, car out, no such point, no
// marker model).
bool GoalMarkerPose(const CarRecord& car, Matrix3& axes, Triple& position);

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
