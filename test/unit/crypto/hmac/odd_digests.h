// A provider "odd-digests" whose digests have the shapes HMAC must refuse or
// just accept: "WIDE-DIGEST" (65-byte output), "NO-OUTPUT-DIGEST" (0
// bytes), "BIG-BLOCK-DIGEST" (145-byte block) and "EDGE-DIGEST" (64-byte
// output, 144-byte block). They hash nothing useful: the output is a
// running byte sum repeated.
#pragma once

#include "tessarn/types.h"

// Adds and loads the provider in ctx (unload it with TSRN_PROVIDER_unload);
// null on failure.
TSRN_PROVIDER *odd_digests_load(TSRN_LIB_CTX *ctx);
