// The stub-cipher provider: a byte-wise XOR "cipher" with a 16-byte key and
// a symmetric key manager, for tests that drive opaque symmetric keys and
// cipher fetching through a provider without real cryptography. Loaded as
// the module "stub-cipher" (its entry TSRN_provider_init), or registered as
// a built-in provider of a test's library context with these two calls.
#pragma once

#include "tessarn/types.h"

// Registers the built-in provider "stub-cipher" in libctx and loads it
// (fallbacks kept); NULL when either fails.
TSRN_PROVIDER *stub_provider_start(TSRN_LIB_CTX *libctx);
void stub_provider_finish(TSRN_PROVIDER *prov);
