// Whole sample cars loaded from their files and the sample data set: every
// part present, mass and inertia from the data set, the add-on folder rule,
// a missing model failing cleanly, bodies without shape files, trailers
// hitched and released, plates and badges in the car's materials.
#include "CarTestFixture.h"

#include "frontend/FrontEndData.h"
#include "models/CollisionMesh.h"
#include "physics/Convex.h"
#include "physics/CpoFile.h"
#include "physics/PhysicsWorld.h"
#include "sound/SoundFiles.h"
#include "support/LogTap.h"
#include "system/Utilities.h"
#include "vehicles/CarShapes.h"
#include "vehicles/CarTuning.h"
#include "vehicles/NumberPlates.h"
#include "vehicles/SampleCarData.h"
#include "vehicles/SamplePaints.h"
#include "support/ContentCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

class CarLoadingTest : public CarFilesTest {};

TEST_F(CarLoadingTest, EachSampleCarLoadsWithEveryPartAndItsDataSetMass) {
  for (int row = 1; row <= kSampleCarCount; ++row) {
    const SampleCarSpec& spec = kSampleCars[row - 1];
    SCOPED_TRACE(spec.Folder);
    const int bodiesBefore = WorldBodies();
    const RacerSetup racer = Racer(row);
    CarRecord& car = Cars[row - 1];
    ASSERT_EQ(InitCar(car, row - 1, &racer), 1);
    EXPECT_EQ(car.Parameters, &car.Params);
    EXPECT_STREQ(car.Params.FolderName, spec.Folder);
    const MoxModel* model = ModelAt(car.CarModel);
    ASSERT_NE(model, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_GE(car.RimModels[k], 0) << k;
    ASSERT_NE(car.Mesh, nullptr);
    EXPECT_EQ(car.Mesh->VertexCount, 12);  // the floor, belt and roof rings of the hull
    ASSERT_NE(car.Shapes, nullptr);
    EXPECT_EQ(car.Body.Shapes, car.Shapes);
    EXPECT_EQ(car.FlameCount, 1);
    EXPECT_EQ(car.DamageParts.PartCount, 7);
    EXPECT_EQ(car.DamageParts.Parts[1].JointType, 1);  // the bonnet swings
    EXPECT_NE(model->DirtTexture, nullptr);
    for (std::int16_t s : car.SoundIndices) EXPECT_EQ(s, -1);
    // The paint colour is the chosen entry of the paint list.
    ASSERT_GE(car.Params.PaintIndex, 0);
    ASSERT_LT(car.Params.PaintIndex, kSamplePaintCount);
    EXPECT_EQ(car.PaintColour, kSamplePaints[car.Params.PaintIndex].Colour);

    // Body: kind 1, owned by the car, in the world, the data set's mass.
    EXPECT_EQ(car.Body.Kind, kBodyCar);
    EXPECT_EQ(car.Body.Owner, &car);
    EXPECT_EQ(WorldBodies(), bodiesBefore + 1 + (spec.Trailer[0] ? 1 : 0));
    EXPECT_NEAR(car.Body.Mass, static_cast<float>(spec.EmptyWeight), 0.01f * spec.EmptyWeight * 1e-3f);
    EXPECT_FLOAT_EQ(car.Params.YawInertia, car.Body.Inertia[1][1]);
    // Inertia values from the collision mesh's box and the arcade blend.
    const float w = (car.Mesh->HeaderFloats[1] - car.Mesh->HeaderFloats[0]) * 0.1f;
    const float l = (car.Mesh->HeaderFloats[5] - car.Mesh->HeaderFloats[4]) * 0.1f;
    const float t = 0.75f * 0.5f + 0.25f, a = t * t;
    const float yaw = 0.1f * static_cast<float>(spec.EmptyWeight) * (l * l + w * w);
    EXPECT_NEAR(car.Inertia[1], (1.0f + 0.5f * a) * yaw, yaw * 1e-4f);
    EXPECT_NEAR(car.Inertia[0], 1.2f * car.Inertia[1], yaw * 1e-4f);

    // Engine and gears from tables 39 and 40.
    EXPECT_FLOAT_EQ(car.MaxRpm, spec.ZeroPoint * spec.RpmStep);
    EXPECT_EQ(car.GearCount, spec.GearCount);
    EXPECT_FLOAT_EQ(car.EngineSoundReferenceRpm, 2.0f * spec.SampleRate);
    EXPECT_TRUE(std::isfinite(car.TopSpeed));
    EXPECT_GT(car.TopSpeed, 20.0f);
    EXPECT_LT(car.TopSpeed, 120.0f);
    EXPECT_EQ(car.DriveType, spec.Drive == 1 ? 0 : spec.Drive == 2 ? 1 : 2);
    for (int k = 0; k < 4; ++k) {
      EXPECT_FLOAT_EQ(car.Wheels[k].Radius, (k < 2 ? spec.TyreRadius : spec.TyreRadius) * 0.1f);
      EXPECT_FLOAT_EQ(car.Wheels[k].MountPoint.x, (k % 2 == 0 ? -spec.Track : spec.Track) * 0.1f);
    }
    EXPECT_EQ(car.Body.Wheels, car.Wheels);
    EXPECT_EQ(car.Body.WheelCount, 4);
  }
  // Three cars of clearly different character.
  EXPECT_LT(Cars[0].Body.Mass * 1.5f, Cars[1].Body.Mass);
  EXPECT_LT(Cars[0].MaxTorque * 2.0f, Cars[2].MaxTorque);
  EXPECT_EQ(Cars[0].Params.TrailerInstance, -1);
  EXPECT_EQ(Cars[1].Params.TrailerInstance, -1);
  EXPECT_EQ(Cars[2].Params.TrailerInstance, 0);
  EXPECT_EQ(TrailerTypeCount, 1);
  EXPECT_EQ(TrailerInstanceCount, 1);
}

TEST_F(CarLoadingTest, AMissingModelFailsAndKeepsNothing) {
  struct Case {
    const char* folder;
  } cases[] = {{"Fehlt"}, {".."}, {"Autos\\Flitzer"}, {""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    VGK::SetCellText(dataSet_, kTableVehicle3D, 3, 2, c.folder);  // the pickup's body, with its trailer
    const int models = ModelCount, bodies = WorldBodies();
    const RacerSetup racer = Racer(3);
    CarRecord& car = Cars[0];
    EXPECT_EQ(InitCar(car, 0, &racer), 0);
    EXPECT_EQ(ModelCount, models);
    EXPECT_EQ(WorldBodies(), bodies);
    EXPECT_EQ(car.CarModel, -1);
    EXPECT_EQ(car.Mesh, nullptr);
    EXPECT_EQ(car.Shapes, nullptr);
    EXPECT_EQ(TrailerTypeCount, 0);
  }
}

TEST_F(CarLoadingTest, CarsComeFromTheAddOnFolderWhenTheirMaskIsSet) {
  namespace fs = std::filesystem;
  const fs::path addOn = fs::path(dir_.Path()) / "AddOns" / "Autos";
  fs::create_directories(addOn);
  struct Case {
    const char* mask;
    bool copyToAddOns;
    bool removeFromAutos;
    int result;
  } cases[] = {{"", false, false, 1}, {"1", false, false, 0}, {"ff00", true, false, 1}, {"", false, true, 0},
               {"1", true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + (c.copyToAddOns ? " add-on copy" : "") + (c.removeFromAutos ? " gone" : ""));
    fs::remove_all(addOn / "Flitzer");
    fs::remove_all(fs::path(dir_.Path()) / "Autos" / "Flitzer");
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleCars, dir_.Path()));
    if (c.copyToAddOns) fs::copy(fs::path(dir_.Path()) / "Autos" / "Flitzer", addOn / "Flitzer", fs::copy_options::recursive);
    if (c.removeFromAutos) fs::remove_all(fs::path(dir_.Path()) / "Autos" / "Flitzer");
    VGK::SetCellText(dataSet_, kTableVehicle3D, 1, 79, c.mask);
    const RacerSetup racer = Racer(1);
    EXPECT_EQ(InitCar(Cars[0], 0, &racer), c.result);
    EXPECT_STREQ(CarRootFolder(Cars[0].Params), c.mask[0] ? "AddOns\\Autos" : "Autos");
    FreeCar(Cars[0]);
  }
}

TEST_F(CarLoadingTest, ACarWithoutShapeFilesGetsAHullOfItsMeshOrItsModelBox) {
  // The car viewer loads no shapes: the hull is built from the ".cob" mesh.
  const RacerSetup racer = Racer(2);
  ASSERT_EQ(InitCar(Cars[0], -1, &racer), 1);
  auto* hull = static_cast<Convex*>(Cars[0].Shapes);
  ASSERT_NE(hull, nullptr);
  EXPECT_EQ(hull->Type, kShapeConvex);
  EXPECT_EQ(hull->IsBox, 0);
  EXPECT_EQ(hull->VertexCount, 12);
  EXPECT_EQ(Cars[0].Params.TrailerInstance, -1);  // a viewer car has no trailer of its own
  EXPECT_NEAR(Cars[0].Body.Mass, 1650.0f, 0.5f);
  const MoxModel* model = ModelAt(Cars[0].CarModel);
  FreeCar(Cars[0]);

  // Neither ".cpo" nor ".cob": the box of the model.
  std::filesystem::remove(std::filesystem::path(dir_.Path()) / "Autos" / "Limousine" / "Limousine_colli.cpo");
  std::filesystem::remove(std::filesystem::path(dir_.Path()) / "Autos" / "Limousine" / "Limousine_colli.cob");
  ASSERT_EQ(InitCar(Cars[0], 0, &racer), 1);
  EXPECT_EQ(Cars[0].Mesh, nullptr);
  hull = static_cast<Convex*>(Cars[0].Shapes);
  ASSERT_NE(hull, nullptr);
  EXPECT_EQ(hull->IsBox, 1);
  model = ModelAt(Cars[0].CarModel);
  ASSERT_NE(model, nullptr);
  EXPECT_NEAR(hull->HalfExtents.x * 2.0f, (model->BoxMax[0] - model->BoxMin[0]) * 0.1f, 1e-4f);
  EXPECT_NEAR(hull->LocalOffset.y, (model->BoxMax[1] + model->BoxMin[1]) * 0.05f, 1e-4f);
  EXPECT_NEAR(Cars[0].Body.Mass, 1650.0f, 0.5f);
}

// A shape file that gives no shape is no reason to refuse the car, but the
// log names it: the car then drives with the fallback shape.
TEST_F(CarLoadingTest, AShapeFileThatGivesNoShapeIsLoggedByName) {
  CpoShapeRecord unknown;
  unknown.Kind = 99;
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"not a shape file", std::vector<std::uint8_t>(40, 0x5a)},
      {"no shapes", EncodeCpoFile({})},
      {"an unknown kind first", EncodeCpoFile({unknown})},
  };
  testsupport::LogTap tap;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("Autos/Limousine/Limousine_colli.cpo", std::string(c.bytes.begin(), c.bytes.end()));
    tap.Take();
    const RacerSetup racer = Racer(2);
    ASSERT_EQ(InitCar(Cars[0], 0, &racer), 1);
    EXPECT_NE(Cars[0].Shapes, nullptr);
    const std::string log = tap.Take();
    EXPECT_NE(log.find("Limousine_colli.cpo cannot be used; the fallback shape is used"), std::string::npos) << log;
    FreeCar(Cars[0]);
  }
}

float JointGap(const BallJoint& j) {
  Triple a, b;
  Matrix3TransformVector(a, j.BodyA->Matrix, j.AnchorA);
  Matrix3TransformVector(b, j.BodyB->Matrix, j.AnchorB);
  return ((j.BodyA->Position + a) - (j.BodyB->Position + b)).Length();
}

TEST_F(CarLoadingTest, ThePickupTowsItsTrailerUntilTheHitchIsReleased) {
  const RacerSetup racer = Racer(3);
  CarRecord& car = Cars[0];
  ASSERT_EQ(InitCar(car, 0, &racer), 1);
  ASSERT_EQ(car.Params.TrailerInstance, 0);
  TrailerInstance& trailer = TrailerInstances[0];
  ASSERT_NE(trailer.Hitch, nullptr);
  EXPECT_EQ(WorldJoints(), 1);
  EXPECT_EQ(trailer.Body.Kind, kBodyTrailer);
  EXPECT_EQ(trailer.Body.WheelCount, 2);
  EXPECT_EQ(trailer.Type->HasDamagedShape, 1);
  // One axle: half the shape's mass.
  Matrix3 inertia;
  float shapeMass = 0;
  trailer.Type->Shape->GetMassProperties(inertia, shapeMass, 1.0f, 100.0f, 1.0f);
  EXPECT_NEAR(trailer.Body.Mass, 0.5f * shapeMass, 1e-3f * shapeMass);
  // The trailer's tyres keep the grip they were made with, whatever the
  // car's: the car's grip is a friction level, not a tyre's slip stiffness.
  ASSERT_NE(car.Grip, 5.0f);
  EXPECT_FLOAT_EQ(trailer.Wheels[0].Grip, 5.0f);
  EXPECT_FLOAT_EQ(trailer.Wheels[1].Grip, 5.0f);

  Matrix3 heading;
  RotationYMatrix3(heading, 0.5f);
  PlaceCar(heading, car, 0, 100.0f, 40.0f, -50.0f, 0);
  EXPECT_LT(JointGap(*trailer.Hitch), 1e-4f);
  EXPECT_EQ(trailer.Hitch->Enabled, 1);
  // Behind the car: its z along the car's forward axis is negative.
  const Triple offset = trailer.Body.Position - car.Body.Position;
  Triple forward;
  Matrix3TransformVector(forward, car.Body.Matrix, Triple(0, 0, 1));
  EXPECT_LT(offset.Dot(forward), -3.0f);

  // Driving off: the trailer follows on its hitch.
  car.Body.LinearVelocity = forward * 10.0f;
  trailer.Body.LinearVelocity = forward * 10.0f;
  const Triple start = trailer.Body.Position;
  for (int step = 0; step < 30; ++step) StepPhysicsWorld(*CollisionWorld, 1.0f / 60.0f);
  EXPECT_LT(JointGap(*trailer.Hitch), 0.05f);
  EXPECT_GT((trailer.Body.Position - start).Dot(forward), 4.0f);

  FreeTrailers();
  EXPECT_EQ(WorldJoints(), 0);
  EXPECT_EQ(TrailerTypeCount, 0);
  EXPECT_EQ(TrailerInstanceCount, 0);
  EXPECT_EQ(TrailerInstances[0].Hitch, nullptr);
  for (int step = 0; step < 5; ++step) StepPhysicsWorld(*CollisionWorld, 1.0f / 60.0f);
}

TEST_F(CarLoadingTest, TrailerTypesThatCannotBeUsedLoadNothing) {
  const int models = ModelCount;
  TrailerType type;
  EXPECT_FALSE(LoadTrailerType("kein", type));
  EXPECT_FALSE(LoadTrailerType("KEIN", type));
  EXPECT_FALSE(LoadTrailerType("..", type));
  EXPECT_FALSE(LoadTrailerType("Fehlt", type));
  std::filesystem::remove(std::filesystem::path(dir_.Path()) / "Haenger" / "Anhaenger" / "Anhaenger_colli.cpo");
  EXPECT_FALSE(LoadTrailerType("Anhaenger", type));
  EXPECT_EQ(ModelCount, models);
  // The car still loads without its trailer.
  const RacerSetup racer = Racer(3);
  ASSERT_EQ(InitCar(Cars[0], 0, &racer), 1);
  EXPECT_EQ(Cars[0].Params.TrailerInstance, -1);
  EXPECT_EQ(TrailerTypeCount, 0);
}

TEST_F(CarLoadingTest, PlatesAndBadgesGoIntoTheCarsMaterials) {
  const RacerSetup eu = Racer(1, "M 42");
  RacerSetup us = Racer(2, "KR 11");
  us.PlateStyle = 2;  // style 1: US-shaped
  ASSERT_EQ(InitCar(Cars[0], 0, &eu), 1);
  ASSERT_EQ(InitCar(Cars[1], 1, &us), 1);
  CarCount = 2;
  auto material = [](int car, const char* name) -> const ModelMaterial* {
    for (const ModelMaterial& m : ModelAt(Cars[car].CarModel)->Materials)
      if (EqualNoCase(m.Tex1Name, name)) return &m;
    return nullptr;
  };
  IDirect3DTexture9* before = material(0, "noplate.tga")->Textures[0];
  LoadPlateFont();
  LoadBezFont();
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const ModelMaterial* plate = material(c, "noplate.tga");
    ASSERT_NE(plate->Textures[0], nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(plate->Textures[0]->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Height, 64u);
    EXPECT_EQ(plate->Textures[0]->GetLevelCount(), 5u);
    EXPECT_NE(material(c, "bez2.tga")->Textures[0], nullptr);
    EXPECT_EQ(material(c, "bez1.tga")->Textures[0]->GetLevelCount(), 3u);
  }
  EXPECT_NE(material(0, "noplate.tga")->Textures[0], before);
  // The other plate shape is hidden.
  auto node = [](int car, const char* name) -> const ModelNode& {
    for (const ModelNode& n : ModelAt(Cars[car].CarModel)->Nodes)
      if (std::strncmp(n.Name, name, 9) == 0) return n;
    return ModelAt(Cars[car].CarModel)->Nodes[0];
  };
  EXPECT_EQ(node(0, "nplate_us").PartCount, 0);
  EXPECT_EQ(node(0, "nplate_eu").PartCount, 1);
  EXPECT_EQ(node(1, "nplate_eu").PartCount, 0);
  EXPECT_EQ(node(1, "nplate_us").PartCount, 1);
  CarCount = 1;
}

TEST_F(CarLoadingTest, EngineSampleFilesOfEachCarAreThereAndPlayable) {
  for (int row = 1; row <= kSampleCarCount; ++row) {
    const RacerSetup racer = Racer(row);
    ASSERT_EQ(InitCar(Cars[0], 0, &racer), 1);
    for (int k = 0; k < kCarEngineSampleCount; ++k) {
      char path[64];
      EngineSamplePath(Cars[0], k, path, sizeof path);
      SCOPED_TRACE(path);
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(ReadSoundFile(path, bytes));
      WaveSamples wave;
      std::string why;
      ASSERT_TRUE(ParseSampleWave(bytes.data(), bytes.size(), wave, why)) << why;
      EXPECT_EQ(wave.bits, 16);
      EXPECT_GT(wave.count, 10000);
    }
    FreeCar(Cars[0]);
  }
}

TEST_F(CarLoadingTest, RepairRebindsPartsAndKeepsTheHandling) {
  const RacerSetup racer = Racer(1);
  CarRecord& car = Cars[0];
  ASSERT_EQ(InitCar(car, 0, &racer), 1);
  const float grip = car.Grip, mass = car.Body.Mass;
  car.DamageParts.Parts[1].Damage = 3.0f;
  car.DamageParts.Parts[1].State = -1;
  car.DamageParts.NodeStates[1].Flags = 1;
  RepairCar(car, true);
  EXPECT_EQ(car.DamageParts.Parts[1].State, 0);
  EXPECT_EQ(car.DamageParts.Parts[1].Damage, 0.0f);
  EXPECT_EQ(car.DamageParts.NodeStates[1].Flags, 0u);
  EXPECT_FLOAT_EQ(car.Grip, grip);
  EXPECT_FLOAT_EQ(car.Body.Mass, mass);
}

// How far p (metres, in the hull's frame) lies outside the convex hull; 0 inside.
float OutsideHull(const Convex& hull, const Triple& p) {
  float worst = 0.0f;
  for (int f = 0; f < hull.FaceCount; ++f) {
    const ConvexFace& face = hull.Faces[f];
    const Triple& on = hull.Vertices[face.Corners[0].Vertex];
    worst = std::max(worst, (p - on).Dot(face.Normal));
  }
  return worst;
}

TEST_F(CarLoadingTest, EachHullFollowsItsBody) {
  for (int row = 1; row <= kSampleCarCount; ++row) {
    const SampleCarSpec& spec = kSampleCars[row - 1];
    SCOPED_TRACE(spec.Folder);
    const RacerSetup racer = Racer(row);
    CarRecord& car = Cars[0];
    ASSERT_EQ(InitCar(car, 0, &racer), 1);
    const auto* hull = static_cast<const Convex*>(car.Shapes);
    ASSERT_NE(hull, nullptr);
    ASSERT_EQ(hull->Type, kShapeConvex);
    const MoxModel* model = ModelAt(car.CarModel);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->RestVertices.size(), static_cast<std::size_t>(model->VertexCount) * 6u);
    // Every vertex of the painted body and its glass is inside the hull, to
    // within 10 cm; the bumpers stand out less than 20 cm.
    float worstBody = 0.0f, worstTrim = 0.0f;
    int bodyVertices = 0;
    for (const ModelMeshPart& part : model->Parts) {
      const std::string texture = model->Materials[static_cast<std::size_t>(part.MaterialIndex)].Tex1Name;
      const bool body = texture == "lack.tga" || texture == "glas.tga", trim = texture == "trim.tga";
      if (!body && !trim) continue;  // plates, badges and lamps sit in frames of their own
      for (int v = part.FirstVertex; v <= part.LastVertex; ++v) {
        const float* r = &model->RestVertices[static_cast<std::size_t>(v) * 6u];
        const float out = OutsideHull(*hull, Triple(r[0], r[1], r[2]) * 0.1f - hull->LocalOffset);
        (body ? worstBody : worstTrim) = std::max(body ? worstBody : worstTrim, out);
        bodyVertices += body;
      }
    }
    EXPECT_GT(bodyVertices, 1000);
    EXPECT_LT(worstBody, 0.1f) << "the body reaches out of its hull";
    EXPECT_LT(worstTrim, 0.2f) << "a bumper reaches out of the hull";
    // And the hull is no bigger than the body: each corner within 5 cm of
    // the model's box.
    for (int v = 0; v < hull->VertexCount; ++v) {
      const Triple p = (hull->Vertices[v] + hull->LocalOffset) * 10.0f;
      const float c[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) {
        EXPECT_GE(c[k], model->BoxMin[k] - 0.5f) << v << " axis " << k;
        EXPECT_LE(c[k], model->BoxMax[k] + 0.5f) << v << " axis " << k;
      }
    }
    // The roof's ring is the top of the hull and narrower than the belt line.
    float roofWidth = 0.0f, beltWidth = 0.0f, top = -1e9f;
    for (int v = 0; v < hull->VertexCount; ++v) top = std::max(top, hull->Vertices[v].y);
    for (int v = 0; v < hull->VertexCount; ++v)
      (hull->Vertices[v].y > top - 1e-4f ? roofWidth : beltWidth) =
          std::max(hull->Vertices[v].y > top - 1e-4f ? roofWidth : beltWidth, std::fabs(hull->Vertices[v].x));
    EXPECT_LT(roofWidth, 0.9f * beltWidth);
    // Up to the belt line the hull is the body's box with square corners
    // (cars in a pack with cut corners lose seconds a lap): at the floor and
    // at the belt line a vertex on each corner of the box.
    for (float y : {spec.Clearance, spec.Clearance + spec.Height * 0.55f})
      for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f}) {
          const Triple corner(sx * spec.Width * 0.5f, y, sz * spec.Length * 0.5f);
          bool found = false;
          for (int v = 0; v < hull->VertexCount; ++v)
            found = found || ((hull->Vertices[v] + hull->LocalOffset) * 10.0f - corner).Length() < 0.05f;
          EXPECT_TRUE(found) << "no hull corner at " << corner.x << " " << corner.y << " " << corner.z;
        }
    FreeCar(car);
  }
}

TEST_F(CarLoadingTest, TheViewerSeatsEachCarsDriverInsideItsBody) {
  for (int row = 1; row <= kSampleCarCount; ++row) {
    const SampleCarSpec& spec = kSampleCars[row - 1];
    SCOPED_TRACE(spec.Folder);
    RacerSetup racer = Racer(row);
    racer.DriverIndex = 0;  // the viewer's driver: "<car>_dr00_1.mox"
    CarRecord& car = Cars[0];
    ASSERT_EQ(InitCar(car, -1, &racer), 1);
    const MoxModel* body = ModelAt(car.CarModel);
    const MoxModel* driver = ModelAt(car.DriverModel);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(driver, nullptr) << "no driver model";
    EXPECT_EQ(car.HeadModel, -1);
    EXPECT_GT(driver->FaceCount, 50);
    for (int k = 0; k < 3; ++k) {
      EXPECT_GT(driver->BoxMin[k], body->BoxMin[k]) << k;
      EXPECT_LT(driver->BoxMax[k], body->BoxMax[k]) << k;
    }
    // On the left seat, behind the dashboard, his head in the glasshouse.
    EXPECT_LT(driver->BoxMax[0], 0.0f);
    EXPECT_LT(driver->BoxMax[2], SampleDashboardZ(spec));
    EXPECT_GT(driver->BoxMax[1], spec.Clearance + spec.Height * 0.6f);
    FreeCar(car);
  }
}

// Every driver the sample front end's racer table names sits in each sample
// car: from driver 1 on, the body in three poses that blend (straight ahead,
// the wheel turned left and right) and the head apart at the data set's head
// position, on the shoulders inside the cabin; each driver's arms for the
// cockpit hang from the steering wheel, the shoulders behind it.
TEST_F(CarLoadingTest, EveryDriverOfTheRacerTableSitsInEachCarWithPosesHeadAndArms) {
  VGK::CQ_NDDataSet frontEnd;
  content::BuildFrontEndDataSet(frontEnd);
  int highest = -1;
  for (int row = 1; row <= 8; ++row) highest = std::max(highest, VGK::GetCellInt(frontEnd, 7, row, 20));
  ASSERT_GE(highest, 1);
  EXPECT_LT(highest, sample_cars::kSampleDriverCount) << "a driver the table names has no look";
  for (int row = 1; row <= kSampleCarCount; ++row) {
    const SampleCarSpec& spec = kSampleCars[row - 1];
    for (int n = 0; n <= highest; ++n) {
      SCOPED_TRACE(testing::Message() << spec.Folder << " driver " << n);
      RacerSetup racer = Racer(row);
      racer.DriverIndex = n;
      CarRecord& car = Cars[0];
      ASSERT_EQ(InitCar(car, 0, &racer), 1);
      const MoxModel* body = ModelAt(car.CarModel);
      const MoxModel* driver = ModelAt(car.DriverModel);
      ASSERT_NE(body, nullptr);
      ASSERT_NE(driver, nullptr);
      if (n > 0) {
        EXPECT_EQ(driver->PoseBlend, 1) << "both steering poses match the body";
        const MoxModel* head = ModelAt(car.HeadModel);
        ASSERT_NE(head, nullptr);
        const Triple at(car.HeadPosition[0], car.HeadPosition[1], car.HeadPosition[2]);
        for (int k = 0; k < 3; ++k) {
          EXPECT_GT(head->BoxMin[k] + at[static_cast<std::size_t>(k)], body->BoxMin[k]) << k;
          EXPECT_LT(head->BoxMax[k] + at[static_cast<std::size_t>(k)], body->BoxMax[k]) << k;
        }
        EXPECT_GT(head->BoxMin[1], -0.5f) << "the head sits on its pivot, the neck";
        EXPECT_NEAR(head->BoxMin[1] + at.y, driver->BoxMax[1], 1.0f) << "on the shoulders";
      } else {
        EXPECT_EQ(car.HeadModel, -1);
      }
      LoadCockpit(car);
      const MoxModel* arms = ModelAt(car.ArmsModel);
      ASSERT_NE(arms, nullptr);
      EXPECT_EQ(arms->ArmsBend, 1);
      EXPECT_LT(arms->BoxMin[2], -3.0f) << "the shoulders behind the wheel";
      EXPECT_LT(arms->BoxMax[2], 1.0f) << "nothing far in front of the wheel";
      EXPECT_NEAR(arms->BoxMax[0] + arms->BoxMin[0], 0.0f, 1.0f) << "the arms either side of the wheel";
      FreeCar(car);
    }
  }
}

}  // namespace
