// HMAC-DRBG (SP 800-90A section 10.1.2) over HMAC with any non-extendable
// digest, on the shared DRBG engine.
#include <cstring>

#include "../prov_ctx.h"
#include "drbg_digest_select.h"
#include "drbg_hmac_core.h"
#include "drbg_local.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

// K = HMAC(K, V || b || in1 || in2 || in3), then V = HMAC(K, V).
int step(DRBG_HMAC_DATA *h, unsigned char b, const unsigned char *in1, size_t in1len,
         const unsigned char *in2, size_t in2len, const unsigned char *in3, size_t in3len)
{
    // An input counts as absent when its pointer is null or its length is 0, so callers pass
    // nullptr and 0 for unused slots. The array order is the order in which the bytes enter the
    // MAC.
    const struct {
        const unsigned char *p;
        size_t n;
    } ins[3] = {{in1, in1len}, {in2, in2len}, {in3, in3len}};
    // The message starts with the old V and the byte b, which keeps the two rounds of an update
    // distinct even when their inputs are the same.
    if (!EVP_MAC_init(h->ctx, h->K, h->blocklen, nullptr) || !EVP_MAC_update(h->ctx, h->V, h->blocklen)
        || !EVP_MAC_update(h->ctx, &b, 1))
        return 0;
    for (const auto &in : ins)
        if (in.p != nullptr && in.n > 0 && !EVP_MAC_update(h->ctx, in.p, in.n))
            return 0;
    // K is replaced first and the MAC keyed again, because the new V must be computed under the
    // new K. The sizeof arguments give buffer capacity; only blocklen bytes of K and V are used.
    return EVP_MAC_final(h->ctx, h->K, nullptr, sizeof(h->K))
           && EVP_MAC_init(h->ctx, h->K, h->blocklen, nullptr)
           && EVP_MAC_update(h->ctx, h->V, h->blocklen)
           && EVP_MAC_final(h->ctx, h->V, nullptr, sizeof(h->V));
}

}  // namespace

int tsrn_drbg_hmac_refresh(DRBG_HMAC_DATA *h, const unsigned char *in1, size_t in1len,
                           const unsigned char *in2, size_t in2len, const unsigned char *in3,
                           size_t in3len)
{
    if (!step(h, 0x00, in1, in1len, in2, in2len, in3, in3len))
        return 0;
    // Without input the update ends after the 0x00 round. With any input, the 0x01 round absorbs
    // the same data again under the K and V just produced.
    if (in1len == 0 && in2len == 0 && in3len == 0)
        return 1;
    return step(h, 0x01, in1, in1len, in2, in2len, in3, in3len);
}

int tsrn_drbg_hmac_init(DRBG_HMAC_DATA *h, const unsigned char *ent, size_t ent_len,
                        const unsigned char *nonce, size_t nonce_len, const unsigned char *pstr,
                        size_t pstr_len)
{
    // ctx is still null in a fresh record until a digest has been selected through the parameters,
    // so choosing the digest must come before instantiation.
    if (h->ctx == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MAC);
        return 0;
    }
    std::memset(h->K, 0x00, h->blocklen);
    std::memset(h->V, 0x01, h->blocklen);
    return tsrn_drbg_hmac_refresh(h, ent, ent_len, nonce, nonce_len, pstr, pstr_len);
}

int tsrn_drbg_hmac_output(DRBG_HMAC_DATA *h, unsigned char *out, size_t outlen,
                          const unsigned char *adin, size_t adin_len)
{
    // Additional input is mixed in before any output is made, and again by the final refresh. As
    // adin is read after out has been written, the two buffers must not overlap.
    if (adin != nullptr && adin_len > 0
        && !tsrn_drbg_hmac_refresh(h, adin, adin_len, nullptr, 0, nullptr, 0))
        return 0;
    const unsigned char *temp = h->V;
    for (;;) {
        if (!EVP_MAC_init(h->ctx, h->K, h->blocklen, nullptr)
            || !EVP_MAC_update(h->ctx, temp, h->blocklen))
            return 0;
        // The comparison is strict so that the last block, even a full one, lands in V. With a
        // 32-byte digest and outlen 80, two blocks go straight to out (80, then 48 left), and the
        // third goes to V, from which 16 bytes are copied.
        if (outlen > h->blocklen) {
            if (!EVP_MAC_final(h->ctx, out, nullptr, outlen))
                return 0;
            // The block just written is the next chaining value, so it is read back from out
            // instead of being copied into V.
            temp = out;
            out += h->blocklen;
            outlen -= h->blocklen;
            continue;
        }
        if (!EVP_MAC_final(h->ctx, h->V, nullptr, sizeof(h->V)))
            return 0;
        std::memcpy(out, h->V, outlen);
        break;
    }
    // Moves K and V on after every request, so that the output just given cannot be recomputed
    // from the state left behind.
    return tsrn_drbg_hmac_refresh(h, adin, adin_len, nullptr, 0, nullptr, 0);
}

namespace {

DRBG_HMAC_DATA *data_of(PROV_DRBG *drbg)
{
    return static_cast<DRBG_HMAC_DATA *>(drbg->data);
}

int hmac_instantiate(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len,
                     const unsigned char *nonce, size_t nonce_len, const unsigned char *pstr,
                     size_t pstr_len)
{
    return tsrn_drbg_hmac_init(data_of(drbg), ent, ent_len, nonce, nonce_len, pstr, pstr_len);
}

// Mixes into the current K and V, whereas instantiation resets both to their constants first.
int hmac_reseed(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len,
                const unsigned char *adin, size_t adin_len)
{
    return tsrn_drbg_hmac_refresh(data_of(drbg), ent, ent_len, adin, adin_len, nullptr, 0);
}

int hmac_generate(PROV_DRBG *drbg, unsigned char *out, size_t outlen, const unsigned char *adin,
                  size_t adin_len)
{
    return tsrn_drbg_hmac_output(data_of(drbg), out, outlen, adin, adin_len);
}

// Wipes the full arrays, not just blocklen bytes, because the zeroization check reads all of them.
// The digest and MAC context stay, so the generator can be instantiated again without selecting
// them anew.
int hmac_uninstantiate(PROV_DRBG *drbg)
{
    DRBG_HMAC_DATA *h = data_of(drbg);
    TESSARN_wipe(h->K, sizeof(h->K));
    TESSARN_wipe(h->V, sizeof(h->V));
    return 1;
}

int hmac_verify_zeroization(PROV_DRBG *drbg)
{
    DRBG_HMAC_DATA *h = data_of(drbg);
    unsigned char acc = 0;
    for (size_t i = 0; i < sizeof(h->K); i++)
        acc |= h->K[i] | h->V[i];
    return acc == 0;
}

int hmac_set_ctx_params_locked(PROV_DRBG *drbg, const TSRN_PARAM params[])
{
    DRBG_HMAC_DATA *h = data_of(drbg);
    TSRN_LIB_CTX *libctx =
        reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(drbg->provctx)->libctx);
    if (!tsrn_drbg_select_digest(drbg, &h->digest, &h->ctx, params, libctx))
        return 0;
    // No digest may have been chosen yet; then only the common parameters are applied. A digest
    // output must fit K and V: 64 bytes is accepted, anything longer is refused.
    if (h->digest.md != nullptr) {
        const int bl = EVP_MD_get_size(h->digest.md);
        if (bl <= 0 || (size_t)bl > sizeof(h->K))
            return 0;
        h->blocklen = (size_t)bl;
        tsrn_drbg_set_digest_limits(drbg, h->blocklen, h->blocklen);
    }
    return tsrn_drbg_apply_params(drbg, params);
}

int hmac_get_ctx_params_locked(PROV_DRBG *drbg, TSRN_PARAM params[])
{
    return tsrn_drbg_report_digest(data_of(drbg)->digest.md, params);
}

// The zero-filled record starts with no MAC context and blocklen 0; both are set once a digest is
// selected.
int hmac_dnew(PROV_DRBG *drbg)
{
    auto *h = static_cast<DRBG_HMAC_DATA *>(TSRN_secure_zalloc(sizeof(DRBG_HMAC_DATA)));
    if (h == nullptr)
        return 0;
    drbg->data = h;
    tsrn_drbg_set_digest_limits(drbg, 0, 0);
    return 1;
}

void hmac_dfree(PROV_DRBG *drbg)
{
    DRBG_HMAC_DATA *h = data_of(drbg);
    if (h == nullptr)
        return;
    // The MAC context and digest are released first because the pointers to them live in the
    // record that is wiped and freed next.
    EVP_MAC_CTX_free(h->ctx);
    tsrn_prov_digest_reset(&h->digest);
    TSRN_secure_clear_free(h, sizeof(*h));
    drbg->data = nullptr;
}

// The common key list has no terminator of its own, so the null entry must follow it.
const TSRN_PARAM hmac_gettable[] = {
    {"digest", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    TSRN_DRBG_COMMON_GETTABLE,
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM hmac_settable[] = {
    TSRN_DRBG_DIGEST_SETTABLE,
    {nullptr, 0, nullptr, 0, 0},
};

// Filled by position, so the order must match PROV_DRBG_MECH.
const PROV_DRBG_MECH hmac_mech = {
    hmac_dnew,
    hmac_dfree,
    hmac_instantiate,
    hmac_uninstantiate,
    hmac_reseed,
    hmac_generate,
    hmac_set_ctx_params_locked,
    hmac_get_ctx_params_locked,
    hmac_verify_zeroization,
    hmac_gettable,
    hmac_settable,
};

void *hmac_newctx(void *provctx, void *parent, const TSRN_DISPATCH_ENTRY *pdispatch)
{
    return tsrn_rand_drbg_new(provctx, parent, pdispatch, &hmac_mech);
}

}  // namespace

// The common entries already end with the terminator, so any further entry has to go before them.
extern "C" const TSRN_DISPATCH_ENTRY tsrn_drbg_hmac_functions[] = {
    {TSRN_FUNC_RAND_NEWCTX, TSRN_DRBG_FN(hmac_newctx)},
    TSRN_DRBG_COMMON_DISPATCH,
};
