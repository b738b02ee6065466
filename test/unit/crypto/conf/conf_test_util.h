// Helpers shared by the configuration tests.
#pragma once

#include <memory>

#include "tessarn/conf.h"
#include "tessarn/err.h"

struct ConfDeleter {
    void operator()(CONF *c) const { NCONF_free(c); }
};
using ConfPtr = std::unique_ptr<CONF, ConfDeleter>;

// Reason of the most recent error in the queue (left in place).
inline int last_reason() { return ERR_GET_REASON(ERR_peek_last_error()); }
