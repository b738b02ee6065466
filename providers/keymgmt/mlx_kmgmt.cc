// The hybrid ML-KEM key managers ("SecP256r1MLKEM768", "SecP384r1MLKEM1024",
// "X25519MLKEM768", "X448MLKEM1024", "curveSM2MLKEM768"). Both components
// are made, loaded and exported through the high-level key API.
#include "mlx_kmgmt.h"

#include <cstring>

#include "keymgmt_common.h"
#include "tessarn/bn.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/core_names.h"

// Manages keys made of an ML-KEM key and a classic key-exchange key that are loaded, exported and
// compared as one. Each row describes one pairing, and its index is the number that the dispatch
// tables at the end pass to the constructor and generator templates. Import and the
// encoded-public-key setter split one concatenated buffer into two component keys, while export
// and the parameter getter collect both back into one buffer. The state field tells whether the
// components are absent, public keys or key pairs, and later calls go by it.
extern const MLX_VARIANT_INFO tsrn_mlx_variants[kMlxVariants] = {
    {"SecP256r1MLKEM768", "EC", "P-256", 65, 32, 32, 1, ML_KEM_768_TYPE},
    {"SecP384r1MLKEM1024", "EC", "P-384", 97, 48, 48, 1, ML_KEM_1024_TYPE},
    {"X25519MLKEM768", "X25519", nullptr, 32, 32, 32, 0, ML_KEM_768_TYPE},
    {"X448MLKEM1024", "X448", nullptr, 56, 56, 56, 0, ML_KEM_1024_TYPE},
    {"curveSM2MLKEM768", "curveSM2", "SM2", 65, 32, 32, 1, ML_KEM_768_TYPE},
};

namespace {

using namespace tsrn_km;

constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kDomain = TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;

// Clears the pointers together with the state, so the key can be loaded afresh and no component is
// released twice. Either pointer may be null here, as after a load that stopped at its first
// component.
void drop_components(MLX_KEY *key)
{
    EVP_PKEY_free(key->mkey);
    EVP_PKEY_free(key->xkey);
    key->mkey = key->xkey = nullptr;
    key->state = kMlxHaveNothing;
}

// Takes ownership of propq whatever the outcome: it is stored in the key, or freed when the index
// is out of range or memory runs out. The zeroed allocation gives null components and state 0,
// which is kMlxHaveNothing.
MLX_KEY *mlx_new_key(TSRN_LIB_CTX *libctx, int v, char *propq)
{
    auto *key = v >= 0 && v < kMlxVariants ? static_cast<MLX_KEY *>(TSRN_zalloc(sizeof(MLX_KEY)))
                                           : nullptr;
    if (key == nullptr) {
        TSRN_free(propq);
        return nullptr;
    }
    key->libctx = libctx;
    key->propq = propq;
    // The key points into the static table, so two keys of one variant hold the same address;
    // mlx_match relies on that.
    key->xinfo = &tsrn_mlx_variants[v];
    key->minfo = tsrn_ml_kem_get_vinfo(key->xinfo->ml_kem_variant);
    return key;
}

// The variant is a template argument because the function receives nothing but the provider
// context and could not learn it otherwise.
template <int V> void *mlx_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return mlx_new_key(provctx != nullptr ? libctx_of(provctx) : nullptr, V, nullptr);
}

void mlx_free(void *keydata)
{
    auto *key = static_cast<MLX_KEY *>(keydata);
    if (key == nullptr)
        return;
    TSRN_free(key->propq);
    drop_components(key);
    TSRN_free(key);
}

int mlx_has(const void *keydata, int selection)
{
    const auto *key = static_cast<const MLX_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    // Nothing was asked about key material, so nothing can be absent.
    if (!has_keypair(selection))
        return 1;
    if ((selection & kPriv) != 0)
        return key->state == kMlxHavePrvkey;
    // A key pair holds its public half too, so states 1 and 2 both satisfy a public-only question.
    return key->state != kMlxHaveNothing;
}

int mlx_match(const void *keydata1, const void *keydata2, int selection)
{
    const auto *k1 = static_cast<const MLX_KEY *>(keydata1);
    const auto *k2 = static_cast<const MLX_KEY *>(keydata2);
    // This test runs before the selection is looked at, so keys of different variants never match,
    // even when no key-pair bits are set.
    if (k1 == nullptr || k2 == nullptr || k1->xinfo != k2->xinfo)
        return 0;
    if (!has_keypair(selection))
        return 1;
    // An empty key and a filled one differ, while two empty ones match in the next test. Both
    // tests must come before the comparison, since an empty key has null component pointers.
    if ((k1->state == kMlxHaveNothing) != (k2->state == kMlxHaveNothing))
        return 0;
    if (k1->state == kMlxHaveNothing)
        return 1;
    // Exactly 1 is demanded, so any other result, an error included, counts as a mismatch.
    return EVP_PKEY_compare(k1->mkey, k2->mkey) == 1 && EVP_PKEY_compare(k1->xkey, k2->xkey) == 1;
}

// ---- loading components ----

struct Lengths {
    size_t ml_kem, classic;
};

// Loads component i of the key from buf (the concatenated encoding) under
// the parameter name with the key-manager selection.
bool load_component(MLX_KEY *key, int i, const unsigned char *buf, const char *name,
                    int selection, const Lengths &len)
{
    // i is a position in the encoding, and the part at position ml_kem_slot is the ML-KEM one.
    // With slot 1, as for SecP256r1MLKEM768, i = 0 is the P-256 part and i = 1 the ML-KEM part.
    const MLX_VARIANT_INFO *x = key->xinfo;
    const bool ml = i == x->ml_kem_slot;
    const char *alg = ml ? key->minfo->name : x->algorithm_name;
    // Each part starts after whatever precedes it. For an X25519MLKEM768 public key the slot is 0,
    // so ML-KEM starts at 0 * 32 = 0 and X25519 at (1 - 0) * 1184 = 1184. For SecP256r1MLKEM768
    // the slot is 1, so P-256 starts at 0 and ML-KEM at 1 * 65 = 65.
    const unsigned char *src = ml ? buf + (size_t)i * len.classic
                                  : buf + (size_t)(1 - x->ml_kem_slot) * len.ml_kem;
    // Room for the key value, the group name and the end marker.
    TSRN_PARAM params[3];
    size_t n = 0;
    // An EC private key is a number (native byte order in the array).
    unsigned char scalar[64];
    // Variants with a group name, curveSM2 included, pass the private value as a number; X25519
    // and X448 have none and pass raw bytes as ML-KEM does.
    const bool ec_priv =
        !ml && x->group_name != nullptr && std::strcmp(name, TSRN_PKEY_PARAM_PRIV) == 0;
    if (ec_priv) {
        // The length test guards the fixed scalar buffer. The longest private value in the table
        // that comes this way has 48 bytes, for P-384; a row needing more than 64 would fail to
        // load.
        BIGNUM *bn = len.classic <= sizeof(scalar)
                         ? BN_from_bytes_be(src, (int)len.classic, nullptr)
                         : nullptr;
        // Padding to the full length matters because a number with leading zero bytes is shorter
        // than the length declared in the parameter.
        const bool ok = bn != nullptr &&
                        BN_to_bytes_le_padded(bn, scalar, (int)len.classic) == (int)len.classic;
        BN_release_wiped(bn);
        if (!ok)
            return false;
        params[n++] = TSRN_PARAM_construct_BN(name, scalar, len.classic);
    } else {
        params[n++] = TSRN_PARAM_construct_octet_string(name, const_cast<unsigned char *>(src),
                                                        ml ? len.ml_kem : len.classic);
    }
    if (!ml && x->group_name != nullptr)
        params[n++] = TSRN_PARAM_construct_utf8_string(TSRN_PKEY_PARAM_GROUP,
                                                       const_cast<char *>(x->group_name), 0);
    params[n] = TSRN_PARAM_construct_end();
    // The component's key manager is looked up with the key's own property query, so a query has
    // to be set before loading to have an effect here.
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(key->libctx, alg, key->propq);
    EVP_PKEY *pkey = nullptr;
    const bool ok = ctx != nullptr && EVP_PKEY_fromdata_init(ctx) > 0 &&
                    EVP_PKEY_fromdata(ctx, &pkey, selection, params) > 0;
    EVP_PKEY_CTX_free(ctx);
    // The private number has to stay in place until EVP_PKEY_fromdata has read the parameters, so
    // the wipe comes after it.
    TESSARN_wipe(scalar, sizeof(scalar));
    if (!ok)
        return false;
    (ml ? key->mkey : key->xkey) = pkey;
    return true;
}

// Loads both positions or neither: if one fails, whatever was loaded is dropped and the key is
// empty again. Raising the state after success is left to the caller.
bool load_both(MLX_KEY *key, const unsigned char *buf, const char *name, int selection,
               const Lengths &len)
{
    for (int i = 0; i < 2; i++) {
        if (!load_component(key, i, buf, name, selection, len)) {
            drop_components(key);
            return false;
        }
    }
    return true;
}

// The number is the slot in Decoded, so d.p[0] below is the private encoding and d.p[1] the public
// one.
const Key kImportKeys[] = {{TSRN_PKEY_PARAM_PRIV, 0}, {TSRN_PKEY_PARAM_PUB, 1}};

// Fills an empty key from the concatenated encodings. Lengths are checked before any component is
// loaded, and a zero length counts as an absent parameter.
int key_fromdata(MLX_KEY *key, const TSRN_PARAM params[], bool include_private)
{
    // A filled key is refused because load_component stores new component pointers without freeing
    // old ones.
    if (key->state != kMlxHaveNothing)
        return 0;
    Decoded d;
    if (!decode(params, kImportKeys, &d))
        return 0;
    const void *pub = nullptr, *priv = nullptr;
    size_t pub_len = 0, priv_len = 0;
    if (d.p[1] != nullptr && !TSRN_PARAM_get_octet_string_ptr(d.p[1], &pub, &pub_len))
        return 0;
    // A private encoding is read only if the selection asked for it; otherwise it is ignored and
    // the public one has to suffice.
    if (include_private && d.p[0] != nullptr &&
        !TSRN_PARAM_get_octet_string_ptr(d.p[0], &priv, &priv_len))
        return 0;
    const Lengths pub_lens{key->minfo->pubkey_len, key->xinfo->pubkey_bytes};
    const Lengths priv_lens{key->minfo->prvkey_len, key->xinfo->prvkey_bytes};
    // X25519MLKEM768, for example, takes exactly 1184 + 32 = 1216 public bytes and, below, 2400 +
    // 32 = 2432 private bytes.
    if (pub_len != 0 && pub_len != pub_lens.ml_kem + pub_lens.classic) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    if (pub_len == 0 && priv_len == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    if (priv_len != 0 && priv_len != priv_lens.ml_kem + priv_lens.classic) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    // The private encoding wins when both are given: the components are built from it alone, and
    // the public one has only had its length checked.
    if (priv_len != 0) {
        if (!load_both(key, static_cast<const unsigned char *>(priv), TSRN_PKEY_PARAM_PRIV,
                       kPriv | kDomain, priv_lens))
            return 0;
        key->state = kMlxHavePrvkey;
        return 1;
    }
    // Also reached when the selection included the private key but the caller supplied only the
    // public one; the key then ends in the public-only state.
    if (!load_both(key, static_cast<const unsigned char *>(pub), TSRN_PKEY_PARAM_PUB,
                   kPub | kDomain, pub_lens))
        return 0;
    key->state = kMlxHavePubkey;
    return 1;
}

int mlx_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    auto *key = static_cast<MLX_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr || !has_keypair(selection))
        return 0;
    return key_fromdata(key, params, (selection & kPriv) != 0);
}

// ---- collecting the component encodings ----

struct Collect {
    // Used in error messages only.
    const char *alg;
    // Start of the whole output buffers, shared by both components; null means that this half is
    // not wanted.
    unsigned char *pubbuf, *prvbuf;
    size_t puboff, prvoff, publen, prvlen;
    // Raised for each value written, so the caller can tell a delivered part from a missing one.
    int pubcount, prvcount;
};

const Key kSubKeys[] = {{TSRN_PKEY_PARAM_PRIV, 0}, {TSRN_PKEY_PARAM_PUB, 1}};

// Receives one component's parameters from EVP_PKEY_export and copies them to that component's
// place in the joint buffers. An absent value is no error here: its count stays 0 and the callers
// of collect decide whether that matters.
int export_sub_cb(const TSRN_PARAM params[], void *arg)
{
    auto *c = static_cast<Collect *>(arg);
    Decoded d;
    if (!decode(params, kSubKeys, &d))
        return 0;
    if (c->pubbuf != nullptr && d.p[1] != nullptr) {
        const void *src = nullptr;
        size_t got = 0;
        if (!TSRN_PARAM_get_octet_string_ptr(d.p[1], &src, &got))
            return 0;
        // The length must be exact because the space is cut to fit: a longer value would run into
        // the other component or past the buffer.
        if (got != c->publen) {
            ERR_raise_data(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR,
                           "Unexpected %s public key length %lu != %lu", c->alg,
                           (unsigned long)got, (unsigned long)c->publen);
            return 0;
        }
        std::memcpy(c->pubbuf + c->puboff, src, got);
        c->pubcount++;
    }
    if (c->prvbuf != nullptr && d.p[0] != nullptr) {
        const void *src = nullptr;
        size_t got = 0;
        if (d.p[0]->data_type == TSRN_PARAM_UNSIGNED_INTEGER) {
            // An EC private key: a number padded to the order size.
            BIGNUM *bn = nullptr;
            // Padding keeps the leading zeros, so a P-256 number of 31 significant bytes still
            // fills its 32 bytes. A failed read gives -1, which cannot equal the expected length.
            const int n = TSRN_PARAM_get_BN(d.p[0], &bn)
                              ? BN_to_bytes_be_padded(bn, c->prvbuf + c->prvoff, (int)c->prvlen)
                              : -1;
            BN_release_wiped(bn);
            if (n != (int)c->prvlen)
                return 0;
            c->prvcount++;
            return 1;
        }
        if (!TSRN_PARAM_get_octet_string_ptr(d.p[0], &src, &got))
            return 0;
        if (got != c->prvlen) {
            ERR_raise_data(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR,
                           "Unexpected %s private key length %zu != %zu", c->alg, got,
                           c->prvlen);
            return 0;
        }
        std::memcpy(c->prvbuf + c->prvoff, src, got);
        c->prvcount++;
    }
    return 1;
}

// Exports both components into pubbuf and prvbuf (each may be null); the
// numbers of public and private parts delivered.
bool collect(const MLX_KEY *key, int selection, unsigned char *pubbuf, unsigned char *prvbuf,
             int *pubcount, int *prvcount)
{
    // A false result may leave the buffers half written, as when only the second component fails,
    // so the callers have to clear them.
    const MLX_VARIANT_INFO *x = key->xinfo;
    *pubcount = *prvcount = 0;
    for (int i = 0; i < 2; i++) {
        const bool ml = i == x->ml_kem_slot;
        Collect c{};
        c.pubbuf = pubbuf;
        c.prvbuf = prvbuf;
        if (ml) {
            c.alg = key->minfo->name;
            // The offsets mirror those in load_component. In a SecP384r1MLKEM1024 private key,
            // slot 1 puts P-384 at 0 and ML-KEM at 1 * 48 = 48; in an X448MLKEM1024 one, slot 0
            // puts ML-KEM at 0 and X448 at 3168.
            c.puboff = (size_t)i * x->pubkey_bytes;
            c.prvoff = (size_t)i * x->prvkey_bytes;
            c.publen = key->minfo->pubkey_len;
            c.prvlen = key->minfo->prvkey_len;
        } else {
            c.alg = x->algorithm_name;
            c.puboff = (size_t)(1 - x->ml_kem_slot) * key->minfo->pubkey_len;
            c.prvoff = (size_t)(1 - x->ml_kem_slot) * key->minfo->prvkey_len;
            c.publen = x->pubkey_bytes;
            c.prvlen = x->prvkey_bytes;
        }
        if (EVP_PKEY_export(ml ? key->mkey : key->xkey, selection, export_sub_cb, &c) <= 0)
            return false;
        *pubcount += c.pubcount;
        *prvcount += c.prvcount;
    }
    return true;
}

int mlx_export(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *key = static_cast<MLX_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr || cb == nullptr || !has_keypair(selection))
        return 0;
    if (key->state == kMlxHaveNothing) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    const size_t publen = key->minfo->pubkey_len + key->xinfo->pubkey_bytes;
    const size_t prvlen = key->minfo->prvkey_len + key->xinfo->prvkey_bytes;
    unsigned char *pub = nullptr, *prv = nullptr;
    bool ok = true;
    if ((selection & kPub) != 0)
        ok = (pub = static_cast<unsigned char *>(TSRN_malloc(publen))) != nullptr;
    // Asking a public-only key for its private half is no error: no private buffer is made, and
    // the callback gets no private parameter.
    if (ok && key->state == kMlxHavePrvkey && (selection & kPriv) != 0)
        ok = (prv = static_cast<unsigned char *>(TSRN_secure_zalloc(prvlen))) != nullptr;
    int pubcount = 0, prvcount = 0, ret = 0;
    if (ok && collect(key, selection, pub, prv, &pubcount, &prvcount)) {
        TSRN_PARAM params[3];
        size_t n = 0;
        // Both components must have delivered the value. With a count of 0 or 1 the parameter is
        // left out rather than passed on with a gap in it.
        if (pub != nullptr && pubcount == 2)
            params[n++] = TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_PUB, pub, publen);
        if (prv != nullptr && prvcount == 2)
            params[n++] = TSRN_PARAM_construct_octet_string(TSRN_PKEY_PARAM_PRIV, prv, prvlen);
        params[n] = TSRN_PARAM_construct_end();
        ret = cb(params, cbarg);
    }
    // The parameters refer to these buffers, so they are cleared and freed only after the callback
    // returns; a callback that wants to keep the bytes must copy them.
    TSRN_secure_clear_free(prv, prvlen);
    TSRN_clear_free(pub, publen);
    return ret;
}

// One list serves import and export, since both use the same two concatenated encodings.
const TSRN_PARAM kKeyTypes[] = {p_octets(TSRN_PKEY_PARAM_PRIV), p_octets(TSRN_PKEY_PARAM_PUB),
                                p_end()};

const TSRN_PARAM *mlx_types(int selection)
{
    return has_keypair(selection) ? kKeyTypes : nullptr;
}

// ---- parameters ----

const Key kGetKeys[] = {{TSRN_PKEY_PARAM_BITS, 0},
                        {TSRN_PKEY_PARAM_SECURITY_BITS, 1},
                        {TSRN_PKEY_PARAM_MAX_SIZE, 2},
                        {TSRN_PKEY_PARAM_SECURITY_CATEGORY, 3},
                        {TSRN_PKEY_PARAM_ENCODED_PUB_KEY, 4},
                        {TSRN_PKEY_PARAM_PRIV, 5}};

int mlx_get_params(void *keydata, TSRN_PARAM params[])
{
    auto *key = static_cast<MLX_KEY *>(keydata);
    Decoded d;
    if (key == nullptr || !decode(params, kGetKeys, &d))
        return 0;
    auto at = [&d](int slot) { return const_cast<TSRN_PARAM *>(d.p[slot]); };
    const ML_KEM_VINFO *m = key->minfo;
    // The order follows slots 0 to 3 of kGetKeys. The maximum size is that of a hybrid ciphertext,
    // an ML-KEM ciphertext plus a classic public key: 1088 + 32 = 1120 bytes for X25519MLKEM768.
    const int ints[] = {m->bits, m->secbits, (int)(m->ctext_len + key->xinfo->pubkey_bytes),
                        m->category};
    for (int i = 0; i < 4; i++)
        if (at(i) != nullptr && !TSRN_PARAM_set_int(at(i), ints[i]))
            return 0;
    // The values above come from the variant, so an empty key can answer them. An encoding asked
    // of it is left unset and the call still succeeds.
    if (key->state == kMlxHaveNothing)
        return 1;
    const size_t publen = m->pubkey_len + key->xinfo->pubkey_bytes;
    const size_t prvlen = m->prvkey_len + key->xinfo->prvkey_bytes;
    unsigned char *pubbuf = nullptr, *prvbuf = nullptr;
    // A private request on a public-only key is likewise skipped without an error.
    TSRN_PARAM *pub = at(4), *prv = key->state == kMlxHavePrvkey ? at(5) : nullptr;
    if (pub != nullptr) {
        if (pub->data_type != TSRN_PARAM_OCTET_STRING)
            return 0;
        // Set before the buffer is looked at, so null data serves as a size query and a caller
        // with too short a buffer also learns the size needed.
        pub->return_size = publen;
        if (pub->data != nullptr && pub->data_bytes < publen) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL,
                           "public key output buffer too short: %lu < %lu",
                           (unsigned long)pub->data_bytes, (unsigned long)publen);
            return 0;
        }
        pubbuf = static_cast<unsigned char *>(pub->data);
    }
    if (prv != nullptr) {
        if (prv->data_type != TSRN_PARAM_OCTET_STRING)
            return 0;
        prv->return_size = prvlen;
        if (prv->data != nullptr && prv->data_bytes < prvlen) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL,
                           "private key output buffer too short: %lu < %lu",
                           (unsigned long)prv->data_bytes, (unsigned long)prvlen);
            return 0;
        }
        prvbuf = static_cast<unsigned char *>(prv->data);
    }
    if (pubbuf == nullptr && prvbuf == nullptr)
        return 1;
    // The public bit goes with the private one: the EC key manager exports
    // a private key only together with its public key (left out here when
    // no public buffer was given).
    const int selection = (prvbuf != nullptr ? kPriv | kPub : 0) | (pubbuf != nullptr ? kPub : 0) |
                          (key->xinfo->group_name != nullptr ? kDomain : 0);
    int pubcount = 0, prvcount = 0;
    // Only the requested values have to be complete: with a private buffer alone, pubcount stays 0
    // and is not tested.
    if (collect(key, selection, pubbuf, prvbuf, &pubcount, &prvcount) &&
        (pubbuf == nullptr || pubcount == 2) && (prvbuf == nullptr || prvcount == 2))
        return 1;
    // One component may already have been written to the caller's buffers, so a failure must not
    // leave its bytes behind. Only the encoding's own length is wiped, even if the buffer is
    // larger.
    if (pubbuf != nullptr)
        TESSARN_wipe(pubbuf, publen);
    if (prvbuf != nullptr)
        TESSARN_wipe(prvbuf, prvlen);
    return 0;
}

const TSRN_PARAM kGettable[] = {p_int(TSRN_PKEY_PARAM_BITS),
                                p_int(TSRN_PKEY_PARAM_SECURITY_BITS),
                                p_int(TSRN_PKEY_PARAM_MAX_SIZE),
                                p_int(TSRN_PKEY_PARAM_SECURITY_CATEGORY),
                                p_octets(TSRN_PKEY_PARAM_ENCODED_PUB_KEY),
                                p_octets(TSRN_PKEY_PARAM_PRIV),
                                p_end()};

const TSRN_PARAM *mlx_gettable_params(void *)
{
    return kGettable;
}

const Key kSetKeys[] = {{TSRN_PKEY_PARAM_PROPERTIES, 0}, {TSRN_PKEY_PARAM_ENCODED_PUB_KEY, 1}};

// Accepts a property query at any time but a public encoding only while the key is empty. The
// query is handled first, so a call with both loads the components under the new query.
int mlx_set_params(void *keydata, const TSRN_PARAM params[])
{
    auto *key = static_cast<MLX_KEY *>(keydata);
    Decoded d;
    if (key == nullptr || !decode(params, kSetKeys, &d))
        return 0;
    if (d.p[0] != nullptr) {
        // The pointer is cleared before the copy is tried, so a failed copy cannot leave the key
        // holding a freed string.
        TSRN_free(key->propq);
        key->propq = nullptr;
        if (!replace_string(&key->propq, d.p[0]))
            return 0;
    }
    if (d.p[1] == nullptr)
        return 1;
    if (key->state != kMlxHaveNothing) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE,
                       "keys cannot be mutated");
        return 0;
    }
    const Lengths lens{key->minfo->pubkey_len, key->xinfo->pubkey_bytes};
    const void *pub = nullptr;
    size_t len = 0;
    // A zero length is an error here, unlike in key_fromdata, where it means that the parameter is
    // absent.
    if (!TSRN_PARAM_get_octet_string_ptr(d.p[1], &pub, &len) || len != lens.ml_kem + lens.classic) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        return 0;
    }
    if (!load_both(key, static_cast<const unsigned char *>(pub), TSRN_PKEY_PARAM_PUB,
                   kPub | kDomain, lens))
        return 0;
    key->state = kMlxHavePubkey;
    return 1;
}

const TSRN_PARAM kSettable[] = {p_octets(TSRN_PKEY_PARAM_ENCODED_PUB_KEY),
                                p_utf8(TSRN_PKEY_PARAM_PROPERTIES), p_end()};

const TSRN_PARAM *mlx_settable_params(void *)
{
    return kSettable;
}

// With both key-pair bits selected, a public-only key can be duplicated too, as its state comes
// along in the struct copy.
void *mlx_dup(const void *keydata, int selection)
{
    const auto *src = static_cast<const MLX_KEY *>(keydata);
    if (!tsrn_prov_is_running() || src == nullptr)
        return nullptr;
    auto *key = static_cast<MLX_KEY *>(TSRN_malloc(sizeof(MLX_KEY)));
    if (key == nullptr)
        return nullptr;
    *key = *src;
    // The struct copy brought over the source's pointers. They are cleared before anything can
    // fail, since mlx_free would otherwise release components that the source still owns.
    key->mkey = key->xkey = nullptr;
    if (src->propq != nullptr && (key->propq = TSRN_strdup(src->propq)) == nullptr) {
        TSRN_free(key);
        return nullptr;
    }
    // Without key material to copy, the result is an empty key of the same variant with its own
    // copy of the property query.
    if (src->state == kMlxHaveNothing || !has_keypair(selection)) {
        key->state = kMlxHaveNothing;
        return key;
    }
    if ((selection & TSRN_KEYMGMT_SELECT_KEYPAIR) != TSRN_KEYMGMT_SELECT_KEYPAIR) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_UNSUPPORTED_SELECTION,
                       "duplication of partial key material not supported");
        mlx_free(key);
        return nullptr;
    }
    key->mkey = EVP_PKEY_dup(src->mkey);
    key->xkey = EVP_PKEY_dup(src->xkey);
    // One of the two copies may have succeeded, and mlx_free releases it along with the rest.
    if (key->mkey == nullptr || key->xkey == nullptr) {
        mlx_free(key);
        return nullptr;
    }
    return key;
}

// ---- generation ----

struct MlxGenCtx {
    TSRN_LIB_CTX *libctx;
    // Owned by the context until mlx_gen passes it to the new key.
    char *propq;
    int selection;
    // An index into tsrn_mlx_variants.
    int evp_type;
};

const Key kGenKeys[] = {{TSRN_PKEY_PARAM_PROPERTIES, 0}};

int mlx_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    auto *g = static_cast<MlxGenCtx *>(genctx);
    Decoded d;
    if (g == nullptr || !decode(params, kGenKeys, &d))
        return 0;
    return d.p[0] == nullptr || replace_string(&g->propq, d.p[0]);
}

void mlx_gen_cleanup(void *genctx)
{
    auto *g = static_cast<MlxGenCtx *>(genctx);
    if (g == nullptr)
        return;
    TSRN_free(g->propq);
    TSRN_free(g);
}

// A selection of the public key alone is refused. Domain parameters alone are accepted, and
// mlx_gen then returns an empty key of the variant.
template <int V> void *mlx_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running() || (selection & (kPriv | kDomain)) == 0)
        return nullptr;
    auto *g = static_cast<MlxGenCtx *>(TSRN_zalloc(sizeof(MlxGenCtx)));
    if (g == nullptr)
        return nullptr;
    g->libctx = provctx != nullptr ? libctx_of(provctx) : nullptr;
    g->selection = selection;
    g->evp_type = V;
    if (!mlx_gen_set_params(g, params)) {
        mlx_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

void *mlx_gen(void *genctx, TSRN_CALLBACK *, void *)
{
    auto *g = static_cast<MlxGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr ||
        (g->selection & TSRN_KEYMGMT_SELECT_KEYPAIR) == kPub)
        return nullptr;
    MLX_KEY *key = mlx_new_key(g->libctx, g->evp_type, g->propq);
    // mlx_new_key has stored the string or freed it, so the context must forget it, or
    // mlx_gen_cleanup would free it a second time.
    g->propq = nullptr;
    if (key == nullptr || !has_keypair(g->selection))
        return key;
    const MLX_VARIANT_INFO *x = key->xinfo;
    key->mkey = EVP_PKEY_Q_keygen(key->libctx, key->propq, key->minfo->name);
    // Only "EC" needs the curve as an argument. The curveSM2 row has a group name as well, but
    // that one is used when loading; for generation its type name is enough.
    if (key->mkey != nullptr)
        key->xkey = x->group_name != nullptr && std::strcmp(x->algorithm_name, "EC") == 0
                        ? EVP_PKEY_Q_keygen(key->libctx, key->propq, x->algorithm_name,
                                            x->group_name)
                        : EVP_PKEY_Q_keygen(key->libctx, key->propq, x->algorithm_name);
    if (key->mkey == nullptr || key->xkey == nullptr) {
        mlx_free(key);
        return nullptr;
    }
    key->state = kMlxHavePrvkey;
    return key;
}

const TSRN_PARAM kGenSettable[] = {p_utf8(TSRN_PKEY_PARAM_PROPERTIES), p_end()};

const TSRN_PARAM *mlx_gen_settable_params(void *, void *)
{
    return kGenSettable;
}

}  // namespace

// Only the NEW and GEN_INIT entries depend on the variant; the others are the same functions in
// each table. The zero entry marks the end.
#define MLX_KEYMGMT(tag, v)                                                                        \
    extern const TSRN_DISPATCH_ENTRY tsrn_##tag##_keymgmt_functions[] = {                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, mlx_new<v>),                                             \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_FREE, mlx_free),                                              \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, mlx_get_params),                                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, mlx_gettable_params),                        \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SET_PARAMS, mlx_set_params),                                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SETTABLE_PARAMS, mlx_settable_params),                        \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_HAS, mlx_has),                                                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_MATCH, mlx_match),                                            \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, mlx_gen_init<v>),                                   \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, mlx_gen_set_params),                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, mlx_gen_settable_params),                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, mlx_gen),                                                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_CLEANUP, mlx_gen_cleanup),                                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_DUP, mlx_dup),                                                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, mlx_import),                                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, mlx_types),                                     \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT, mlx_export),                                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, mlx_types),                                     \
        {0, nullptr},                                                                              \
    }

// The number must be the row of the matching name in tsrn_mlx_variants: 0 is SecP256r1MLKEM768 and
// 4 is curveSM2MLKEM768. Reordering the rows without changing these lines would give keys the
// wrong curve and lengths.
MLX_KEYMGMT(secp256r1mlkem768, 0);
MLX_KEYMGMT(secp384r1mlkem1024, 1);
MLX_KEYMGMT(x25519mlkem768, 2);
MLX_KEYMGMT(x448mlkem1024, 3);
MLX_KEYMGMT(curvesm2mlkem768, 4);
