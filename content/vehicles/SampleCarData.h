// The sample cars and the sample trailer as numbers: the content writer
// builds their files from these, and the sample data set takes their rows
// from them, so that the two always agree. Lengths in tenths of a metre.
#pragma once
#include <cmath>
#include <cstdint>

struct SampleCarSpec {
  const char* Folder;       // folder and file stem under "Autos"
  const char* DisplayName;
  const char* Make1;        // badge texts
  const char* Make2;
  const char* Trailer;      // "" none
  float Width, Height, Length;  // body box; the body sits on y = Clearance
  float Clearance;
  float TyreRadius, RimRadius, TyreWidth;
  float Track, FrontAxle, RearAxle;  // half the wheel spacing; axle positions along z
  int EmptyWeight;       // kg
  int FrontWeight;       // percent
  int Drive;             // "Antrieb": 1 rear, 2 front, 3 all wheels
  float Grip, RearGrip, FrontSlip, RearSlip;
  int SlipReduction;
  float CogHeight, Restoring;
  int TorqueFactor, DiffLock;
  float OverallRatio;
  int Spring, Damper;
  float Rebound, Compression, AntiRoll;
  int GearCount;
  float Gears[7];
  float Reverse;
  float RpmStep;
  float PeakTorque;  // N m
  int ZeroPoint;     // first torque point that is 0: maximum rpm = ZeroPoint x RpmStep
  float MaxRpm;
  float SampleRate;  // half the rpm at which the 2000 rpm samples play at their own pitch
  int Volume;        // percent
  int SoundId;       // the "Motoren2" sample number
  int Cylinders;     // the engine samples' firing order
  std::uint32_t Colour;
};

// A light hatchback, a heavy saloon and a pickup that pulls the trailer.
inline constexpr SampleCarSpec kSampleCars[3] = {
    {"Flitzer", "Flitzer 1.4", "FLZ", "AMG", "", 16.0f, 10.0f, 37.0f, 2.0f, 2.9f, 1.9f, 1.8f, 6.8f, 12.0f, -11.5f,
     950, 62, 2, 1.10f, 1.00f, 0.15f, 0.16f, 20, 3.0f, 1.0f, 100, 10, 4.1f, 22000, 90, 1.6f, 1.2f, 0.30f, 5,
     {3.40f, 2.10f, 1.45f, 1.10f, 0.90f, 0, 0}, -3.2f, 400.0f, 130.0f, 18, 6800.0f, 1000.0f, 100, 1, 3, 0xFFD02020u},
    {"Limousine", "Limousine V6", "LMS", "V6", "", 19.0f, 10.5f, 48.0f, 2.2f, 3.3f, 2.2f, 2.2f, 8.0f, 15.0f, -14.5f,
     1650, 52, 1, 1.00f, 1.05f, 0.14f, 0.15f, 25, 3.4f, 1.2f, 100, 30, 3.6f, 30000, 120, 1.8f, 1.4f, 0.50f, 6,
     {3.60f, 2.20f, 1.50f, 1.15f, 0.92f, 0.78f, 0}, -3.4f, 400.0f, 320.0f, 17, 6400.0f, 1000.0f, 110, 2, 6,
     0xFF203060u},
    {"Pickup", "Pickup V8", "PCK", "V8", "Anhaenger", 19.5f, 12.0f, 52.0f, 3.0f, 3.6f, 2.3f, 2.5f, 8.3f, 16.5f,
     -16.0f, 2100, 55, 3, 0.95f, 1.00f, 0.17f, 0.18f, 30, 4.6f, 1.4f, 100, 50, 3.9f, 38000, 150, 2.4f, 1.8f, 0.60f, 5,
     {3.90f, 2.30f, 1.50f, 1.05f, 0.85f, 0, 0}, -3.8f, 300.0f, 400.0f, 19, 5400.0f, 900.0f, 120, 3, 8, 0xFF607030u},
};
inline constexpr int kSampleCarCount = 3;

// Model rows of the sample data set: rows 1..3 the cars above, row 4 a
// second hatchback on the first body.
inline constexpr int kSampleModelRows = 4;
inline int SampleBodyOfModelRow(int row) { return row == 4 ? 1 : row; }

// The sample torque curve: rising to the peak at two thirds of the range,
// falling to the last point before ZeroPoint, then 0.
inline float SampleTorquePoint(const SampleCarSpec& car, int i) {
  if (i >= car.ZeroPoint) return 0.0f;
  const float x = static_cast<float>(i) / static_cast<float>(car.ZeroPoint);
  return car.PeakTorque * (0.45f + 0.55f * std::sin(3.14159265f * std::fmin(x * 0.75f, 1.0f)));
}

struct SampleTrailerSpec {
  const char* Folder;
  float Width, Height, Length, Clearance;
  float WheelRadius, WheelX, AxleZ;
  float DrawbarLength;
};
inline constexpr SampleTrailerSpec kSampleTrailer = {"Anhaenger", 17.0f, 12.0f, 36.0f, 3.5f, 3.0f, 8.0f, -3.0f, 6.0f};

// The hitch of the pickup (light point of kind 24), units.
inline constexpr float kSampleHitchY = 5.0f;

// The cockpit's dashboard face (z, car space) and the two instruments on it:
// instrument 0 a red speed needle in front of the driver, instrument 1 a rev bar
// (the hatchback), the digital speed (the saloon) or an orange rev needle
// (the pickup). Values in the data set's order: dial centre x, y, z, facing x, y,
// z, divisor, angle offset, size in percent.
inline float SampleDashboardZ(const SampleCarSpec& car) { return car.Length * 0.15f + 1.5f; }
// The cockpit camera's height (its x is the seat's, its z 0).
inline float SampleCockpitEyeY(const SampleCarSpec& car) { return car.Clearance + car.Height * 0.75f; }
// The dashboard's top, 0.3 m below the eye, which looks over it through the
// windscreen; the dashboard reaches from its face 0.4 m forward to the
// windscreen's foot.
inline float SampleDashboardTop(const SampleCarSpec& car) { return SampleCockpitEyeY(car) - 3.0f; }
inline constexpr float kSampleDashboardDepth = 4.0f;
// The driver's seat, the same in every sample car and for every driver: the
// cockpit camera's x, the shoulders' height, the seat back's z, the neck
// (where the head model turns: the data set's head position) and the
// steering wheel's centre in front of the chest (the data set's steering
// wheel position; its column runs straight along z). Units, car space.
inline constexpr float kSampleSeatX = -3.5f;
inline constexpr float kSampleWheelRadius = 1.1f;
inline float SampleSeatY(const SampleCarSpec& car) { return car.Clearance + car.Height * 0.25f; }
inline float SampleShoulderY(const SampleCarSpec& car) { return car.Clearance + car.Height * 0.62f; }
inline float SampleSeatBackZ(const SampleCarSpec& car) { return SampleDashboardZ(car) - 7.0f; }
inline float SampleNeck(const SampleCarSpec& car, int axis) {
  return axis == 0 ? kSampleSeatX : axis == 1 ? SampleShoulderY(car) + 0.3f : SampleSeatBackZ(car) + 0.2f;
}
inline float SampleSteeringWheel(const SampleCarSpec& car, int axis) {
  return axis == 0 ? kSampleSeatX : axis == 1 ? car.Clearance + car.Height * 0.42f : SampleDashboardZ(car) - 2.2f;
}

inline int SampleInstrumentStyle(int bodyRow, int instrument) {
  if (instrument == 0) return 3;
  return bodyRow == 1 ? 10 : bodyRow == 2 ? 9 : 2;
}
// The round dials on the dashboard's face, side by side, their tops at the
// dashboard's top; the needles (3 per cent of the needle strip: 1.44 units)
// reach almost to the rim.
inline constexpr float kSampleDialRadius = 1.6f;
inline float SampleInstrumentValue(const SampleCarSpec& car, int bodyRow, int instrument, int k) {
  const float centre[3] = {instrument == 0 ? -4.2f : -0.8f, SampleDashboardTop(car) - kSampleDialRadius,
                           SampleDashboardZ(car)};
  if (k < 3) return centre[k];
  if (k < 6) return k == 5 ? -1.0f : 0.0f;  // facing the driver
  const int style = SampleInstrumentStyle(bodyRow, instrument);
  if (k == 6) return instrument == 0 ? 15.0f : (style == 2 ? car.MaxRpm / 3.0f : car.MaxRpm);
  if (k == 7) return instrument == 0 || style == 2 ? -0.8f : 0.0f;
  return 3.0f;
}
