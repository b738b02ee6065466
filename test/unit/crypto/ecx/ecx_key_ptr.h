// An owned ECX_KEY, shared by the X25519/X448 key tests.
#pragma once

#include <memory>

#include "crypto/ecx.h"

struct KeyDeleter {
    void operator()(ECX_KEY *k) const { tsrn_ecx_key_free(k); }
};
using KeyPtr = std::unique_ptr<ECX_KEY, KeyDeleter>;
