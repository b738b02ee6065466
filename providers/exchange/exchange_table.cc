// The default provider's key-exchange rows, in table order. Each family keeps
// its rows in its own block.
#include "../op_tables.h"

#define DEFLT "provider=default"

const TSRN_ALGORITHM_ROW tsrn_deflt_keyexch[] = {
    // DH

    // ECDH

    // X25519 and X448

    // KDF-based exchange

    {nullptr, nullptr, nullptr, nullptr},
};
