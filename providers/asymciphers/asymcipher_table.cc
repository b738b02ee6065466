// The default provider's asymmetric-cipher rows, in table order. Each family
// keeps its rows in its own block.
#include "../op_tables.h"

#define DEFLT "provider=default"

extern const TSRN_DISPATCH_ENTRY tsrn_rsa_asym_cipher_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm2_asym_cipher_functions[];

const TSRN_ALGORITHM_ROW tsrn_deflt_asym_cipher[] = {
    // RSA
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", DEFLT, tsrn_rsa_asym_cipher_functions, nullptr},

    // SM2
    {"SM2:1.2.156.10197.1.301", DEFLT, tsrn_sm2_asym_cipher_functions, nullptr},

    {nullptr, nullptr, nullptr, nullptr},
};
