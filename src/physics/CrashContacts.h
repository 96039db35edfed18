// The world's contact callback: the only road by which a collision reaches
// the game's damage, sound and race code.
#pragma once
#include "physics/PhysicsWorld.h"

void OnContact(CrashContact& contact);
