// A provider "odd-algorithms" whose digests and ciphers have the shapes the
// MAC contexts must refuse or just accept. They protect nothing.
//
// Digests (the output is a running byte sum repeated): "WIDE-DIGEST"
// (65-byte output), "NO-OUTPUT-DIGEST" (0 bytes), "BIG-BLOCK-DIGEST"
// (145-byte block) and "EDGE-DIGEST" (64-byte output, 144-byte block).
// CBC ciphers over a keyed byte mixing (16-byte keys, encryption only):
// "WIDE-BLOCK-CBC" (33-byte block), "EDGE-BLOCK-CBC" (32) and
// "EIGHT-BLOCK-CBC" (8).
#pragma once

#include "tessarn/types.h"

// Adds and loads the provider in ctx; unload it with TSRN_PROVIDER_unload.
TSRN_PROVIDER *odd_algorithms_load(TSRN_LIB_CTX *ctx);
