// Digest selection and limits shared by the hash- and HMAC-based DRBGs.
#ifndef TESSARN_PROVIDERS_RANDS_DRBG_DIGEST_SELECT_H
#define TESSARN_PROVIDERS_RANDS_DRBG_DIGEST_SELECT_H

#include "crypto/prov_util.h"
#include "drbg_local.h"

// Applies "digest" and "properties": the digest is fetched with the given
// query (by default "provider=default"); when that fails the holder's
// generic loader gets a second chance and the first attempt's errors are
// dropped. With macctx, an HMAC context for the digest is loaded too. An
// extendable-output digest is refused. No "digest": nothing changes.
bool tsrn_drbg_select_digest(PROV_DRBG *drbg, PROV_DIGEST_HOLDER *pd, EVP_MAC_CTX **macctx,
                             const TSRN_PARAM params[], TSRN_LIB_CTX *libctx);

// Strength (64 bits per 8 bytes of digest output, at most 256), minimum
// entropy and nonce lengths, seedlen and the fixed maxima.
void tsrn_drbg_set_digest_limits(PROV_DRBG *drbg, size_t blocklen, size_t seedlen);

// Answers "digest" with md's name; fails when asked and md is null.
int tsrn_drbg_report_digest(const EVP_MD *md, TSRN_PARAM params[]);

// The settable keys of the digest-based DRBGs.
#define TSRN_DRBG_DIGEST_SETTABLE                                                            \
    {"properties", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},                                   \
        {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},                                   \
        {"provider-name", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},                            \
        {"reseed_requests", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned), 0},      \
    {                                                                                        \
        "reseed_time_interval", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(int64_t), 0     \
    }

#endif
