// Signature schemes: the built-in rows, the schemes the providers announce,
// the per-context lookup table with its default order, and the scheme lists
// (parsing, own and peer lists).
#include <cstring>

#include "config_local.h"
#include "sigalg_local.h"
#include "internal/obj_nids.h"
#include "tessarn/conf.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"
#include "tessarn/str.h"

namespace {

constexpr int T12 = TLS1_2_VERSION, T13 = TLS1_3_VERSION, D12 = DTLS1_2_VERSION,
              D13 = DTLS1_3_VERSION;

// Takes the code point first for readability and reorders the arguments into the record's field
// order. Each row starts with digest index -1, enabled set and listed clear; ssl_load_sigalgs
// works out the real values on a context's own copy, so these constants never change.
#define ROW(cp, name, alt, hash, key, idx, curve, sighash, tmin, tmax, dmin, dmax) \
    {name, alt, cp, hash, -1, key, idx, sighash, curve, 1, 0, tmin, tmax, dmin, dmax}

// Row order matters, because searches by hash and key type stop at the first match. SHA256 with
// NID_id_ecPublicKey gives 0x0403 and not the brainpool row 0x081A, and SHA256 with NID_RSASSA_PSS
// gives 0x0804 and not 0x0809. A maximum version of 0 sets no upper bound.
const TLS_SIGALG_RECORD kBuiltin[kBuiltinSigalgs] = {
    ROW(0x0403, "ecdsa_secp256r1_sha256", "ECDSA+SHA256", NID_SHA256, NID_id_ecPublicKey,
        SSL_PKEY_ECC, NID_prime256v1, NID_ecdsa_with_SHA256, T12, 0, D12, 0),
    ROW(0x0503, "ecdsa_secp384r1_sha384", "ECDSA+SHA384", NID_SHA384, NID_id_ecPublicKey,
        SSL_PKEY_ECC, NID_secp384r1, NID_ecdsa_with_SHA384, T12, 0, D12, 0),
    ROW(0x0603, "ecdsa_secp521r1_sha512", "ECDSA+SHA512", NID_SHA512, NID_id_ecPublicKey,
        SSL_PKEY_ECC, NID_secp521r1, NID_ecdsa_with_SHA512, T12, 0, D12, 0),
    ROW(0x0807, "ed25519", nullptr, 0, NID_ED25519, SSL_PKEY_ED25519, 0, 0, T12, 0, D12, 0),
    ROW(0x0808, "ed448", nullptr, 0, NID_ED448, SSL_PKEY_ED448, 0, 0, T12, 0, D12, 0),
    ROW(0x0303, "ecdsa_sha224", "ECDSA+SHA224", NID_SHA224, NID_id_ecPublicKey, SSL_PKEY_ECC, 0,
        NID_ecdsa_with_SHA224, T12, T12, D12, D12),
    ROW(0x0203, "ecdsa_sha1", "ECDSA+SHA1", NID_SHA1, NID_id_ecPublicKey, SSL_PKEY_ECC, 0,
        NID_ecdsa_with_SHA1, T12, T12, D12, D12),
    ROW(0x081A, "ecdsa_brainpoolP256r1tls13_sha256", "ecdsa_brainpoolP256r1_sha256", NID_SHA256,
        NID_id_ecPublicKey, SSL_PKEY_ECC, NID_brainpoolP256r1, NID_ecdsa_with_SHA256, T13, 0,
        D13, 0),
    ROW(0x081B, "ecdsa_brainpoolP384r1tls13_sha384", "ecdsa_brainpoolP384r1_sha384", NID_SHA384,
        NID_id_ecPublicKey, SSL_PKEY_ECC, NID_brainpoolP384r1, NID_ecdsa_with_SHA384, T13, 0,
        D13, 0),
    ROW(0x081C, "ecdsa_brainpoolP512r1tls13_sha512", "ecdsa_brainpoolP512r1_sha512", NID_SHA512,
        NID_id_ecPublicKey, SSL_PKEY_ECC, NID_brainpoolP512r1, NID_ecdsa_with_SHA512, T13, 0,
        D13, 0),
    ROW(0x0804, "rsa_pss_rsae_sha256", "PSS+SHA256", NID_SHA256, NID_RSASSA_PSS, SSL_PKEY_RSA, 0,
        0, T12, 0, D12, 0),
    ROW(0x0805, "rsa_pss_rsae_sha384", "PSS+SHA384", NID_SHA384, NID_RSASSA_PSS, SSL_PKEY_RSA, 0,
        0, T12, 0, D12, 0),
    ROW(0x0806, "rsa_pss_rsae_sha512", "PSS+SHA512", NID_SHA512, NID_RSASSA_PSS, SSL_PKEY_RSA, 0,
        0, T12, 0, D12, 0),
    ROW(0x0809, "rsa_pss_pss_sha256", nullptr, NID_SHA256, NID_RSASSA_PSS, SSL_PKEY_RSA_PSS_SIGN,
        0, 0, T12, 0, D12, 0),
    ROW(0x080A, "rsa_pss_pss_sha384", nullptr, NID_SHA384, NID_RSASSA_PSS, SSL_PKEY_RSA_PSS_SIGN,
        0, 0, T12, 0, D12, 0),
    ROW(0x080B, "rsa_pss_pss_sha512", nullptr, NID_SHA512, NID_RSASSA_PSS, SSL_PKEY_RSA_PSS_SIGN,
        0, 0, T12, 0, D12, 0),
    ROW(0x0401, "rsa_pkcs1_sha256", "RSA+SHA256", NID_SHA256, NID_rsaEncryption, SSL_PKEY_RSA, 0,
        NID_RSA_SHA256, T12, 0, D12, 0),
    ROW(0x0501, "rsa_pkcs1_sha384", "RSA+SHA384", NID_SHA384, NID_rsaEncryption, SSL_PKEY_RSA, 0,
        NID_RSA_SHA384, T12, 0, D12, 0),
    ROW(0x0601, "rsa_pkcs1_sha512", "RSA+SHA512", NID_SHA512, NID_rsaEncryption, SSL_PKEY_RSA, 0,
        NID_RSA_SHA512, T12, 0, D12, 0),
    ROW(0x0301, "rsa_pkcs1_sha224", "RSA+SHA224", NID_SHA224, NID_rsaEncryption, SSL_PKEY_RSA, 0,
        NID_RSA_SHA224, T12, T12, D12, D12),
    ROW(0x0201, "rsa_pkcs1_sha1", "RSA+SHA1", NID_SHA1, NID_rsaEncryption, SSL_PKEY_RSA, 0,
        NID_RSA_SHA1, T12, T12, D12, D12),
    ROW(0x0402, "dsa_sha256", "DSA+SHA256", NID_SHA256, NID_DSA, SSL_PKEY_DSA_SIGN, 0,
        NID_dsa_with_SHA256, T12, T12, D12, D12),
    ROW(0x0502, "dsa_sha384", "DSA+SHA384", NID_SHA384, NID_DSA, SSL_PKEY_DSA_SIGN, 0, 0, T12, T12,
        D12, D12),
    ROW(0x0602, "dsa_sha512", "DSA+SHA512", NID_SHA512, NID_DSA, SSL_PKEY_DSA_SIGN, 0, 0, T12, T12,
        D12, D12),
    ROW(0x0302, "dsa_sha224", "DSA+SHA224", NID_SHA224, NID_DSA, SSL_PKEY_DSA_SIGN, 0, 0, T12, T12,
        D12, D12),
    ROW(0x0202, "dsa_sha1", "DSA+SHA1", NID_SHA1, NID_DSA, SSL_PKEY_DSA_SIGN, 0, NID_DSA_SHA1, T12,
        T12, D12, D12),
    ROW(0x0840, "gostr34102012_256", nullptr, NID_md_gost12_256, NID_gost2012_256,
        SSL_PKEY_GOST12_256, 0, 0, T12, T12, D12, D12),
    ROW(0x0841, "gostr34102012_512", nullptr, NID_md_gost12_512, NID_gost2012_512,
        SSL_PKEY_GOST12_512, 0, 0, T12, T12, D12, D12),
    ROW(0xEEEE, "gost2012_256", nullptr, NID_md_gost12_256, NID_gost2012_256, SSL_PKEY_GOST12_256,
        0, 0, T12, T12, D12, D12),
    ROW(0xEFEF, "gost2012_512", nullptr, NID_md_gost12_512, NID_gost2012_512, SSL_PKEY_GOST12_512,
        0, 0, T12, T12, D12, D12),
    ROW(0xEDED, "gost2001_gost94", nullptr, NID_md_gost94, NID_gost2001, SSL_PKEY_GOST01, 0, 0,
        T12, T12, D12, D12),
};

// The TLS 1.0/1.1 RSA signature: shared by every context, so its digest
// index ("MD5-SHA1" in the suite digest table) is fixed here rather than
// filled in when a context loads its table.
constexpr int kMd5Sha1DigestIndex = 9;
// Its code point is 0 and it is not a row of kBuiltin, so a search by code point or by name does
// not find it; tls1_md5_sha1_sigalg hands it out directly.
const TLS_SIGALG_RECORD kMd5Sha1 = {"rsa_pkcs1_md5_sha1", nullptr, 0, NID_MD5_SHA1,
                                    kMd5Sha1DigestIndex, NID_rsaEncryption, SSL_PKEY_RSA, 0, 0, 1, 0,
                                    TLS1_VERSION, T12, DTLS1_VERSION, D12};
#undef ROW

// Preference order of the default list. A built-in row missing here would never enter that list,
// since ssl_load_sigalgs appends only provider rows afterwards. 0x0905, 0x0906 and 0x0904 have no
// built-in row, so they count only when a provider announces them.
constexpr uint16_t kDefaultOrder[] = {
    0x0905, 0x0906, 0x0904, 0x0403, 0x0503, 0x0603, 0x0807, 0x0808, 0x081A, 0x081B, 0x081C, 0x0809,
    0x080A, 0x080B, 0x0804, 0x0805, 0x0806, 0x0401, 0x0501, 0x0601, 0x0303, 0x0203, 0x0301, 0x0201,
    0x0302, 0x0202, 0x0402, 0x0502, 0x0602, 0x0840, 0x0841, 0xEEEE, 0xEFEF, 0xEDED,
};

constexpr uint16_t kSuiteBSigalgs[] = {0x0403, 0x0503};

// ---- Provider schemes ----

struct LoadArg {
    SSL_CTX *ctx;
    // Set by load_provider before each provider's announcements are read, so that
    // add_provider_sigalgs can tell whose key manager it fetched.
    const TSRN_PROVIDER *prov;
};

// Frees the texts a slot owns, not the slot, which is part of the context's array. It also serves
// half-filled slots, which is why add_provider_sigalgs zeroes a slot before reading into it.
void free_provider_sigalg(TLS_PROVIDER_SIGALG *p)
{
    char **texts[] = {&p->name, &p->sigalg_name, &p->sigalg_oid, &p->sig_name, &p->sig_oid,
                      &p->hash_name, &p->hash_oid, &p->keytype, &p->keytype_oid};
    for (char **t : texts) {
        TSRN_free(*t);
        *t = nullptr;
    }
}

// 1 when present and read, 0 when absent, -1 when present but not text.
int opt_text(const TSRN_PARAM *params, const char *key, char **out)
{
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, key);
    if (p == nullptr)
        return 0;
    if (p->data_type != TSRN_PARAM_UTF8_STRING || !TSRN_PARAM_get_utf8_string(p, out, 0))
        return -1;
    return 1;
}

int nid_of(const char *name)
{
    if (name == nullptr)
        return NID_undef;
    // The short name is tried first, the long name only when that is unknown.
    int nid = OBJ_sn2nid(name);
    return nid != NID_undef ? nid : OBJ_ln2nid(name);
}

// Turns one announcement into one entry of ctx->sigalg_list. The entry is built in place in the
// slot just past the end and counts only once sigalg_list_len is raised, so a rejected scheme
// leaves the list as it was and the next one reuses the slot. Returning 0 reports an error;
// returning 1 without raising the length skips the scheme.
int add_provider_sigalgs(const TSRN_PARAM *params, void *data)
{
    auto *arg = static_cast<LoadArg *>(data);
    SSL_CTX *ctx = arg->ctx;
    // Must come before the slot's address is taken, because the call receives the array pointer by
    // address and can replace it.
    if (!tsrn_table_room(&ctx->sigalg_list, ctx->sigalg_list_len, &ctx->sigalg_list_max_len))
        return 0;
    TLS_PROVIDER_SIGALG *s = &ctx->sigalg_list[ctx->sigalg_list_len];
    memset(s, 0, sizeof(*s));
    // The DTLS limits are optional, and -1 marks the protocol as unusable, so a scheme that says
    // nothing about DTLS is not offered there. The TLS limits have no such default and must be
    // present.
    s->mindtls = s->maxdtls = -1;
    const TSRN_PARAM *p;
    // Both names, the code point and the security bits are mandatory. The code point is limited to
    // 0xFFFF because the lookup table later narrows it to 16 bits.
    bool ok = opt_text(params, "tls-sigalg-name", &s->sigalg_name) == 1
              && opt_text(params, "tls-sigalg-iana-name", &s->name) == 1
              && (p = TSRN_PARAM_locate_const(params, "tls-sigalg-code-point")) != nullptr
              && TSRN_PARAM_get_uint(p, &s->code_point) && s->code_point <= 0xFFFF
              && (p = TSRN_PARAM_locate_const(params, "tls-sigalg-sec-bits")) != nullptr
              && TSRN_PARAM_get_uint(p, &s->secbits);
    const char *opt_keys[] = {"tls-sigalg-oid", "tls-sigalg-sig-name", "tls-sigalg-sig-oid",
                              "tls-sigalg-hash-name", "tls-sigalg-hash-oid", "tls-sigalg-keytype",
                              "tls-sigalg-keytype-oid"};
    // Paired with opt_keys by index, so both arrays must keep the same order and length.
    char **opt_out[] = {&s->sigalg_oid, &s->sig_name, &s->sig_oid, &s->hash_name,
                        &s->hash_oid, &s->keytype, &s->keytype_oid};
    // An absent text (0) is accepted and leaves its pointer null; only a value of the wrong type
    // (-1) fails.
    for (size_t i = 0; ok && i < sizeof(opt_keys) / sizeof(opt_keys[0]); i++)
        ok = opt_text(params, opt_keys[i], opt_out[i]) >= 0;
    if (ok && (p = TSRN_PARAM_locate_const(params, "tls-min-dtls")) != nullptr)
        ok = TSRN_PARAM_get_int(p, &s->mindtls);
    if (ok && (p = TSRN_PARAM_locate_const(params, "tls-max-dtls")) != nullptr)
        ok = TSRN_PARAM_get_int(p, &s->maxdtls);
    ok = ok && (p = TSRN_PARAM_locate_const(params, "tls-min-tls")) != nullptr
         && TSRN_PARAM_get_int(p, &s->mintls)
         && (p = TSRN_PARAM_locate_const(params, "tls-max-tls")) != nullptr
         && TSRN_PARAM_get_int(p, &s->maxtls);
    // DTLS numbers fall as versions rise.
    ok = ok && !(s->maxdtls != 0 && s->maxdtls != -1 && s->maxdtls > s->mindtls)
         && !(s->maxtls != 0 && s->maxtls != -1 && s->maxtls < s->mintls);
    // A maximum of 0 or -1 is exempt from the order tests above. DTLS 1.2 to 1.3 is 0xFEFD to
    // 0xFEFC and passes, while the reverse fails. A malformed announcement is an error, unlike an
    // unusable one, which is skipped below with success.
    if (!ok) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        free_provider_sigalg(s);
        return 0;
    }
    // Provider schemes are kept for TLS only if their range reaches TLS 1.3. A range of TLS 1.2 to
    // TLS 1.2 becomes -1/-1, while TLS 1.2 with maximum 0 stays as announced. The DTLS limits are
    // not touched.
    if ((s->mintls != 0 && s->mintls != -1 && s->mintls > TLS1_3_VERSION) || s->maxtls < -1
        || (s->maxtls >= 1 && s->maxtls <= TLS1_2_VERSION))
        s->mintls = s->maxtls = -1;
    if (s->mintls == -1 && s->mindtls == -1) {
        free_provider_sigalg(s);
        return 1;
    }
    // The key manager is looked up by the most specific name given: key type, then signature name,
    // then the scheme's own name. The same name later yields keytype_nid.
    const char *keyalg = s->keytype != nullptr ? s->keytype
                         : s->sig_name != nullptr ? s->sig_name
                                                  : s->sigalg_name;
    // A failed fetch is an ordinary outcome here, so the errors it queues are dropped at
    // ERR_pop_to_mark.
    ERR_set_mark();
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(ctx->libctx, keyalg, ctx->propq);
    // Another provider may supply a key manager of the same name; the scheme is kept only if the
    // one fetched belongs to the provider announcing it.
    bool keep = km != nullptr && EVP_KEYMGMT_get0_provider(km) == arg->prov;
    bool unnamed = false;
    if (keep) {
        // Registers an unknown OID under the scheme name, and must run before
        // nid_of(s->sigalg_name), which can then find the new object.
        if (s->sigalg_oid != nullptr && OBJ_txt2nid(s->sigalg_oid) == NID_undef)
            OBJ_create(s->sigalg_oid, s->sigalg_name, nullptr);
        s->sig_nid = nid_of(s->sigalg_name);
        s->hash_nid = nid_of(s->hash_name);
        s->keytype_nid = nid_of(keyalg);
        unnamed = s->sig_nid == NID_undef;
        keep = !unnamed;
    }
    if (keep) {
        // Records which digest and key type the signature NID stands for, so that generic object
        // lookups can split it.
        OBJ_add_sigid(s->sig_nid, s->hash_nid, s->keytype_nid);
        // From here on the slot belongs to the list, and ssl_ctx_free_provider_tables frees its
        // texts.
        ctx->sigalg_list_len++;
    }
    EVP_KEYMGMT_free(km);
    ERR_pop_to_mark();
    if (!keep) {
        // Raised after the pop to the mark, which would otherwise discard it.
        if (unnamed)  // stays queued; loading goes on
            ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        free_provider_sigalg(s);
    }
    return 1;
}

int load_provider(TSRN_PROVIDER *prov, void *data)
{
    static_cast<LoadArg *>(data)->prov = prov;
    return TSRN_PROVIDER_get_capabilities(prov, "TLS-SIGALG", add_provider_sigalgs, data);
}

// Decides whether this context can use a built-in row: its digest, if it names one, must be
// available and a key manager for its key type must be fetchable. It also fills in r->hash_idx, so
// it has to run on the context's copy and not on kBuiltin.
bool row_enabled(SSL_CTX *ctx, TLS_SIGALG_RECORD *r)
{
    // Rows such as ed25519 name no separate digest; they skip this test and keep index -1.
    if (r->hash != 0) {
        r->hash_idx = ssl_digest_index_of_nid(r->hash);
        if (ssl_digest_by_index(ctx, r->hash_idx) == nullptr)
            return false;
    }
    const char *keyname = OBJ_nid2sn(r->sig);
    if (r->sig == NID_RSASSA_PSS)
        keyname = "RSA";  // the scheme signs with RSA keys of either type
    EVP_KEYMGMT *km = keyname != nullptr ? EVP_KEYMGMT_fetch(ctx->libctx, keyname, ctx->propq)
                                         : nullptr;
    EVP_KEYMGMT_free(km);
    return km != nullptr;
}

}  // namespace

const TLS_SIGALG_RECORD *tls1_builtin_sigalgs(void) { return kBuiltin; }
const TLS_SIGALG_RECORD *tls1_md5_sha1_sigalg(void) { return &kMd5Sha1; }

// Builds the context's tables in a fixed sequence: provider schemes first, since their number
// sizes everything else, then certificate slots, lookup rows and the default list. A return of 0
// can leave some tables already attached to ctx, where ssl_ctx_free_provider_tables releases them.
int ssl_load_sigalgs(SSL_CTX *ctx)
{
    LoadArg arg = {ctx, nullptr};
    if (!TSRN_PROVIDER_do_all(ctx->libctx, load_provider, &arg))
        return 0;
    if (ctx->sigalg_list_len > 0) {
        // Entry i belongs to provider scheme i, the same scheme whose lookup row gets sig_idx
        // SSL_PKEY_NUM + i below.
        ctx->sigalg_cert_info = static_cast<SSL_CERT_LOOKUP *>(
            TSRN_zalloc(ctx->sigalg_list_len * sizeof(SSL_CERT_LOOKUP)));
        if (ctx->sigalg_cert_info == nullptr)
            return 0;
        ctx->sigalg_cert_info_len = ctx->sigalg_list_len;
        for (size_t i = 0; i < ctx->sigalg_list_len; i++)
            ctx->sigalg_cert_info[i].nid = ctx->sigalg_list[i].keytype_nid;
    }
    // The lookup table: built-in rows, then one per provider scheme.
    const size_t n = kBuiltinSigalgs + ctx->sigalg_list_len;
    ctx->sigalg_lookup_cache =
        static_cast<TLS_SIGALG_RECORD *>(TSRN_zalloc(n * sizeof(TLS_SIGALG_RECORD)));
    // Room for the worst case: the first loop below adds at most one entry per default code point,
    // the second at most one per provider row. With two provider schemes that is 34 + 33 = 67
    // places.
    ctx->tls12_sigalgs = static_cast<uint16_t *>(
        TSRN_zalloc((sizeof(kDefaultOrder) / sizeof(kDefaultOrder[0]) + n) * sizeof(uint16_t)));
    if (ctx->sigalg_lookup_cache == nullptr || ctx->tls12_sigalgs == nullptr)
        return 0;
    // Probing for digests and key managers that are not available may queue errors, which are no
    // failure of the load.
    ERR_set_mark();
    for (size_t i = 0; i < kBuiltinSigalgs; i++) {
        TLS_SIGALG_RECORD *r = &ctx->sigalg_lookup_cache[i];
        *r = kBuiltin[i];
        r->enabled = row_enabled(ctx, r);
    }
    for (size_t i = 0; i < ctx->sigalg_list_len; i++) {
        const TLS_PROVIDER_SIGALG *p = &ctx->sigalg_list[i];
        TLS_SIGALG_RECORD *r = &ctx->sigalg_lookup_cache[kBuiltinSigalgs + i];
        // The row borrows its names from sigalg_list rather than copying them, so the list must
        // live as long as the lookup table and its slots must not be freed earlier.
        r->name = p->name;
        r->name12 = p->sigalg_name;
        r->sigalg = (uint16_t)p->code_point;
        r->hash = p->hash_nid;
        r->hash_idx = p->hash_nid != 0 ? ssl_digest_index_of_nid(p->hash_nid) : -1;
        r->sig = p->sig_nid;
        r->sigandhash = p->sig_nid;
        r->sig_idx = (int)(SSL_PKEY_NUM + i);
        r->curve = 0;
        // No probe is needed, as add_provider_sigalgs kept the scheme only after finding its key
        // manager.
        r->enabled = 1;
        r->mintls = p->mintls;
        r->maxtls = p->maxtls;
        r->mindtls = p->mindtls;
        r->maxdtls = p->maxdtls;
    }
    ERR_pop_to_mark();
    ctx->sigalg_lookup_cache_len = n;
    size_t k = 0;
    // Walks the preference order and takes the first row with each code point. One without a row,
    // such as 0x0905 when no provider announces it, adds nothing.
    for (uint16_t cp : kDefaultOrder) {
        for (size_t i = 0; i < n; i++) {
            TLS_SIGALG_RECORD *r = &ctx->sigalg_lookup_cache[i];
            if (r->sigalg != cp)
                continue;
            if (r->enabled && !r->listed) {
                ctx->tls12_sigalgs[k++] = cp;
                // Keeps the provider loop below from adding this row a second time.
                r->listed = 1;
            }
            break;
        }
    }
    // Provider schemes unknown to kDefaultOrder go last, in the order they were announced.
    for (size_t i = kBuiltinSigalgs; i < n; i++) {
        TLS_SIGALG_RECORD *r = &ctx->sigalg_lookup_cache[i];
        if (r->enabled && !r->listed) {
            ctx->tls12_sigalgs[k++] = r->sigalg;
            r->listed = 1;
        }
    }
    ctx->tls12_sigalgs_len = k;
    return 1;
}

size_t ssl_ctx_provider_sigalg_count(const SSL_CTX *ctx) { return ctx->sigalg_list_len; }

void ssl_ctx_free_provider_tables(SSL_CTX *ctx)
{
    // The texts go before the array that holds their pointers. The lookup rows only borrow them,
    // so that table is freed as a plain block.
    for (size_t i = 0; i < ctx->sigalg_list_len; i++)
        free_provider_sigalg(&ctx->sigalg_list[i]);
    TSRN_free(ctx->sigalg_list);
    TSRN_free(ctx->sigalg_lookup_cache);
    TSRN_free(ctx->tls12_sigalgs);
    TSRN_free(ctx->sigalg_cert_info);
    ctx->sigalg_list = nullptr;
    ctx->sigalg_lookup_cache = nullptr;
    ctx->tls12_sigalgs = nullptr;
    ctx->sigalg_cert_info = nullptr;
    ctx->sigalg_list_len = ctx->sigalg_lookup_cache_len = ctx->tls12_sigalgs_len = 0;
    ctx->sigalg_cert_info_len = 0;
    ssl_ctx_free_groups(ctx);
}

// Returns the first row with the code point, or null. A disabled row is returned too, so callers
// must test enabled themselves. Without a context only the built-in rows are searched, and their
// enabled flag says nothing about actual support.
const TLS_SIGALG_RECORD *tls1_lookup_sigalg(const SSL_CTX *ctx, uint16_t sigalg)
{
    if (ctx == nullptr) {
        for (const TLS_SIGALG_RECORD &r : kBuiltin)
            if (r.sigalg == sigalg)
                return &r;
        return nullptr;
    }
    for (size_t i = 0; i < ctx->sigalg_lookup_cache_len; i++)
        if (ctx->sigalg_lookup_cache[i].sigalg == sigalg)
            return &ctx->sigalg_lookup_cache[i];
    return nullptr;
}

// Picks the list in force by precedence: Suite B, the client-authentication list, the configured
// list, then the context's default. The caller gets a borrowed pointer and must not free it.
size_t tls1_get_own_sigalgs(const SSL_CONNECTION *s, int sent, const uint16_t **psigs)
{
    if (const size_t n = tsrn_suiteb_pick(s->cert->cert_flags, kSuiteBSigalgs, psigs))
        return n;
    // True for a server asking for the list it sends and for a client asking for the one it does
    // not send, the two cases that concern client certificates. A server with sent 0 or a client
    // with sent 1 goes on to conf_sigalgs.
    if ((sent != 0) == (s->server != 0) && s->cert->client_sigalgs != nullptr) {
        *psigs = s->cert->client_sigalgs;
        return s->cert->client_sigalgslen;
    }
    if (s->cert->conf_sigalgs != nullptr) {
        *psigs = s->cert->conf_sigalgs;
        return s->cert->conf_sigalgslen;
    }
    *psigs = SSL_CONNECTION_GET_CTX(s)->tls12_sigalgs;
    return SSL_CONNECTION_GET_CTX(s)->tls12_sigalgs_len;
}

// ---- Scheme lists ----

namespace {

constexpr size_t kMaxListed = 62;
// Longest element in characters, after any leading '?'; sig_cb's buffer adds one byte for the
// terminator.
constexpr size_t kMaxElement = 39;

struct ListParse {
    // Null means parsing against the built-in rows alone, without the test for enabled schemes.
    const SSL_CTX *ctx;
    uint16_t sigalgs[kMaxListed];
    size_t n = 0;
};

int key_word(const char *w)
{
    if (TESSARN_ascii_casecmp(w, "RSA") == 0)
        return NID_rsaEncryption;
    if (TESSARN_ascii_casecmp(w, "RSA-PSS") == 0 || TESSARN_ascii_casecmp(w, "PSS") == 0)
        return NID_RSASSA_PSS;
    if (TESSARN_ascii_casecmp(w, "DSA") == 0)
        return NID_DSA;
    if (TESSARN_ascii_casecmp(w, "ECDSA") == 0)
        return NID_id_ecPublicKey;
    return NID_undef;
}

const TLS_SIGALG_RECORD *rows_of(const SSL_CTX *ctx, size_t *n)
{
    if (ctx == nullptr) {
        *n = kBuiltinSigalgs;
        return kBuiltin;
    }
    *n = ctx->sigalg_lookup_cache_len;
    return ctx->sigalg_lookup_cache;
}

// Handles one element of the list string. Returning 0 rejects the whole list, while 1 goes on,
// whether or not the element was added.
int sig_cb(const char *elem, int len, void *arg)
{
    auto *p = static_cast<ListParse *>(arg);
    // An empty element is an error, and so is any element that follows once 62 schemes are stored,
    // even a duplicate.
    if (elem == nullptr || len <= 0 || p->n >= kMaxListed)
        return 0;
    bool optional = false;
    // A leading '?' lets an unknown scheme be passed over instead of failing the list. It does not
    // excuse bad syntax: a lone '?' has length 0 after this step and is rejected.
    if (elem[0] == '?') {
        optional = true;
        elem++;
        len--;
    }
    if (len <= 0 || (size_t)len > kMaxElement || elem[len - 1] == '+')
        return 0;
    char etmp[kMaxElement + 1];
    // The element is a stretch of the longer list string, so it needs its own terminated copy
    // before string functions can be used on it.
    memcpy(etmp, elem, (size_t)len);
    etmp[len] = '\0';
    size_t nrows;
    const TLS_SIGALG_RECORD *rows = rows_of(p->ctx, &nrows);
    const TLS_SIGALG_RECORD *found = nullptr;
    // Key type and digest may come in either order. "RSA+SHA256" and "SHA256+RSA" both end with
    // NID_rsaEncryption and NID_SHA256 and so find 0x0401; in the second, key_word fails on
    // "SHA256" and the halves swap roles.
    if (char *plus = strchr(etmp, '+')) {
        *plus = '\0';
        const char *a = etmp, *b = plus + 1;
        int sig = key_word(a), hash = NID_undef;
        const char *other = b;
        if (sig == NID_undef) {
            sig = key_word(b);
            other = a;
        }
        hash = OBJ_sn2nid(other);
        if (hash == NID_undef)
            hash = OBJ_ln2nid(other);
        if (sig != NID_undef && hash != NID_undef)
            for (size_t i = 0; i < nrows && found == nullptr; i++)
                if (rows[i].hash == hash && rows[i].sig == sig)
                    found = &rows[i];
    } else {
        // Without a '+', the text is compared with both names of each row, ignoring case.
        for (size_t i = 0; i < nrows && found == nullptr; i++)
            if (TESSARN_ascii_casecmp(rows[i].name, etmp) == 0
                || (rows[i].name12 != nullptr && TESSARN_ascii_casecmp(rows[i].name12, etmp) == 0))
                found = &rows[i];
    }
    if (found == nullptr)
        return optional ? 1 : 0;
    // A scheme that is known but not available in this context is dropped quietly, even without
    // '?'. If that happens to every element, tls1_set_sigalgs_list reports the empty result.
    if (p->ctx != nullptr && !found->enabled)
        return 1;
    // A repeated scheme keeps its first, most preferred position.
    for (size_t i = 0; i < p->n; i++)
        if (p->sigalgs[i] == found->sigalg)
            return 1;
    p->sigalgs[p->n++] = found->sigalg;
    return 1;
}

// Replaces the client-authentication or the general list with a private copy. The copy is made
// before the old list is freed, so a failed allocation leaves the old setting in force.
bool store_list(CERT *c, const uint16_t *list, size_t n, int client)
{
    auto *copy = static_cast<uint16_t *>(TSRN_memdup(list, n * sizeof(uint16_t)));
    if (copy == nullptr)
        return false;
    uint16_t **slot = client ? &c->client_sigalgs : &c->conf_sigalgs;
    size_t *len = client ? &c->client_sigalgslen : &c->conf_sigalgslen;
    TSRN_free(*slot);
    *slot = copy;
    *len = n;
    return true;
}

}  // namespace

int tls1_set_sigalgs_list(const SSL_CTX *ctx, CERT *c, const char *str, int client)
{
    if (str == nullptr)
        return 0;
    ListParse p;
    p.ctx = ctx;
    if (CONF_parse_list(str, ':', 1, sig_cb, &p) <= 0)
        return 0;
    // Parsing can succeed with nothing stored, when all elements were optional and unknown or not
    // enabled.
    if (p.n == 0) {
        ERR_raise_data(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT,
                       "No valid signature algorithms in '%s'", str);
        return 0;
    }
    // Without a CERT the call only checks the string.
    if (c == nullptr)
        return 1;
    return store_list(c, p.sigalgs, p.n, client);
}

// Reads pairs of digest NID and key type NID, so an odd or zero count is refused. Only built-in
// rows are searched, and duplicates are kept, unlike in the string form.
int tls1_set_sigalgs_from_nids(CERT *c, const int *psig_nids, size_t salglen, int client)
{
    if (salglen == 0 || (salglen & 1) != 0)
        return 0;
    // Two NIDs make one scheme: a salglen of 4 needs two entries.
    auto *list = static_cast<uint16_t *>(TSRN_malloc((salglen / 2) * sizeof(uint16_t)));
    if (list == nullptr)
        return 0;
    size_t n = 0;
    for (size_t i = 0; i < salglen; i += 2) {
        const TLS_SIGALG_RECORD *found = nullptr;
        for (const TLS_SIGALG_RECORD &r : kBuiltin)
            if (r.hash == psig_nids[i] && r.sig == psig_nids[i + 1]) {
                found = &r;
                break;
            }
        // One unknown pair fails the whole call, and the CERT keeps its former list.
        if (found == nullptr) {
            TSRN_free(list);
            return 0;
        }
        list[n++] = found->sigalg;
    }
    const bool ok = store_list(c, list, n, client);
    // store_list made its own copy, so this buffer is freed whether or not that worked.
    TSRN_free(list);
    return ok;
}

// Stores the peer's list as received: code points unknown here are kept, since nothing is looked
// up at this stage. A nonzero cert selects the list for certificate signatures.
int tls1_store_peer_sigalgs(SSL_CONNECTION *s, const unsigned char *body, size_t len, int cert)
{
    // Protocol versions without signature schemes ignore the list and report success.
    if ((SSL_CONNECTION_GET_SSL(s)->method->enc->family_flags & SSL_ENC_FLAG_SIGALGS) == 0)
        return 1;
    if (s->cert == nullptr || len == 0 || (len & 1) != 0)
        return 0;
    size_t n = len / 2;
    // Entries past the first 128 are ignored rather than refused: a body of 300 bytes holds 150
    // schemes, of which 128 are kept.
    if (n > 128)
        n = 128;
    auto *list = static_cast<uint16_t *>(TSRN_malloc(n * sizeof(uint16_t)));
    if (list == nullptr)
        return 0;
    // Code points arrive high byte first, so the bytes 04 03 become 0x0403.
    for (size_t i = 0; i < n; i++)
        list[i] = (uint16_t)((body[2 * i] << 8) | body[2 * i + 1]);
    uint16_t **slot = cert ? &s->peer_cert_sigalgs : &s->peer_sigalgs;
    size_t *slen = cert ? &s->peer_cert_sigalgslen : &s->peer_sigalgslen;
    // A list from an earlier message is released only now, so the failures above leave it in
    // place.
    TSRN_free(*slot);
    *slot = list;
    *slen = n;
    return 1;
}
