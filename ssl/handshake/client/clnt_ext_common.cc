// The client's per-connection offer state and the steps its extension
// constructors share.
#include <cstring>

#include "clnt_local.h"
#include "tessarn/x509.h"

// Releases the client's offer state and provides the common opening and failure steps of its
// extension constructors. A constructor first calls tsrn_clnt_ext_begin, returns *ret at once if
// that gives false, and writes its extension otherwise. Key shares can be dropped alone, for a new
// offer, or with everything else at the end of the state's life.
void tsrn_client_free_key_shares(SSL_CONNECTION *s)
{
    tsrn_client_state &c = s->clnt;
    // All slots are visited, not just the first ks_num; unused ones must therefore hold null.
    for (size_t i = 0; i < TSRN_CLNT_MAX_KEY_SHARES; i++) {
        EVP_PKEY_free(c.ks_pkey[i]);
        c.ks_pkey[i] = nullptr;
        c.ks_group[i] = 0;
    }
    c.ks_num = 0;
    // tmp_pkey only aliases the key of slot 0, freed above, so it is cleared and not freed.
    c.tmp_pkey = nullptr;
}

void tsrn_client_state_release(SSL_CONNECTION *s)
{
    tsrn_client_state &c = s->clnt;
    tsrn_client_free_key_shares(s);
    TSRN_free(c.alpn);
    TSRN_free(c.alpn_outer);
    TSRN_free(c.client_cert_types);
    TSRN_free(c.server_cert_types);
    TSRN_free(c.srtp_profiles);
    TSRN_free(c.cookie);
    TESSARN_sk_pop_free(c.peer_chain, reinterpret_cast<TESSARN_sk_freefunc>(X509_free));
    EVP_PKEY_free(c.peer_rpk);
    // Zeroing also clears the lengths and makes a second release harmless.
    memset(&c, 0, sizeof(c));
}

EXT_RETURN tsrn_clnt_ext_internal(SSL_CONNECTION *s)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return EXT_RETURN_FAIL;
}

bool tsrn_clnt_ext_begin(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, EXT_RETURN *ret,
                         int *min_version, int *max_version)
{
    const tsrn_ext_ech_state &e = s->exts.ech;
    // With a real ECH configuration the ECH code may settle the extension itself, by writing it or
    // leaving it out; only CONTINUE lets the constructor go on.
    if (context == SSL_EXT_CLIENT_HELLO && !s->server && e.has_config && !e.grease) {
        const int r = tsrn_ech_same_ext(s, pkt);
        if (r != TSRN_ECH_SAME_EXT_CONTINUE) {
            *ret = r == TSRN_ECH_SAME_EXT_DONE     ? EXT_RETURN_SENT
                   : r == TSRN_ECH_SAME_EXT_ABSENT ? EXT_RETURN_NOT_SENT
                                                   : EXT_RETURN_FAIL;
            return false;
        }
    }
    // The version range is looked up only for constructors that ask for it; max_version must then
    // be given too.
    if (min_version != nullptr) {
        const int reason = ssl_get_enabled_version_range(s, min_version, max_version, nullptr);
        if (reason != 0) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, reason, nullptr);
            *ret = EXT_RETURN_FAIL;
            return false;
        }
    }
    return true;
}
