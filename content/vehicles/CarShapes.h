// Shapes of the sample cars made from numbers: bodies lofted from a side and
// a top profile, tyres with the rim of a rim style inside them, and the
// driver. Model units are tenths of a metre; x to the right, y up, z forward
// (the nose at +z), the ground under the wheels at y = 0.
#pragma once
#include "vehicles/CarMesh.h"
#include "vehicles/SampleCarData.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace sample_cars {

// One cross-section of a loft: a rounded rectangle across x and y at Z,
// HalfWidth wide at its bottom and HalfWidthTop at its top, centred on X.
struct LoftSection {
  float Z, YBottom, YTop, HalfWidth, HalfWidthTop;
  float X = 0.0f;
};

struct LoftOptions {
  int RingPoints = 24;
  float Roundness = 4.0f;  // the superellipse exponent: 2 an ellipse, larger a squarer box
  bool CapFirst = false, CapLast = false;
  // The lowest y a point on the outer side may have at z (wheel arches); null for none.
  std::function<float(float z)> SideFloor;
  // Which faces go into the part being built, by their outward normal; null for all.
  std::function<bool(const Triple& normal)> Keep;
};

// Adds the surface through the sections (ordered along z) to m's open part,
// with smooth normals, and closes the ends asked for with a fan.
void Loft(Mesh& m, const std::vector<LoftSection>& sections, const LoftOptions& options);

// The side and top profile of one body, as fractions: T runs from the tail
// (-1) to the nose (1) over the body's length; heights are fractions of the
// body height above the ground clearance, widths fractions of the half width.
struct LowerStation {
  float T, Bottom, Top, HalfWidth;
};
struct CabinStation {
  float T, Roof;  // the cabin's top; on the belt line where the glass starts or ends
};
struct BodyProfile {
  std::vector<LowerStation> Lower;
  std::vector<CabinStation> Cabin;
  float CabinHalfWidth, RoofHalfWidth;
  float BedFront, BedBack;  // an open load bed between these T; equal for none
};

// The profile of sample car carIndex (0..2 as kSampleCars).
const BodyProfile& SampleBodyProfile(int carIndex);

// Sections of the lower body between tFrom and tTo, sampled at about every
// unit of length; the cabin's sections along its stations.
std::vector<LoftSection> LowerSections(const SampleCarSpec& car, const BodyProfile& p, float tFrom, float tTo);
std::vector<LoftSection> CabinSections(const SampleCarSpec& car, const BodyProfile& p);
// Belt-line height (units) of the lower body at T.
float LowerTopAt(const SampleCarSpec& car, const BodyProfile& p, float t);
// The lowest point of the body's outer side at z: above each wheel an arch.
float WheelArchFloor(const SampleCarSpec& car, float z);

// The collision hull of a body: a convex solid of three rings of four
// corners: the floor and the belt line, both the body's box, and the roof
// where the profile has it. Vertices relative to centre; faces as corner
// lists, any winding.
inline constexpr float kHullBelt = 0.55f;  // the belt ring's height, a fraction of the body height
void BodyHull(const SampleCarSpec& car, const BodyProfile& p, const Triple& centre, std::vector<Triple>& vertices,
              std::vector<std::vector<std::uint16_t>>& faces);

// A rim: Spokes spokes of SpokeWidth (fraction of a turn each), or with
// Spokes == 0 a steel disc with Holes round vents.
struct RimStyle {
  int Spokes;
  float SpokeWidth;
  int Holes;
};

// A wheel around the x axis: part 0 the tyre (between inner and outer radius,
// width wide), part 1 the rim in the rim's colour, part 2 the dark of the
// barrel and the vents. The rim fills the tyre's inner radius, on both faces.
void BuildWheel(Mesh& m, float outer, float inner, float width, const RimStyle& rim);

// A tube from a to b: eight sides narrowing from radius ra to rb, its ends
// closed; the same vertices in the same order for any a and b.
void Tube(Mesh& m, const Triple& a, const Triple& b, float ra, float rb);

// How a driver looks, by driver number (the racer table's "Fahrer"): the
// colours of the suit, the gloves, the helmet and the skin, and the head's
// shape as factors of a standard head's width, height and length.
struct DriverLook {
  std::uint32_t Suit, Gloves, Helmet, Skin;
  float HeadWidth, HeadHeight, HeadLength;
};
inline constexpr int kSampleDriverCount = 8;  // driver numbers 0..7
const DriverLook& SampleDriverLook(int driverNumber);

// The driver's body in the car's space, seated behind the left instrument
// with its hands on the steering wheel turned `turn` radians clockwise as the
// driver sees it (a right turn): part 0 the suit, part 1 the gloves. Every
// turn gives the same vertices in the same order, so the poses of one driver
// blend into each other.
void BuildDriverBody(Mesh& m, const SampleCarSpec& car, float turn);
// The helmeted head with its pivot (the neck) at `neck`: part 0 the helmet,
// part 1 the face, part 2 the visor.
void BuildDriverHead(Mesh& m, const DriverLook& look, const Triple& neck);
// The cockpit's arms and the steering wheel in the wheel's space (the
// origin at the wheel's centre, z forward along the column), the shoulders
// behind at the smallest z: part 0 the sleeves, part 1 the gloves, part 2 the
// wheel. The race twists them about z, the more the nearer the wheel.
void BuildCockpitArms(Mesh& m, const SampleCarSpec& car);

}  // namespace sample_cars
