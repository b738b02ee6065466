/*
 * Derives the message digest mu by hashing tr, an optional two-byte prefix with the context
 * string, and then the message, and squeezing a fixed-length result. Calls go init, then any
 * number of updates, then finalize, all on the one digest context that init allocates; the caller
 * owns it and frees it, since neither later call does. A separate lookup maps a pre-hash name to
 * its DER OID and digest length.
 */
#include "crypto/ml_dsa_mu.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/str.h"

EVP_MD_CTX *tsrn_ml_dsa_mu_init_tr(const EVP_MD *md, const unsigned char *tr, size_t tr_len,
                                   int encode, int prehash, const unsigned char *context,
                                   size_t context_len)
{
    // The prefix stores the context length in one byte, hence the limit of 255. Without encode,
    // the context and prehash arguments are ignored.
    if (md == nullptr || (encode && context_len > 255))
        return nullptr;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return nullptr;
    if (EVP_DigestInit_ex(ctx, md, nullptr) != 1 || EVP_DigestUpdate(ctx, tr, tr_len) != 1)
        goto err;
    if (encode) {
        // A plain message with a 5-byte context gets 00 05 and then those bytes; pre-hashed, it
        // gets 01 05.
        const unsigned char prefix[2] = {(unsigned char)(prehash ? 1 : 0),
                                         (unsigned char)context_len};
        if (EVP_DigestUpdate(ctx, prefix, sizeof(prefix)) != 1
            || (context_len != 0 && EVP_DigestUpdate(ctx, context, context_len) != 1))
            goto err;
    }
    return ctx;
err:
    EVP_MD_CTX_free(ctx);
    return nullptr;
}

int tsrn_ml_dsa_mu_update(EVP_MD_CTX *ctx, const unsigned char *data, size_t len)
{
    return EVP_DigestUpdate(ctx, data, len);
}

int tsrn_ml_dsa_mu_finalize(EVP_MD_CTX *ctx, unsigned char *out, size_t out_len)
{
    // Checked before squeezing, so a wrong length leaves the digest state untouched.
    if (out_len != ML_DSA_MU_BYTES) {
        ERR_raise(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
        return 0;
    }
    return EVP_DigestSqueeze(ctx, out, out_len);
}

namespace {

// DER of 2.16.840.1.101.3.4.2.n: tag, length, then the nine arc bytes.
#define NIST_HASH_OID(n) {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, n}

const struct {
    const char *name;
    unsigned char oid[11];
    size_t digest_len;
} prehash_oids[] = {
    {"SHAKE-256", NIST_HASH_OID(12), 64}, {"SHAKE-128", NIST_HASH_OID(11), 32},
    {"SHA-224", NIST_HASH_OID(4), 28},    {"SHA-256", NIST_HASH_OID(1), 32},
    {"SHA-384", NIST_HASH_OID(2), 48},    {"SHA-512", NIST_HASH_OID(3), 64},
    {"SHA3-224", NIST_HASH_OID(7), 28},   {"SHA3-256", NIST_HASH_OID(8), 32},
    {"SHA3-384", NIST_HASH_OID(9), 48},   {"SHA3-512", NIST_HASH_OID(10), 64},
};

}  // namespace

// On a match, oid points into the static table, so the caller must not free it. On failure the
// outputs are left unset.
int tsrn_ml_dsa_prehash_oid(const char *name, const unsigned char **oid, size_t *oid_len,
                            size_t *digest_len)
{
    if (name == nullptr)
        return 0;
    for (const auto &e : prehash_oids) {
        if (TESSARN_ascii_casecmp(name, e.name) == 0) {
            *oid = e.oid;
            *oid_len = sizeof(e.oid);
            *digest_len = e.digest_len;
            return 1;
        }
    }
    return 0;
}
