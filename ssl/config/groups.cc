// Supported groups: the groups learned from the providers, the curve table,
// the lists in force, the shared group, version validity, acceptability,
// automatic DH parameters and the encoded key-share check.
#include <cstring>

#include "config_local.h"
#include "internal/obj_nids.h"
#include "tessarn/bn.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/param_build.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"
#include "tessarn/str.h"

namespace {

struct CurveRow {
    int nid;
    uint16_t group_id;
};

// Searched in both directions, by NID and by group id, so each may appear once. It covers the ids
// 1 to 40 and 0x100 to 0x104; a provider group outside it can still be used but has no NID here.
constexpr CurveRow kCurves[] = {
    {NID_sect163k1, 1}, {NID_sect163r1, 2}, {NID_sect163r2, 3}, {NID_sect193r1, 4},
    {NID_sect193r2, 5}, {NID_sect233k1, 6}, {NID_sect233r1, 7}, {NID_sect239k1, 8},
    {NID_sect283k1, 9}, {NID_sect283r1, 10}, {NID_sect409k1, 11}, {NID_sect409r1, 12},
    {NID_sect571k1, 13}, {NID_sect571r1, 14}, {NID_secp160k1, 15}, {NID_secp160r1, 16},
    {NID_secp160r2, 17}, {NID_secp192k1, 18}, {NID_prime192v1, 19}, {NID_secp224k1, 20},
    {NID_secp224r1, 21}, {NID_secp256k1, 22}, {NID_prime256v1, 23}, {NID_secp384r1, 24},
    {NID_secp521r1, 25}, {NID_brainpoolP256r1, 26}, {NID_brainpoolP384r1, 27},
    {NID_brainpoolP512r1, 28}, {NID_X25519, 29}, {NID_X448, 30},
    {NID_brainpoolP256r1tls13, 31}, {NID_brainpoolP384r1tls13, 32},
    {NID_brainpoolP512r1tls13, 33}, {NID_id_tc26_gost_3410_2012_256_paramSetA, 34},
    {NID_id_tc26_gost_3410_2012_256_paramSetB, 35},
    {NID_id_tc26_gost_3410_2012_256_paramSetC, 36},
    {NID_id_tc26_gost_3410_2012_256_paramSetD, 37},
    {NID_id_tc26_gost_3410_2012_512_paramSetA, 38},
    {NID_id_tc26_gost_3410_2012_512_paramSetB, 39},
    {NID_id_tc26_gost_3410_2012_512_paramSetC, 40}, {NID_ffdhe2048, 0x100},
    {NID_ffdhe3072, 0x101}, {NID_ffdhe4096, 0x102}, {NID_ffdhe6144, 0x103},
    {NID_ffdhe8192, 0x104},
};
static_assert(sizeof(kCurves) / sizeof(kCurves[0]) == 45);

// The order matters: tsrn_suiteb_pick returns the first entry for the 128-bit level, the second
// for the 192-bit level, or both.
constexpr uint16_t kSuiteB[] = {0x0017, 0x0018};
// Callers get a prefix of this array, so the order decides which formats drop out when fewer are
// offered.
constexpr unsigned char kPointFormats[] = {0, 1, 2};
// Sizes for the single tuple reported under Suite B, holding one or two groups.
constexpr size_t kSuiteBTuple1[] = {1};
constexpr size_t kSuiteBTuple2[] = {2};

// The text of the default group list, set on every new context.
constexpr char kDefaultGroups[] =
    "?*X25519MLKEM768:?SecP256r1MLKEM768:?curveSM2MLKEM768 / ?*X25519:?secp256r1 / "
    "?X448:?secp384r1:?secp521r1 / ?curveSM2 / ?ffdhe2048:?ffdhe3072";

uint32_t suiteb_mode(const SSL_CONNECTION *s)
{
    return s->cert->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS;
}

// The Suite B groups in force and their number, 0 outside Suite B.
size_t suiteb_groups(const SSL_CONNECTION *s, const uint16_t **groups)
{
    return tsrn_suiteb_pick(s->cert->cert_flags, kSuiteB, groups);
}

// Takes in the whole range 0x100 to 0x1FF, not just the five ids in kCurves, so an unknown peer id
// such as 0x1FF also counts as finite-field.
bool is_ffdhe(uint16_t id) { return id >= 0x100 && id <= 0x1FF; }

// The pointers are cleared because add_provider_groups gives the same slot to the next group when
// it drops the current one.
void free_group_texts(TLS_GROUP_RECORD *g)
{
    TSRN_free(g->tlsname);
    TSRN_free(g->realname);
    TSRN_free(g->algorithm);
    g->tlsname = g->realname = g->algorithm = nullptr;
}

struct LoadArg {
    SSL_CTX *ctx;
    const TSRN_PROVIDER *prov;
};

// Fails when the parameter is absent or of another type, which makes the text mandatory. The
// string belongs to the record and is released by free_group_texts.
bool get_text(const TSRN_PARAM *params, const char *key, char **out)
{
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, key);
    return p != nullptr && p->data_type == TSRN_PARAM_UTF8_STRING
           && TSRN_PARAM_get_utf8_string(p, out, 0);
}

bool get_uint(const TSRN_PARAM *params, const char *key, unsigned int *out)
{
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, key);
    return p != nullptr && TSRN_PARAM_get_uint(p, out);
}

bool get_int(const TSRN_PARAM *params, const char *key, int *out)
{
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, key);
    return p != nullptr && TSRN_PARAM_get_int(p, out);
}

// Called for each group that a provider describes. The record is built in the slot just past the
// end of the table and becomes visible only when group_list_len grows, so a rejected group needs
// no removal. Malformed parameters return 0, while a group whose algorithm cannot be fetched is
// skipped with 1.
int add_provider_groups(const TSRN_PARAM *params, void *data)
{
    auto *arg = static_cast<LoadArg *>(data);
    SSL_CTX *ctx = arg->ctx;
    if (!tsrn_table_room(&ctx->group_list, ctx->group_list_len, &ctx->group_list_max_len))
        return 0;
    TLS_GROUP_RECORD *g = &ctx->group_list[ctx->group_list_len];
    unsigned int id = 0;
    // The id is read into a wider variable first, so that a value above 0xFFFF is refused and not
    // cut to 16 bits.
    bool ok = get_text(params, "tls-group-name", &g->tlsname)
              && get_text(params, "tls-group-name-internal", &g->realname)
              && get_uint(params, "tls-group-id", &id) && id <= 0xFFFF
              && get_text(params, "tls-group-alg", &g->algorithm)
              && get_uint(params, "tls-group-sec-bits", &g->secbits);
    if (ok) {
        g->group_id = (uint16_t)id;
        // This parameter is optional. The default must be written explicitly, since the slot may
        // still hold the value of a skipped group.
        g->is_kem = 0;
        if (const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, "tls-group-is-kem"))
            ok = TSRN_PARAM_get_uint(p, &g->is_kem) && g->is_kem <= 1;
    }
    ok = ok && get_int(params, "tls-min-tls", &g->mintls)
         && get_int(params, "tls-max-tls", &g->maxtls)
         && get_int(params, "tls-min-dtls", &g->mindtls)
         && get_int(params, "tls-max-dtls", &g->maxdtls);
    if (!ok) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        free_group_texts(g);
        return 0;
    }
    // The finite-field groups also serve TLS 1.2 and below, and DTLS 1.0.
    if (g->group_id >= 0x100 && g->group_id <= 0x104) {
        if (g->mintls > TLS1_2_VERSION)
            g->mintls = TLS1_VERSION;
        // DTLS numbers fall as versions rise: 1.0 is 0xFEFF, 1.2 is 0xFEFD and 1.3 is 0xFEFC, so
        // "less than" means newer here. DTLS1_BAD_VER is older despite its small number and is
        // therefore tested separately.
        if (g->mindtls != DTLS1_BAD_VER && g->mindtls < DTLS1_2_VERSION)
            g->mindtls = DTLS1_VERSION;
    }
    // A failed fetch is an expected outcome here, so the mark keeps its errors out of the caller's
    // queue.
    ERR_set_mark();
    // Fetched just to learn whether the algorithm is available under the context's property query;
    // the handle is released at once.
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(ctx->libctx, g->algorithm, ctx->propq);
    if (km != nullptr) {
        ctx->group_list_len++;
        EVP_KEYMGMT_free(km);
    } else {
        free_group_texts(g);
    }
    ERR_pop_to_mark();
    return 1;
}

int load_provider(TSRN_PROVIDER *prov, void *data)
{
    auto *arg = static_cast<LoadArg *>(data);
    arg->prov = prov;
    return TSRN_PROVIDER_get_capabilities(prov, "TLS-GROUP", add_provider_groups, data);
}

bool in_list(uint16_t id, const uint16_t *list, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (list[i] == id)
            return true;
    return false;
}

// The server's own list in force (Suite B, else the connection's).
void own_groups(const SSL_CONNECTION *s, const uint16_t **list, size_t *n)
{
    tls1_get_supported_groups(s, list, n);
}

// Tests the connection's current version against the group's bounds for TLS or DTLS. A bound of 0
// is open, and an upper bound of -1 rules the group out for that protocol.
bool version_admits(const SSL_CONNECTION *s, const TLS_GROUP_RECORD *g)
{
    const int dtls = ssl_method_is_dtls(s->ssl.method);
    const int lo = dtls ? g->mindtls : g->mintls, hi = dtls ? g->maxdtls : g->maxtls;
    if (hi == -1)
        return false;
    if (lo != 0 && ssl_version_cmp(dtls, s->version, lo) < 0)
        return false;
    if (hi != 0 && ssl_version_cmp(dtls, s->version, hi) > 0)
        return false;
    return true;
}

bool class_matches(uint16_t id, int grp_class)
{
    // Whatever is not finite-field counts as ECDHE, hybrid KEM groups included.
    if (grp_class == TSRN_GROUP_CLASS_ECDHE)
        return !is_ffdhe(id);
    if (grp_class == TSRN_GROUP_CLASS_FFDHE)
        return is_ffdhe(id);
    return true;
}

}  // namespace

// The providers must be asked first, because the default list is resolved by name against
// ctx->group_list. Its names carry '?', so those that no provider offers are left out without an
// error.
int ssl_load_groups(SSL_CTX *ctx)
{
    LoadArg arg = {ctx, nullptr};
    if (!TSRN_PROVIDER_do_all(ctx->libctx, load_provider, &arg))
        return 0;
    // The text equals the DEFAULT expansion in group_list.cc. Change both together, or "DEFAULT"
    // will no longer mean what a new context starts with.
    return SSL_CTX_ctrl(ctx, SSL_CTRL_SET_GROUPS_LIST, 0, const_cast<char *>(kDefaultGroups)) > 0;
}

// The records own their strings, so these go before the table. Pointers and lengths are reset,
// which leaves an empty table and no lists behind.
void ssl_ctx_free_groups(SSL_CTX *ctx)
{
    for (size_t i = 0; i < ctx->group_list_len; i++)
        free_group_texts(&ctx->group_list[i]);
    TSRN_free(ctx->group_list);
    ctx->group_list = nullptr;
    ctx->group_list_len = ctx->group_list_max_len = 0;
    TSRN_free(ctx->ext.groups);
    TSRN_free(ctx->ext.keyshares);
    TSRN_free(ctx->ext.tuples);
    ctx->ext = {};
}

// Returns the first record with this id; several records may share one when a group has alias
// names. The pointer leads into the table, which may move while groups are still being loaded.
const TLS_GROUP_RECORD *tls1_find_group_by_id(const SSL_CTX *ctx, uint16_t id)
{
    for (size_t i = 0; i < ctx->group_list_len; i++)
        if (ctx->group_list[i].group_id == id)
            return &ctx->group_list[i];
    return nullptr;
}

// For an id outside the table, keep_unknown selects between 0 and a made-up value above the 16-bit
// range that still carries the id: 0x1234 becomes 0x1001234.
int tls1_group_id_curve_nid(uint16_t id, int keep_unknown)
{
    if (id == 0)
        return 0;
    for (const CurveRow &r : kCurves)
        if (r.group_id == id)
            return r.nid;
    return keep_unknown ? (int)(0x1000000 | id) : 0;
}

uint16_t tls1_nid_to_group_id(int nid)
{
    for (const CurveRow &r : kCurves)
        if (r.nid == nid)
            return r.group_id;
    return 0;
}

// Goes from the key's group name to a NID and from there to the id. Short names are tried first,
// then long names, then the three NIST spellings. The result is 0 when the key has no group name
// or the group has no row in kCurves.
uint16_t tls1_key_group_id(const EVP_PKEY *pkey)
{
    char name[80];
    size_t len = 0;
    if (!EVP_PKEY_get_group_name(pkey, name, sizeof(name), &len))
        return 0;
    int nid = OBJ_sn2nid(name);
    if (nid == NID_undef)
        nid = OBJ_ln2nid(name);
    if (nid == NID_undef && TESSARN_ascii_casecmp(name, "P-256") == 0)
        nid = NID_prime256v1;
    else if (nid == NID_undef && TESSARN_ascii_casecmp(name, "P-384") == 0)
        nid = NID_secp384r1;
    else if (nid == NID_undef && TESSARN_ascii_casecmp(name, "P-521") == 0)
        nid = NID_secp521r1;
    return nid == NID_undef ? 0 : tls1_nid_to_group_id(nid);
}

// Suite B overrides configured lists, then come the connection's own, then the context's. The
// result is borrowed: setting new lists frees the old ones.
void tls1_get_supported_groups(const SSL_CONNECTION *s, const uint16_t **pgroups,
                               size_t *pgroupslen)
{
    if (const size_t n = suiteb_groups(s, pgroups)) {
        *pgroupslen = n;
        return;
    }
    // The test is on the pointer, not the length, so a connection list that was set to empty stays
    // in force and does not fall back to the context.
    const tsrn_group_lists &l =
        s->ext.groups != nullptr ? s->ext : SSL_CONNECTION_GET_CTX(s)->ext;
    *pgroups = l.groups;
    *pgroupslen = l.groups_len;
}

void tls1_get_keyshare_groups(const SSL_CONNECTION *s, const uint16_t **pgroups,
                              size_t *pgroupslen)
{
    if (s->ext.groups != nullptr) {
        *pgroups = s->ext.keyshares;
        *pgroupslen = s->ext.keyshares_len;
    } else {
        // The client then sends a single key share.
        *pgroups = SSL_CONNECTION_GET_CTX(s)->ext.groups;
        *pgroupslen = SSL_CONNECTION_GET_CTX(s)->ext.groups_len;
    }
}

// The sizes divide the list from tls1_get_supported_groups, so both must choose their source by
// the same rules.
void tls1_get_supported_tuples(const SSL_CONNECTION *s, const size_t **ptuples,
                               size_t *ptupleslen)
{
    const uint16_t *g;
    if (const size_t n = suiteb_groups(s, &g)) {
        // One tuple holding the Suite B groups.
        *ptuples = n == 1 ? kSuiteBTuple1 : kSuiteBTuple2;
        *ptupleslen = 1;
        return;
    }
    const tsrn_group_lists &l =
        s->ext.groups != nullptr ? s->ext : SSL_CONNECTION_GET_CTX(s)->ext;
    *ptuples = l.tuples;
    *ptupleslen = l.tuples_len;
}

void tls1_get_ec_point_formats(const SSL_CONNECTION *s, const unsigned char **pformats,
                               size_t *num_formats)
{
    *pformats = kPointFormats;
    // One format by default; with the legacy option three, or two under Suite B, where the last is
    // left out.
    if ((s->options & SSL_OP_LEGACY_EC_POINT_FORMATS) == 0)
        *num_formats = 1;
    else
        *num_formats = suiteb_mode(s) != 0 ? 2 : 3;
}

// A group that no provider supplied is refused before the security callback is asked. The callback
// gets the strength, the NID (0 when kCurves has no row) and the id as two bytes, high byte first.
int tls1_group_passes_security(const SSL_CONNECTION *s, uint16_t group_id, int op)
{
    const TLS_GROUP_RECORD *g = tls1_find_group_by_id(SSL_CONNECTION_GET_CTX(s), group_id);
    if (g == nullptr)
        return 0;
    unsigned char bytes[2] = {(unsigned char)(group_id >> 8), (unsigned char)group_id};
    return ssl_security_check(s, op, (int)g->secbits, tls1_group_id_curve_nid(group_id, 0), bytes);
}

// Checks that the group's version range overlaps minversion to maxversion. With a range of 1.2 to
// 1.3, a group that ends at 1.2 is valid but leaves okfortls13 at 0. The record goes to pinf even
// when the answer is no, and is null for an unknown group.
int tls1_group_valid_for_versions(const SSL_CONNECTION *s, uint16_t group_id, int minversion,
                                  int maxversion, int *okfortls13, const TLS_GROUP_RECORD **pinf)
{
    const TLS_GROUP_RECORD *g = tls1_find_group_by_id(SSL_CONNECTION_GET_CTX(s), group_id);
    if (pinf != nullptr)
        *pinf = g;
    if (okfortls13 != nullptr)
        *okfortls13 = 0;
    if (g == nullptr)
        return 0;
    const int dtls = ssl_method_is_dtls(s->ssl.method);
    const int lo = dtls ? g->mindtls : g->mintls, hi = dtls ? g->maxdtls : g->maxtls;
    // A negative bound closes the group to this protocol, whatever the other bound says.
    if (lo < 0 || hi < 0)
        return 0;
    const bool ok = (hi == 0 || ssl_version_cmp(dtls, hi, minversion) >= 0)
                    && (lo == 0 || ssl_version_cmp(dtls, lo, maxversion) <= 0);
    const int v13 = dtls ? DTLS1_3_VERSION : TLS1_3_VERSION;
    // Set just when the range asked about ends at version 1.3; for a lower maximum it stays 0.
    if (okfortls13 != nullptr && maxversion == v13)
        *okfortls13 = hi == 0 || ssl_version_cmp(dtls, hi, v13) >= 0;
    return ok;
}

// Walks the preferred side's list and counts groups that the other side also has and that pass the
// class, security and version checks. A nmatch of 0 or more returns the match with that index, -1
// returns the number of matches, and -2 picks the group for the handshake. With own {29, 23}, peer
// {23, 29} and no server preference, 0 gives 23, 1 gives 29 and -1 gives 2. The result is 0 on a
// client or when there is no such match.
uint16_t tls1_pick_shared_group(SSL_CONNECTION *s, int nmatch, int grp_class)
{
    if (!s->server)
        return 0;
    if (nmatch == -2) {
        // Under Suite B the chosen cipher fixes the curve, so the lists are not consulted:
        // 0x0300C02B goes with group 23 and 0x0300C02C with 24.
        if (suiteb_mode(s) != 0 && grp_class != TSRN_GROUP_CLASS_FFDHE) {
            const uint32_t cid = s->new_cipher != nullptr ? s->new_cipher->id : 0;
            if (cid == 0x0300C02B)
                return 23;
            if (cid == 0x0300C02C)
                return 24;
            return 0;
        }
        nmatch = 0;
    }
    const uint16_t *own, *peer = s->peer_groups, *pref, *supp;
    size_t nown, npeer = s->peer_groups_len, npref, nsupp;
    own_groups(s, &own, &nown);
    if ((s->options & SSL_OP_SERVER_PREFERENCE) != 0) {
        pref = own, npref = nown, supp = peer, nsupp = npeer;
    } else {
        pref = peer, npref = npeer, supp = own, nsupp = nown;
    }
    int k = 0;
    for (size_t i = 0; i < npref; i++) {
        const uint16_t id = pref[i];
        // The security check must stay ahead of the lookup below: it refuses ids without a record,
        // so g is not null when version_admits reads it.
        if (!in_list(id, supp, nsupp) || !class_matches(id, grp_class)
            || !tls1_group_passes_security(s, id, SSL_SECOP_CURVE_SHARED))
            continue;
        const TLS_GROUP_RECORD *g = tls1_find_group_by_id(SSL_CONNECTION_GET_CTX(s), id);
        if (!version_admits(s, g))
            continue;
        if (nmatch == k)
            return id;
        k++;
    }
    // For -1 the loop never returns early, since k starts at 0 and only grows.
    return nmatch == -1 ? (uint16_t)k : 0;
}

// Judges one given group, where tls1_pick_shared_group searches for one. Suite B pairing, the own
// list (on request), the security level and the peer's list can each refuse it.
int tls1_group_id_acceptable(SSL_CONNECTION *s, uint16_t group_id, int check_own_groups)
{
    if (group_id == 0)
        return 0;
    if (suiteb_mode(s) != 0 && s->new_cipher != nullptr) {
        const uint32_t cid = s->new_cipher->id;
        if (!((cid == 0x0300C02B && group_id == 23) || (cid == 0x0300C02C && group_id == 24)))
            return 0;
    }
    if (check_own_groups) {
        const uint16_t *own;
        size_t nown;
        own_groups(s, &own, &nown);
        if (!in_list(group_id, own, nown))
            return 0;
    }
    if (!tls1_group_passes_security(s, group_id, SSL_SECOP_CURVE_CHECK))
        return 0;
    // An empty peer list sets no limit, and a client does not consult the list at all.
    if (s->server && s->peer_groups_len != 0
        && !in_list(group_id, s->peer_groups, s->peer_groups_len))
        return 0;
    return 1;
}

// Under Suite B the answer depends on the cipher asked about, because each of the two has its
// fixed curve. Otherwise one shared group that is not finite-field is enough.
int tls1_ecdhe_group_available(SSL_CONNECTION *s, unsigned long cid)
{
    if (suiteb_mode(s) != 0) {
        if (cid == 0x0300C02B)
            return tls1_group_id_acceptable(s, 23, 1);
        if (cid == 0x0300C02C)
            return tls1_group_id_acceptable(s, 24, 1);
        return 0;
    }
    return tls1_pick_shared_group(s, 0, TSRN_GROUP_CLASS_ECDHE) != 0;
}

int tls1_ffdhe_group_available(SSL_CONNECTION *s)
{
    if (tls1_pick_shared_group(s, 0, TSRN_GROUP_CLASS_FFDHE) != 0)
        return 1;
    // With no shared group, DH stays possible only if the peer named no finite-field group. Having
    // named some, it must not be given parameters outside its list.
    for (size_t i = 0; i < s->peer_groups_len; i++)
        if (is_ffdhe(s->peer_groups[i]))
            return 0;
    return 1;
}

// Matches the DH prime to the strength of the authentication and raises it to the security level
// if needed. The caller owns the returned key; null means that a step failed or no private key was
// there to measure.
EVP_PKEY *ssl_pick_auto_dh_params(SSL_CONNECTION *s)
{
    int secbits;
    const SSL_CIPHER *c = s->new_cipher;
    if (s->cert->dh_tmp_auto == 2) {
        secbits = 80;
    } else if (c != nullptr && (c->algorithm_auth & (SSL_aNULL | SSL_aPSK)) != 0) {
        // These ciphers have no certificate key to measure, so the cipher strength stands in: 256
        // bits count as 128, others as 80.
        secbits = c->strength_bits == 256 ? 128 : 80;
    } else {
        CERT_PKEY *cpk = s->chosen_cert;
        if (cpk == nullptr || cpk->privatekey == nullptr)
            return nullptr;
        secbits = EVP_PKEY_get_security_bits(cpk->privatekey);
    }
    const int levelbits = ssl_security_level_bits(s, nullptr, nullptr);
    if (secbits < levelbits)
        secbits = levelbits;
    // Each limit belongs to the next larger prime: 80 gives 1024 bits, 112 gives 2048 and 128
    // gives 3072. With dh_tmp_auto at 2 and a level of 112 bits, secbits rises from 80 to 112 and
    // the 2048-bit prime is used.
    BIGNUM *p = secbits < 112   ? BN_modp_prime_1024(nullptr)
                : secbits < 128 ? BN_modp_prime_2048(nullptr)
                : secbits < 152 ? BN_modp_prime_3072(nullptr)
                : secbits < 192 ? BN_modp_prime_4096(nullptr)
                                : BN_modp_prime_8192(nullptr);
    BIGNUM *g = BN_create();
    EVP_PKEY *dhp = nullptr;
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    TSRN_PARAM *params = nullptr;
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_name(SSL_CONNECTION_GET_CTX(s)->libctx, "DH",
                                                    SSL_CONNECTION_GET_CTX(s)->propq);
    // The steps run in order and stop at the first failure, leaving dhp null. The cleanup below
    // then runs on either path.
    if (p != nullptr && g != nullptr && bld != nullptr && pctx != nullptr && BN_assign_word(g, 2)
        && TSRN_PARAM_BLD_push_BN(bld, "p", p) && TSRN_PARAM_BLD_push_BN(bld, "g", g)
        && (params = TSRN_PARAM_BLD_to_param(bld)) != nullptr && EVP_PKEY_fromdata_init(pctx) > 0
        && EVP_PKEY_fromdata(pctx, &dhp, EVP_PKEY_KEY_PARAMETERS, params) <= 0)
        dhp = nullptr;
    EVP_PKEY_CTX_free(pctx);
    TSRN_PARAM_free(params);
    TSRN_PARAM_BLD_free(bld);
    BN_release(p);
    BN_release(g);
    return dhp;
}

// Checks the outer form of the peer's key share before the provider decodes it; pkey must already
// carry the group parameters, as the DH length is taken from it.
int tls1_set_peer_encoded_key(EVP_PKEY *pkey, const unsigned char *bytes, size_t len)
{
    if (EVP_PKEY_is_a(pkey, "DH")) {
        // The share must fill the modulus size exactly, leading zeros included: 256 bytes for 2048
        // bits.
        const int bits = EVP_PKEY_get_bits(pkey);
        if (bits <= 0 || len != (size_t)bits / 8)
            return 0;
    } else if (EVP_PKEY_is_a(pkey, "EC")) {
        // A first byte of 4 marks an uncompressed point; other encodings are refused.
        if (len <= 2 || bytes[0] != 4)
            return 0;
    }
    TSRN_PARAM params[2] = {
        TSRN_PARAM_construct_octet_string("encoded-pub-key", const_cast<unsigned char *>(bytes),
                                          len),
        TSRN_PARAM_construct_end()};
    return EVP_PKEY_set_params(pkey, params);
}

// Builds the lists from NIDs, without the grammar of tls1_set_groups_list: the groups form one
// tuple in the given order, and no key share is named. An unknown or repeated NID fails the whole
// call.
int tls1_set_groups(uint16_t **grpext, size_t *grpextlen, uint16_t **ksext, size_t *ksextlen,
                    size_t **tplext, size_t *tplextlen, const int *groups, size_t ngroups)
{
    if (ngroups == 0) {
        ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
        return 0;
    }
    auto *glist = static_cast<uint16_t *>(TSRN_malloc(ngroups * sizeof(uint16_t)));
    auto *kslist = static_cast<uint16_t *>(TSRN_malloc(sizeof(uint16_t)));
    auto *tpllist = static_cast<size_t *>(TSRN_malloc(sizeof(size_t)));
    uint32_t mask[2] = {0, 0};
    bool ok = glist != nullptr && kslist != nullptr && tpllist != nullptr;
    for (size_t i = 0; ok && i < ngroups; i++) {
        const uint16_t id = tls1_nid_to_group_id(groups[i]);
        const uint32_t bit = 1U << (id & 0x1F);
        // One bit per id finds duplicates: word 0 serves ids below 256, word 1 the rest. Id 29
        // sets bit 29 of word 0, 0x101 sets bit 1 of word 1. A low byte above 31 has no bit of its
        // own and is refused, which excludes the ids 32 to 40.
        uint32_t &word = mask[id >= 256 ? 1 : 0];
        if (id == 0 || (id & 0xFF) > 31 || (word & bit) != 0) {
            ok = false;
            break;
        }
        word |= bit;
        glist[i] = id;
    }
    if (!ok) {
        TSRN_free(glist);
        TSRN_free(kslist);
        TSRN_free(tpllist);
        return 0;
    }
    // The old lists go only now that nothing can fail, so a refused call leaves them in force.
    TSRN_free(*grpext);
    TSRN_free(*ksext);
    TSRN_free(*tplext);
    *grpext = glist;
    *grpextlen = ngroups;
    kslist[0] = 0;
    *ksext = kslist;
    *ksextlen = 1;
    tpllist[0] = ngroups;
    *tplext = tpllist;
    *tplextlen = 1;
    return 1;
}

// On failure, out may already hold some names. They point into grps, so the table must outlive the
// stack.
int tls1_list_implemented_groups(int min_version, int max_version, const TLS_GROUP_RECORD *grps,
                                 size_t num, int all, TESSARN_STACK *out)
{
    // Indexes of the usable groups, sorted by code point (ties in table
    // order: an insertion sort keeps them).
    auto *idx = static_cast<size_t *>(TSRN_malloc((num == 0 ? 1 : num) * sizeof(size_t)));
    if (idx == nullptr)
        return 0;
    size_t n = 0;
    for (size_t i = 0; i < num; i++) {
        const TLS_GROUP_RECORD &g = grps[i];
        // Plain integer comparison is enough because only the TLS bounds are read, and TLS numbers
        // rise with the version.
        if (g.mintls < 0 || g.maxtls < 0 || (max_version != 0 && g.mintls > max_version)
            || (min_version != 0 && g.maxtls != 0 && g.maxtls < min_version))
            continue;
        size_t j = n++;
        // The strict comparison keeps equal ids in table order. Ids 29, 23, 24 at indexes 0, 1, 2
        // give {0}, then {1, 0}, then {1, 2, 0}.
        for (; j > 0 && grps[idx[j - 1]].group_id > g.group_id; j--)
            idx[j] = idx[j - 1];
        idx[j] = i;
    }
    int ok = 1;
    for (size_t k = 0; k < n && ok; k++) {
        const TLS_GROUP_RECORD &g = grps[idx[k]];
        // Sorting has put equal ids side by side, so a look at the previous entry is enough to
        // skip aliases.
        if (!all && k > 0 && grps[idx[k - 1]].group_id == g.group_id)
            continue;
        ok = TESSARN_sk_push(out, g.tlsname) > 0;
    }
    TSRN_free(idx);
    return ok;
}

// ---- Connection copies of the context's lists ----

namespace {

// Overwrites the target without freeing it, so the target must not own a list yet. A null source
// stays null, which the getters read as "use the context's list".
template <typename T>
bool copy_list(T **to, size_t *tolen, const T *from, size_t n)
{
    *to = nullptr;
    *tolen = 0;
    if (from == nullptr)
        return true;
    // A list that exists but is empty stays an (allocated) empty list.
    *to = static_cast<T *>(TSRN_malloc(n == 0 ? 1 : n * sizeof(T)));
    if (*to == nullptr)
        return false;
    if (n != 0)
        memcpy(*to, from, n * sizeof(T));
    *tolen = n;
    return true;
}

}  // namespace

// Gives the connection its own copies, so later changes to the context's lists do not reach it. If
// an allocation fails, the lists already copied stay in s and still have to be freed with it.
int ssl_connection_config_copy(SSL_CONNECTION *s, const SSL_CTX *ctx)
{
    return copy_list(&s->ext.groups, &s->ext.groups_len, ctx->ext.groups, ctx->ext.groups_len)
           && copy_list(&s->ext.keyshares, &s->ext.keyshares_len, ctx->ext.keyshares,
                        ctx->ext.keyshares_len)
           && copy_list(&s->ext.tuples, &s->ext.tuples_len, ctx->ext.tuples, ctx->ext.tuples_len);
}
