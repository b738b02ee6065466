// The default provider's asymmetric-cipher rows, in table order. Each family
// keeps its rows in its own block.
#include "../op_tables.h"

#define DEFLT "provider=default"

// RSA
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_asym_cipher_functions[];

const TSRN_ALGORITHM_ROW tsrn_deflt_asym_cipher[] = {
    // RSA
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", DEFLT, tsrn_rsa_asym_cipher_functions, nullptr},

    // SM2

    {nullptr, nullptr, nullptr, nullptr},
};
