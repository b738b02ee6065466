// Inside view of an HPKE context for known-answer tests: the key-schedule
// outputs it holds after encapsulation or decapsulation.
#ifndef TESSARN_CRYPTO_HPKE_CTX_H
#define TESSARN_CRYPTO_HPKE_CTX_H

#include <cstddef>

#include "tessarn/hpke.h"

struct TsrnHpkeSchedule {
    const unsigned char *shared_secret;
    size_t shared_secretlen;
    const unsigned char *key;  // none for the export-only AEAD
    size_t keylen;
    const unsigned char *base_nonce;  // none for the export-only AEAD
    size_t noncelen;
    const unsigned char *exporter_secret;
    size_t exporter_secretlen;
};

// The context's schedule outputs (borrowed; all none before the KEM step).
void tsrn_hpke_ctx_get0_schedule(const TSRN_HPKE_CTX *ctx, TsrnHpkeSchedule *out);

#endif
