// The TLS 1.2 PRF (P_hash over HMAC with SHA-256 or SHA-384) straight on
// the HMAC core, for a context whose TLS1-PRF and HMAC and the PRF digest
// are the built-in default provider's. The MD5/SHA-1 split of TLS 1.0 and
// 1.1, other digests and other providers take the KDF (t1_keys.cc).
//
// One core per derivation, keyed once with the secret: the A(i) chain and
// the output blocks restart it. No parameter arrays, no name lookups and no
// fetch per derivation.
#include <cstring>

#include "crypto/evp.h"
#include "crypto/hmac_core.h"
#include "hs_local.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"

namespace {

bool builtin_prov(const TSRN_PROVIDER *p)
{
    return p != nullptr && tsrn_provider_is_builtin_default(p) != 0;
}

bool direct_serves(const SSL_CONNECTION *s, const EVP_MD *md)
{
    const SSL_CTX *ctx = s->ssl.ctx;
    return md != nullptr && ctx->tls1prf != nullptr && builtin_prov(ctx->tls1prf->prov)
           && ctx->hmac != nullptr && builtin_prov(ctx->hmac->prov)
           && builtin_prov(EVP_MD_get0_provider(md))
           && (EVP_MD_is_a(md, "SHA2-256") || EVP_MD_is_a(md, "SHA2-384"));
}

bool absorb(TSRN_HMAC_CORE *c, const tls12_prf_seeds &seed)
{
    for (size_t i = 0; i < seed.n; i++)
        if (!tsrn_hmac_core_update(c, static_cast<const unsigned char *>(seed.data[i]), seed.len[i]))
            return false;
    return true;
}

}  // namespace

int tls12_direct_prf(SSL_CONNECTION *s, const EVP_MD *md, const tls12_prf_seeds &seed,
                     const unsigned char *sec, size_t slen, unsigned char *out, size_t olen)
{
    size_t seedlen = 0;
    for (size_t i = 0; i < seed.n; i++)
        seedlen += seed.len[i];
    // Empty inputs keep the KDF's own checks and errors.
    if (!direct_serves(s, md) || sec == nullptr || seedlen == 0 || olen == 0)
        return -1;
    TSRN_HMAC_CORE core;
    memset(&core, 0, sizeof(core));
    unsigned char a[EVP_MAX_MD_SIZE], block[EVP_MAX_MD_SIZE];
    const int size = EVP_MD_get_size(md);
    if (size <= 0 || size > EVP_MAX_MD_SIZE)
        return -1;
    const size_t hl = (size_t)size;
    // A(1) = HMAC(secret, seed); block i = HMAC(secret, A(i) + seed);
    // A(i+1) = HMAC(secret, A(i)).
    bool ok = tsrn_hmac_core_init(&core, md, sec, slen) && absorb(&core, seed) && tsrn_hmac_core_final(&core, a, nullptr);
    size_t done = 0;
    while (ok && done < olen) {
        ok = tsrn_hmac_core_restart(&core) && tsrn_hmac_core_update(&core, a, hl) && absorb(&core, seed)
             && tsrn_hmac_core_final(&core, block, nullptr);
        if (!ok)
            break;
        const size_t take = olen - done < hl ? olen - done : hl;
        memcpy(out + done, block, take);
        done += take;
        if (done < olen)
            ok = tsrn_hmac_core_restart(&core) && tsrn_hmac_core_update(&core, a, hl)
                 && tsrn_hmac_core_final(&core, a, nullptr);
    }
    tsrn_hmac_core_cleanup(&core);
    TESSARN_wipe(a, sizeof(a));
    TESSARN_wipe(block, sizeof(block));
    return ok ? 1 : 0;
}
