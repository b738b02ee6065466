// Pieces the EC and X-curve DHKEM implementations share: the KEM suite id
// and the labelled steps of RFC 9180 with their HKDF instance.
#ifndef TESSARN_PROVIDERS_KEM_DHKEM_COMMON_H
#define TESSARN_PROVIDERS_KEM_DHKEM_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "crypto/prov_util.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/params.h"
#include "../prov_ctx.h"
#include "crypto/dhkem.h"
#include "tessarn/rand.h"
#include "tessarn/str.h"

#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/hpke.h"
#include "tessarn/proverr.h"
#include "tessarn/core_names.h"

namespace tsrn_dhkem {

// ---- The KEM engine shared by the EC and X-curve implementations ----
//
// Ops supplies, for its key type K:
//   static constexpr size_t kDhRoom, kContextRoom;  // DH bytes, kem_context bytes
//   static bool up_ref(K *); static void free(K *);
//   static int bind_info(const K *key, const TSRN_HPKE_KEM_INFO **info);  // 1, 0 or -2
//   static int check_init(const K *recipient, const K *sender, bool encap);  // 1 or 0
//   static K *ephemeral(const Ctx &, const unsigned char *ikm, size_t len);
//   static K *decode_enc(const Ctx &, const unsigned char *enc, size_t len);
//   static bool encode(const K *, unsigned char *out, const char *role);  // Npk bytes
//   static bool dh(const Ctx &, const K *priv, const K *pub, unsigned char *out);  // Nsk/Npk
//   static size_t dh_len(const TSRN_HPKE_KEM_INFO *);
// where role is "enc", "recipient" or "sender" for the error detail.

enum class Op { none, encap, decap };

// State of one KEM operation. An init call stores the keys, the operation and the KEM record,
// set_ctx_params may add input key material for the ephemeral key, and encapsulate or decapsulate
// then works from what is stored. The context owns one reference to recipient, one to sender when
// that is non-null, and the ikm buffer; libctx and info are borrowed and not released with it. A
// non-null sender is what selects the authenticated variant.
template <class K> struct Ctx {
    TSRN_LIB_CTX *libctx;
    K *recipient;
    K *sender;
    int mode;
    Op op;
    unsigned char *ikm;
    size_t ikmlen;
    const TSRN_HPKE_KEM_INFO *info;
};

constexpr int kModeDhkem = 1;
// Longest encoded public key: an uncompressed P-521 point takes 1 + 2 * 66 = 133 bytes. The stack
// buffers for encoded keys have this size.
constexpr size_t kMaxNpk = 133;
// Longest private key: a P-521 scalar of 521 bits rounds up to 66 bytes.
constexpr size_t kMaxNsk = 66;

// Carries the buffer rules, key ownership and secret derivation once for both key families,
// leaving the key arithmetic to Ops. The functions are static and take void pointers so that they
// fit a dispatch table; K must match the key type the table's caller passes in, because the casts
// are unchecked.
template <class Ops, class K> struct Engine {
    using C = Ctx<K>;

    static void *newctx(void *provctx)
    {
        if (!tsrn_prov_is_running())
            return nullptr;
        // Zeroed memory gives null keys, no ikm and Op::none, so freectx works on a context that
        // was never initialised, and encapsulate and decapsulate refuse it.
        auto *c = static_cast<C *>(TSRN_zalloc(sizeof(C)));
        if (c == nullptr)
            return nullptr;
        c->libctx = tsrn_prov::libctx_of(provctx);
        c->mode = kModeDhkem;
        return c;
    }

    // Wipes as well as frees, because the ephemeral private key can be recomputed from these
    // bytes. Resetting the fields prevents a second free and makes the next encapsulation draw
    // random material.
    static void clear_ikm(C *c)
    {
        TSRN_clear_free(c->ikm, c->ikmlen);
        c->ikm = nullptr;
        c->ikmlen = 0;
    }

    static void freectx(void *vctx)
    {
        auto *c = static_cast<C *>(vctx);
        if (c == nullptr)
            return;
        clear_ikm(c);
        Ops::free(c->recipient);
        Ops::free(c->sender);
        TSRN_free(c);
    }

    // Also runs as the last step of every init, which passes its params on unchecked; a null list
    // is therefore a success that changes nothing.
    static int set_ctx_params(void *vctx, const TSRN_PARAM params[])
    {
        auto *c = static_cast<C *>(vctx);
        if (c == nullptr)
            return 0;
        if (params == nullptr)
            return 1;
        enum { kOperation, kIkme };
        static const tsrn_prov::Key keys[] = {{TSRN_KEM_PARAM_OPERATION, kOperation},
                                              {TSRN_KEM_PARAM_IKME, kIkme}};
        tsrn_prov::Decoded d;
        if (!tsrn_prov::decode(params, keys, &d))
            return 0;
        if (const TSRN_PARAM *p = d.p[kIkme]; p != nullptr) {
            // The copy is made before the old value is dropped, so a failed allocation keeps the
            // earlier material. An empty value leaves copy null, which clears the stored material
            // and returns encapsulate to random input.
            unsigned char *copy = nullptr;
            if (p->data != nullptr && p->data_bytes != 0 &&
                (copy = static_cast<unsigned char *>(TSRN_memdup(p->data, p->data_bytes))) ==
                    nullptr)
                return 0;
            clear_ikm(c);
            c->ikm = copy;
            c->ikmlen = copy == nullptr ? 0 : p->data_bytes;
        }
        // The name is compared without regard to case, so "dhkem" is accepted too; other names
        // fail.
        if (const TSRN_PARAM *p = d.p[kOperation]; p != nullptr) {
            if (p->data_type != TSRN_PARAM_UTF8_STRING || p->data == nullptr ||
                TESSARN_ascii_casecmp(static_cast<const char *>(p->data), "DHKEM") != 0)
                return 0;
            c->mode = kModeDhkem;
        }
        return 1;
    }

    static const TSRN_PARAM *settable_ctx_params(void *, void *)
    {
        static const TSRN_PARAM list[] = {
            {TSRN_KEM_PARAM_OPERATION, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
            {TSRN_KEM_PARAM_IKME, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
            {nullptr, 0, nullptr, 0, 0}};
        return list;
    }

    // Holds the recipient (or own) key and its KEM record.
    static int bind(C *c, K *key)
    {
        const TSRN_HPKE_KEM_INFO *info = nullptr;
        // Results other than 1 pass through unchanged, which lets the -2 for a curve without a KEM
        // record reach the caller of init.
        const int r = Ops::bind_info(key, &info);
        if (r != 1)
            return r;
        // The new reference is taken before the old one is released: when the same key is bound
        // again and the context holds its last reference, the opposite order would destroy it.
        if (!Ops::up_ref(key))
            return 0;
        Ops::free(c->recipient);
        c->recipient = key;
        c->info = info;
        return 1;
    }

    // Common path of the four init entry points; returns 1, 0, or the -2 from bind.
    // Ops::check_init comes before anything is stored, so keys it rejects leave the context as it
    // was.
    static int init(void *vctx, void *vkey, void *vsender, Op op, const TSRN_PARAM params[])
    {
        auto *c = static_cast<C *>(vctx);
        auto *key = static_cast<K *>(vkey);
        auto *sender = static_cast<K *>(vsender);
        if (!tsrn_prov_is_running() || c == nullptr || key == nullptr)
            return 0;
        if (!Ops::check_init(key, sender, op == Op::encap))
            return 0;
        const int r = bind(c, key);
        if (r != 1)
            return r;
        if (sender != nullptr) {
            if (!Ops::up_ref(sender))
                return 0;
            Ops::free(c->sender);
            c->sender = sender;
        } else {
            // An init without a sender must drop the one from an earlier use, or a reused context
            // would still run the authenticated derivation.
            Ops::free(c->sender);
            c->sender = nullptr;
        }
        c->op = op;
        return set_ctx_params(c, params);
    }

    static int encapsulate_init(void *vctx, void *key, const TSRN_PARAM params[])
    {
        return init(vctx, key, nullptr, Op::encap, params);
    }
    static int decapsulate_init(void *vctx, void *key, const TSRN_PARAM params[])
    {
        return init(vctx, key, nullptr, Op::decap, params);
    }
    static int auth_encapsulate_init(void *vctx, void *key, void *sender,
                                     const TSRN_PARAM params[])
    {
        return init(vctx, key, sender, Op::encap, params);
    }
    static int auth_decapsulate_init(void *vctx, void *key, void *sender,
                                     const TSRN_PARAM params[])
    {
        return init(vctx, key, sender, Op::decap, params);
    }

    // RFC 9180 ExtractAndExpand over DH(priv1, pub1) [|| DH(priv2, pub2)]
    // and kem_context = enc || recipient encoding [|| sender encoding]; the
    // second agreement (authenticated modes) comes with a sender key.
    static bool derive_secret(const C &c, unsigned char *secret, const K *priv1, const K *pub1,
                              const K *priv2, const K *pub2, const unsigned char *enc,
                              const unsigned char *recipient_enc)
    {
        const TSRN_HPKE_KEM_INFO *info = c.info;
        // Both sizes come from the KEM record. An authenticated P-256 run, with a 32-byte
        // agreement and 65-byte encodings, ends with dh_total = 32 + 32 = 64 and ctx_len = 2 * 65
        // + 65 = 195.
        const size_t npk = info->Npk, dhlen = Ops::dh_len(info);
        unsigned char dh[Ops::kDhRoom];
        unsigned char kem_context[Ops::kContextRoom];
        unsigned char sender_enc[kMaxNpk];
        size_t dh_total = dhlen, ctx_len = 2 * npk;
        // The room is checked for the authenticated case even when there is only one agreement,
        // and before Ops::dh writes, so the later offsets dh + dhlen and kem_context + 2 * npk
        // stay inside the arrays.
        bool ok = 2 * dhlen <= sizeof(dh) && 3 * npk <= sizeof(kem_context) &&
                  Ops::dh(c, priv1, pub1, dh);
        // A non-null priv2 marks the authenticated mode. The second agreement goes directly behind
        // the first, and both sides must keep this order or their secrets differ.
        if (ok && priv2 != nullptr) {
            ok = Ops::dh(c, priv2, pub2, dh + dhlen) && Ops::encode(c.sender, sender_enc, "sender");
            dh_total += dhlen;
            ctx_len += npk;
        }
        EVP_KDF_CTX *kctx = nullptr;
        unsigned char prk[kMaxPrk];
        if (ok) {
            // The order enc, recipient, sender is part of the derivation, so both sides must build
            // the same bytes. Here enc is the encoding that was sent or received, not one computed
            // again.
            std::memcpy(kem_context, enc, npk);
            std::memcpy(kem_context + npk, recipient_enc, npk);
            if (priv2 != nullptr)
                std::memcpy(kem_context + 2 * npk, sender_enc, npk);
            kctx = tsrn_kdf_ctx_create("HKDF", info->mdname, c.libctx, nullptr);
            // Extract condenses the agreements into prk, and expand binds the result to
            // kem_context. The bound on Nsecret is tested before either runs, since prk and
            // decapsulate's output buffer both hold kMaxPrk bytes.
            ok = kctx != nullptr && info->Nsecret <= kMaxPrk &&
                 extract(kctx, info, prk, kLabelEaePrk, dh, dh_total) &&
                 expand(kctx, info, secret, info->Nsecret, prk, kLabelSharedSecret, kem_context,
                        ctx_len);
        }
        // Success and failure both pass here, so the intermediate secrets do not stay on the
        // stack.
        TESSARN_wipe(prk, sizeof(prk));
        TESSARN_wipe(dh, sizeof(dh));
        EVP_KDF_CTX_free(kctx);
        return ok;
    }

    // Makes an ephemeral key, derives the secret from it and the recipient's public key, and
    // returns the ephemeral public key as enc. Needs a preceding encapsulating init. With a null
    // enc it only reports sizes, which leaves a stored ikme in place for the real call.
    static int encapsulate(void *vctx, unsigned char *enc, size_t *enclen,
                           unsigned char *secret, size_t *secretlen)
    {
        auto *c = static_cast<C *>(vctx);
        if (!tsrn_prov_is_running() || c == nullptr || c->recipient == nullptr ||
            c->op != Op::encap)
            return 0;
        if (c->mode != kModeDhkem) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_MODE);
            return -2;
        }
        const TSRN_HPKE_KEM_INFO *info = c->info;
        if (enc == nullptr) {
            // A size query needs somewhere to put an answer; either pointer alone is enough.
            if (enclen == nullptr && secretlen == nullptr)
                return 0;
            if (enclen != nullptr)
                *enclen = info->Nenc;
            if (secretlen != nullptr)
                *secretlen = info->Nsecret;
            return 1;
        }
        if (enclen == nullptr || secretlen == nullptr || secret == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_NULL_LENGTH_POINTER);
            return 0;
        }
        // On input the lengths are buffer capacities, on success they become the sizes written. A
        // larger buffer is fine.
        if (*secretlen < info->Nsecret) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_BAD_LENGTH, "*secretlen too small");
            return 0;
        }
        if (*enclen < info->Nenc) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_BAD_LENGTH, "*enclen too small");
            return 0;
        }
        // A caller's "ikme" serves this one encapsulation: reusing it would
        // reuse the ephemeral key.
        unsigned char fresh[kMaxNsk];
        const unsigned char *ikm = c->ikm;
        size_t ikmlen = c->ikmlen;
        // Without a caller's ikme, Nsk random bytes take its place: 32 for X25519, and 66 for
        // P-521, which just fills the array.
        if (ikm == nullptr) {
            if (info->Nsk > sizeof(fresh) ||
                RAND_priv_bytes_ex(c->libctx, fresh, info->Nsk, 0) <= 0)
                return 0;
            ikm = fresh;
            ikmlen = info->Nsk;
        }
        K *eph = Ops::ephemeral(*c, ikm, ikmlen);
        // These bytes determine the ephemeral private key, so they are wiped as soon as the key
        // exists, or has failed to.
        TESSARN_wipe(fresh, sizeof(fresh));
        // Runs even when the key could not be made, so a retry on this context starts from fresh
        // random input unless ikme is set again.
        clear_ikm(c);
        unsigned char eph_enc[kMaxNpk], recipient_enc[kMaxNpk];
        // The ephemeral key agrees with the recipient first; a sender key, if bound, supplies the
        // second agreement with the same recipient. A null c->sender turns that part off.
        bool ok = eph != nullptr && Ops::encode(eph, eph_enc, "enc") &&
                  Ops::encode(c->recipient, recipient_enc, "recipient") &&
                  derive_secret(*c, secret, eph, c->recipient, c->sender, c->recipient, eph_enc,
                                recipient_enc);
        Ops::free(eph);
        if (!ok)
            return 0;
        std::memcpy(enc, eph_enc, info->Npk);
        *enclen = info->Npk;
        *secretlen = info->Nsecret;
        return 1;
    }

    // Recovers the secret from enc with the recipient's private key, and needs a preceding
    // decapsulating init. A null secret with a length pointer is a size query, answered before enc
    // is looked at.
    static int decapsulate(void *vctx, unsigned char *secret, size_t *secretlen,
                           const unsigned char *enc, size_t enclen)
    {
        auto *c = static_cast<C *>(vctx);
        if (!tsrn_prov_is_running() || c == nullptr || c->recipient == nullptr ||
            c->op != Op::decap)
            return 0;
        if (c->mode != kModeDhkem) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_MODE);
            return -2;
        }
        const TSRN_HPKE_KEM_INFO *info = c->info;
        if (secretlen == nullptr) {
            ERR_raise(ERR_LIB_PROV, PROV_R_NULL_LENGTH_POINTER);
            return 0;
        }
        if (secret == nullptr) {
            *secretlen = info->Nsecret;
            return 1;
        }
        if (*secretlen < info->Nsecret) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_BAD_LENGTH, "*secretlen too small");
            return 0;
        }
        // The length must match exactly, because derive_secret copies Npk bytes from enc into the
        // context.
        if (enc == nullptr || enclen != info->Npk) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY, "Invalid enc public key");
            return 0;
        }
        K *eph = Ops::decode_enc(*c, enc, enclen);
        unsigned char recipient_enc[kMaxNpk];
        // The derived secret is formed aside so that a failure leaves the
        // caller's buffer untouched.
        unsigned char out[kMaxPrk];
        // Mirrors encapsulate with private and public roles swapped, which yields the same
        // agreements. The recipient is always present, so the explicit test on sender is what
        // keeps priv2 null in the unauthenticated mode.
        bool ok = eph != nullptr && Ops::encode(c->recipient, recipient_enc, "recipient") &&
                  derive_secret(*c, out, c->recipient, eph,
                                c->sender != nullptr ? c->recipient : nullptr, c->sender, enc,
                                recipient_enc);
        Ops::free(eph);
        if (ok) {
            std::memcpy(secret, out, info->Nsecret);
            *secretlen = info->Nsecret;
        }
        TESSARN_wipe(out, sizeof(out));
        return ok ? 1 : 0;
    }
};

}  // namespace tsrn_dhkem

#endif
