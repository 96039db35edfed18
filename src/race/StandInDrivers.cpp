// The computer drivers and car resets while they do not exist yet: a
// computer-driven car rolls gently straight on, so that a race with only
// stand-ins still moves.
#include "race/drivers/AiControl.h"
#include "race/drivers/AiDriver.h"
#include "race/drivers/CarResets.h"

#include "vehicles/Cars.h"

std::int32_t DrivingAssist = 0;

void DriveAiCar(CarRecord& car) {
  car.Throttle = 0.3f;
  car.Brake = 0.0f;
}
void UpdateCarFootprint(CarRecord&) {}
float PlanTrackAhead(CarRecord&, bool) { return 1.0f; }
void ControlAiPedals(CarRecord&) {}
void ApplyTrackWalls(CarRecord&) {}
void UpdateDestruction(CarRecord&) {}
void UpdateCarResets() {}
void UpdateTimedCarResets() {}
void SetRadioCaption(CarRecord&, const char*) {}
