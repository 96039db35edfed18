// The start-light gantry over an open track's start and finish: two posts at
// the road's edges, a beam across at 45 units and two signal lights, queued
// into the model draw list from one track point.
#pragma once

// Queues the gantry at the track point (nothing in free ride, for an index
// outside the track or while its models are not loaded); with flares the
// lights also queue the flares of their light points.
void QueueStartGantry(int trackPoint, bool flares);
