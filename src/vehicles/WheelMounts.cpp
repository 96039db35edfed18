#include "vehicles/WheelMounts.h"

#include "physics/RigidBody.h"
#include "vehicles/Cars.h"

void SyncCarBody(RigidBody& body) {
  auto* car = static_cast<CarRecord*>(body.Owner);
  if (car == nullptr) return;
  body.Position = car->Position * 0.1f;
  body.LinearVelocity = car->Velocity;
  Matrix3AssignTransposed(body.Matrix, car->Matrix);
  Matrix3TransformVector(body.AngularVelocity, car->Matrix, car->AngularVelocity);
  body.LocalCentreOfMass = car->CentreOfGravity * 0.1f;
  QuaternionFromMatrix3(body.Matrix, body.Orientation);
  for (int i = 0; i < 4 && i < body.WheelCount; ++i) {
    body.Wheels[i].SpinRate = car->SpinRates[i];
    body.Wheels[i].SpinAngle = car->SpinAngles[i];
  }
  UpdateBodyDerived(body);
}

void FindWheelNodes(CarRecord& car) {
  for (WheelNodeRecord& r : car.WheelNodes) r = WheelNodeRecord{};
}
