// Client constructors of the group and version offers: ec_point_formats,
// supported_groups, key_share, supported_versions, signature_algorithms,
// psk_key_exchange_modes and cookie.
#include "../../config/sigalg_local.h"
#include "clnt_local.h"

namespace {

// The TLS 1.3 version of the connection's family.
int family_tls13(const SSL_CONNECTION *s) { return tsrn_ext_dtls(s) ? DTLS1_3_VERSION : TLS1_3_VERSION; }

// Whether a suite may run TLS 1.3 (DTLS 1.3).
bool cipher_may_run_tls13(const SSL_CONNECTION *s, const SSL_CIPHER *c)
{
    if (tsrn_ext_dtls(s)) {
        // DTLS numbers fall as versions get newer, and DTLS1_BAD_VER (0x0100) breaks that order.
        // As 0xFF00 it ranks older than DTLS 1.0 (0xFEFF), so its suites do not count as DTLS 1.3.
        const int v = c->max_dtls == DTLS1_BAD_VER ? 0xFF00 : c->max_dtls;
        return ssl_version_cmp(1, v, DTLS1_2_VERSION) > 0;
    }
    return c->max_tls > TLS1_2_VERSION;
}

bool is_ec_cipher(const SSL_CIPHER *c)
{
    // Elliptic curves matter to a suite either for the key exchange or for an ECDSA signature.
    return (c->algorithm_mkey & (SSL_kECDHE | SSL_kECDHEPSK)) != 0
           || (c->algorithm_auth & SSL_aECDSA) != 0;
}

// The group must work somewhere in the version range and pass the security level. ok13, which may
// be null, receives whether it also works in TLS 1.3.
bool group_usable(SSL_CONNECTION *s, uint16_t id, int min_version, int max_version, int *ok13)
{
    return tls1_group_valid_for_versions(s, id, min_version, max_version, ok13, nullptr)
           && tls1_group_passes_security(s, id, SSL_SECOP_CURVE_SUPPORTED);
}

// Some group of the list with an id in [lo, hi] is usable.
bool some_group_usable(SSL_CONNECTION *s, uint16_t lo, uint16_t hi, int min_version,
                       int max_version)
{
    // The list is only borrowed from the connection's configuration, so it is not freed.
    const uint16_t *groups = nullptr;
    size_t n = 0;
    tls1_get_supported_groups(s, &groups, &n);
    for (size_t i = 0; i < n; i++)
        if (groups[i] >= lo && groups[i] <= hi
            && group_usable(s, groups[i], min_version, max_version, nullptr))
            return true;
    return false;
}

// Scans the supported suites: *ec an EC suite (or, with tls13, one that may
// run TLS 1.3), *dh a DHE suite or one that may run TLS 1.3. 0 without a
// suite list (internal_error raised).
int scan_ciphers(SSL_CONNECTION *s, bool tls13_counts_for_ec, bool *ec, bool *dh)
{
    // The stack belongs to this function but the suites in it do not, hence the plain free below
    // rather than one that frees the elements.
    TESSARN_STACK *sk = SSL_get1_supported_ciphers(SSL_CONNECTION_GET_SSL(s));
    if (sk == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    *ec = *dh = false;
    for (int i = 0; i < TESSARN_sk_num(sk); i++) {
        auto *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(sk, i));
        const bool t13 = cipher_may_run_tls13(s, c);
        *ec = *ec || is_ec_cipher(c) || (tls13_counts_for_ec && t13);
        *dh = *dh || t13 || (c->algorithm_mkey & (SSL_kDHE | SSL_kDHEPSK)) != 0;
    }
    TESSARN_sk_free(sk);
    return 1;
}

bool below_tls13(const SSL_CONNECTION *s, int max_version)
{
    // ssl_version_cmp is positive when its first version is the newer one, in DTLS too, so callers
    // need not care which way the numbers run.
    return ssl_version_cmp(tsrn_ext_dtls(s), max_version, family_tls13(s)) < 0;
}

}  // namespace

// Sets *ok if a suite can use finite-field groups and a usable group lies in 0x100 to 0x1FF. The
// result 0 means the suite list could not be had and an alert is raised; *ok is then untouched.
int use_ffdhe_groups(SSL_CONNECTION *s, int min_version, int max_version, int *ok)
{
    bool ec = false, dh = false;
    if (!scan_ciphers(s, true, &ec, &dh))
        return 0;
    *ok = dh && some_group_usable(s, 0x100, 0x1FF, min_version, max_version);
    return 1;
}

EXT_RETURN tls_construct_ctos_ec_pt_formats(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context,
                                            X509 *, size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    int min_version = 0, max_version = 0;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret, &min_version, &max_version))
        return ret;
    bool ec = false, dh = false;
    // TLS 1.3 suites are not counted as EC here, since point formats are negotiated only in older
    // versions. An offer of TLS 1.3 suites alone therefore omits this extension.
    if (!scan_ciphers(s, false, &ec, &dh))
        return EXT_RETURN_FAIL;
    // An EC suite is not enough: without a usable group from 1 to 0xFF there is no curve whose
    // points need a format.
    if (!ec || !some_group_usable(s, 1, 0xFF, min_version, max_version))
        return EXT_RETURN_NOT_SENT;
    const unsigned char *formats = nullptr;
    size_t n = 0;
    tls1_get_ec_point_formats(s, &formats, &n);
    if (n == 0)
        return EXT_RETURN_NOT_SENT;
    // The formats have a one-byte length inside the two-byte extension length, so a single format
    // gives 00 02 01 and the format byte.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_ec_point_formats) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_put_prefixed_bytes(pkt, formats, n, 1) || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_supported_groups(SSL_CONNECTION *s, WPACKET *pkt,
                                               unsigned int context, X509 *, size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    int min_version = 0, max_version = 0;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret, &min_version, &max_version))
        return ret;
    bool ec = false, dh = false;
    // Unlike for point formats, TLS 1.3 suites count here, because they take their groups from
    // this extension.
    if (!scan_ciphers(s, true, &ec, &dh))
        return EXT_RETURN_FAIL;
    ec = ec && some_group_usable(s, 1, 0xFF, min_version, max_version);
    int ffdhe = 0;
    if (!use_ffdhe_groups(s, min_version, max_version, &ffdhe))
        return EXT_RETURN_FAIL;
    // When TLS 1.3 is on offer the extension is written even with neither EC nor FFDHE usable, as
    // groups outside both ranges may still serve.
    const bool tls13 = !below_tls13(s, max_version);
    if (!ec && !ffdhe && !tls13)
        return EXT_RETURN_NOT_SENT;
    // One length is for the extension and one for the list. The flag makes closing the inner one
    // fail if the list is empty.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_supported_groups) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_open_sub_len(pkt, 2) || !WPACKET_set_sub_flags(pkt, WPACKET_FLAGS_NON_ZERO_LENGTH))
        return tsrn_clnt_ext_internal(s);
    // The GREASE value is not counted in written, so it cannot hide the lack of a real group from
    // the check below.
    if ((s->options & SSL_OP_GREASE) != 0
        && !WPACKET_put_bytes_u16(pkt, tsrn_grease_value(s, 1)))
        return tsrn_clnt_ext_internal(s);
    const uint16_t *groups = nullptr;
    size_t n = 0, written = 0, written13 = 0;
    tls1_get_supported_groups(s, &groups, &n);
    for (size_t i = 0; i < n; i++) {
        const uint16_t id = groups[i];
        int ok13 = 0;
        if (!group_usable(s, id, min_version, max_version, &ok13))
            continue;
        // A group is dropped when no suite can use its kind: 0x17 needs ec and 0x101 needs ffdhe.
        // An id above 0x1FF, such as 0x11EC, passes both tests.
        if ((id < 0x100 && !ec) || (id >= 0x100 && id <= 0x1FF && !ffdhe))
            continue;
        if (!WPACKET_put_bytes_u16(pkt, id))
            return tsrn_clnt_ext_internal(s);
        written++;
        if (tls13 && ok13)
            written13++;
    }
    // With TLS 1.3 on offer, a list holding only older groups fails as well: the highest offered
    // version could not complete a key exchange with it.
    if (written == 0 || (tls13 && written13 == 0)) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_GROUPS,
                          "No groups enabled for max supported SSL/TLS version");
        return EXT_RETURN_FAIL;
    }
    if (!WPACKET_close(pkt) || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

// Writes one entry, the group and its length-prefixed public key, and keeps the private key in
// slot. A slot below ks_num already has a key from an earlier hello and reuses it; otherwise a new
// key is made. Slots must be filled in order from 0, since ks_num becomes slot + 1.
int add_key_share(SSL_CONNECTION *s, WPACKET *pkt, uint16_t group_id, size_t slot)
{
    tsrn_client_state &c = s->clnt;
    EVP_PKEY *key = nullptr;
    bool fresh = false;
    if (slot < c.ks_num) {
        // A filled slot is legitimate only when the hello is sent again, after a HelloRetryRequest
        // or in DTLS. The second hello must walk the groups in the same order, as the stored key
        // is not compared with group_id.
        const bool retry = s->hello_retry_request == SSL_HRR_PENDING || tsrn_ext_dtls(s);
        if (!retry || c.ks_pkey[slot] == nullptr) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return 0;
        }
        key = c.ks_pkey[slot];
    } else {
        if (slot >= TSRN_CLNT_MAX_KEY_SHARES) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return 0;
        }
        if ((key = ssl_generate_pkey_group(s, group_id)) == nullptr)
            return 0;  // the generator raised the alert
        fresh = true;
    }
    unsigned char *pub = nullptr;
    const size_t publen = EVP_PKEY_get_encoded_public_key(key, &pub);
    if (publen == 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_EC_LIB, nullptr);
        // Only a key made in this call is freed. A reused one still belongs to its slot, and
        // freeing it would leave a dangling pointer there.
        if (fresh)
            EVP_PKEY_free(key);
        return 0;
    }
    const bool ok = WPACKET_put_bytes_u16(pkt, group_id) && WPACKET_put_prefixed_bytes(pkt, pub, publen, 2);
    TSRN_free(pub);
    if (!ok) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        if (fresh)
            EVP_PKEY_free(key);
        return 0;
    }
    // The first share is also the current one, so tmp_pkey and group_id follow slot 0. It is an
    // alias; the slot keeps ownership.
    if (slot == 0) {
        c.tmp_pkey = key;
        s->group_id = group_id;
    }
    // The key is stored only after it has been written, which is why the failure paths above can
    // free it without touching the slots.
    c.ks_pkey[slot] = key;
    c.ks_group[slot] = group_id;
    if (fresh)
        c.ks_num = slot + 1;
    return 1;
}

EXT_RETURN tls_construct_ctos_key_share(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context,
                                        X509 *, size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    tsrn_client_state &c = s->clnt;
    // A HelloRetryRequest that asked for a group without a key of ours
    // gets exactly one share, for that group.
    const bool hrr_new_group = c.hrr_group != 0 && c.tmp_pkey == nullptr;
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_key_share) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_open_sub_len(pkt, 2))
        return tsrn_clnt_ext_internal(s);
    // A GREASE share is the group value, a length of 1 and one zero byte. It is left out after a
    // request for a new group, when the answer must be a single share.
    if ((s->options & SSL_OP_GREASE) != 0 && !hrr_new_group
        && (!WPACKET_put_bytes_u16(pkt, tsrn_grease_value(s, 1)) || !WPACKET_put_bytes_u16(pkt, 1)
            || !WPACKET_put_bytes_u8(pkt, 0)))
        return tsrn_clnt_ext_internal(s);
    const uint16_t *groups = nullptr;
    size_t n = 0;
    tls1_get_keyshare_groups(s, &groups, &n);
    // Without a configured group list only the first suitable group gets a key, which spares
    // generating keys for the rest.
    bool single = s->ext.groups == nullptr;
    // A lone 0 is a marker, not a group: no key share groups were chosen, so the supported groups
    // are searched and one share is sent.
    if (n == 1 && groups[0] == 0) {
        tls1_get_supported_groups(s, &groups, &n);
        single = true;
    }
    if (n == 0) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_KEY_SHARE, nullptr);
        return EXT_RETURN_FAIL;
    }
    if (hrr_new_group) {
        // The old keys must go first. This resets ks_num to 0, so slot 0 gets a fresh key instead
        // of being taken for a reused one.
        tsrn_client_free_key_shares(s);
        if (!add_key_share(s, pkt, c.hrr_group, 0))
            return EXT_RETURN_FAIL;
    } else {
        // Key shares are used only in TLS 1.3, so a group must be valid for exactly that version,
        // given as both ends of the range.
        const int v13 = family_tls13(s);
        size_t added = 0;
        for (size_t i = 0; i < n; i++) {
            if (!tls1_group_passes_security(s, groups[i], SSL_SECOP_CURVE_SUPPORTED)
                || !tls1_group_valid_for_versions(s, groups[i], v13, v13, nullptr, nullptr))
                continue;
            if (groups[i] == 0) {
                tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_KEY_SHARE, nullptr);
                return EXT_RETURN_FAIL;
            }
            // The slot is the count of shares written, not i, so skipped groups leave no gaps. If
            // groups 0 and 2 of the list qualify, they get slots 0 and 1.
            if (!add_key_share(s, pkt, groups[i], added))
                return EXT_RETURN_FAIL;
            if (++added == TSRN_CLNT_MAX_KEY_SHARES || single)
                break;
        }
        if (added == 0) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_KEY_SHARE, nullptr);
            return EXT_RETURN_FAIL;
        }
    }
    if (!WPACKET_close(pkt) || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_supported_versions(SSL_CONNECTION *s, WPACKET *pkt,
                                                 unsigned int context, X509 *, size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    int min_version = 0, max_version = 0;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret, &min_version, &max_version))
        return ret;
    // If the highest version is older than TLS 1.3, the hello's own version field is enough and
    // the extension is left out.
    if (below_tls13(s, max_version))
        return EXT_RETURN_NOT_SENT;
    const bool dtls = tsrn_ext_dtls(s);
    // The list length is a single byte here, unlike the two bytes used for groups and signature
    // schemes.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_supported_versions) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_open_sub_len(pkt, 1))
        return tsrn_clnt_ext_internal(s);
    if ((s->options & SSL_OP_GREASE) != 0 && !WPACKET_put_bytes_u16(pkt, tsrn_grease_value(s, 4)))
        return tsrn_clnt_ext_internal(s);
    // DTLS numbers grow as versions get older.
    for (int v = max_version; ssl_version_cmp(dtls, v, min_version) >= 0; v += dtls ? 1 : -1)
        if (!WPACKET_put_bytes_u16(pkt, (unsigned)v))
            return tsrn_clnt_ext_internal(s);
    if (!WPACKET_close(pkt) || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_sig_algs(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context,
                                       X509 *, size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    // A method fixed to one version must itself be at least TLS 1.2. For the version-flexible
    // methods only client_version is tested.
    const int mv = s->ssl.method->version;
    const bool specific = mv != TLS_ANY_VERSION && mv != DTLS_ANY_VERSION;
    if (tsrn_ext_dtls(s)) {
        // DTLS1_BAD_VER is tested by itself because its number does not fit the DTLS order.
        auto old = [](int v) { return v == DTLS1_BAD_VER || ssl_version_cmp(1, v, DTLS1_2_VERSION) < 0; };
        if (old(s->client_version) || (specific && old(s->version)))
            return EXT_RETURN_NOT_SENT;
    } else if (s->client_version < TLS1_2_VERSION || (specific && s->version < TLS1_2_VERSION)) {
        return EXT_RETURN_NOT_SENT;
    }
    const uint16_t *sigs = nullptr;
    // The schemes are filtered while being copied, so the list written may be shorter than n.
    const size_t n = tls1_get_own_sigalgs(s, 1, &sigs);
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_signature_algorithms) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_open_sub_len(pkt, 2) || !tls12_copy_sigalgs(s, pkt, sigs, n))
        return tsrn_clnt_ext_internal(s);
    // Here the GREASE value comes after the real schemes, not before them.
    if (!s->server && (s->options & SSL_OP_GREASE) != 0
        && !WPACKET_put_bytes_u16(pkt, tsrn_grease_value(s, 5)))
        return tsrn_clnt_ext_internal(s);
    if (!WPACKET_close(pkt) || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_psk_kex_modes(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context,
                                            X509 *, size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    const bool ke = (s->options & SSL_OP_ALLOW_NO_DHE_KEX) != 0;
    // Mode 1, a PSK with (EC)DHE, is offered every time; mode 0, a PSK alone, only if the option
    // allows it. With both, the bytes after the type are 00 03 02 01 00.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_psk_kex_modes) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_open_sub_len(pkt, 1) || !WPACKET_put_bytes_u8(pkt, 1)
        || (ke && !WPACKET_put_bytes_u8(pkt, 0)) || !WPACKET_close(pkt) || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    // The offer is recorded once it has been written, so that the connection knows which modes the
    // server may pick.
    s->exts.psk_kex_mode = TLSEXT_KEX_MODE_FLAG_KE_DHE | (ke ? TLSEXT_KEX_MODE_FLAG_KE : 0);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_cookie(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *,
                                     size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    tsrn_client_state &c = s->clnt;
    // There is a cookie only if the server sent one to be echoed, so a first hello has no such
    // extension.
    if (c.cookie_len == 0)
        return EXT_RETURN_NOT_SENT;
    ret = EXT_RETURN_SENT;
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_cookie) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_put_prefixed_bytes(pkt, c.cookie, c.cookie_len, 2) || !WPACKET_close(pkt))
        ret = tsrn_clnt_ext_internal(s);
    // The cookie is sent once.
    TSRN_free(c.cookie);
    // The cookie is dropped even if writing failed. Pointer and length are cleared together,
    // because the length is what decides about sending and the pointer is freed again with the
    // client state.
    c.cookie = nullptr;
    c.cookie_len = 0;
    return ret;
}
