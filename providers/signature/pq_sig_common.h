// Settings shared by the ML-DSA and SLH-DSA signatures: the context string,
// the test entropy, the encoding and determinism switches, and the DER
// algorithm identifier written at init.
#ifndef TESSARN_PROVIDERS_SIGNATURE_PQ_SIG_COMMON_H
#define TESSARN_PROVIDERS_SIGNATURE_PQ_SIG_COMMON_H

#include <cstddef>
#include <cstring>

#include "crypto/der_algid.h"
#include "internal/packet.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/core_names.h"

namespace tsrn_pqsig {

enum Op { kNoOp, kSignMsg, kVerifyMsg, kSign };

constexpr size_t kMaxContext = 255;

struct SigSettings {
    unsigned char context[kMaxContext];
    size_t context_len;
    unsigned char entropy[32];
    size_t entropy_len;
    int msg_encode;
    int deterministic;
};

struct AlgId {
    unsigned char der[256];
    size_t len;
};

// "context-string": at most 255 bytes; a longer or unreadable value
// empties the context string and fails.
inline bool set_context_string(SigSettings *s, const TSRN_PARAM *p)
{
    if (p == nullptr)
        return true;
    void *buf = s->context;
    if (!TSRN_PARAM_get_octet_string(p, &buf, sizeof(s->context), &s->context_len)) {
        s->context_len = 0;
        return false;
    }
    return true;
}

// "test-entropy": exactly want bytes; a refused value leaves none set (with
// "invalid seed length" recorded when report is set).
inline bool set_test_entropy(SigSettings *s, const TSRN_PARAM *p, size_t want, bool report)
{
    void *buf = s->entropy;
    size_t len = 0;
    if (TSRN_PARAM_get_octet_string(p, &buf, sizeof(s->entropy), &len) && len == want) {
        s->entropy_len = len;
        return true;
    }
    TESSARN_wipe(s->entropy, sizeof(s->entropy));
    s->entropy_len = 0;
    if (report)
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH);
    return false;
}

// Writes the key's AlgorithmIdentifier; its length stays 0 on failure.
inline void write_algid(AlgId *aid, int (*writer)(WPACKET *, int, const void *), const void *key)
{
    WPACKET pkt;
    size_t len = 0;
    aid->len = 0;
    if (!WPACKET_init_der(&pkt, aid->der, sizeof(aid->der)))
        return;
    if (writer(&pkt, DER_NO_CONTEXT, key) && WPACKET_get_total_written(&pkt, &len)) {
        const unsigned char *start = WPACKET_current_ptr(&pkt);
        if (WPACKET_finish(&pkt) && start != nullptr) {
            std::memmove(aid->der, start, len);
            aid->len = len;
        }
        return;
    }
    WPACKET_finish(&pkt);
}

inline bool get_algid(const AlgId &aid, TSRN_PARAM params[])
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, TSRN_SIGNATURE_PARAM_ALGORITHM_ID);
    return p == nullptr || (aid.len != 0 && TSRN_PARAM_set_octet_string(p, aid.der, aid.len));
}

inline constexpr TSRN_PARAM kGettableAlgId[] = {
    {TSRN_SIGNATURE_PARAM_ALGORITHM_ID, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0}};

}  // namespace tsrn_pqsig

#endif
