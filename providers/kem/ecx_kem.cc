// The DHKEM of RFC 9180 over X25519 and X448.
#include <cstring>

#include "crypto/ecx.h"
#include "dhkem_common.h"
#include "tessarn/crypto.h"
#include "tessarn/core_names.h"

using namespace tsrn_dhkem;

namespace {

using Ctx = tsrn_dhkem::Ctx<ECX_KEY>;

// ECX_KEY side of the engine. One set of functions serves both curves, with the recipient's kind
// deciding which one the created keys use.
struct EcxOps {
    // Two X448 agreements of 56 bytes each.
    static constexpr size_t kDhRoom = 112;
    // Three X448 public keys of 56 bytes: enc, recipient and sender.
    static constexpr size_t kContextRoom = 168;

    static bool up_ref(ECX_KEY *k) { return tsrn_ecx_key_up_ref(k) == 1; }
    static void free(ECX_KEY *k) { tsrn_ecx_key_free(k); }

    static int bind_info(const ECX_KEY *key, const TSRN_HPKE_KEM_INFO **info)
    {
        *info = tsrn_ecx_dhkem_info(key);
        // A missing record is a plain failure here, unlike the EC variant with its -2.
        return *info != nullptr ? 1 : 0;
    }

    // Decapsulation needs the own private key; a sender key must be of the
    // recipient's type, with its private key when it encapsulates.
    static int check_init(const ECX_KEY *recipient, const ECX_KEY *sender, bool encap)
    {
        if (!encap && recipient->private_key == nullptr)
            return 0;
        if (sender == nullptr)
            return 1;
        return sender->kind == recipient->kind && sender->key_length == recipient->key_length &&
               (!encap || sender->private_key != nullptr);
    }

    // Derives the private key from ikm, so equal ikm for the same curve repeats the key. The
    // caller owns the result; null means failure.
    static ECX_KEY *ephemeral(const Ctx &c, const unsigned char *ikm, size_t len)
    {
        ECX_KEY *k = tsrn_ecx_key_new(c.libctx, c.recipient->kind, 1, nullptr);
        // The steps depend on each other: the private buffer must exist before the derivation
        // writes into it, and the public key is computed from the finished private key.
        if (k == nullptr || tsrn_ecx_key_allocate_privkey(k) == nullptr ||
            tsrn_ecx_dhkem_derive_private(k, k->private_key, ikm, len) != 1 ||
            !tsrn_ecx_public_from_private(k)) {
            tsrn_ecx_key_free(k);
            return nullptr;
        }
        return k;
    }

    static ECX_KEY *decode_enc(const Ctx &c, const unsigned char *enc, size_t len)
    {
        ECX_KEY *k = tsrn_ecx_key_new(c.libctx, c.recipient->kind, 1, nullptr);
        // The parameter only wraps the caller's bytes, and its constructor takes a non-const
        // pointer, hence the cast. The resulting key has no private part, which the peer of an
        // agreement does not need.
        TSRN_PARAM pub = TSRN_PARAM_construct_octet_string(TSRN_KEM_PARAM_PUB,
                                                           const_cast<unsigned char *>(enc), len);
        if (k == nullptr || !tsrn_ecx_key_fromdata(k, &pub, nullptr, 0)) {
            tsrn_ecx_key_free(k);
            return nullptr;
        }
        return k;
    }

    static bool encode(const ECX_KEY *k, unsigned char *out, const char *)
    {
        // Without this test a key lacking its public half would put meaningless bytes into the KEM
        // context, and the two sides would derive different secrets.
        if (!k->has_public) {
            ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY);
            return false;
        }
        // Public keys on these curves are plain byte strings, so encoding is a copy: 32 bytes for
        // X25519, 56 for X448. The engine's buffers of kMaxNpk bytes hold either.
        std::memcpy(out, k->public_key, k->key_length);
        return true;
    }

    // On these curves the shared value is as long as a public key, so Npk serves as the agreement
    // length.
    static size_t dh_len(const TSRN_HPKE_KEM_INFO *info) { return info->Npk; }

    static bool dh(const Ctx &c, const ECX_KEY *priv, const ECX_KEY *pub, unsigned char *out)
    {
        size_t n = 0;
        // The peer's key comes first in this call, the reverse of this function's own order. The
        // limit is half the buffer, 56 bytes, because a second agreement may follow, and the
        // length written must equal the one derive_secret counts on.
        return tsrn_ecx_compute_key(pub, priv, c.info->Npk, out, &n, kDhRoom / 2) == 1 &&
               n == c.info->Npk;
    }
};

using EcxKem = tsrn_dhkem::Engine<EcxOps, ECX_KEY>;

#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

}  // namespace

// Here too extern gives the const table external linkage, and the zero entry marks its end.
extern const TSRN_DISPATCH_ENTRY tsrn_ecx_asym_kem_functions[] = {
    {TSRN_FUNC_KEM_NEWCTX, FN(EcxKem::newctx)},
    {TSRN_FUNC_KEM_ENCAPSULATE_INIT, FN(EcxKem::encapsulate_init)},
    {TSRN_FUNC_KEM_ENCAPSULATE, FN(EcxKem::encapsulate)},
    {TSRN_FUNC_KEM_DECAPSULATE_INIT, FN(EcxKem::decapsulate_init)},
    {TSRN_FUNC_KEM_DECAPSULATE, FN(EcxKem::decapsulate)},
    {TSRN_FUNC_KEM_FREECTX, FN(EcxKem::freectx)},
    {TSRN_FUNC_KEM_SET_CTX_PARAMS, FN(EcxKem::set_ctx_params)},
    {TSRN_FUNC_KEM_SETTABLE_CTX_PARAMS, FN(EcxKem::settable_ctx_params)},
    {TSRN_FUNC_KEM_AUTH_ENCAPSULATE_INIT, FN(EcxKem::auth_encapsulate_init)},
    {TSRN_FUNC_KEM_AUTH_DECAPSULATE_INIT, FN(EcxKem::auth_decapsulate_init)},
    {0, nullptr},
};
