// SLH-DSA parameter sets and the key object: creation for a set name,
// release, duplication by selection, comparison, import from parameter
// arrays and raw bytes, accessors and the text dump.

#include <cstring>

#include "crypto/slh_dsa.h"
#include "internal/obj_nids.h"
#include "slh_dsa_local.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/str.h"

// Maps a set name to a fixed parameter row and ties that row to a key object holding the key
// bytes, the fetched digests and the function tables the signature code calls. The bytes share one
// buffer, key->priv: the private half fills the first 2n bytes, the public half the next 2n. pub
// is null while no material is loaded and otherwise points into that buffer, and has_priv tells
// whether the first half counts. A key starts empty, is filled by import or by a raw setter, and
// keeps its row for life, so every length comes from the row's n.
#define SLH_PARAMS(name, type, shake, n, h, d, a, k, m, cat, sig_len)                             \
    {name, type, shake, n, h, d, (h) / (d), a, k, m, cat, 2 * (n), sig_len}

// The macro derives the height of one layer as h / d, so d must divide h: 63 / 7 gives 9 for the
// 128s sets. The row with the null name ends the loops over the table, so a new set has to go
// before it.
constexpr SLH_DSA_PARAMS tsrn_slh_dsa_params_table[] = {
    SLH_PARAMS("SLH-DSA-SHA2-128s", NID_id_slh_dsa_sha2_128s, 0, 16, 63, 7, 12, 14, 30, 1, 7856),
    SLH_PARAMS("SLH-DSA-SHAKE-128s", NID_id_slh_dsa_shake_128s, 1, 16, 63, 7, 12, 14, 30, 1, 7856),
    SLH_PARAMS("SLH-DSA-SHA2-128f", NID_id_slh_dsa_sha2_128f, 0, 16, 66, 22, 6, 33, 34, 1, 17088),
    SLH_PARAMS("SLH-DSA-SHAKE-128f", NID_id_slh_dsa_shake_128f, 1, 16, 66, 22, 6, 33, 34, 1, 17088),
    SLH_PARAMS("SLH-DSA-SHA2-192s", NID_id_slh_dsa_sha2_192s, 0, 24, 63, 7, 14, 17, 39, 3, 16224),
    SLH_PARAMS("SLH-DSA-SHAKE-192s", NID_id_slh_dsa_shake_192s, 1, 24, 63, 7, 14, 17, 39, 3, 16224),
    SLH_PARAMS("SLH-DSA-SHA2-192f", NID_id_slh_dsa_sha2_192f, 0, 24, 66, 22, 8, 33, 42, 3, 35664),
    SLH_PARAMS("SLH-DSA-SHAKE-192f", NID_id_slh_dsa_shake_192f, 1, 24, 66, 22, 8, 33, 42, 3, 35664),
    SLH_PARAMS("SLH-DSA-SHA2-256s", NID_id_slh_dsa_sha2_256s, 0, 32, 64, 8, 14, 22, 47, 5, 29792),
    SLH_PARAMS("SLH-DSA-SHAKE-256s", NID_id_slh_dsa_shake_256s, 1, 32, 64, 8, 14, 22, 47, 5, 29792),
    SLH_PARAMS("SLH-DSA-SHA2-256f", NID_id_slh_dsa_sha2_256f, 0, 32, 68, 17, 9, 35, 49, 5, 49856),
    SLH_PARAMS("SLH-DSA-SHAKE-256f", NID_id_slh_dsa_shake_256f, 1, 32, 68, 17, 9, 35, 49, 5, 49856),
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

namespace {

// The signature length follows from the other columns.
constexpr bool sig_len_consistent()
{
    for (const SLH_DSA_PARAMS *p = tsrn_slh_dsa_params_table; p->name != nullptr; p++) {
        const int len = 2 * p->n + 3;
        // One n-byte randomizer, k FORS parts of a + 1 values, then d layers of len + hp values.
        // For 128s: 16 + 14 * 13 * 16 + 7 * (35 + 9) * 16 = 16 + 2912 + 4928 = 7856.
        if (p->sig_len != p->n + p->k * (p->a + 1) * p->n + p->d * (len + p->hp) * p->n)
            return false;
    }
    return true;
}
// A row whose length disagrees with its other columns stops the build.
static_assert(sig_len_consistent(), "SLH-DSA signature lengths");

inline size_t n_of(const SLH_DSA_KEY *key)
{
    return static_cast<size_t>(key->params->n);
}

// Also serves keys that are only partly built, so a field not yet acquired must be null here. The
// key bytes are an array inside the struct and have to be wiped before the struct is freed.
void release(SLH_DSA_KEY *key)
{
    EVP_MD_free(key->md);
    EVP_MD_free(key->md_big);
    EVP_MAC_free(key->hmac);
    TSRN_free(key->propq);
    TESSARN_wipe(key->priv, sizeof(key->priv));
    TSRN_free(key);
}

// Label on a line, then the bytes as hex pairs separated by ':', 16 to a
// line indented by 4 spaces.
int print_labeled_buf(BIO *out, const char *label, const uint8_t *buf, size_t len)
{
    if (BIO_printf(out, "%s\n", label) <= 0)
        return 0;
    for (size_t i = 0; i < len; i++) {
        if (i % 16 == 0 && BIO_printf(out, "%s", i == 0 ? "    " : "\n    ") <= 0)
            return 0;
        // The separator depends on the position in the whole buffer, not in the line: 17 bytes
        // print as 16 pairs ending in ':' and then a second line with one bare pair.
        if (BIO_printf(out, "%02x%s", buf[i], i + 1 < len ? ":" : "") <= 0)
            return 0;
    }
    return BIO_printf(out, "\n") > 0;
}

} // namespace

const SLH_DSA_PARAMS *tsrn_slh_dsa_params_get(const char *name)
{
    if (name == nullptr)
        return nullptr;
    // The match is case-sensitive, unlike tsrn_slh_dsa_key_type_matches. The returned row is
    // static, so keys keep the pointer without owning it.
    for (const SLH_DSA_PARAMS *p = tsrn_slh_dsa_params_table; p->name != nullptr; p++)
        if (std::strcmp(p->name, name) == 0)
            return p;
    return nullptr;
}

SLH_DSA_KEY *tsrn_slh_dsa_key_new(TSRN_LIB_CTX *libctx, const char *propq, const char *alg)
{
    const SLH_DSA_PARAMS *params = tsrn_slh_dsa_params_get(alg);
    if (params == nullptr)
        return nullptr;
    // Zeroed memory gives the empty state, with pub null and has_priv 0, and lets release run
    // after a failure at any later step.
    auto *key = static_cast<SLH_DSA_KEY *>(TSRN_zalloc(sizeof(SLH_DSA_KEY)));
    if (key == nullptr)
        return nullptr;
    key->libctx = libctx;
    key->params = params;
    // The key owns its copy of the property query, so the caller's string need not outlive this
    // call.
    if (propq != nullptr && (key->propq = TSRN_strdup(propq)) == nullptr)
        goto err;
    key->md = EVP_MD_fetch(libctx, params->is_shake ? "SHAKE-256" : "SHA2-256", propq);
    if (key->md == nullptr)
        goto err;
    if (!params->is_shake) {
        // Category 1 SHA-2 sets work with SHA2-256 alone; categories 3 and 5 also need SHA2-512.
        // SHAKE sets skip this block and leave md_big and hmac null.
        if (params->category != 1
            && (key->md_big = EVP_MD_fetch(libctx, "SHA2-512", propq)) == nullptr)
            goto err;
        if ((key->hmac = EVP_MAC_fetch(libctx, "HMAC", propq)) == nullptr)
            goto err;
    }
    key->adrs_func = tsrn_slh_get_adrs_func(params->is_shake);
    key->hash_func = tsrn_slh_get_hash_func(params->is_shake, params->category);
    return key;
err:
    release(key);
    return nullptr;
}

void tsrn_slh_dsa_key_free(SLH_DSA_KEY *key)
{
    if (key != nullptr)
        release(key);
}

// Copies the struct whole, then replaces whatever must not be shared: digests and MAC by a new
// reference, propq by a new string, pub by a pointer into the new buffer. The parameter row,
// function tables and libctx stay shared.
SLH_DSA_KEY *tsrn_slh_dsa_key_dup(const SLH_DSA_KEY *src, int selection)
{
    if (src == nullptr)
        return nullptr;
    auto *key = static_cast<SLH_DSA_KEY *>(TSRN_malloc(sizeof(SLH_DSA_KEY)));
    if (key == nullptr)
        return nullptr;
    std::memcpy(key, src, sizeof(*key));
    // These pointers still belong to src. They are cleared before the first step that can fail,
    // since release would otherwise drop references and free a string that src still uses.
    key->propq = nullptr;
    key->pub = nullptr;
    key->has_priv = 0;
    key->md = key->md_big = nullptr;
    key->hmac = nullptr;
    if ((src->md != nullptr && !EVP_MD_up_ref(src->md))) {
        release(key);
        return nullptr;
    }
    // Stored only once the reference is taken, so a failure above leaves null and release drops
    // nothing extra. md_big and hmac follow the same order.
    key->md = src->md;
    if (src->md_big != nullptr) {
        if (!EVP_MD_up_ref(src->md_big)) {
            release(key);
            return nullptr;
        }
        key->md_big = src->md_big;
    }
    if (src->hmac != nullptr) {
        if (!EVP_MAC_up_ref(src->hmac)) {
            release(key);
            return nullptr;
        }
        key->hmac = src->hmac;
    }
    if (src->propq != nullptr && (key->propq = TSRN_strdup(src->propq)) == nullptr) {
        release(key);
        return nullptr;
    }
    const size_t n = n_of(src);
    const bool want_priv = (selection & SLH_DSA_SELECT_PRIVATE) != 0 && src->has_priv;
    const bool want_any = (selection & (SLH_DSA_SELECT_PRIVATE | SLH_DSA_SELECT_PUBLIC)) != 0;
    // A copy without the private part holds no secret bytes.
    if (!want_priv)
        TESSARN_wipe(key->priv, 2 * n);
    // With neither half selected, or an empty source, the copy keeps its parameter set but no key
    // bytes.
    if (!want_any || src->pub == nullptr) {
        TESSARN_wipe(key->priv, sizeof(key->priv));
    } else {
        // The pointer has to be rebuilt, as the copied one led into src's buffer. Selecting only
        // the private half still brings the public one along, so a key with has_priv set also has
        // pub.
        key->pub = key->priv + 2 * n;
        key->has_priv = want_priv ? 1 : 0;
    }
    return key;
}

int tsrn_slh_dsa_key_equal(const SLH_DSA_KEY *key1, const SLH_DSA_KEY *key2, int selection)
{
    // Rows are compared by address, which works because tsrn_slh_dsa_params_get hands out pointers
    // into the one table.
    if (key1 == nullptr || key2 == nullptr || key1->params != key2->params)
        return 0;
    // With no key half selected, having the same parameter set is enough.
    if ((selection & (SLH_DSA_SELECT_PRIVATE | SLH_DSA_SELECT_PUBLIC)) == 0)
        return 1;
    const size_t n = n_of(key1);
    // The first half that is selected and present in both keys decides the result. When there is
    // no such half, the keys count as unequal.
    if ((selection & SLH_DSA_SELECT_PUBLIC) != 0 && key1->pub != nullptr && key2->pub != nullptr)
        return std::memcmp(key1->pub, key2->pub, 2 * n) == 0;
    // Secret bytes go through the constant-time compare, so timing does not tell where they
    // differ; the public bytes above can use memcmp.
    if ((selection & SLH_DSA_SELECT_PRIVATE) != 0 && key1->has_priv && key2->has_priv)
        return CRYPTO_memcmp(key1->priv, key2->priv, 2 * n) == 0;
    return 0;
}

int tsrn_slh_dsa_key_has(const SLH_DSA_KEY *key, int selection)
{
    if (key == nullptr || (selection & (SLH_DSA_SELECT_PRIVATE | SLH_DSA_SELECT_PUBLIC)) == 0)
        return 0;
    // A null pub means no material at all, so this test covers a request for the private half too.
    if (key->pub == nullptr)
        return 0;
    return (selection & SLH_DSA_SELECT_PRIVATE) == 0 || key->has_priv;
}

// The lengths are checked before anything is written: a refused import
// leaves the key as it was.
int tsrn_slh_dsa_key_fromdata(SLH_DSA_KEY *key, const TSRN_PARAM *param_pub,
                              const TSRN_PARAM *param_priv, int include_private)
{
    if (key == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const size_t n = n_of(key);
    const void *priv = nullptr, *pub = nullptr;
    size_t priv_len = 0, pub_len = 0;

    if (include_private && param_priv != nullptr) {
        if (!TSRN_PARAM_get_octet_string_ptr(param_priv, &priv, &priv_len)) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY, "%s: private key is not an octet string",
                           key->params->name);
            return 0;
        }
        // Two private forms are accepted. With n = 16, 64 bytes are a complete key and param_pub
        // is not looked at, while 32 bytes are the private half alone and need the public key from
        // param_pub.
        if (priv_len == 4 * n)
            return tsrn_slh_dsa_set_priv(key, static_cast<const uint8_t *>(priv), priv_len);
        if (priv_len != 2 * n) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH,
                           "%s: private key of %zu bytes, expected %zu or %zu",
                           key->params->name, priv_len, 2 * n, 4 * n);
            return 0;
        }
    }
    if (param_pub == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_MISSING_KEY, "%s: no public key", key->params->name);
        return 0;
    }
    if (!TSRN_PARAM_get_octet_string_ptr(param_pub, &pub, &pub_len) || pub_len != 2 * n) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH,
                       "%s: public key must be %zu bytes", key->params->name, 2 * n);
        return 0;
    }
    if (priv != nullptr)
        std::memcpy(key->priv, priv, 2 * n);
    std::memcpy(key->priv + 2 * n, pub, 2 * n);
    key->pub = key->priv + 2 * n;
    // priv stays null when include_private is 0, even if the caller passed param_priv, and the key
    // is then marked public-only.
    key->has_priv = priv != nullptr;
    return 1;
}

namespace {

// Refuses a missing argument or a length other than want, with one error.
int check_raw(const SLH_DSA_KEY *key, const uint8_t *bytes, size_t len, size_t want,
              const char *what)
{
    if (key == nullptr || bytes == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (len != want) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, "%s: %s key of %zu bytes, expected %zu",
                       key->params->name, what, len, want);
        return 0;
    }
    return 1;
}

} // namespace

int tsrn_slh_dsa_set_priv(SLH_DSA_KEY *key, const uint8_t *priv, size_t priv_len)
{
    // The arguments are evaluated before check_raw can refuse a null key, so n_of must not be
    // called on one; the 0 is never compared.
    if (!check_raw(key, priv, priv_len, key != nullptr ? 4 * n_of(key) : 0, "private"))
        return 0;
    const size_t n = n_of(key);
    // The 4n bytes carry both halves, so one copy loads the public key too. The root is stored as
    // given, not recomputed here.
    std::memcpy(key->priv, priv, 4 * n);
    key->has_priv = 1;
    key->pub = key->priv + 2 * n;
    return 1;
}

int tsrn_slh_dsa_set_pub(SLH_DSA_KEY *key, const uint8_t *pub, size_t pub_len)
{
    if (!check_raw(key, pub, pub_len, key != nullptr ? 2 * n_of(key) : 0, "public"))
        return 0;
    const size_t n = n_of(key);
    // A public key replaces a private one: no secret stays behind.
    TESSARN_wipe(key->priv, 2 * n);
    std::memcpy(key->priv + 2 * n, pub, 2 * n);
    key->pub = key->priv + 2 * n;
    key->has_priv = 0;
    return 1;
}

int tsrn_slh_dsa_key_type_matches(const SLH_DSA_KEY *key, const char *alg)
{
    return key != nullptr && alg != nullptr
           && TESSARN_ascii_casecmp(key->params->name, alg) == 0;
}

int tsrn_slh_dsa_key_to_text(BIO *out, const SLH_DSA_KEY *key, int selection)
{
    if (out == nullptr || key == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const char *name = key->params->name;
    const size_t n = n_of(key);
    // Missing material is refused before anything is written, so this error leaves no partial
    // dump.
    if (key->pub == nullptr || ((selection & SLH_DSA_SELECT_PRIVATE) != 0 && !key->has_priv)) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_MISSING_KEY, "no %s key material available", name);
        return 0;
    }
    if ((selection & SLH_DSA_SELECT_PRIVATE) != 0) {
        // The private dump covers all 4n bytes, so the public half appears at its end and again
        // under "pub:" below.
        if (BIO_printf(out, "%s Private-Key:\n", name) <= 0
            || !print_labeled_buf(out, "priv:", key->priv, 4 * n))
            return 0;
    } else if ((selection & SLH_DSA_SELECT_PUBLIC) != 0) {
        if (BIO_printf(out, "%s Public-Key:\n", name) <= 0)
            return 0;
    }
    return print_labeled_buf(out, "pub:", key->pub, 2 * n);
}

size_t tsrn_slh_dsa_key_get_n(const SLH_DSA_KEY *key)
{
    return n_of(key);
}
const char *tsrn_slh_dsa_key_get_name(const SLH_DSA_KEY *key)
{
    return key->params->name;
}
int tsrn_slh_dsa_key_get_type(const SLH_DSA_KEY *key)
{
    return key->params->type;
}
// The pointer is borrowed from the key. Null means a public-only or empty key, although the length
// getter still answers 4n then.
const uint8_t *tsrn_slh_dsa_key_get_priv(const SLH_DSA_KEY *key)
{
    return key->has_priv ? key->priv : nullptr;
}
size_t tsrn_slh_dsa_key_get_priv_len(const SLH_DSA_KEY *key)
{
    return 4 * n_of(key);
}
// Null for a key without material; the length getter depends only on the parameter set and does
// not reveal that.
const uint8_t *tsrn_slh_dsa_key_get_pub(const SLH_DSA_KEY *key)
{
    return key->pub;
}
size_t tsrn_slh_dsa_key_get_pub_len(const SLH_DSA_KEY *key)
{
    return 2 * n_of(key);
}
int tsrn_slh_dsa_key_get_security_category(const SLH_DSA_KEY *key)
{
    return key->params->category;
}
size_t tsrn_slh_dsa_key_get_sig_len(const SLH_DSA_KEY *key)
{
    return static_cast<size_t>(key->params->sig_len);
}
