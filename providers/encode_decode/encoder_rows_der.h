// Rows of the DER and PEM structure encoders (see encoder_rows_text.h for the
// macro convention). The dispatch tables live in encode_key2any_types.cc.
#ifndef TESSARN_PROVIDERS_ENCODER_ROWS_DER_H
#define TESSARN_PROVIDERS_ENCODER_ROWS_DER_H

#include "tessarn/core.h"

// tsrn_<type>_to_<structure word>_<der|pem>_encoder_functions
#define TSRN_K2A_FNS(kt, word, out) tsrn_##kt##_to_##word##_##out##_encoder_functions
// Declares the DER and the PEM dispatch table of one key type and structure word, so
// TSRN_K2A_DECL(rsa, PKCS1) yields tsrn_rsa_to_PKCS1_der_encoder_functions and
// tsrn_rsa_to_PKCS1_pem_encoder_functions. The row macros build their pointers through the same
// TSRN_K2A_FNS, so a row compiles only if its pair was declared here with the same spelling. The
// extern matters: a const array at namespace scope has internal linkage in C++ by default, so the
// file defining a table must see this declaration, or repeat extern, for the row to link. Each
// declaration carries its own semicolon, so uses need none.
#define TSRN_K2A_DECL(kt, word)                                      \
    extern const TSRN_DISPATCH_ENTRY TSRN_K2A_FNS(kt, word, der)[]; \
    extern const TSRN_DISPATCH_ENTRY TSRN_K2A_FNS(kt, word, pem)[];
// Declares six tables for a key type, DER and PEM for each of three structures, matching what
// TSRN_K2A_ROWS6 refers to; the SLH-DSA types reach the same six through three uses of
// TSRN_K2A_SLH_ROWS2. The word given here is only a piece of a symbol name, while the rows pass
// the structure property as a separate string. For these three structures both are spelled alike,
// but elsewhere they differ: X9_42 pairs with "X9.42", since an identifier cannot hold a dot, and
// type_specific_keypair pairs with "type-specific". A structure added here needs a matching line
// in both row macros to be listed.
#define TSRN_K2A_DECL_STRUCTS(kt)                \
    TSRN_K2A_DECL(kt, EncryptedPrivateKeyInfo) \
    TSRN_K2A_DECL(kt, PrivateKeyInfo)          \
    TSRN_K2A_DECL(kt, SubjectPublicKeyInfo)

// The declarations match the row macros below one to one. These 29 key types with six tables each
// give the 174 rows of TSRN_STRUCT_ENCODER_ROWS. The 16 single TSRN_K2A_DECL lines after them give
// 32 tables: ten for TSRN_TS_ENCODER_ROWS, two for TSRN_SM2_TS_ENCODER_ROWS and twenty for
// TSRN_LEGACY_ENCODER_ROWS. A new key type therefore needs a declaration here, rows below and the
// table definitions themselves. A missing declaration stops compilation where the row is expanded,
// a missing definition shows up at link time, and a missing row gives no error: the encoder is
// just absent from the list.
TSRN_K2A_DECL_STRUCTS(rsa)
TSRN_K2A_DECL_STRUCTS(rsapss)
TSRN_K2A_DECL_STRUCTS(dh)
TSRN_K2A_DECL_STRUCTS(dhx)
TSRN_K2A_DECL_STRUCTS(dsa)
TSRN_K2A_DECL_STRUCTS(ec)
TSRN_K2A_DECL_STRUCTS(sm2)
TSRN_K2A_DECL_STRUCTS(x25519)
TSRN_K2A_DECL_STRUCTS(x448)
TSRN_K2A_DECL_STRUCTS(ed25519)
TSRN_K2A_DECL_STRUCTS(ed448)
TSRN_K2A_DECL_STRUCTS(ml_kem_512)
TSRN_K2A_DECL_STRUCTS(ml_kem_768)
TSRN_K2A_DECL_STRUCTS(ml_kem_1024)
TSRN_K2A_DECL_STRUCTS(ml_dsa_44)
TSRN_K2A_DECL_STRUCTS(ml_dsa_65)
TSRN_K2A_DECL_STRUCTS(ml_dsa_87)
TSRN_K2A_DECL_STRUCTS(slh_dsa_sha2_128s)
TSRN_K2A_DECL_STRUCTS(slh_dsa_sha2_128f)
TSRN_K2A_DECL_STRUCTS(slh_dsa_sha2_192s)
TSRN_K2A_DECL_STRUCTS(slh_dsa_sha2_192f)
TSRN_K2A_DECL_STRUCTS(slh_dsa_sha2_256s)
TSRN_K2A_DECL_STRUCTS(slh_dsa_sha2_256f)
TSRN_K2A_DECL_STRUCTS(slh_dsa_shake_128s)
TSRN_K2A_DECL_STRUCTS(slh_dsa_shake_128f)
TSRN_K2A_DECL_STRUCTS(slh_dsa_shake_192s)
TSRN_K2A_DECL_STRUCTS(slh_dsa_shake_192f)
TSRN_K2A_DECL_STRUCTS(slh_dsa_shake_256s)
TSRN_K2A_DECL_STRUCTS(slh_dsa_shake_256f)
TSRN_K2A_DECL(rsa, type_specific_keypair)
TSRN_K2A_DECL(rsa, RSA)
TSRN_K2A_DECL(rsa, PKCS1)
TSRN_K2A_DECL(rsapss, PKCS1)
TSRN_K2A_DECL(dh, type_specific_params)
TSRN_K2A_DECL(dh, DH)
TSRN_K2A_DECL(dh, PKCS3)
TSRN_K2A_DECL(dhx, type_specific_params)
TSRN_K2A_DECL(dhx, DHX)
TSRN_K2A_DECL(dhx, X9_42)
TSRN_K2A_DECL(dsa, type_specific)
TSRN_K2A_DECL(dsa, DSA)
TSRN_K2A_DECL(ec, type_specific_no_pub)
TSRN_K2A_DECL(ec, EC)
TSRN_K2A_DECL(ec, X9_62)
TSRN_K2A_DECL(sm2, type_specific_no_pub)

// One row: key-type name, provider property, FIPS value, output, structure.
#define TSRN_K2A_ROW(NAME, P, FIPS, kt, word, out, STRUCTURE)                          \
    {NAME, P ",fips=" FIPS ",output=" #out ",structure=" STRUCTURE, TSRN_K2A_FNS(kt, word, out), \
     nullptr},
#define TSRN_K2A_ROW2(NAME, P, FIPS, kt, word, STRUCTURE)     \
    TSRN_K2A_ROW(NAME, P, FIPS, kt, word, der, STRUCTURE) \
    TSRN_K2A_ROW(NAME, P, FIPS, kt, word, pem, STRUCTURE)
// EncryptedPrivateKeyInfo, PrivateKeyInfo, SubjectPublicKeyInfo, DER then PEM
#define TSRN_K2A_ROWS6(NAME, P, FIPS, kt)                                                        \
    TSRN_K2A_ROW2(NAME, P, FIPS, kt, EncryptedPrivateKeyInfo, "EncryptedPrivateKeyInfo") \
    TSRN_K2A_ROW2(NAME, P, FIPS, kt, PrivateKeyInfo, "PrivateKeyInfo")                     \
    TSRN_K2A_ROW2(NAME, P, FIPS, kt, SubjectPublicKeyInfo, "SubjectPublicKeyInfo")
// The twelve SLH-DSA rows of one structure and output
#define TSRN_K2A_SLH_ROWS(P, word, out, STRUCTURE)                                           \
    TSRN_K2A_ROW("SLH-DSA-SHA2-128s", P, "yes", slh_dsa_sha2_128s, word, out, STRUCTURE) \
    TSRN_K2A_ROW("SLH-DSA-SHA2-128f", P, "yes", slh_dsa_sha2_128f, word, out, STRUCTURE) \
    TSRN_K2A_ROW("SLH-DSA-SHA2-192s", P, "yes", slh_dsa_sha2_192s, word, out, STRUCTURE) \
    TSRN_K2A_ROW("SLH-DSA-SHA2-192f", P, "yes", slh_dsa_sha2_192f, word, out, STRUCTURE) \
    TSRN_K2A_ROW("SLH-DSA-SHA2-256s", P, "yes", slh_dsa_sha2_256s, word, out, STRUCTURE) \
    TSRN_K2A_ROW("SLH-DSA-SHA2-256f", P, "yes", slh_dsa_sha2_256f, word, out, STRUCTURE) \
    TSRN_K2A_ROW("SLH-DSA-SHAKE-128s", P, "yes", slh_dsa_shake_128s, word, out, STRUCTURE) \
    TSRN_K2A_ROW("SLH-DSA-SHAKE-128f", P, "yes", slh_dsa_shake_128f, word, out, STRUCTURE) \
    TSRN_K2A_ROW("SLH-DSA-SHAKE-192s", P, "yes", slh_dsa_shake_192s, word, out, STRUCTURE) \
    TSRN_K2A_ROW("SLH-DSA-SHAKE-192f", P, "yes", slh_dsa_shake_192f, word, out, STRUCTURE) \
    TSRN_K2A_ROW("SLH-DSA-SHAKE-256s", P, "yes", slh_dsa_shake_256s, word, out, STRUCTURE) \
    TSRN_K2A_ROW("SLH-DSA-SHAKE-256f", P, "yes", slh_dsa_shake_256f, word, out, STRUCTURE)
#define TSRN_K2A_SLH_ROWS2(P, word, STRUCTURE)    \
    TSRN_K2A_SLH_ROWS(P, word, der, STRUCTURE) \
    TSRN_K2A_SLH_ROWS(P, word, pem, STRUCTURE)

// "type-specific" DER then PEM for RSA, DH, DHX, DSA, EC
#define TSRN_TS_ENCODER_ROWS(P)                                                        \
    TSRN_K2A_ROW2("RSA", P, "yes", rsa, type_specific_keypair, "type-specific")   \
    TSRN_K2A_ROW2("DH", P, "yes", dh, type_specific_params, "type-specific")      \
    TSRN_K2A_ROW2("DHX", P, "yes", dhx, type_specific_params, "type-specific")    \
    TSRN_K2A_ROW2("DSA", P, "yes", dsa, type_specific, "type-specific")           \
    TSRN_K2A_ROW2("EC", P, "yes", ec, type_specific_no_pub, "type-specific")
// SM2 "type-specific" DER then PEM
#define TSRN_SM2_TS_ENCODER_ROWS(P) \
    TSRN_K2A_ROW2("SM2", P, "no", sm2, type_specific_no_pub, "type-specific")
// EncryptedPrivateKeyInfo, PrivateKeyInfo, SubjectPublicKeyInfo for every key type
#define TSRN_STRUCT_ENCODER_ROWS(P)                                                     \
    TSRN_K2A_ROWS6("RSA", P, "yes", rsa) \
    TSRN_K2A_ROWS6("RSA-PSS", P, "yes", rsapss) \
    TSRN_K2A_ROWS6("DH", P, "yes", dh) \
    TSRN_K2A_ROWS6("DHX", P, "yes", dhx) \
    TSRN_K2A_ROWS6("DSA", P, "yes", dsa) \
    TSRN_K2A_ROWS6("EC", P, "yes", ec) \
    TSRN_K2A_ROWS6("SM2", P, "no", sm2) \
    TSRN_K2A_ROWS6("X25519", P, "yes", x25519) \
    TSRN_K2A_ROWS6("X448", P, "yes", x448) \
    TSRN_K2A_ROWS6("ED25519", P, "yes", ed25519) \
    TSRN_K2A_ROWS6("ED448", P, "yes", ed448) \
    TSRN_K2A_SLH_ROWS2(P, EncryptedPrivateKeyInfo, "EncryptedPrivateKeyInfo") \
    TSRN_K2A_SLH_ROWS2(P, PrivateKeyInfo, "PrivateKeyInfo") \
    TSRN_K2A_SLH_ROWS2(P, SubjectPublicKeyInfo, "SubjectPublicKeyInfo") \
    TSRN_K2A_ROWS6("ML-KEM-512", P, "yes", ml_kem_512) \
    TSRN_K2A_ROWS6("ML-KEM-768", P, "yes", ml_kem_768) \
    TSRN_K2A_ROWS6("ML-KEM-1024", P, "yes", ml_kem_1024) \
    TSRN_K2A_ROWS6("ML-DSA-44", P, "yes", ml_dsa_44) \
    TSRN_K2A_ROWS6("ML-DSA-65", P, "yes", ml_dsa_65) \
    TSRN_K2A_ROWS6("ML-DSA-87", P, "yes", ml_dsa_87)
// The structures named after the key type and the legacy structure names
#define TSRN_LEGACY_ENCODER_ROWS(P)                               \
    TSRN_K2A_ROW2("RSA", P, "yes", rsa, RSA, "rsa")            \
    TSRN_K2A_ROW2("DH", P, "yes", dh, DH, "dh")                \
    TSRN_K2A_ROW2("DHX", P, "yes", dhx, DHX, "dhx")            \
    TSRN_K2A_ROW2("DSA", P, "yes", dsa, DSA, "dsa")            \
    TSRN_K2A_ROW2("EC", P, "yes", ec, EC, "ec")                \
    TSRN_K2A_ROW2("RSA", P, "yes", rsa, PKCS1, "pkcs1")        \
    TSRN_K2A_ROW2("RSA-PSS", P, "yes", rsapss, PKCS1, "pkcs1") \
    TSRN_K2A_ROW2("DH", P, "yes", dh, PKCS3, "pkcs3")          \
    TSRN_K2A_ROW2("DHX", P, "yes", dhx, X9_42, "X9.42")        \
    TSRN_K2A_ROW2("EC", P, "yes", ec, X9_62, "X9.62")

#endif
