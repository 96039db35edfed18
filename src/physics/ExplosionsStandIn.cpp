// STAND-IN until the explosions are built: nothing explodes.
#include "physics/Explosions.h"

ExplosionScript SmallExplosionScript;
ExplosionScript BigExplosionScript;
ExplosionScript FireExplosionScript;
ExplosionQueueRecord ExplosionQueue;

void AddExplosion(const ExplosionScript&, float, float, float, const Matrix3&, float, float) {}
void AddBigExplosion(const ExplosionScript&, float, float, float, const Matrix3&, float, float) {}
