// The referee of the race's missions, knock-outs and penalties.
#pragma once

struct CarRecord;

// Takes the car out of the race (wrecked); reason is the out reason kept
// for the results.
void DestroyCar(CarRecord& car, int reason);
