// The default provider's asymmetric-cipher rows, in table order. Each family
// keeps its rows in its own block.
#include "../op_tables.h"

#define DEFLT "provider=default"

const TSRN_ALGORITHM_ROW tsrn_deflt_asym_cipher[] = {
    // RSA

    // SM2

    {nullptr, nullptr, nullptr, nullptr},
};
