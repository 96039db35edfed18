// The computer drivers.
#pragma once
struct CarRecord;

// Steers and drives a computer-driven car along the track.
void DriveAiCar(CarRecord& car);
