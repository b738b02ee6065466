// The default provider's signature rows, in table order. Each family keeps
// its rows in its own block.
#include "../op_tables.h"

#define DEFLT "provider=default"

// RSA
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_ripemd160_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha1_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha224_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha256_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha384_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha512_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha512_224_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha512_256_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha3_224_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha3_256_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha3_384_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha3_512_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sm3_signature_functions[];


const TSRN_ALGORITHM_ROW tsrn_deflt_signature[] = {
    // DSA

    // ECDSA

    // EdDSA

    // SM2

    // RSA
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", DEFLT,
     tsrn_rsa_signature_functions, nullptr},
    {"RSA-RIPEMD160:ripemd160WithRSA:1.3.36.3.3.1.2", DEFLT,
     tsrn_rsa_ripemd160_signature_functions, nullptr},
    {"RSA-SHA1:RSA-SHA-1:sha1WithRSAEncryption:1.2.840.113549.1.1.5", DEFLT,
     tsrn_rsa_sha1_signature_functions, nullptr},
    {"RSA-SHA2-224:RSA-SHA224:sha224WithRSAEncryption:1.2.840.113549.1.1.14", DEFLT,
     tsrn_rsa_sha224_signature_functions, nullptr},
    {"RSA-SHA2-256:RSA-SHA256:sha256WithRSAEncryption:1.2.840.113549.1.1.11", DEFLT,
     tsrn_rsa_sha256_signature_functions, nullptr},
    {"RSA-SHA2-384:RSA-SHA384:sha384WithRSAEncryption:1.2.840.113549.1.1.12", DEFLT,
     tsrn_rsa_sha384_signature_functions, nullptr},
    {"RSA-SHA2-512:RSA-SHA512:sha512WithRSAEncryption:1.2.840.113549.1.1.13", DEFLT,
     tsrn_rsa_sha512_signature_functions, nullptr},
    {"RSA-SHA2-512/224:RSA-SHA512-224:sha512-224WithRSAEncryption:1.2.840.113549.1.1.15", DEFLT,
     tsrn_rsa_sha512_224_signature_functions, nullptr},
    {"RSA-SHA2-512/256:RSA-SHA512-256:sha512-256WithRSAEncryption:1.2.840.113549.1.1.16", DEFLT,
     tsrn_rsa_sha512_256_signature_functions, nullptr},
    {"RSA-SHA3-224:id-rsassa-pkcs1-v1_5-with-sha3-224:2.16.840.1.101.3.4.3.13", DEFLT,
     tsrn_rsa_sha3_224_signature_functions, nullptr},
    {"RSA-SHA3-256:id-rsassa-pkcs1-v1_5-with-sha3-256:2.16.840.1.101.3.4.3.14", DEFLT,
     tsrn_rsa_sha3_256_signature_functions, nullptr},
    {"RSA-SHA3-384:id-rsassa-pkcs1-v1_5-with-sha3-384:2.16.840.1.101.3.4.3.15", DEFLT,
     tsrn_rsa_sha3_384_signature_functions, nullptr},
    {"RSA-SHA3-512:id-rsassa-pkcs1-v1_5-with-sha3-512:2.16.840.1.101.3.4.3.16", DEFLT,
     tsrn_rsa_sha3_512_signature_functions, nullptr},
    {"RSA-SM3:sm3WithRSAEncryption:1.2.156.10197.1.504", DEFLT,
     tsrn_rsa_sm3_signature_functions, nullptr},

    // MAC as signature

    // ML-DSA and SLH-DSA

    {nullptr, nullptr, nullptr, nullptr},
};
