// The default provider's signature rows, in table order. Each family keeps
// its rows in its own block.
#include "../op_tables.h"

// ML-DSA and SLH-DSA
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_44_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_65_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_87_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_128s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_128f_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_192s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_192f_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_256s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_256f_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_128s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_128f_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_192s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_192f_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_256s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_256f_signature_functions[];

#define DEFLT "provider=default"

const TSRN_ALGORITHM_ROW tsrn_deflt_signature[] = {
    // DSA

    // ECDSA

    // EdDSA

    // SM2

    // RSA

    // MAC as signature

    // ML-DSA and SLH-DSA
    {"ML-DSA-44:MLDSA44:2.16.840.1.101.3.4.3.17:id-ml-dsa-44", DEFLT,
     tsrn_ml_dsa_44_signature_functions, nullptr},
    {"ML-DSA-65:MLDSA65:2.16.840.1.101.3.4.3.18:id-ml-dsa-65", DEFLT,
     tsrn_ml_dsa_65_signature_functions, nullptr},
    {"ML-DSA-87:MLDSA87:2.16.840.1.101.3.4.3.19:id-ml-dsa-87", DEFLT,
     tsrn_ml_dsa_87_signature_functions, nullptr},
    {"SLH-DSA-SHA2-128s:id-slh-dsa-sha2-128s:2.16.840.1.101.3.4.3.20", DEFLT,
     tsrn_slh_dsa_sha2_128s_signature_functions, "Tessarn SLH-DSA-SHA2-128s implementation"},
    {"SLH-DSA-SHA2-128f:id-slh-dsa-sha2-128f:2.16.840.1.101.3.4.3.21", DEFLT,
     tsrn_slh_dsa_sha2_128f_signature_functions, "Tessarn SLH-DSA-SHA2-128f implementation"},
    {"SLH-DSA-SHA2-192s:id-slh-dsa-sha2-192s:2.16.840.1.101.3.4.3.22", DEFLT,
     tsrn_slh_dsa_sha2_192s_signature_functions, "Tessarn SLH-DSA-SHA2-192s implementation"},
    {"SLH-DSA-SHA2-192f:id-slh-dsa-sha2-192f:2.16.840.1.101.3.4.3.23", DEFLT,
     tsrn_slh_dsa_sha2_192f_signature_functions, "Tessarn SLH-DSA-SHA2-192f implementation"},
    {"SLH-DSA-SHA2-256s:id-slh-dsa-sha2-256s:2.16.840.1.101.3.4.3.24", DEFLT,
     tsrn_slh_dsa_sha2_256s_signature_functions, "Tessarn SLH-DSA-SHA2-256s implementation"},
    {"SLH-DSA-SHA2-256f:id-slh-dsa-sha2-256f:2.16.840.1.101.3.4.3.25", DEFLT,
     tsrn_slh_dsa_sha2_256f_signature_functions, "Tessarn SLH-DSA-SHA2-256f implementation"},
    {"SLH-DSA-SHAKE-128s:id-slh-dsa-shake-128s:2.16.840.1.101.3.4.3.26", DEFLT,
     tsrn_slh_dsa_shake_128s_signature_functions, "Tessarn SLH-DSA-SHAKE-128s implementation"},
    {"SLH-DSA-SHAKE-128f:id-slh-dsa-shake-128f:2.16.840.1.101.3.4.3.27", DEFLT,
     tsrn_slh_dsa_shake_128f_signature_functions, "Tessarn SLH-DSA-SHAKE-128f implementation"},
    {"SLH-DSA-SHAKE-192s:id-slh-dsa-shake-192s:2.16.840.1.101.3.4.3.28", DEFLT,
     tsrn_slh_dsa_shake_192s_signature_functions, "Tessarn SLH-DSA-SHAKE-192s implementation"},
    {"SLH-DSA-SHAKE-192f:id-slh-dsa-shake-192f:2.16.840.1.101.3.4.3.29", DEFLT,
     tsrn_slh_dsa_shake_192f_signature_functions, "Tessarn SLH-DSA-SHAKE-192f implementation"},
    {"SLH-DSA-SHAKE-256s:id-slh-dsa-shake-256s:2.16.840.1.101.3.4.3.30", DEFLT,
     tsrn_slh_dsa_shake_256s_signature_functions, "Tessarn SLH-DSA-SHAKE-256s implementation"},
    {"SLH-DSA-SHAKE-256f:id-slh-dsa-shake-256f:2.16.840.1.101.3.4.3.31", DEFLT,
     tsrn_slh_dsa_shake_256f_signature_functions, "Tessarn SLH-DSA-SHAKE-256f implementation"},

    {nullptr, nullptr, nullptr, nullptr},
};
