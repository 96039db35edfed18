// The front-end pages the race raises, the in-race keys and the in-race menu.
#pragma once

// Seconds without input while the in-race menu is open (attract mode after 5).
extern float MenuIdleTime;
