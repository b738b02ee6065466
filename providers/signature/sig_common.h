// Shared pieces of the default provider's classical signatures: operation
// kinds, the call-order flags of streaming contexts, the end-first writer of
// an AlgorithmIdentifier into a context's fixed buffer, and the entry
// casts of the dispatch tables.
#ifndef TESSARN_PROVIDERS_SIGNATURE_SIG_COMMON_H
#define TESSARN_PROVIDERS_SIGNATURE_SIG_COMMON_H

#include <cstddef>
#include <cstring>

#include "../keymgmt/keymgmt_common.h"
#include "crypto/der_algid.h"
#include "internal/packet.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"

namespace tsrn_sig {

using tsrn_km::decode;
using tsrn_km::Decoded;
using tsrn_km::Key;
using tsrn_km::kSingle;
using tsrn_km::libctx_of;
using tsrn_km::p_end;
using tsrn_km::p_octets;
using tsrn_km::p_size;
using tsrn_km::p_uint;
using tsrn_km::p_utf8;

constexpr int kOpSign = EVP_PKEY_OP_SIGN;
constexpr int kOpVerify = EVP_PKEY_OP_VERIFY;
constexpr int kOpSignMsg = EVP_PKEY_OP_SIGNMSG;
constexpr int kOpVerifyMsg = EVP_PKEY_OP_VERIFYMSG;

constexpr size_t kAlgIdMax = 256;
constexpr size_t kNameMax = 50;
constexpr size_t kPropMax = 256;
constexpr size_t kMaxDigest = 64;

// One one-shot call, or updates followed by one final, per initialisation.
struct CallOrder {
    bool oneshot, update, final_;

    void reset() { oneshot = update = final_ = true; }
    bool may_oneshot() const
    {
        if (!oneshot)
            ERR_raise(ERR_LIB_PROV, PROV_R_ONESHOT_CALL_OUT_OF_ORDER);
        return oneshot;
    }
    bool may_update()
    {
        if (!update) {
            ERR_raise(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER);
            return false;
        }
        oneshot = false;
        return true;
    }
    bool may_final() const
    {
        if (!final_)
            ERR_raise(ERR_LIB_PROV, PROV_R_FINAL_CALL_OUT_OF_ORDER);
        return final_;
    }
    void finished() { oneshot = update = final_ = false; }
};

// Writes an AlgorithmIdentifier end first into buf and moves it to the
// start; the length, or 0 when the writer declined or failed.
template <typename Writer>
size_t write_algid(unsigned char (&buf)[kAlgIdMax], Writer writer)
{
    WPACKET pkt;
    size_t len = 0;
    if (!WPACKET_init_der(&pkt, buf, sizeof(buf)))
        return 0;
    if (writer(&pkt) <= 0 || !WPACKET_get_total_written(&pkt, &len) || !WPACKET_finish(&pkt)) {
        WPACKET_drop_subs(&pkt);
        return 0;
    }
    std::memmove(buf, WPACKET_current_ptr(&pkt), len);
    return len;
}

// The "algorithm-id" answer: a null value (an error from the setter) when
// no identifier is held.
inline int put_algid(TSRN_PARAM *p, const unsigned char *der, size_t len)
{
    return TSRN_PARAM_set_octet_string(p, len > 0 ? der : nullptr, len);
}

// Copies an owned property query; true for a null one.
inline bool dup_propq(const char *in, char **out)
{
    *out = nullptr;
    if (in == nullptr)
        return true;
    *out = TSRN_strdup(in);
    return *out != nullptr;
}

// The digest-context parameter entries of a context type C with the
// members digest (EVP_MD *) and digest_ctx (EVP_MD_CTX *): forwarded to the
// digest computation, 0 or null while there is none.
template <class C>
struct DigestParamsOf {
    static int get(void *vctx, TSRN_PARAM params[])
    {
        const C *c = static_cast<C *>(vctx);
        return c != nullptr && c->digest_ctx != nullptr
                   ? EVP_MD_CTX_get_params(c->digest_ctx, params)
                   : 0;
    }
    static int set(void *vctx, const TSRN_PARAM params[])
    {
        const C *c = static_cast<C *>(vctx);
        return c != nullptr && c->digest_ctx != nullptr
                   ? EVP_MD_CTX_set_params(c->digest_ctx, params)
                   : 0;
    }
    static const TSRN_PARAM *gettable(void *vctx)
    {
        const C *c = static_cast<C *>(vctx);
        return c != nullptr && c->digest != nullptr ? EVP_MD_gettable_ctx_params(c->digest)
                                                    : nullptr;
    }
    static const TSRN_PARAM *settable(void *vctx)
    {
        const C *c = static_cast<C *>(vctx);
        return c != nullptr && c->digest != nullptr ? EVP_MD_settable_ctx_params(c->digest)
                                                    : nullptr;
    }
};

}  // namespace tsrn_sig

#define TSRN_SIG_FN(id, fn) TSRN_KM_FN(id, fn)

#endif
