// The world's contact callback: the only road by which a collision reaches
// the game's damage, sound and race code. Once per step and touching pair the
// solver hands over a CrashContact; OnContact looks at the two body kinds and
// runs the matching crash handler. No handler changes a body's velocity.
//
// Conventions of the contact as the handlers read it: body A is never null, a
// null body B is the static world (kind 3); the normal points from A into B;
// the impulse is the sum over the pair's contacts; the velocity change is B's
// point minus A's, the approach velocity A's minus B's. The impact speed
// s = -(velocity change . normal) is positive when the solve drove the bodies
// apart.
#pragma once
#include "physics/PhysicsWorld.h"

// One side of a crash as the damage and dent code reads it.
struct CrashImpact {
  Triple Offset;              // contact point - body position, units
  Triple VelocityChange;      // of this body, units per second
  Triple Normal;              // the contact normal as seen from body A
  Triple TangentialApproach;  // approach velocity without its part along the normal (m/s)
};

void OnContact(CrashContact& contact);

// -(velocity change . normal).
float ImpactSpeed(const CrashContact& contact);
// Negates impulse, velocity change, normal and approach velocity in place;
// the body pointers stay as they are.
void FlipCrashContact(CrashContact& contact);

// The handlers OnContact dispatches to, replaceable (tests watch the
// dispatch with fakes). The default table holds the crash handlers below.
struct CrashHandlerTable {
  void (*CarScenery)(CrashContact& contact, RigidBody& car);
  void (*CarCar)(CrashContact& contact, RigidBody& carA, RigidBody& carB);
  void (*TrafficTraffic)(CrashContact& contact, RigidBody& vehicleA, RigidBody& vehicleB);
  void (*CarTraffic)(CrashContact& contact, RigidBody& vehicle, RigidBody& car);
  void (*LooseObject)(CrashContact& contact, RigidBody& object, RigidBody* other);
  void (*CarTrailer)(CrashContact& contact, RigidBody& car, RigidBody& trailer);
  void (*Dents)(CrashContact& contact);
};
extern CrashHandlerTable CrashHandlers;
extern const CrashHandlerTable DefaultCrashHandlers;

void CarSceneryCrash(CrashContact& contact, RigidBody& car);
void CarCarCrash(CrashContact& contact, RigidBody& carA, RigidBody& carB);
void TrafficTrafficCrash(CrashContact& contact, RigidBody& vehicleA, RigidBody& vehicleB);
void CarTrafficCrash(CrashContact& contact, RigidBody& vehicle, RigidBody& car);
void LooseObjectContact(CrashContact& contact, RigidBody& object, RigidBody* other);
void CarTrailerCrash(CrashContact& contact, RigidBody& car, RigidBody& trailer);
void ContactDents(CrashContact& contact);

// Every crash and explosion voice is started through this (StartVoice unless
// a test watches the sounds).
extern int (*CrashVoiceStarter)(int slot, int flags, int kind);
