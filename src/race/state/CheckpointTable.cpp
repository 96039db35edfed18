/*
 * Holds the gate table; every row starts empty, with track point -1.
 */
#include "race/state/CheckpointTable.h"

CheckpointRow CheckpointTable[kCheckpointRows];
