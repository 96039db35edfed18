// Damage parts: the nodes of a vehicle's model that come loose, swing and
// break off. One set lives in each car, traffic vehicle and trailer.
//
// A part whose damage passes 0.5 comes loose and swings on its joint (hinge
// or ball) between its rotation limits; past 2 it breaks off with every node
// below it, each as its own loose object. This file also keeps a car's crash
// damage values and a trailer's body shape and fire.
#pragma once
#include "system/Math3D.h"
#include "vehicles/CarDrawing.h"

#include <cstdint>

struct MoxModel;
struct RigidBody;
struct CarRecord;
struct CrashImpact;
struct TrailerInstance;

constexpr int kMaxDamageParts = 64;

// Joint types (the node's movable-part value).
constexpr int kJointNone = 0;
constexpr int kJointHinge = 1;       // swings about the node's x axis
constexpr int kJointBreaksOff = 2;   // comes loose and breaks off, never swings
constexpr int kJointBall = 3;        // swings about x, y and z
constexpr int kJointNever = 4;       // never processed
constexpr int kJointWheelHub = 5;
constexpr int kJointLoad = 6;        // a trailer's load: breaks off with the damaged shape

// Part states.
constexpr int kPartAttached = 0;
constexpr int kPartLoose = 1;
constexpr int kPartBrokenOff = -1;

// A wreck level from which every part comes loose and breaks off at once.
constexpr float kWreckLevel = 100.0f;
// A light point kind that stays lit on a loose part.
constexpr int kLightKindKeptOnLoosePart = 16;
// Bit 1 of a node's flags word: the part never breaks off.
constexpr std::uint32_t kNodeFlagNeverBreaksOff = 0x02;

struct DamagePart {
  std::int32_t JointType = 0;  // the node's movable-part value
  std::int32_t State = 0;      // 0 attached, 1 loose, -1 broken off
  std::uint8_t LightsOffLatch = 0;
  float Damage = 0;
  Triple AngularVelocity;
  Triple Angles;
  Triple PreviousPivotVelocity;
  Triple PreviousBodySpin;
};

struct DamagePartSet {
  std::int32_t ModelIndex = -1;
  RigidBody* Owner = nullptr;
  MoxModel* Model = nullptr;
  std::int32_t PartCount = 0;  // the node count when it is 2..64, else 0
  std::int32_t WarmUp = 0;
  NodeState NodeStates[kMaxDamageParts];
  DamagePart Parts[kMaxDamageParts];
};

// (Re)binds the set to the model: every part attached and undamaged, every
// node state cleared. A negative index or an empty slot leaves no parts.
void BindDamageParts(int modelIndex, RigidBody* owner, DamagePartSet& set);

// One step of the set's parts (dt seconds; w the wreck level: a car's hull
// damage, 0 for traffic and trailers, 105 to break everything off at once;
// waterLevel handed to the loose objects of parts that break off).
void UpdateDamageParts(DamagePartSet& set, float dt, float wreckLevel, float waterLevel);
// Zone damage of a car from an impact velocity (units per second), e.g. the
// jolt of its trailer.
void AddCrashDamageZones(CarRecord& car, const Triple& velocity);
// Dents the car at the impact and adds its contact damage, maximum impact,
// hit byte and zone damage.
void AddContactDamage(const CrashImpact& impact, CarRecord& car);
// 1: the trailer's damaged shape (its load parts break off), 0: the intact one.
void SelectBodyShape(TrailerInstance& trailer, int k);
// Flames and smoke of a burning trailer (while its burn time lasts).
void UpdateTrailerFire(TrailerInstance& trailer, float dt);
