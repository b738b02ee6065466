// The default provider's signature rows, in table order. Each family keeps
// its rows in its own block.
#include "../op_tables.h"

// ML-DSA and SLH-DSA
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_44_signature_functions[];
// Each array is declared with an unknown bound, so its type is incomplete here: the rows can take
// its address but not its size. A reader of a dispatch table therefore has to stop at a closing
// entry, which slh_dsa_sig.cc writes as {0, nullptr}. The extern matters too, because in C++ a
// namespace-scope const is otherwise private to its own source file.
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_65_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ml_dsa_87_signature_functions[];
// slh_dsa_sig.cc defines the twelve SLH-DSA tables through SLH_DSA_SIGNATURE, which pastes its tag
// into the symbol: the tag sha2_128s gives tsrn_slh_dsa_sha2_128s_signature_functions. A spelling
// changed on one side only surfaces as an unresolved symbol at link time. In the set names the
// number is the security level in bits, s marks the small-signature sets and f the fast-signing
// ones.
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_128s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_128f_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_192s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_192f_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_256s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_sha2_256f_signature_functions[];
// The SHAKE half repeats the six sizes and variants of the SHA2 half with another hash family. Its
// tables are built from set indexes 6 to 11 and differ from the SHA2 ones in the newctx entry
// alone, which ties a new context to its set name.
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_128s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_128f_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_192s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_192f_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_256s_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_slh_dsa_shake_256f_signature_functions[];

// Property definition shared by all rows, so that a fetch with the property query
// "provider=default" can select these implementations over those of another provider. Keeping it
// in one macro stops a single row from drifting to a different spelling, which would make that
// algorithm alone unreachable under such a query.
#define DEFLT "provider=default"

// RSA
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_signature_functions[];
// From here each RSA table stands for one fixed digest, and its row carries the combined signature
// name and OID. The plain RSA table is listed under the key algorithm's names instead,
// "RSA:rsaEncryption", which name no digest.
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_ripemd160_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha1_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha224_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha256_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha384_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha512_signature_functions[];
// The truncated SHA-512 variants are algorithms of their own, with their own OIDs ending in 15 and
// 16, and not a SHA-512 signature cut short. Their row names contain a slash, as in
// "RSA-SHA2-512/224", which a C++ identifier can't hold, so the symbol has an underscore there.
// Among the digest-specific families only RSA has rows for them.
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha512_224_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha512_256_signature_functions[];
// The SHA-3 rows take their OIDs from the NIST arc, 2.16.840.1.101.3.4.3.13 to .16, while the RSA
// rows with SHA-1 and SHA-2 use the PKCS #1 arc 1.2.840.113549.1.1. Extending the numbers of one
// group into the other would give a wrong identifier.
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha3_224_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha3_256_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha3_384_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sha3_512_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_sm3_signature_functions[];

// The order of these declarations has no effect on the table: DSA is declared after RSA, yet its
// rows come first. Only the position of a row inside tsrn_deflt_signature sets the order in which
// a scan meets it.
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_signature_functions[];
// DSA with SHA-1 has an OID in the older arc 1.2.840.10040.4, next to that of the plain DSA row.
// The SHA-2 and SHA-3 forms below it use the NIST arc, endings 1 to 4 and 5 to 8.
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha1_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha224_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha256_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha384_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha512_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha3_224_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha3_256_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha3_384_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_dsa_sha3_512_signature_functions[];
// The plain ECDSA row has the bare name "ECDSA" and no OID, unlike plain DSA and RSA, whose rows
// also list a key algorithm OID. A lookup by OID can therefore reach ECDSA only through one of the
// digest-specific rows.
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha1_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha224_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha256_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha384_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha512_signature_functions[];
// The NIST arc 2.16.840.1.101.3.4.3 runs on across families, which helps when checking a row: DSA
// ends at 8, ECDSA with SHA-3 takes 9 to 12, RSA with SHA-3 13 to 16, ML-DSA 17 to 19 and SLH-DSA
// 20 to 31. A number that appears twice would let two algorithms answer to one OID.
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha3_224_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha3_256_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha3_384_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ecdsa_sha3_512_signature_functions[];
// The three Ed25519 forms are separate algorithms whose signatures don't verify as one another: ph
// signs a prehash of the message and ctx binds a context string. Only the pure form has an OID in
// its row, so the other two have to be requested by name.
extern const TSRN_DISPATCH_ENTRY tsrn_ed25519_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ed25519ph_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ed25519ctx_signature_functions[];
// Ed448 needs no ctx sibling, since its pure form already takes a context string.
extern const TSRN_DISPATCH_ENTRY tsrn_ed448_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_ed448ph_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_sm2_signature_functions[];
// A MAC has one secret key for both making and checking a tag, so these four rows offer it through
// the signature interface without a public key being involved. They carry bare names and no OIDs.
extern const TSRN_DISPATCH_ENTRY tsrn_hmac_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_siphash_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_poly1305_signature_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_cmac_signature_functions[];

// Each row holds a colon-separated list of names, the property definition, the dispatch table and
// an optional description, which only the SLH-DSA rows fill in. All names in a list lead to the
// same table: "RSA-SHA2-256", "RSA-SHA256", "sha256WithRSAEncryption" and "1.2.840.113549.1.1.11"
// are one algorithm. The OID has no fixed place in the list; ML-DSA puts it third of four, SLH-DSA
// last. The array carries no count, so the all-null row must stay at the end, and a new row has to
// go above it.
const TSRN_ALGORITHM_ROW tsrn_deflt_signature[] = {
    // DSA
    {"DSA:dsaEncryption:1.2.840.10040.4.1", DEFLT, tsrn_dsa_signature_functions, nullptr},
    {"DSA-SHA1:DSA-SHA-1:dsaWithSHA1:1.2.840.10040.4.3", DEFLT, tsrn_dsa_sha1_signature_functions,
     nullptr},
    {"DSA-SHA2-224:DSA-SHA224:dsa_with_SHA224:2.16.840.1.101.3.4.3.1", DEFLT,
     tsrn_dsa_sha224_signature_functions, nullptr},
    {"DSA-SHA2-256:DSA-SHA256:dsa_with_SHA256:2.16.840.1.101.3.4.3.2", DEFLT,
     tsrn_dsa_sha256_signature_functions, nullptr},
    {"DSA-SHA2-384:DSA-SHA384:dsa_with_SHA384:id-dsa-with-sha384:2.16.840.1.101.3.4.3.3", DEFLT,
     tsrn_dsa_sha384_signature_functions, nullptr},
    {"DSA-SHA2-512:DSA-SHA512:dsa_with_SHA512:id-dsa-with-sha512:2.16.840.1.101.3.4.3.4", DEFLT,
     tsrn_dsa_sha512_signature_functions, nullptr},
    {"DSA-SHA3-224:dsa_with_SHA3-224:id-dsa-with-sha3-224:2.16.840.1.101.3.4.3.5", DEFLT,
     tsrn_dsa_sha3_224_signature_functions, nullptr},
    {"DSA-SHA3-256:dsa_with_SHA3-256:id-dsa-with-sha3-256:2.16.840.1.101.3.4.3.6", DEFLT,
     tsrn_dsa_sha3_256_signature_functions, nullptr},
    {"DSA-SHA3-384:dsa_with_SHA3-384:id-dsa-with-sha3-384:2.16.840.1.101.3.4.3.7", DEFLT,
     tsrn_dsa_sha3_384_signature_functions, nullptr},
    {"DSA-SHA3-512:dsa_with_SHA3-512:id-dsa-with-sha3-512:2.16.840.1.101.3.4.3.8", DEFLT,
     tsrn_dsa_sha3_512_signature_functions, nullptr},

    // ECDSA
    {"ECDSA", DEFLT, tsrn_ecdsa_signature_functions, nullptr},
    {"ECDSA-SHA1:ECDSA-SHA-1:ecdsa-with-SHA1:1.2.840.10045.4.1", DEFLT,
     tsrn_ecdsa_sha1_signature_functions, nullptr},
    {"ECDSA-SHA2-224:ECDSA-SHA224:ecdsa-with-SHA224:1.2.840.10045.4.3.1", DEFLT,
     tsrn_ecdsa_sha224_signature_functions, nullptr},
    {"ECDSA-SHA2-256:ECDSA-SHA256:ecdsa-with-SHA256:1.2.840.10045.4.3.2", DEFLT,
     tsrn_ecdsa_sha256_signature_functions, nullptr},
    {"ECDSA-SHA2-384:ECDSA-SHA384:ecdsa-with-SHA384:1.2.840.10045.4.3.3", DEFLT,
     tsrn_ecdsa_sha384_signature_functions, nullptr},
    {"ECDSA-SHA2-512:ECDSA-SHA512:ecdsa-with-SHA512:1.2.840.10045.4.3.4", DEFLT,
     tsrn_ecdsa_sha512_signature_functions, nullptr},
    {"ECDSA-SHA3-224:ecdsa_with_SHA3-224:id-ecdsa-with-sha3-224:2.16.840.1.101.3.4.3.9", DEFLT,
     tsrn_ecdsa_sha3_224_signature_functions, nullptr},
    {"ECDSA-SHA3-256:ecdsa_with_SHA3-256:id-ecdsa-with-sha3-256:2.16.840.1.101.3.4.3.10", DEFLT,
     tsrn_ecdsa_sha3_256_signature_functions, nullptr},
    {"ECDSA-SHA3-384:ecdsa_with_SHA3-384:id-ecdsa-with-sha3-384:2.16.840.1.101.3.4.3.11", DEFLT,
     tsrn_ecdsa_sha3_384_signature_functions, nullptr},
    {"ECDSA-SHA3-512:ecdsa_with_SHA3-512:id-ecdsa-with-sha3-512:2.16.840.1.101.3.4.3.12", DEFLT,
     tsrn_ecdsa_sha3_512_signature_functions, nullptr},

    // EdDSA
    {"ED25519:1.3.101.112", DEFLT, tsrn_ed25519_signature_functions, nullptr},
    {"ED25519ph", DEFLT, tsrn_ed25519ph_signature_functions, nullptr},
    {"ED25519ctx", DEFLT, tsrn_ed25519ctx_signature_functions, nullptr},
    {"ED448:1.3.101.113", DEFLT, tsrn_ed448_signature_functions, nullptr},
    {"ED448ph", DEFLT, tsrn_ed448ph_signature_functions, nullptr},

    // SM2
    {"SM2:1.2.156.10197.1.301", DEFLT, tsrn_sm2_signature_functions, nullptr},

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
    {"HMAC", DEFLT, tsrn_hmac_signature_functions, nullptr},
    {"SIPHASH", DEFLT, tsrn_siphash_signature_functions, nullptr},
    {"POLY1305", DEFLT, tsrn_poly1305_signature_functions, nullptr},
    {"CMAC", DEFLT, tsrn_cmac_signature_functions, nullptr},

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
