// The default provider's tables for the key-using operations: signatures, key
// exchange, asymmetric ciphers and key encapsulation.
#ifndef TESSARN_PROVIDERS_OP_TABLES_H
#define TESSARN_PROVIDERS_OP_TABLES_H

#include "tessarn/core.h"

extern const TSRN_ALGORITHM_ROW tsrn_deflt_signature[];
extern const TSRN_ALGORITHM_ROW tsrn_deflt_keyexch[];
extern const TSRN_ALGORITHM_ROW tsrn_deflt_asym_cipher[];
extern const TSRN_ALGORITHM_ROW tsrn_deflt_kem[];

#endif
