// The default provider's key-encapsulation rows, in table order. Each family
// keeps its rows in its own block.
#include "../op_tables.h"

#define DEFLT "provider=default"

const TSRN_ALGORITHM_ROW tsrn_deflt_kem[] = {
    // RSA

    // DHKEM over EC and X-curve keys

    // ML-KEM and hybrid ML-KEM

    {nullptr, nullptr, nullptr, nullptr},
};
