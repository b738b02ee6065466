// The codec API test program's own provider ("apitest-prov"): a made-up key
// type TEST-KEY encoded to the text "test-key-v1:<seed>:<label>" (format
// "inter"), and that text wrapped in PEM-style lines (format "pem");
// decoding reverses both steps.
#pragma once

#include <cstdint>

#include "tessarn/core.h"

#define KEY_NAME "TEST-KEY"
#define INTER_NAME "inter"
#define PEM_NAME "pem"
#define STRUCTURE_NAME "test-structure"
#define TEST_SELECTION 7

struct test_key {
    uint32_t seed;
    char label[32];
};

extern "C" int apitest_provider_init(const TSRN_CORE_HANDLE *handle,
                                     const TSRN_DISPATCH_ENTRY *in,
                                     const TSRN_DISPATCH_ENTRY **out, void **provctx);
