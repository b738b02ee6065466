// The default provider's signature rows, in table order. Each family keeps
// its rows in its own block.
#include "../op_tables.h"

#define DEFLT "provider=default"

const TSRN_ALGORITHM_ROW tsrn_deflt_signature[] = {
    // DSA

    // ECDSA

    // EdDSA

    // SM2

    // RSA

    // MAC as signature

    // ML-DSA and SLH-DSA

    {nullptr, nullptr, nullptr, nullptr},
};
