// A small vehicle model for the damage and dent tests, every node at the
// model origin (node space = model space):
//   node 0 "body": 11 vertices on the x axis, x = -10, -8, .. 10; lights
//          kind 3 at (0, 0, 0) and kind 1 (exhaust) at (2, 0, 0);
//   node 1 "bonnet": hinge about x (limits -0.5 .. 1.0, lever +z), three
//          vertices at z = 20; lights kind 2 at (0, 0, 20) and kind 16 at (1, 0, 20);
//   node 2 "badge": child of the bonnet, breaks off without swinging, z = 24;
//   node 3 "door": ball joint (limits +-0.5), three vertices at x = 20.
#pragma once
#include "models/ModelTestDevice.h"

#include "physics/RigidBody.h"
#include "vehicles/DamageParts.h"
#include "vehicles/ModelDents.h"

#include <cstring>

inline MoxFileData DamageTestModelData() {
  MoxFileData d;
  auto vertex = [&](float x, float y, float z) {
    MoxFileVertex v;
    v.Position[0] = x;
    v.Position[1] = y;
    v.Position[2] = z;
    v.Normal[0] = 0;
    v.Normal[1] = 1;
    v.Normal[2] = 0;
    d.Vertices.push_back(v);
  };
  auto part = [&](std::uint32_t first, std::uint32_t last) {
    const std::uint32_t firstFace = static_cast<std::uint32_t>(d.Indices.size() / 3);
    std::uint32_t faces = 0;
    for (std::uint32_t i = first; i + 2 <= last; ++i, ++faces) {
      d.Indices.push_back(i);
      d.Indices.push_back(i + 1);
      d.Indices.push_back(i + 2);
    }
    d.Parts.push_back({0, 0, firstFace, faces, first, last});
  };
  for (int i = 0; i <= 10; ++i) vertex(-10.0f + 2.0f * static_cast<float>(i), 0, 0);
  part(0, 10);
  vertex(0, 0, 20);
  vertex(2, 0, 20);
  vertex(0, 2, 20);
  part(11, 13);
  vertex(0, 0, 24);
  vertex(1, 0, 24);
  vertex(0, 1, 24);
  part(14, 16);
  vertex(20, 0, 0);
  vertex(21, 0, 0);
  vertex(20, 1, 0);
  part(17, 19);
  d.MaterialIds.push_back(10);

  MoxFileNode body;
  body.Name = "body";
  body.FirstChild = 1;
  body.FirstPart = 0;
  body.PartCount = 1;
  MoxFileNode bonnet;
  bonnet.Name = "bonnet";
  bonnet.Parent = 0;
  bonnet.FirstChild = 2;
  bonnet.NextSibling = 3;
  bonnet.FirstPart = 1;
  bonnet.PartCount = 1;
  bonnet.Values[3] = kJointHinge;
  bonnet.RotationLimits[0] = -0.5f;
  bonnet.RotationLimits[1] = 1.0f;
  bonnet.KeptFloats[2] = 1.0f;
  MoxFileNode badge;
  badge.Name = "badge";
  badge.Parent = 1;
  badge.FirstPart = 2;
  badge.PartCount = 1;
  badge.Values[3] = kJointBreaksOff;
  MoxFileNode door;
  door.Name = "door";
  door.Parent = 0;
  door.FirstPart = 3;
  door.PartCount = 1;
  door.Values[3] = kJointBall;
  for (int k = 0; k < 3; ++k) {
    door.RotationLimits[2 * k] = -0.5f;
    door.RotationLimits[2 * k + 1] = 0.5f;
  }
  d.Nodes = {body, bonnet, badge, door};

  auto light = [&](int kind, int node, const Triple& p) {
    MoxFileLight l;
    l.Kind = kind;
    l.Node = static_cast<std::int16_t>(node);
    l.SetPosition(p);
    d.Lights.push_back(l);
  };
  light(3, 0, Triple(0, 0, 0));
  light(1, 0, Triple(2, 0, 0));
  light(2, 1, Triple(0, 0, 20));
  light(16, 1, Triple(1, 0, 20));
  return d;
}

// Vertex positions as the buffer holds them.
inline std::vector<Triple> ModelVertexPositions(MoxModel& model) {
  std::vector<Triple> out;
  void* data = nullptr;
  if (FAILED(model.VertexBuffer->Lock(0, 0, &data, 0)) || data == nullptr) return out;
  for (int v = 0; v < model.VertexCount; ++v) {
    float p[3];
    std::memcpy(p, static_cast<const std::uint8_t*>(data) + static_cast<std::size_t>(v) * kMoxVertexSize, sizeof p);
    out.emplace_back(p[0], p[1], p[2]);
  }
  model.VertexBuffer->Unlock();
  return out;
}

// A vehicle of the test model: body at the origin, parts bound, dents set up
// as a car's (strength scale 2, band z 0..10).
class DamageModelTest : public ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    Put("dmg\\car.mox", EncodeMox(DamageTestModelData()));
    model_ = LoadMoxModel("dmg\\car.mox", "dmg", true, nullptr, nullptr);
    ASSERT_GE(model_, 0);
    InitRigidBody(body_);
    UpdateBodyDerived(body_);
    BindDamageParts(model_, &body_, parts_);
    dents_.Keys.ModelIndex = model_;
    dents_.StrengthScale = 2.0f;
    dents_.Parts = &parts_;
    dents_.Body = &body_;
    dents_.InnerBandMin = 0.0f;
    dents_.InnerBandMax = 10.0f;
  }
  void TearDown() override {
    ClearVertexKeys(dents_.Keys);
    ModelDeviceTest::TearDown();
  }
  MoxModel& Model() { return *ModelAt(model_); }

  int model_ = -1;
  RigidBody body_;
  DamagePartSet parts_;
  DentTarget dents_;
};
