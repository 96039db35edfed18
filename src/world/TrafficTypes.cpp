// Traffic vehicle types: the description text, the models, shapes and
// sounds of a type folder, and the creation of the race's vehicles from the
// settings' weighted entries.
#include "models/CollisionMesh.h"
#include "models/MoxModel.h"
#include "physics/CollisionWorld.h"
#include "physics/Convex.h"
#include "physics/CpoFile.h"
#include "sound/SoundSys.h"
#include "system/GameRandom.h"
#include "system/Utilities.h"
#include "vehicles/Trailers.h"
#include "world/LevelFiles.h"
#include "world/ScenarioLocal.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"
#include "world/WorldLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sized once by CreateTrafficVehicles; the first TrafficTypeCount slots are loaded and the next
// one is where LoadTrafficVehicleType works. References into it hold only as long as it is not
// resized.
std::vector<TrafficVehicleType> TrafficVehicleTypes;
std::int32_t TrafficTypeCount = 0;

namespace {

constexpr int kLightWheel = 20;
constexpr int kLightHitch = 24;

// The lines of a text, each without its line end.
std::vector<std::string> SplitLines(const std::string& text) {
  // Empty lines stay in the result, so the line numbers in the log match the text. A last line
  // without a line end counts too.
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Fields end at a comma or a blank.
std::vector<std::string> Fields(const std::string& line) {
  // Separators in a row count as one, so no empty field arises: "1,,2" gives two fields, and a
  // left-out value moves the later ones forward.
  std::vector<std::string> out;
  std::string field;
  for (char c : line) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!field.empty()) out.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) out.push_back(field);
  return out;
}

bool Blank(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// A finite number, or false.
bool Number(const std::string& field, float& out) {
  // strtof stops at the first character that does not fit, so "12kg" passes as 12, while "abc",
  // "inf" and "nan" fail. On failure out keeps its old value.
  char* end = nullptr;
  const float v = std::strtof(field.c_str(), &end);
  if (end == field.c_str() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// The first n fields as numbers; false when one is missing or no number.
bool Numbers(const std::vector<std::string>& f, std::size_t n, float* out) {
  if (f.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!Number(f[i], out[i])) return false;
  return true;
}

bool SafeName(char* out, std::size_t size, const std::string& name) {
  if (!IsSafeContentName(name.c_str()) || name.size() >= size) return false;
  std::memcpy(out, name.c_str(), name.size() + 1);
  return true;
}

std::string TypePath(const char* name, const char* suffix) {
  return std::string("Traffic\\") + name + "\\" + name + suffix;
}

// The type owns its models, mesh and shapes. The handles are reset so that no later cleanup finds
// a mesh or shapes already deleted.
void FreeTypeResources(TrafficVehicleType& type) {
  FreeModel(type.BodyModel);
  FreeModel(type.WheelModel);
  type.BodyModel = type.WheelModel = -1;
  FreeCollisionMesh(type.Mesh);
  type.Mesh = nullptr;
  delete type.Shapes;
  type.Shapes = nullptr;
}

}  // namespace

// Reads the "!" name line, then pairs of a "#" keyword line and one value line, the keywords in
// any order. On false, type may be half filled; LoadTrafficVehicleType then leaves
// TrafficTypeCount alone and clears the slot before its next use.
bool ParseTrafficVehicleText(const char* text, std::size_t length, const char* typeName, TrafficVehicleType& type) {
  std::string body(text, length);
  body.erase(std::remove(body.begin(), body.end(), '"'), body.end());
  const std::vector<std::string> lines = SplitLines(body);
  auto fail = [&](const char* why, std::size_t line) {
    WorldLog("traffic type %s: %s (line %zu)", typeName, why, line + 1);
    return false;
  };
  std::size_t i = 0;
  while (i < lines.size() && Blank(lines[i])) ++i;
  if (i == lines.size() || lines[i][0] != '!') return fail("no \"!\" name line", i);
  {
    std::vector<std::string> f = Fields(lines[i].substr(1));
    if (f.empty() || !EqualNoCase(f[0].c_str(), typeName)) return fail("the name line names another type", i);
    if (!SafeName(type.Name, sizeof type.Name, f[0])) return fail("name too long", i);
  }
  type.FrontWheelHeight = type.RearWheelHeight = 0;
  type.BlinkValue = 1.0f;
  type.TrailerName[0] = '\0';
  type.SuspensionLower = -1.0f;  // what the clamps make of a missing REIF
  type.SuspensionUpper = 0.7f;
  ++i;

  while (true) {
    while (i < lines.size() && Blank(lines[i])) ++i;
    if (i >= lines.size()) break;
    const std::string& keyLine = lines[i];
    if (keyLine[0] != '#') return fail("a line where a keyword belongs", i);
    const std::string key = TrimRight(keyLine.substr(1));
    const std::size_t keyAt = i;
    ++i;
    if (i >= lines.size()) break;  // the end of the text directly after a keyword
    // Blank lines are skipped only before a keyword. A blank line straight after one is taken as
    // its values and yields no fields.
    const std::vector<std::string> f = Fields(lines[i]);
    ++i;
    float v[16];
    if (key == "REIF") {
      if (!Numbers(f, 10, v)) return fail("REIF needs ten values", keyAt);
      type.FrontHalfTrack = v[0];
      type.RearHalfTrack = v[1];
      type.FrontAxleZ = v[2];
      type.RearAxleZ = v[3];
      type.WheelRadius = v[4];
      // Holds the lower end at -1 or below and the upper at 0.7 or above, whatever the text says.
      // The spring rate at the end divides by the lower one, which therefore must not become 0.
      type.SuspensionLower = std::min(v[6], -1.0f);
      type.SuspensionUpper = std::max(v[7], 0.7f);
    } else if (key == "NMKU") {
      const std::size_t n = std::min<std::size_t>(f.size(), 16);
      if (n == 0 || !Numbers(f, n, v)) return fail("NMKU needs torque values", keyAt);
      float peak = v[0];
      for (std::size_t k = 0; k < 16; ++k) {
        type.Torque[k] = k < n ? v[k] : 0.0f;
        peak = std::max(peak, type.Torque[k]);
      }
      type.PeakTorque = peak;
      // The drag is taken from the peak as read, and each positive entry is then raised by a share
      // that grows with k: with a peak of 400 EngineDrag is 0.24 and entry 2 gains 2000 * 0.24 *
      // 0.1047, about 50. Zero entries, including the padding beyond n, stay 0.
      type.EngineDrag = peak * 0.0006f;
      type.EngineInertia = peak * 0.0005f;
      for (int k = 0; k < 16; ++k)
        if (type.Torque[k] > 0) type.Torque[k] += static_cast<float>(k) * 1000.0f * type.EngineDrag * 0.10471204f;
    } else if (key == "GETR") {
      if (!Numbers(f, 2, v)) return fail("GETR needs a gearbox value and a gear count", keyAt);
      type.GearboxValue = v[0];
      // Clamped as a float first: a huge or broken count must not overflow the int.
      const int count = std::isfinite(v[1]) ? static_cast<int>(std::clamp(v[1], 0.0f, 6.0f)) : 0;
      type.GearCount = count;
      // Four more than the count: the gearbox value, the count itself and two ratios beyond the
      // counted gears. A count of 4 therefore needs 8 fields and reads 6 ratios.
      if (f.size() < static_cast<std::size_t>(count) + 4) return fail("GETR lacks gear ratios", keyAt);
      for (int k = 0; k < count + 2; ++k)
        if (!Number(f[static_cast<std::size_t>(k) + 2], type.GearRatios[k])) return fail("GETR ratio", keyAt);
    } else if (key == "GRIP") {
      if (!Numbers(f, 3, v)) return fail("GRIP needs three values", keyAt);
      // The first two numbers must be there but are not used; Grip becomes 1 whatever they say.
      // The third is the mass, without which the parse fails at the end.
      type.Grip = 1.0f;
      type.Mass = v[2];
    } else if (key == "LITS") {
      if (!Numbers(f, 6, v)) return fail("LITS needs six values", keyAt);
      type.LightAnchorB = Triple(v[0], v[1], v[2]);
      type.LightAnchorA = Triple(v[3], v[4], v[5]);
    } else if (key == "SOUN") {
      if (!Numbers(f, 1, v)) return fail("SOUN needs the engine sound value", keyAt);
      type.EngineSoundValue = v[0];
      if (!SafeName(type.EngineSound, sizeof type.EngineSound, f.size() > 1 ? f[1] : std::string("nixlalla")))
        return fail("engine sound name refused", keyAt);
    } else if (key == "VCAM") {
      if (!Numbers(f, 2, v)) return fail("VCAM needs two values", keyAt);
      type.CameraValues[0] = v[0];
      type.CameraValues[1] = v[1];
    } else if (key == "KLAS") {
      // read and not used
    } else if (key == "TOPS") {
      if (!Numbers(f, 1, v)) return fail("TOPS needs a speed", keyAt);
      // From km/h to metres per second, then spread by a random factor of 0.8 to 1.199: 80 gives
      // 22.2 and ends between 17.8 and 26.6. The draw is made per load, so two types from one
      // folder can differ.
      type.TopSpeed = v[0] * 0.2777778f * (0.8f + static_cast<float>(GameRandom() % 400) * 0.001f);
    } else if (key == "BLINK") {
      if (!f.empty() && Number(f[0], v[0])) type.BlinkValue = v[0];
    } else if (key == "TRAILER") {
      // Pairs of weight and name; the first pair's name stands for "none".
      std::vector<std::pair<int, std::string>> pairs;
      for (std::size_t k = 0; k + 1 < f.size(); k += 2) {
        float w = 0;
        if (!Number(f[k], w)) return fail("TRAILER weight", keyAt);
        pairs.emplace_back(std::max(0, static_cast<int>(w)), f[k + 1]);
      }
      long long sum = 0;
      for (const auto& p : pairs) sum += p.first;
      if (sum > 0) {
        // A weighted draw: r falls in 0 to sum - 1 and the first pair whose running total exceeds
        // it wins. With weights 3 and 1, r 0 to 2 takes the first pair and leaves TrailerName
        // empty, r 3 takes the second.
        const long long r = (GameRandom() / 3) % sum;
        long long total = 0;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
          total += pairs[k].first;
          if (total <= r) continue;
          if (k > 0 && !SafeName(type.TrailerName, sizeof type.TrailerName, pairs[k].second))
            return fail("trailer name refused", keyAt);
          break;
        }
      }
    } else {
      return fail("unknown keyword", keyAt);
    }
  }
  if (!(type.Mass > 0)) return fail("no mass (GRIP)", lines.size());
  type.AxleBlend = 0.55f;
  // Calculated after the loop because REIF and GRIP may come in either order. Mass 1000 with
  // limits -1 and 0.7 gives 2.4525 * 1000 * 1.7 / 1, about 4169, and a damper of about 1251.
  type.SpringRate = 2.4525f * type.Mass * (type.SuspensionUpper - type.SuspensionLower) / -type.SuspensionLower;
  type.Damper = 0.3f * type.SpringRate;
  return true;
}

bool ReadTrafficVehicleFile(const char* typeName, int typeIndex) {
  if (typeIndex < 0 || typeIndex >= static_cast<int>(TrafficVehicleTypes.size())) return false;
  if (!typeName || !IsSafeContentName(typeName) || std::strlen(typeName) >= 64) {
    WorldLog("traffic type: name refused");
    return false;
  }
  char path[200];
  std::snprintf(path, sizeof path, "Traffic\\%s\\_%s.txt", typeName, typeName);
  std::vector<std::uint8_t> bytes;
  if (!ReadContentFile(path, bytes)) {
    WorldLog("traffic type %s: no description %s", typeName, path);
    return false;
  }
  TrafficVehicleType& type = TrafficVehicleTypes[static_cast<std::size_t>(typeIndex)];
  return ParseTrafficVehicleText(reinterpret_cast<const char*>(bytes.data()), bytes.size(), typeName, type);
}

// Loads into the slot at TrafficTypeCount and raises the count only at the very end. A failure
// once the body model is there frees what was loaded, so the next attempt can clear and reuse the
// slot.
bool LoadTrafficVehicleType(const char* name) {
  if (TrafficTypeCount >= static_cast<int>(TrafficVehicleTypes.size())) return false;
  TrafficVehicleType& type = TrafficVehicleTypes[static_cast<std::size_t>(TrafficTypeCount)];
  type = TrafficVehicleType{};
  if (!ReadTrafficVehicleFile(name, TrafficTypeCount)) return false;

  const std::string textures = std::string("Traffic\\") + name + "\\Textures";
  type.BodyModel = LoadMoxModel(TypePath(name, ".mox").c_str(), textures.c_str(), true, nullptr, nullptr);
  ResetModelLoadOptions();
  MoxModel* body = ModelAt(type.BodyModel);
  if (body == nullptr) {
    WorldLog("traffic type %s: no body model", name);
    type.BodyModel = -1;
    return false;
  }
  AttachDirtLayers(type.BodyModel, nullptr);
  type.Mesh = LoadCollisionMesh(TypePath(name, "_colli.mox").c_str());
  if (type.Mesh == nullptr) {
    WorldLog("traffic type %s: no collision mesh", name);
    FreeTypeResources(type);
    return false;
  }
  type.WheelModel = LoadMoxModel(TypePath(name, "_r.mox").c_str(), textures.c_str(), false, nullptr, nullptr);
  ResetModelLoadOptions();
  if (type.WheelModel < 0) {
    WorldLog("traffic type %s: no wheel model", name);
    type.WheelModel = -1;
    FreeTypeResources(type);
    return false;
  }

  const float w = (body->BoxMax[0] - body->BoxMin[0]) * 0.1f;
  const float l = (body->BoxMax[2] - body->BoxMin[2]) * 0.1f;
  const float h = (body->BoxMax[1] - body->BoxMin[1]) * 0.1f;
  // The box sizes above are already in metres. A body 2 m wide and 6 m long with mass 3000 gets (4
  // + 36) / 9 * 3000, about 13333.
  type.YawInertia = (w * w + l * l) / 9.0f * type.Mass;
  type.DragArea = h * w * 0.3f;

  // A shape file is optional: without one, a convex hull is built from the collision mesh. The
  // hull passes to type.Shapes on success and is deleted here otherwise; only when both ways fail
  // is the type given up.
  type.Shapes = LoadCpoShapes(TypePath(name, "_colli.cpo").c_str());
  if (type.Shapes == nullptr) {
    auto* hull = new Convex;
    if (type.Mesh->VertexCount > 0 && type.Mesh->FaceCount > 0 &&
        BuildConvexFromMesh(type.Mesh->Vertices, type.Mesh->Faces, 3 * type.Mesh->FaceCount, type.Mesh->VertexCount,
                            type.Mesh->FaceCount, true, true, 0.1f, *hull)) {
      type.Shapes = hull;
    } else {
      delete hull;
      WorldLog("traffic type %s: no collision shapes and no usable mesh hull", name);
      FreeTypeResources(type);
      return false;
    }
  }

  // Wheels from the body's wheel points (mirrored pairs), else from REIF.
  type.WheelCount = 0;
  bool front = false, rear = false;
  for (const ModelLightPoint& light : body->LightPoints) {
    const Triple p = light.Position();
    // Only points with x above 0 count, each standing for itself and its mirror image, so a body
    // that marks both sides does not get its pairs twice. A pair that would go over
    // kTrafficMaxWheels is dropped whole.
    if (light.Kind != kLightWheel || !(p.x > 0.0f) || type.WheelCount + 2 > kTrafficMaxWheels) continue;
    type.WheelMounts[type.WheelCount++] = Triple(-p.x, p.y, p.z) * 0.1f;
    type.WheelMounts[type.WheelCount++] = p * 0.1f;
    if (p.z > 0) {
      type.FrontHalfTrack = p.x;
      // The first front point replaces the REIF value, further ones can only move the axle
      // outward: points at z 20 and 28 give 28. The rear does the same towards smaller z.
      type.FrontAxleZ = front ? std::max(type.FrontAxleZ, p.z) : p.z;
      front = true;
    } else {
      type.RearHalfTrack = p.x;
      type.RearAxleZ = rear ? std::min(type.RearAxleZ, p.z) : p.z;
      rear = true;
    }
  }
  if (type.WheelCount > 0) {
    type.WheelRadius = ModelAt(type.WheelModel)->BoxMax[1] * 0.98f;
  } else {
    // Without wheel points there are four mounts from the REIF values, in the same order as above,
    // -x before +x. Tracks and axles stay in units, mounts are in metres.
    type.WheelCount = 4;
    type.WheelMounts[0] = Triple(-type.FrontHalfTrack, type.FrontWheelHeight, type.FrontAxleZ) * 0.1f;
    type.WheelMounts[1] = Triple(type.FrontHalfTrack, type.FrontWheelHeight, type.FrontAxleZ) * 0.1f;
    type.WheelMounts[2] = Triple(-type.RearHalfTrack, type.RearWheelHeight, type.RearAxleZ) * 0.1f;
    type.WheelMounts[3] = Triple(type.RearHalfTrack, type.RearWheelHeight, type.RearAxleZ) * 0.1f;
  }

  // Stands unless a hitch point is found below: a box ending at z -30 puts the hitch at -3.05,
  // just behind the body.
  type.Hitch = Triple(0, 0, body->BoxMin[2] * 0.1f - 0.05f);
  for (const ModelLightPoint& light : body->LightPoints)
    if (light.Kind == kLightHitch) {
      type.Hitch = light.Position() * 0.1f;
      break;
    }

  // A trailer that fails to load does not fail the type, which then stays at -1. The count is
  // raised only after a successful load, so a failed one leaves its slot for the next.
  type.TrailerType = -1;
  if (type.TrailerName[0] != '\0' && TrailerTypeCount < kMaxTrailerTypes &&
      LoadTrailerType(type.TrailerName, TrailerTypes[TrailerTypeCount]))
    type.TrailerType = TrailerTypeCount++;
  type.RampTrailer = std::strcmp(type.TrailerName, "aufl_schanze") == 0 ? 1 : 0;
  ++TrafficTypeCount;
  return true;
}

void LoadTrafficEngineSounds(TrafficVehicleType& type) {
  auto load = [](const char* name, int kind) {
    char path[160];
    std::snprintf(path, sizeof path, "Traffic\\TRmotoren\\%s.wav", name);
    return LoadSample(path, kind);
  };
  // -1 stands for no sample. ThirdSample needs both a name and a parameter of 0 or more.
  type.EngineSample = type.EngineSound[0] ? load(type.EngineSound, 1) : -1;
  type.SecondSample = type.SecondSound[0] ? load(type.SecondSound, 0) : -1;
  type.ThirdSample = (type.ThirdSoundParameter >= 0 && type.ThirdSound[0]) ? load(type.ThirdSound, 1) : -1;
}

int DrawTrafficEntry() {
  std::vector<TrafficTypeEntry>& entries = TrafficSettings.Entries;
  const int n = static_cast<int>(entries.size());
  auto full = [](const TrafficTypeEntry& e) { return e.MaxCount > 0 && e.Created >= e.MaxCount; };
  // The redraw only ends while some entry can take a vehicle.
  if (n == 0 || std::all_of(entries.begin(), entries.end(), full)) return -1;
  while (true) {
    // A full entry is drawn again, so its share goes evenly to the rest: of three entries with one
    // full, the others get a half each.
    const int k = TrafficRandom() % n;
    if (!full(entries[static_cast<std::size_t>(k)])) return k;
  }
}

std::string TrafficTypeFolder(const char* entryName) {
  // One name in the settings stands for four folders; the pick is made per call, so vehicles of
  // the same entry can differ in colour. Other names are the folder itself.
  if (std::strcmp(entryName, "lkw_FARBE") != 0) return entryName;
  static const char* const kColours[4] = {"lkw_gruen", "lkw_rot", "lkw_blau", "lkw_gelb"};
  return kColours[GameRandom() & 3];
}

void CreateTrafficVehicles(int capacity) {
  // Must come first: it frees the old types by TrafficTypeCount and takes the old bodies out of
  // the world before both vectors are filled anew. With a capacity of 0 or less the race is left
  // without traffic.
  FreeTrafficVehicleTypes();
  if (capacity <= 0) return;
  TrafficVehicles.clear();
  TrafficVehicles.resize(static_cast<std::size_t>(capacity));
  TrafficVehicleTypes.assign(static_cast<std::size_t>(capacity), TrafficVehicleType{});
  TrafficVehicleLimit = capacity;
  TrafficVehicleCount = 0;
  // Counts attempts, not vehicles: a type that fails to load uses up its turn and does not add to
  // Created, so fewer vehicles than capacity can result.
  for (int attempt = 0; attempt < capacity; ++attempt) {
    const int k = DrawTrafficEntry();
    if (k < 0) break;  // every entry has its maximum
    TrafficTypeEntry& entry = TrafficSettings.Entries[static_cast<std::size_t>(k)];
    const std::string folder = TrafficTypeFolder(entry.Name);
    if (!LoadTrafficVehicleType(folder.c_str())) continue;
    TrafficVehicleType& type = TrafficVehicleTypes[static_cast<std::size_t>(TrafficTypeCount - 1)];
    // Copied after loading, because LoadTrafficVehicleType clears the slot first.
    // PlaceTrafficVehicle comes later still, when the type has everything but its sound samples.
    type.SpeedFactor = entry.SpeedFactor;
    type.SecondValue = entry.SecondValue;
    type.SmallValue = entry.SmallValue;
    std::memcpy(type.SecondSound, entry.SecondSound, sizeof entry.SecondSound);
    std::memcpy(type.ThirdSound, entry.ThirdSound, sizeof entry.ThirdSound);
    type.ThirdSoundParameter = entry.ThirdSoundParameter;
    const int n = TrafficVehicleCount++;
    PlaceTrafficVehicle(TrafficTypeCount - 1, n, 1);
    ++entry.Created;
  }
  for (int t = 0; t < TrafficTypeCount; ++t) LoadTrafficEngineSounds(TrafficVehicleTypes[static_cast<std::size_t>(t)]);
}

void FreeTrafficVehicleTypes() {
  for (int t = 0; t < TrafficTypeCount; ++t) FreeTypeResources(TrafficVehicleTypes[static_cast<std::size_t>(t)]);
  TrafficVehicleTypes.clear();
  TrafficTypeCount = 0;
  for (TrafficVehicle& v : TrafficVehicles) {
    // Bodies leave the collision world before TrafficVehicles is cleared, or it would be left with
    // bodies that no longer exist. Shapes is only set to null, since FreeTypeResources has already
    // deleted the shapes of the types.
    if (v.BodyCreated && CollisionWorld != nullptr) RemoveBodyFromWorld(*CollisionWorld, v.Body);
    v.Body.Shapes = nullptr;
    v.Body.WheelCount = 0;
    ClearVertexKeys(v.Dents.Keys);
    if (v.Trailer >= 0 && v.Trailer < TrailerInstanceCount) {
      // The hitch would point at a body about to go: release it.
      TrailerInstance& trailer = TrailerInstances[v.Trailer];
      if (trailer.Hitch != nullptr) trailer.Hitch->BodyA = nullptr;
    }
  }
  TrafficVehicles.clear();
  TrafficVehicleCount = 0;
  TrafficVehicleLimit = 0;
}

// Writes the layout ParseTrafficVehicleText expects. Gears holds two ratios more than the gear
// count, hence size minus 2: six ratios are written with a count of 4. The zeros in REIF fill
// places whose values the parser does not use.
std::string EncodeTrafficVehicleText(const TrafficVehicleText& t) {
  std::string out;
  char line[512];
  auto add = [&](const char* key, const std::string& values) { out += std::string("#") + key + "\r\n" + values + "\r\n"; };
  out += "!" + t.Name + "\r\n";
  std::snprintf(line, sizeof line, "%g,%g,%g,%g,%g,0,%g,%g,0,0", t.FrontHalfTrack, t.RearHalfTrack, t.FrontAxleZ,
                t.RearAxleZ, t.WheelRadius, t.SuspensionLower, t.SuspensionUpper);
  add("REIF", line);
  std::string values;
  for (float v : t.Torque) values += (values.empty() ? "" : ",") + std::to_string(v);
  add("NMKU", values);
  values.clear();
  std::snprintf(line, sizeof line, "%g,%d", t.GearboxValue, static_cast<int>(t.Gears.size()) - 2);
  values = line;
  for (float v : t.Gears) values += "," + std::to_string(v);
  add("GETR", values);
  std::snprintf(line, sizeof line, "1,0,%g", t.Mass);
  add("GRIP", line);
  std::snprintf(line, sizeof line, "%g,%g,%g,%g,%g,%g", t.LightsB.x, t.LightsB.y, t.LightsB.z, t.LightsA.x,
                t.LightsA.y, t.LightsA.z);
  add("LITS", line);
  std::snprintf(line, sizeof line, "%g%s%s", t.EngineSoundValue, t.EngineSound.empty() ? "" : ",", t.EngineSound.c_str());
  add("SOUN", line);
  add("VCAM", "0,0");
  add("KLAS", "1");
  std::snprintf(line, sizeof line, "%g", t.TopSpeedKmh);
  add("TOPS", line);
  std::snprintf(line, sizeof line, "%g", t.Blink);
  add("BLINK", line);
  if (!t.Trailers.empty()) {
    values.clear();
    // The first pair has to be the one for no trailer, as the parser never takes its name.
    for (const auto& p : t.Trailers) values += (values.empty() ? "" : ",") + std::to_string(p.first) + "," + p.second;
    add("TRAILER", values);
  }
  return out;
}
