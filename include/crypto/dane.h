// The DANE record a store context borrows: the TLSA records of one peer,
// the digest table that says how each matching type is computed and how
// much it is preferred, the certificates supplied with the records, and
// the match state verification writes back.
//
// The TLS library owns the record. The small API below builds one: a new
// record with the usual digest table, records added in the order the
// matcher expects, and the match state read back after verification.
#ifndef TSRN_CRYPTO_DANE_H
#define TSRN_CRYPTO_DANE_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/evp.h>
#include <tessarn/macros.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>

// TLSA certificate usages, selectors and the full-data matching type.
inline constexpr uint8_t kDaneUsagePkixTaValue = 0;
inline constexpr uint8_t kDaneUsagePkixEeValue = 1;
inline constexpr uint8_t kDaneUsageDaneTaValue = 2;
inline constexpr uint8_t kDaneUsageDaneEeValue = 3;
inline constexpr uint8_t kDaneSelectorCert = 0;
inline constexpr uint8_t kDaneSelectorSpki = 1;
inline constexpr uint8_t kDaneMatchingFull = 0;

// Record flag: a DANE-EE match skips the host and identity checks.
inline constexpr unsigned long kDaneFlagNoIdentityChecks = 0x1;

// One TLSA record.
struct danetls_record_st {
    uint8_t usage;
    uint8_t selector;
    uint8_t mtype;
    unsigned char *data;  // owned
    size_t dlen;
    EVP_PKEY *spki;  // owned; DANE-TA, SubjectPublicKeyInfo, full data only
};
typedef struct danetls_record_st danetls_record;
TSRN_DEFINE_STACK_OF(danetls_record)

struct ssl_dane_st {
    // Digest table by matching type: no digest means the data is compared
    // whole; a higher ordinal is preferred.
    const EVP_MD *md[256];
    uint8_t ord[256];
    STACK_OF(danetls_record) *trecs;  // owned, grouped by usage then selector
    STACK_OF(X509) *certs;            // owned: certificates from the records
    danetls_record *mtlsa;            // the record that matched, borrowed
    X509 *mcert;                      // a reference to the matched certificate
    uint32_t umask;                   // bit (1 << usage) per usage present
    int32_t mdpth;                    // depth of the match, -1 none
    int32_t pdpth;                    // depth of the first PKIX trust, -1 none
    unsigned long flags;
};
typedef struct ssl_dane_st SSL_DANE;

extern "C" {

// A record with no TLSA records and the digest table matching type 1 =
// SHA-256 (ordinal 1), 2 = SHA-512 (ordinal 2); null when allocation fails.
TSRN_EXPORT SSL_DANE *tsrn_dane_new(void);
// Frees the records, the certificates and the match state; null is
// ignored.
TSRN_EXPORT void tsrn_dane_free(SSL_DANE *dane);
// Sets the digest (null: compare whole) and ordinal of a matching type.
// Full data (0) cannot be redefined: 0 then, else 1.
TSRN_EXPORT int tsrn_dane_set_mtype(SSL_DANE *dane, uint8_t mtype, const EVP_MD *md, uint8_t ord);
// Adds a TLSA record after those of a higher usage, selector or matching
// type ordinal. DANE-TA records with full data carry a certificate
// (selector 0, then offered to chain building) or a bare public key
// (selector 1); they are decoded here. 1 added; 0 refused: no data, an
// unknown usage, or a DANE-TA certificate or key that does not decode.
// Data of the wrong length for its digest and unknown selectors are kept:
// verification never matches the former and refuses the latter.
TSRN_EXPORT int tsrn_dane_tlsa_add(SSL_DANE *dane, uint8_t usage, uint8_t selector, uint8_t mtype,
                       const unsigned char *data, size_t dlen);
TSRN_EXPORT void tsrn_dane_set_flags(SSL_DANE *dane, unsigned long flags);
// Forgets the match state: no matched record or certificate, both depths
// -1.
TSRN_EXPORT void tsrn_dane_reset_match(SSL_DANE *dane);
// Frees one TLSA record (its data and public key); null is ignored.
TSRN_EXPORT void tsrn_dane_record_free(danetls_record *rec);
// Drops every TLSA record and supplied certificate and forgets the match
// state; the record stays usable (empty). Null is ignored.
TSRN_EXPORT void tsrn_dane_clear(SSL_DANE *dane);

}  // extern "C"

#endif
