// The narrow phase of the world step. It prepares the step and the shape
// instances; the pair tests and wheel probes that fill the contact array are
// added with the collision tests.
#include "physics/PhysicsWorld.h"

void RunNarrowPhase(PhysicsWorld& world) {
  BeginPhysicsStep(world);
  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    if (node->Item != nullptr && node->Item->Awake) BuildShapeInstances(*node->Item);
  }
}
