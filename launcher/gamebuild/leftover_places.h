// Where a stop (a kill, a crash, a power cut) may leave the launcher's own
// temporary files beside what it writes: the data folder's records, the
// built game and its files beside the launcher, the cross-compile outputs,
// the HD folders' markers and the HD import's probe in the game folder.
#pragma once
#include "launcher/core/leftovers.h"

// The places for the settings as they are now (the game folder, the HD
// folders); given to leftovers_set_places at start-up.
Leftover_Places launcher_leftover_places();
