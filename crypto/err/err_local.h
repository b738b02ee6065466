// Reason-text tables of the crypto libraries and their loaders.
#ifndef TESSARN_CRYPTO_ERR_LOCAL_H
#define TESSARN_CRYPTO_ERR_LOCAL_H

#include "tessarn/err.h"

// Every per-library table in loading order: (name, library number).
#define TSRN_ERR_LIBRARY_TABLES(X) \
    X(BN, 3)                        \
    X(RSA, 4)                       \
    X(DH, 5)                        \
    X(EVP, 6)                       \
    X(BUF, 7)                       \
    X(OBJ, 8)                       \
    X(PEM, 9)                       \
    X(DSA, 10)                      \
    X(X509, 11)                     \
    X(ASN1, 13)                     \
    X(CONF, 14)                     \
    X(CRYPTO, 15)                   \
    X(COMP, 41)                     \
    X(EC, 16)                       \
    X(BIO, 32)                      \
    X(PKCS7, 33)                    \
    X(X509V3, 34)                   \
    X(PKCS12, 35)                   \
    X(RAND, 36)                     \
    X(DSO, 37)                      \
    X(TS, 47)                       \
    X(HTTP, 61)                     \
    X(OCSP, 39)                     \
    X(UI, 40)                       \
    X(CMS, 46)                      \
    X(CRMF, 56)                     \
    X(CMP, 58)                      \
    X(CT, 50)                       \
    X(ESS, 54)                      \
    X(ASYNC, 51)                    \
    X(SM2, 53)                      \
    X(STORE, 44)                    \
    X(PROP, 55)                     \
    X(PROV, 57)

extern "C" {

// Each table holds full codes (library << 23 | reason) and ends with a row
// whose code is 0.
#define TSRN_ERR_DECLARE_TABLE(name, lib)                  \
    extern const ERR_STRING_DATA tsrn_err_##name##_rows[]; \
    int tsrn_err_load_##name##_strings(void);
// Each list entry expands to one table declaration and one loader prototype: X(BN, 3) gives
// tsrn_err_BN_rows and tsrn_err_load_BN_strings. The name is pasted into both identifiers, so its
// spelling must match the table's definition, while this expansion leaves the number unused.
TSRN_ERR_LIBRARY_TABLES(TSRN_ERR_DECLARE_TABLE)
#undef TSRN_ERR_DECLARE_TABLE

int tsrn_err_load_builtin_strings(void);
// Reads only the code, not the text, so a lookup can pass a probe row with just its error field
// set. Rows that tsrn_err_string_cmp calls equal must hash alike; both functions have to change
// together.
uint32_t tsrn_err_string_hash(const ERR_STRING_DATA *a);
// Orders rows by code. A result of 0 means the same table entry, even when the texts differ.
int tsrn_err_string_cmp(const ERR_STRING_DATA *a, const ERR_STRING_DATA *b);

}  // extern "C"

#endif
