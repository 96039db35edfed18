#include "physics/CrashContacts.h"

// Dispatches on the two body kinds to the crash handlers (damage, dents,
// crash sounds, hit counters). No handler exists yet, so a crash has no
// effect beyond the impulses the solver applied.
void OnContact(CrashContact& /*contact*/) {}
