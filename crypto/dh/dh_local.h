// Helpers shared by the DH sources.
#pragma once

#include "crypto/dh.h"

// The private number through a view flagged for constant-time arithmetic.
int tsrn_dh_generate_key_builtin(DH *dh);
