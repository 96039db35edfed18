// STAND-IN until the car drawing lands: queues the car's body model at the
// car's pose (no wheels, lights or driver). Delete in favour of the real DrawCar.
#include "vehicles/CarDrawing.h"

#include "vehicles/Cars.h"
#include "world/ModelDrawList.h"

void DrawCar(CarRecord& car) {
  QueueModelInstanceSimple(0, car.Position.x, car.Position.y, car.Position.z, 1.0f, car.Matrix, car.CarModel, 0.0f,
                           0.0f, nullptr, 0);
}
