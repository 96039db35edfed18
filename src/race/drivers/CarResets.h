// Car resets, track walls, destruction and the small per-car routines.
#pragma once
struct CarRecord;

void ApplyTrackWalls(CarRecord& car);
void UpdateDestruction(CarRecord& car);
void UpdateCarResets();
void UpdateTimedCarResets();
// Shows the name as the car's radio caption for 4.5 s.
void SetRadioCaption(CarRecord& car, const char* name);
