// A provider "odd-ciphers" with toy CBC "ciphers" (16-byte keys, no real
// security) of unusual block sizes: "WIDE-BLOCK-CBC" (33 bytes),
// "EDGE-BLOCK-CBC" (32) and "EIGHT-BLOCK-CBC" (8). Encryption only.
#pragma once

#include "tessarn/types.h"

// Adds and loads the provider in ctx; unload it with TSRN_PROVIDER_unload.
TSRN_PROVIDER *odd_ciphers_load(TSRN_LIB_CTX *ctx);
