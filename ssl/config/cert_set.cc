// The certificate set: its lifecycle, the key-type table behind the slots,
// chain changes, the current slot, the two stores and the security levels
// with the built-in security callback.
#include <cstring>

#include "config_local.h"
#include "sigalg_local.h"
#include "internal/obj_nids.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"

namespace {

// The position of a row is its slot number in CERT::pkeys, so the order must agree with the
// SSL_PKEY_ constants. Rows may share an authentication bit: disabling SSL_aRSA takes out both the
// rsaEncryption and the RSASSA-PSS slot.
constexpr SSL_CERT_LOOKUP kKeyTypes[SSL_PKEY_NUM] = {
    {NID_rsaEncryption, SSL_aRSA},    {NID_RSASSA_PSS, SSL_aRSA},
    {NID_DSA, SSL_aDSS},              {NID_id_ecPublicKey, SSL_aECDSA},
    {NID_gost2001, SSL_aGOST01},      {NID_gost2012_256, SSL_aGOST12},
    {NID_gost2012_512, SSL_aGOST12},  {NID_ED25519, SSL_aECDSA},
    {NID_ED448, SSL_aECDSA},
};

// Minimum security bits of levels 0 to 5.
constexpr int kMinBits[] = {0, 80, 112, 128, 192, 256};

void free_x509(void *x) { X509_free(static_cast<X509 *>(x)); }

// Drops the slot's references and resets its pointers, so an emptied slot looks like a newly
// allocated one. Empty fields need no test, as the free functions accept null.
void clear_slot(CERT_PKEY *cpk)
{
    X509_free(cpk->x509);
    cpk->x509 = nullptr;
    EVP_PKEY_free(cpk->privatekey);
    cpk->privatekey = nullptr;
    TESSARN_sk_pop_free(cpk->chain, free_x509);
    cpk->chain = nullptr;
    TSRN_free(cpk->serverinfo);
    cpk->serverinfo = nullptr;
    cpk->serverinfo_length = 0;
}

// Copies the elements bytewise, so T must be a plain type that owns nothing. An empty source gives
// a null result and still counts as success; false means that memory ran out.
template <typename T>
bool dup_array(T **to, const T *from, size_t n)
{
    *to = nullptr;
    if (from == nullptr || n == 0)
        return true;
    *to = static_cast<T *>(TSRN_memdup(from, n * sizeof(T)));
    return *to != nullptr;
}

// The target must be zeroed beforehand. Certificates and keys are shared by reference count, while
// the chain gets a stack of its own and serverinfo a fresh copy. After a failure the target holds
// just what was already acquired, which clear_slot can release.
bool copy_slot(CERT_PKEY *to, const CERT_PKEY *from)
{
    if (from->x509 != nullptr) {
        if (!X509_up_ref(from->x509))
            return false;
        to->x509 = from->x509;
    }
    if (from->privatekey != nullptr) {
        if (!EVP_PKEY_up_ref(from->privatekey))
            return false;
        to->privatekey = from->privatekey;
    }
    if (from->chain != nullptr) {
        to->chain = reinterpret_cast<TESSARN_STACK *>(
            X509_chain_up_ref(reinterpret_cast<STACK_OF(X509) *>(from->chain)));
        if (to->chain == nullptr) {
            ERR_raise(ERR_LIB_SSL, ERR_R_X509_LIB);
            return false;
        }
    }
    if (!dup_array(&to->serverinfo, from->serverinfo, from->serverinfo_length))
        return false;
    to->serverinfo_length = from->serverinfo_length;
    return true;
}

}  // namespace

// Slots beyond SSL_PKEY_NUM are for the extra key types of a context; a smaller count is refused,
// because the built-in slot constants index the array directly. Zeroed memory makes the unset
// pointers null, which ssl_cert_dup relies on when it fails halfway.
CERT *ssl_cert_new(size_t ssl_pkey_num)
{
    if (ssl_pkey_num < SSL_PKEY_NUM)
        return nullptr;
    auto *c = static_cast<CERT *>(TSRN_zalloc(sizeof(CERT)));
    if (c == nullptr)
        return nullptr;
    c->pkeys = static_cast<CERT_PKEY *>(TSRN_zalloc(ssl_pkey_num * sizeof(CERT_PKEY)));
    if (c->pkeys == nullptr) {
        TSRN_free(c);
        return nullptr;
    }
    c->ssl_pkey_num = ssl_pkey_num;
    c->key = &c->pkeys[SSL_PKEY_RSA];
    c->sec_cb = ssl_security_default_cb;
    // Level 2 asks for 112 security bits in the default callback, so a key rated at 80 bits is
    // refused until the application lowers the level.
    c->sec_level = 2;
    c->references = 1;
    return c;
}

CERT *ssl_cert_dup(const CERT *cert)
{
    CERT *ret = ssl_cert_new(cert->ssl_pkey_num);
    if (ret == nullptr)
        return nullptr;
    // The current slot is carried over as an index, since the pointer refers to the source's
    // array: a source standing on pkeys[3] gives a copy standing on its own pkeys[3].
    ret->key = &ret->pkeys[cert->key - cert->pkeys];
    if (cert->dh_tmp != nullptr) {
        if (!EVP_PKEY_up_ref(cert->dh_tmp))
            goto err;
        ret->dh_tmp = cert->dh_tmp;
    }
    ret->dh_tmp_cb = cert->dh_tmp_cb;
    ret->dh_tmp_auto = cert->dh_tmp_auto;
    for (size_t i = 0; i < cert->ssl_pkey_num; i++)
        if (!copy_slot(&ret->pkeys[i], &cert->pkeys[i]))
            goto err;
    if (!dup_array(&ret->conf_sigalgs, cert->conf_sigalgs, cert->conf_sigalgslen)
        || !dup_array(&ret->client_sigalgs, cert->client_sigalgs, cert->client_sigalgslen)
        || !dup_array(&ret->ctype, cert->ctype, cert->ctype_len))
        goto err;
    // The lengths are set after their arrays have been copied, so a copy abandoned on the way does
    // not claim elements it lacks.
    ret->conf_sigalgslen = cert->conf_sigalgslen;
    ret->client_sigalgslen = cert->client_sigalgslen;
    ret->ctype_len = cert->ctype_len;
    ret->cert_flags = cert->cert_flags;
    ret->cert_cb = cert->cert_cb;
    ret->cert_cb_arg = cert->cert_cb_arg;
    if (cert->verify_store != nullptr) {
        if (!X509_STORE_up_ref(cert->verify_store))
            goto err;
        ret->verify_store = cert->verify_store;
    }
    if (cert->chain_store != nullptr) {
        if (!X509_STORE_up_ref(cert->chain_store))
            goto err;
        ret->chain_store = cert->chain_store;
    }
    // The security settings travel with the set, so a connection whose set is duplicated from its
    // context's starts with the same callback and level. sec_ex is copied as a bare pointer and is
    // not freed with the set; its owner must keep it alive for the copies too.
    ret->sec_cb = cert->sec_cb;
    ret->sec_level = cert->sec_level;
    ret->sec_ex = cert->sec_ex;
    ret->has_cert = cert->has_cert;
    ret->has_key = cert->has_key;
    if (cert->psk_identity_hint != nullptr
        && (ret->psk_identity_hint = TSRN_strdup(cert->psk_identity_hint)) == nullptr)
        goto err;
    if (!custom_ext_list_copy(&ret->custext, &cert->custext))
        goto err;
    return ret;
// ssl_cert_free works on a half-built copy because its reference count is already 1 and the parts
// not reached are still null.
err:
    ssl_cert_free(ret);
    return nullptr;
}

void ssl_cert_free(CERT *c)
{
    // Other holders may share the set; the contents go when the last reference is dropped.
    if (c == nullptr || tsrn_ref_down(&c->references) > 0)
        return;
    EVP_PKEY_free(c->dh_tmp);
    for (size_t i = 0; i < c->ssl_pkey_num; i++)
        clear_slot(&c->pkeys[i]);
    TSRN_free(c->pkeys);
    TSRN_free(c->conf_sigalgs);
    TSRN_free(c->client_sigalgs);
    TSRN_free(c->ctype);
    X509_STORE_free(c->verify_store);
    X509_STORE_free(c->chain_store);
    TSRN_free(c->psk_identity_hint);
    custom_ext_list_free(&c->custext);
    TSRN_free(c);
}

// Built-in rows and the context's own rows form one continuous index range. Index SSL_PKEY_NUM +
// 2, for example, reads sigalg_cert_info[2], and gives null if the context has fewer than three
// such rows or ctx is null.
const SSL_CERT_LOOKUP *ssl_cert_lookup_by_idx(size_t idx, const SSL_CTX *ctx)
{
    if (idx < SSL_PKEY_NUM)
        return &kKeyTypes[idx];
    if (ctx != nullptr && idx - SSL_PKEY_NUM < ctx->sigalg_cert_info_len)
        return &ctx->sigalg_cert_info[idx - SSL_PKEY_NUM];
    return nullptr;
}

const SSL_CERT_LOOKUP *ssl_cert_lookup_by_nid(int nid, size_t *pidx, const SSL_CTX *ctx)
{
    const size_t n = SSL_PKEY_NUM + (ctx != nullptr ? ctx->sigalg_cert_info_len : 0);
    for (size_t i = 0; i < n; i++) {
        const SSL_CERT_LOOKUP *row = ssl_cert_lookup_by_idx(i, ctx);
        if (row->nid == nid) {
            if (pidx != nullptr)
                *pidx = i;
            return row;
        }
    }
    return nullptr;
}

// Keys are matched by algorithm name rather than by NID, as a provider's key may have no built-in
// type number. Short and long object names are both tried because the key may be known under
// either. The first matching row wins, and *pidx is left untouched when none matches.
const SSL_CERT_LOOKUP *ssl_cert_lookup_by_pkey(const EVP_PKEY *pk, size_t *pidx,
                                               const SSL_CTX *ctx)
{
    if (pk == nullptr)
        return nullptr;
    const size_t n = SSL_PKEY_NUM + (ctx != nullptr ? ctx->sigalg_cert_info_len : 0);
    for (size_t i = 0; i < n; i++) {
        const SSL_CERT_LOOKUP *row = ssl_cert_lookup_by_idx(i, ctx);
        const char *sn = OBJ_nid2sn(row->nid), *ln = OBJ_nid2ln(row->nid);
        if ((sn != nullptr && EVP_PKEY_is_a(pk, sn)) || (ln != nullptr && EVP_PKEY_is_a(pk, ln))) {
            if (pidx != nullptr)
                *pidx = i;
            return row;
        }
    }
    return nullptr;
}

// Only built-in slots can be reported as disabled; for the context's additional key types the
// answer is 0, since disabled_auth_mask is not consulted for them.
int ssl_cert_slot_disabled(const SSL_CTX *ctx, size_t idx)
{
    if (idx >= SSL_PKEY_NUM)
        return 0;
    const SSL_CERT_LOOKUP *row = ssl_cert_lookup_by_idx(idx, ctx);
    return row == nullptr || (ctx != nullptr && (row->amask & ctx->disabled_auth_mask) != 0);
}

// On success the stack and its certificates belong to the slot; on failure they stay with the
// caller. The certificates are checked before the old chain is released, so a refusal leaves the
// slot unchanged. A null chain skips the loop and simply clears the slot's chain.
int ssl_cert_set0_chain(SSL_CONNECTION *s, SSL_CTX *ctx, TESSARN_STACK *chain)
{
    CERT_PKEY *cpk = s != nullptr ? s->cert->key : ctx->cert->key;
    if (cpk == nullptr)
        return 0;
    for (int i = 0; i < TESSARN_sk_num(chain); i++) {
        const int r = ssl_cert_key_security(s, ctx, static_cast<X509 *>(TESSARN_sk_value(chain, i)), 0);
        if (r != 1) {
            ERR_raise(ERR_LIB_SSL, r);
            return 0;
        }
    }
    TESSARN_sk_pop_free(cpk->chain, free_x509);
    cpk->chain = chain;
    return 1;
}

// The caller keeps its stack: a new one is made with an extra reference on each certificate, and
// that copy is handed to ssl_cert_set0_chain or released if it is refused.
int ssl_cert_set1_chain(SSL_CONNECTION *s, SSL_CTX *ctx, TESSARN_STACK *chain)
{
    TESSARN_STACK *dchain = nullptr;
    if (chain != nullptr) {
        dchain = reinterpret_cast<TESSARN_STACK *>(
            X509_chain_up_ref(reinterpret_cast<STACK_OF(X509) *>(chain)));
        if (dchain == nullptr)
            return 0;
    }
    if (!ssl_cert_set0_chain(s, ctx, dchain)) {
        TESSARN_sk_pop_free(dchain, free_x509);
        return 0;
    }
    return 1;
}

// Takes over the caller's reference to x, but only when it returns 1. The stack is created on the
// first addition, so a slot without extra certificates keeps a null chain.
int ssl_cert_add0_chain_cert(SSL_CONNECTION *s, SSL_CTX *ctx, X509 *x)
{
    CERT_PKEY *cpk = s != nullptr ? s->cert->key : ctx->cert->key;
    if (cpk == nullptr)
        return 0;
    const int r = ssl_cert_key_security(s, ctx, x, 0);
    if (r != 1) {
        ERR_raise(ERR_LIB_SSL, r);
        return 0;
    }
    if (cpk->chain == nullptr && (cpk->chain = TESSARN_sk_new_null()) == nullptr)
        return 0;
    return TESSARN_sk_push(cpk->chain, x) > 0;
}

int ssl_cert_add1_chain_cert(SSL_CONNECTION *s, SSL_CTX *ctx, X509 *x)
{
    if (!X509_up_ref(x))
        return 0;
    if (!ssl_cert_add0_chain_cert(s, ctx, x)) {
        X509_free(x);
        return 0;
    }
    return 1;
}

// Slots lacking a private key are passed over, since they could not be used to authenticate. The
// first pass looks for the very same object, and only then does the second accept an equal
// certificate, so an exact match in a later slot beats an equal copy in an earlier one.
int ssl_cert_select_current(CERT *c, X509 *x)
{
    if (x == nullptr)
        return 0;
    for (size_t i = 0; i < c->ssl_pkey_num; i++) {
        CERT_PKEY *cpk = &c->pkeys[i];
        if (cpk->x509 == x && cpk->privatekey != nullptr) {
            c->key = cpk;
            return 1;
        }
    }
    for (size_t i = 0; i < c->ssl_pkey_num; i++) {
        CERT_PKEY *cpk = &c->pkeys[i];
        if (cpk->privatekey != nullptr && cpk->x509 != nullptr && X509_cmp(cpk->x509, x) == 0) {
            c->key = cpk;
            return 1;
        }
    }
    return 0;
}

// Searches upwards for a slot with both certificate and key and does not wrap round. With nine
// slots and slot 8 current, "next" starts at 9, finds nothing and returns 0 with the current slot
// unchanged, which lets a caller loop until 0.
int ssl_cert_set_current(CERT *c, long op)
{
    size_t idx;
    if (op == 1)  // first
        idx = 0;
    else if (op == 2)  // next
        idx = (size_t)(c->key - c->pkeys) + 1;
    else
        return 0;
    for (size_t i = idx; i < c->ssl_pkey_num; i++) {
        CERT_PKEY *cpk = &c->pkeys[i];
        if (cpk->x509 != nullptr && cpk->privatekey != nullptr) {
            c->key = cpk;
            return 1;
        }
    }
    return 0;
}

int ssl_cert_set_cert_store(CERT *c, X509_STORE *store, int chain, int ref)
{
    X509_STORE **pstore = chain ? &c->chain_store : &c->verify_store;
    // With ref set the caller keeps its own reference, otherwise it is handed over. Taking the new
    // one before releasing the old keeps the store alive when the same store is set again. A null
    // store clears the setting.
    if (ref && store != nullptr && !X509_STORE_up_ref(store))
        return 0;
    X509_STORE_free(*pstore);
    *pstore = store;
    return 1;
}

// The store is lent without a new reference, so it remains valid just as long as the set holds it.
int ssl_cert_get_cert_store(CERT *c, X509_STORE **pstore, int chain)
{
    *pstore = chain ? c->chain_store : c->verify_store;
    return 1;
}

// ---- Security levels ----

int ssl_security_default_cb(const SSL *s, const SSL_CTX *ctx, int op, int bits, int nid,
                            void *other, void *)
{
    int level;
    const SSL_CONNECTION *sc = s != nullptr ? SSL_CONNECTION_FROM_CONST_SSL(s) : nullptr;
    const int minbits = ssl_security_level_bits(sc, sc == nullptr ? ctx : nullptr, &level);
    // Level 0 lets everything through except temporary DH keys below 80 bits: 79 is refused and 80
    // accepted.
    if (level <= 0)
        return !(op == SSL_SECOP_TMP_DH && bits < 80);
    switch (op) {
    case SSL_SECOP_CIPHER_SUPPORTED:
    case SSL_SECOP_CIPHER_SHARED:
    case SSL_SECOP_CIPHER_CHECK: {
        const auto *c = static_cast<const SSL_CIPHER *>(other);
        if (bits < minbits || (c->algorithm_auth & SSL_aNULL) != 0)
            return 0;
        if ((c->algorithm_mac & SSL_MD5) != 0)
            return 0;
        // With the minimums 80, 112, 128, 192 and 256, a bound above 160 is reached at levels 4
        // and 5, so SHA-1 MACs pass up to level 3.
        if (minbits > 160 && (c->algorithm_mac & SSL_SHA1) != 0)
            return 0;
        // From level 3 on a suite must use ephemeral key exchange. TLS 1.3 suites are exempt from
        // the test because they do not name a key exchange, which is negotiated separately.
        if (level >= 3) {
            const bool dtls = sc != nullptr && ssl_method_is_dtls(sc->ssl.method);
            const bool tls13 = dtls ? c->min_dtls == DTLS1_3_VERSION : c->min_tls == TLS1_3_VERSION;
            if (!tls13
                && (c->algorithm_mkey & (SSL_kDHE | SSL_kECDHE | SSL_kDHEPSK | SSL_kECDHEPSK)) == 0)
                return 0;
        }
        return 1;
    }
    case SSL_SECOP_VERSION:
        if (sc == nullptr)
            return 0;
        // DTLS version numbers fall as the protocol gets newer (1.2 is 0xFEFD, 1.0 is 0xFEFF), so
        // a plain comparison like the TLS one below would give the wrong order.
        if (ssl_method_is_dtls(sc->ssl.method))
            return ssl_version_cmp(1, nid, DTLS1_2_VERSION) >= 0;
        return nid >= TLS1_2_VERSION;
    case SSL_SECOP_TICKET:
        return level < 3;
    case SSL_SECOP_COMPRESSION:
        return level < 2;
    default:
        return bits >= minbits;
    }
}

// The setters store the level as given, so it is brought into the range of kMinBits here: 7 counts
// as 5 and yields 256, and -1 counts as 0. Without a connection or context the level is 0.
int ssl_security_level_bits(const SSL_CONNECTION *s, const SSL_CTX *ctx, int *levelp)
{
    int level = s != nullptr ? s->cert->sec_level : ctx != nullptr ? ctx->cert->sec_level : 0;
    if (level < 0)
        level = 0;
    if (level > 5)
        level = 5;
    if (levelp != nullptr)
        *levelp = level;
    return kMinBits[level];
}

int ssl_security_check(const SSL_CONNECTION *s, int op, int bits, int nid, void *other)
{
    const CERT *c = s->cert;
    // The callback gets a null context on this path, and the user_ssl handle in place of the inner
    // connection where one is set. It is called without a test, so sec_cb must not be null.
    return c->sec_cb(s->user_ssl != nullptr ? s->user_ssl : &s->ssl, nullptr, op, bits, nid, other,
                     c->sec_ex);
}

int ssl_ctx_security_check(const SSL_CTX *ctx, int op, int bits, int nid, void *other)
{
    return ctx->cert->sec_cb(nullptr, ctx, op, bits, nid, other, ctx->cert->sec_ex);
}

// The version travels in the nid argument and the bits are 0, so a custom callback has to look at
// op before it interprets the other arguments.
int ssl_security_version(const SSL_CONNECTION *s, int version)
{
    return ssl_security_check(s, SSL_SECOP_VERSION, 0, version, nullptr);
}

int ssl_ctx_security_dh(const SSL_CTX *ctx, const EVP_PKEY *pkey)
{
    // A missing key counts as 0 bits, which the default callback refuses at every level, including
    // 0.
    const int bits = pkey != nullptr ? EVP_PKEY_get_security_bits(pkey) : 0;
    return ssl_ctx_security_check(ctx, SSL_SECOP_TMP_DH, bits, 0, const_cast<EVP_PKEY *>(pkey));
}

int ssl_compute_disabled_masks(SSL_CONNECTION *s) { return tls1_compute_disabled_masks(s); }

int ssl_cipher_disabled(const SSL_CONNECTION *s, const SSL_CIPHER *c)
{
    // The cast is needed because the query fills the connection's cached masks. Should computing
    // them fail, the suite is reported as disabled.
    auto *sc = const_cast<SSL_CONNECTION *>(s);
    // The masks are computed once the first suite is asked about.
    if (sc->mask_max_version == 0 && !tls1_compute_disabled_masks(sc))
        return 1;
    return tls1_cipher_unusable(sc, c, SSL_SECOP_CIPHER_SUPPORTED);
}

// ---- Public setters of the set ----
extern "C" {

void SSL_CTX_set_security_level(SSL_CTX *ctx, int level) { ctx->cert->sec_level = level; }
void SSL_set_security_level(SSL *s, int level)
{
    if (SSL_CONNECTION *sc = ssl_connection_of(s))
        sc->cert->sec_level = level;
}
// Returns the stored number, which may lie outside 0 to 5; the clamping happens just where the
// level is applied.
int SSL_get_security_level(const SSL *s)
{
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    return sc != nullptr ? sc->cert->sec_level : 0;
}
void SSL_CTX_set_security_callback(SSL_CTX *ctx, SSL_security_cb cb) { ctx->cert->sec_cb = cb; }
void SSL_CTX_set0_security_ex_data(SSL_CTX *ctx, void *ex) { ctx->cert->sec_ex = ex; }
void SSL_set_security_callback(SSL *s, SSL_security_cb cb)
{
    if (SSL_CONNECTION *sc = ssl_connection_of(s))
        sc->cert->sec_cb = cb;
}

}  // extern "C"
