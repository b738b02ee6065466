// An owned EC_KEY, shared by the EC encoding tests.
#pragma once

#include <memory>

#include "tessarn/ec.h"

struct KeyFree {
    void operator()(EC_KEY *k) const { EC_KEY_free(k); }
};
using Key = std::unique_ptr<EC_KEY, KeyFree>;
