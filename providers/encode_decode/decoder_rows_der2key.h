// Rows of the DER-to-key decoders. Each macro takes the provider property
// ("provider=default" or "provider=base") and expands to complete rows, each
// ending with a comma.
#ifndef TESSARN_PROVIDERS_DECODER_ROWS_DER2KEY_H
#define TESSARN_PROVIDERS_DECODER_ROWS_DER2KEY_H

#include "tessarn/core.h"

// Ties each DER-to-key decoder's dispatch table to a key name, a property string and a
// description. decoder_table.cc expands the three row macros once per provider, with the key-blob
// and PVK rows between them, so both providers share the same dispatch tables. The tables are
// defined in der2key.cc by macros that paste their names together, and those names must match the
// declarations here. In the names, pki, spki and ts stand for PrivateKeyInfo, SubjectPublicKeyInfo
// and the type's own structures. A new decoder needs a descriptor and a table there, and a
// declaration and a row here.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_dh_functions[];
// The spki tables cover the public class only. Their DOES_SELECTION entry answers 0 to a selection
// that includes the private class, even when the public class is asked for as well.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_dh_functions[];
// Two rows use this table, structure=type-specific and structure=dh, so a change to it shows under
// both properties. It reads DH parameters only, neither private nor public keys.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_ts_dh_functions[];
// DHX goes through the same PKCS#8 reader as DH. It has its own table because its descriptor names
// another key type and another key manager, and the table's NEWCTX entry is bound to that
// descriptor.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_dhx_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_dhx_functions[];
// Parameters only, as for DH, and again behind two rows: structure=type-specific and
// structure=dhx.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_ts_dhx_functions[];
// Rows with a PrivateKeyInfo structure cover the private class alone. A caller that wants only the
// public half or the parameters is turned down here.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_dsa_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_dsa_functions[];
// The one table whose descriptor covers all three classes. With selection 0 it tries a private
// key, then a public key, then parameters; with a selection given, only the first class asked for
// is tried. It stands behind structure=type-specific and structure=dsa.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_ts_dsa_functions[];
// The EC tables also accept keys flagged as SM2. Such a key is passed on with the data type "SM2"
// although the row is named "EC".
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_ec_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_ec_functions[];
// Reads private keys and parameters but has no reader for a bare public key, so a selection that
// starts at the public class is refused. Used by the rows structure=type-specific and
// structure=ec.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_ts_ec_functions[];
// The four types from here to X448 have no type-specific table; their keys are read only from
// PrivateKeyInfo and SubjectPublicKeyInfo.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_ed25519_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_ed25519_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_ed448_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_ed448_functions[];
// X25519 and X448 share the PKCS#8 reader and the adjust step with the two ED types; the
// SubjectPublicKeyInfo reader and the key manager are each type's own.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_x25519_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_x25519_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_x448_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_x448_functions[];
// The SM2 rows are the only ones in these macros with fips=no. A property query for fips=yes
// therefore leaves them out, while an EC row can still deliver a key flagged as SM2.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_sm2_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_sm2_functions[];
// Unlike the DH, DHX, DSA, EC and RSA tables of this kind, this one has a single row,
// structure=type-specific; there is no row with a structure named after the type.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_ts_sm2_functions[];
// Each ML-KEM size has its own pair of tables although the readers are the same, because a table's
// NEWCTX entry fixes the descriptor, and with it the size, at compile time.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_ml_kem_512_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_ml_kem_512_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_ml_kem_768_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_ml_kem_768_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_ml_kem_1024_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_ml_kem_1024_functions[];
// The SLH-DSA rows are grouped by structure: first the twelve PrivateKeyInfo rows, then the twelve
// SubjectPublicKeyInfo rows. The other types in that macro keep the rows of one type together, so
// take care where a new row goes.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_sha2_128s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_sha2_128f_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_sha2_192s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_sha2_192f_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_sha2_256s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_sha2_256f_functions[];
// The symbol uses lower case and underscores, while the row name is "SLH-DSA-SHAKE-128s" with a
// small final letter. That same spelling is the descriptor's key type name, which the decoder
// reports as the data type, so the two should be changed together.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_shake_128s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_shake_128f_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_shake_192s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_shake_192f_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_shake_256s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_slh_dsa_shake_256f_functions[];
// Public counterparts of the twelve tables above, in the same order of sets. Their descriptions,
// such as "SPKItoSLH-DSA-SHA2-128s", carry no "-DER" ending, unlike those of the other
// SubjectPublicKeyInfo rows.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_sha2_128s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_sha2_128f_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_sha2_192s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_sha2_192f_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_sha2_256s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_sha2_256f_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_shake_128s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_shake_128f_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_shake_192s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_shake_192f_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_shake_256s_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_slh_dsa_shake_256f_functions[];
// The RSA tables refuse a key restricted to PSS, even when it parses, so that such a key comes
// only from the RSA-PSS tables below.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_rsa_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_rsa_functions[];
// Reads private and public keys but has no parameters reader. It serves both
// structure=type-specific and structure=rsa.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_ts_rsa_functions[];
// Uses the same readers as RSA; the key type in the descriptor makes the check accept only
// PSS-restricted keys. There is no type-specific table for this type.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_rsapss_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_rsapss_functions[];
// The ML-DSA rows sit in a macro of their own because the RSA key-blob and PVK rows come between
// them and the RSA-PSS rows in the finished table.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_ml_dsa_44_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_ml_dsa_65_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_pki_ml_dsa_87_functions[];
// As with SLH-DSA, all private rows of ML-DSA come before the public ones. Each set still has its
// own descriptor, so the 44, 65 and 87 tables are not interchangeable.
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_ml_dsa_44_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_ml_dsa_65_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_der2key_spki_ml_dsa_87_functions[];

// DH, DHX and DSA
#define TSRN_DER2KEY_ROWS_HEAD(P) \
    {"DH", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_dh_functions, "PKItoDH-DER"}, \
    {"DH", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_dh_functions, "SPKItoDH-DER"}, \
    {"DH", P ",fips=yes,input=der,structure=type-specific", tsrn_der2key_ts_dh_functions, "TStoDH-DER"}, \
    {"DH", P ",fips=yes,input=der,structure=dh", tsrn_der2key_ts_dh_functions, "DERtoDH"}, \
    {"DHX", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_dhx_functions, "PKItoDHX-DER"}, \
    {"DHX", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_dhx_functions, "SPKItoDHX-DER"}, \
    {"DHX", P ",fips=yes,input=der,structure=type-specific", tsrn_der2key_ts_dhx_functions, "TStoDHX-DER"}, \
    {"DHX", P ",fips=yes,input=der,structure=dhx", tsrn_der2key_ts_dhx_functions, "DERtoDHX"}, \
    {"DSA", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_dsa_functions, "PKItoDSA-DER"}, \
    {"DSA", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_dsa_functions, "SPKItoDSA-DER"}, \
    {"DSA", P ",fips=yes,input=der,structure=type-specific", tsrn_der2key_ts_dsa_functions, "TStoDSA-DER"}, \
    {"DSA", P ",fips=yes,input=der,structure=dsa", tsrn_der2key_ts_dsa_functions, "DERtoDSA"},
// EC, the curve-25519/448 types, SM2, ML-KEM, SLH-DSA, RSA and RSA-PSS
#define TSRN_DER2KEY_ROWS_MID(P) \
    {"EC", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_ec_functions, "PKItoEC-DER"}, \
    {"EC", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_ec_functions, "SPKItoEC-DER"}, \
    {"EC", P ",fips=yes,input=der,structure=type-specific", tsrn_der2key_ts_ec_functions, "TStoEC-DER"}, \
    {"EC", P ",fips=yes,input=der,structure=ec", tsrn_der2key_ts_ec_functions, "DERtoEC"}, \
    {"ED25519", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_ed25519_functions, "PKItoED25519-DER"}, \
    {"ED25519", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_ed25519_functions, "SPKItoED25519-DER"}, \
    {"ED448", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_ed448_functions, "PKItoED448-DER"}, \
    {"ED448", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_ed448_functions, "SPKItoED448-DER"}, \
    {"X25519", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_x25519_functions, "PKItoX25519-DER"}, \
    {"X25519", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_x25519_functions, "SPKItoX25519-DER"}, \
    {"X448", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_x448_functions, "PKItoX448-DER"}, \
    {"X448", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_x448_functions, "SPKItoX448-DER"}, \
    {"SM2", P ",fips=no,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_sm2_functions, "PKItoSM2-DER"}, \
    {"SM2", P ",fips=no,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_sm2_functions, "SPKItoSM2-DER"}, \
    {"SM2", P ",fips=no,input=der,structure=type-specific", tsrn_der2key_ts_sm2_functions, "TStoSM2-DER"}, \
    {"ML-KEM-512", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_ml_kem_512_functions, "PKItoML-KEM-512-DER"}, \
    {"ML-KEM-512", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_ml_kem_512_functions, "SPKItoML-KEM-512-DER"}, \
    {"ML-KEM-768", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_ml_kem_768_functions, "PKItoML-KEM-768-DER"}, \
    {"ML-KEM-768", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_ml_kem_768_functions, "SPKItoML-KEM-768-DER"}, \
    {"ML-KEM-1024", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_ml_kem_1024_functions, "PKItoML-KEM-1024-DER"}, \
    {"ML-KEM-1024", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_ml_kem_1024_functions, "SPKItoML-KEM-1024-DER"}, \
    {"SLH-DSA-SHA2-128s", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_sha2_128s_functions, "PKItoSLH-DSA-SHA2-128s"}, \
    {"SLH-DSA-SHA2-128f", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_sha2_128f_functions, "PKItoSLH-DSA-SHA2-128f"}, \
    {"SLH-DSA-SHA2-192s", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_sha2_192s_functions, "PKItoSLH-DSA-SHA2-192s"}, \
    {"SLH-DSA-SHA2-192f", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_sha2_192f_functions, "PKItoSLH-DSA-SHA2-192f"}, \
    {"SLH-DSA-SHA2-256s", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_sha2_256s_functions, "PKItoSLH-DSA-SHA2-256s"}, \
    {"SLH-DSA-SHA2-256f", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_sha2_256f_functions, "PKItoSLH-DSA-SHA2-256f"}, \
    {"SLH-DSA-SHAKE-128s", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_shake_128s_functions, "PKItoSLH-DSA-SHAKE-128s"}, \
    {"SLH-DSA-SHAKE-128f", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_shake_128f_functions, "PKItoSLH-DSA-SHAKE-128f"}, \
    {"SLH-DSA-SHAKE-192s", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_shake_192s_functions, "PKItoSLH-DSA-SHAKE-192s"}, \
    {"SLH-DSA-SHAKE-192f", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_shake_192f_functions, "PKItoSLH-DSA-SHAKE-192f"}, \
    {"SLH-DSA-SHAKE-256s", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_shake_256s_functions, "PKItoSLH-DSA-SHAKE-256s"}, \
    {"SLH-DSA-SHAKE-256f", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_slh_dsa_shake_256f_functions, "PKItoSLH-DSA-SHAKE-256f"}, \
    {"SLH-DSA-SHA2-128s", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_sha2_128s_functions, "SPKItoSLH-DSA-SHA2-128s"}, \
    {"SLH-DSA-SHA2-128f", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_sha2_128f_functions, "SPKItoSLH-DSA-SHA2-128f"}, \
    {"SLH-DSA-SHA2-192s", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_sha2_192s_functions, "SPKItoSLH-DSA-SHA2-192s"}, \
    {"SLH-DSA-SHA2-192f", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_sha2_192f_functions, "SPKItoSLH-DSA-SHA2-192f"}, \
    {"SLH-DSA-SHA2-256s", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_sha2_256s_functions, "SPKItoSLH-DSA-SHA2-256s"}, \
    {"SLH-DSA-SHA2-256f", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_sha2_256f_functions, "SPKItoSLH-DSA-SHA2-256f"}, \
    {"SLH-DSA-SHAKE-128s", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_shake_128s_functions, "SPKItoSLH-DSA-SHAKE-128s"}, \
    {"SLH-DSA-SHAKE-128f", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_shake_128f_functions, "SPKItoSLH-DSA-SHAKE-128f"}, \
    {"SLH-DSA-SHAKE-192s", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_shake_192s_functions, "SPKItoSLH-DSA-SHAKE-192s"}, \
    {"SLH-DSA-SHAKE-192f", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_shake_192f_functions, "SPKItoSLH-DSA-SHAKE-192f"}, \
    {"SLH-DSA-SHAKE-256s", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_shake_256s_functions, "SPKItoSLH-DSA-SHAKE-256s"}, \
    {"SLH-DSA-SHAKE-256f", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_slh_dsa_shake_256f_functions, "SPKItoSLH-DSA-SHAKE-256f"}, \
    {"RSA", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_rsa_functions, "PKItoRSA-DER"}, \
    {"RSA", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_rsa_functions, "SPKItoRSA-DER"}, \
    {"RSA", P ",fips=yes,input=der,structure=type-specific", tsrn_der2key_ts_rsa_functions, "TStoKEYPAIRtoRSA-DER"}, \
    {"RSA", P ",fips=yes,input=der,structure=rsa", tsrn_der2key_ts_rsa_functions, "DERtoRSA"}, \
    {"RSA-PSS", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_rsapss_functions, "PKItoRSA-PSS-DER"}, \
    {"RSA-PSS", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_rsapss_functions, "SPKItoRSA-PSS-DER"},
// ML-DSA
#define TSRN_DER2KEY_ROWS_TAIL(P) \
    {"ML-DSA-44", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_ml_dsa_44_functions, "PKItoML-DSA-44-DER"}, \
    {"ML-DSA-65", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_ml_dsa_65_functions, "PKItoML-DSA-65-DER"}, \
    {"ML-DSA-87", P ",fips=yes,input=der,structure=PrivateKeyInfo", tsrn_der2key_pki_ml_dsa_87_functions, "PKItoML-DSA-87-DER"}, \
    {"ML-DSA-44", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_ml_dsa_44_functions, "SPKItoML-DSA-44-DER"}, \
    {"ML-DSA-65", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_ml_dsa_65_functions, "SPKItoML-DSA-65-DER"}, \
    {"ML-DSA-87", P ",fips=yes,input=der,structure=SubjectPublicKeyInfo", tsrn_der2key_spki_ml_dsa_87_functions, "SPKItoML-DSA-87-DER"},

#endif
