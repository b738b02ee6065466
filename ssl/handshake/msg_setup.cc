// The first and last step of every handshake pass, for both roles: the
// set-up (transcript, version range, a suite usable at the maximum
// version, statistics) and the finish (buffers, session caching,
// statistics, the end of init).
#include <cstring>

#include "hs_local.h"
#include "statem_local.h"
#include "../session/ssl_sess_local.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

constexpr int kMd5Sha1Idx = 9;
constexpr int kPhaExtSent = 1;
// msg_shared.cc defines the same value for the same field, so the two must be changed together.
constexpr int kPhaRequested = 4;

// Statistics slots of a context (SSL_CTRL_SESS_CONNECT onwards).
enum Stat {
    kConnect = 0,
    kConnectGood = 1,
    kConnectRenegotiate = 2,
    kAccept = 3,
    kAcceptGood = 4,
    kAcceptRenegotiate = 5,
    kHit = 6
};

// Contexts can be shared between threads, so the increment is atomic. Relaxed order is enough
// because no other data is published through a counter. The enum value is used directly as the
// array index.
void count(SSL_CTX *ctx, Stat stat) { __atomic_add_fetch(&ctx->stats[stat], 1, __ATOMIC_RELAXED); }

// A suite of the list whose version range for this family holds v.
bool cipher_list_serves(const SSL_CONNECTION *s, int v)
{
    TESSARN_STACK *ciphers = SSL_get_ciphers(SSL_CONNECTION_GET_SSL(s));
    const int dtls = tsrn_is_dtls(s);
    for (int i = 0; i < TESSARN_sk_num(ciphers); i++) {
        const auto *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(ciphers, i));
        const int lo = dtls ? c->min_dtls : c->min_tls;
        const int hi = dtls ? c->max_dtls : c->max_tls;
        // A bound of zero means the suite is not offered in this protocol family.
        // ssl_version_compare is used instead of plain operators because DTLS numbers run
        // downwards.
        if (lo > 0 && hi > 0 && ssl_version_compare(s, v, lo) >= 0
            && ssl_version_compare(s, v, hi) <= 0)
            return true;
    }
    return false;
}

}  // namespace

// Starts the transcript afresh, clears leftovers of an earlier handshake and refuses early if the
// configuration cannot succeed. Returns 0 on failure. It also runs for a renegotiation, which is
// why the counters and the resets distinguish a first handshake from a later one.
int tls_setup_handshake(SSL_CONNECTION *s)
{
    SSL_CTX *sctx = SSL_CONNECTION_GET_CTX(s);
    if (!ssl3_init_finished_mac(s))
        return 0;
    // What the previous handshake sent and received says nothing of this one.
    memset(s->exts.flags, 0, sizeof(s->exts.flags));
    int ver_min = 0, ver_max = 0;
    if (ssl_get_enabled_version_range(s, &ver_min, &ver_max, nullptr) != 0) {
        tsrn_statem_fatal(s, SSL_AD_PROTOCOL_VERSION, SSL_R_NO_PROTOCOLS_AVAILABLE, nullptr);
        return 0;
    }
    const bool dtls = tsrn_is_dtls(s) != 0;
    // Versions below 1.2 need MD5-SHA1. Without it, a maximum of TLS 1.1 is fatal, while a range
    // of TLS 1.0 to 1.3 can go on, with 1.2 passed as the new lower bound.
    if (ssl_digest_by_index(sctx, kMd5Sha1Idx) == nullptr) {
        const int v12 = dtls ? DTLS1_2_VERSION : TLS1_2_VERSION;
        const int v11 = dtls ? DTLS1_VERSION : TLS1_1_VERSION;
        if (ssl_version_compare(s, ver_max, v11) <= 0) {
            tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_SUITABLE_DIGEST_ALGORITHM,
                              "The max supported SSL/TLS version needs the MD5-SHA1 digest but it "
                              "is not available in the loaded providers. Use (D)TLSv1.2 or above, "
                              "or load different providers");
            return 0;
        }
        if (ssl_version_compare(s, ver_min, v12) < 0
            && !ssl_check_version_bound(SSL_CONNECTION_GET_SSL(s)->defltmeth->version, v12,
                                        &s->min_proto_version)) {
            tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, ERR_R_INTERNAL_ERROR, nullptr);
            return 0;
        }
    }
    if (s->server) {
        // Checked for the server alone, and against the maximum version alone: a list that serves
        // just lower versions is refused here.
        if (!cipher_list_serves(s, ver_max)) {
            tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_NO_CIPHERS_AVAILABLE,
                              "No ciphers enabled for max supported SSL/TLS version");
            return 0;
        }
        if (tsrn_is_first_handshake(s)) {
            count(s->session_ctx, kAccept);
        } else {
            count(sctx, kAcceptRenegotiate);
            s->cert_request = 0;
        }
        if (dtls)
            s->statem.use_timer = 1;
        return 1;
    }
    count(s->session_ctx, tsrn_is_first_handshake(s) ? kConnect : kConnectRenegotiate);
    // Clears the random and the resumption mark so that neither carries over from a previous
    // connection attempt.
    memset(s->s3.hs.client_random, 0, sizeof(s->s3.hs.client_random));
    s->hit = 0;
    s->cert_request = 0;
    if (dtls)
        s->statem.use_timer = 1;
    return 1;
}

// Three switches steer it: clearbufs releases the handshake buffers, needs_cleanup (set around the
// Finished messages) selects the once-per-handshake work, and stop decides whether the state
// machine halts or goes on. The incoming work state is not used.
WORK_STATE tls_finish_handshake(SSL_CONNECTION *s, WORK_STATE, int clearbufs, int stop)
{
    SSL *ssl = SSL_CONNECTION_GET_SSL(s);
    const bool dtls = tsrn_is_dtls(s) != 0;
    const bool tls13 = tsrn_is_tls13(s) != 0;
    const bool cleanup = s->statem.needs_cleanup != 0;
    if (clearbufs) {
        // DTLS keeps its buffer, since a lost flight may still lead to retransmission after the
        // handshake is done.
        if (!dtls) {
            BUF_MEM_free(s->init_buf);
            s->init_buf = nullptr;
        }
        if (!ssl_free_wbio_buffer(s)) {
            tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
            return WORK_ERROR;
        }
        s->init_num = 0;
        // The schedule's HMAC core serves the handshake; a key update or a
        // ticket after it makes a new one.
        tls13_direct_release(s->s3.hs);
    }
    // Post-handshake authentication has been answered, so the client returns to the state in which
    // another request can be accepted.
    if (tls13 && !s->server && s->post_handshake_auth == kPhaRequested)
        s->post_handshake_auth = kPhaExtSent;
    if (cleanup) {
        s->s3.renegotiate = 0;
        s->new_session = 0;
        // Cleared so that a later pass, such as one for a post-handshake message, does not cache
        // the session or count the handshake a second time.
        s->statem.needs_cleanup = 0;
        s->ticket_expected = 0;
        ssl3_discard_key_block(s);
        if (s->server) {
            if (!tls13)
                ssl_update_cache(s, SSL_SESS_CACHE_SERVER);
            count(SSL_CONNECTION_GET_CTX(s), kAcceptGood);
            s->handshake_func = tsrn_statem_accept;
        } else {
            // Below TLS 1.3 the session is complete now and can be cached. In TLS 1.3 resumable
            // sessions come from later tickets, and the one just used is removed so that it is not
            // offered again.
            if (!tls13)
                ssl_update_cache(s, SSL_SESS_CACHE_CLIENT);
            else if ((s->session_ctx->session_cache_mode & SSL_SESS_CACHE_CLIENT) != 0
                     && s->session != nullptr)
                (void)SSL_CTX_remove_session(s->session_ctx, s->session);
            if (s->hit)
                count(s->session_ctx, kHit);
            s->handshake_func = tsrn_statem_connect;
            count(s->session_ctx, kConnectGood);
        }
        if (dtls)
            tsrn_dtls_handshake_done(s, !tls13);
    }
    // With a DTLS 1.3 key update pending, the connection stays in init, matching
    // tls_process_key_update, which sets that state so the answer gets sent.
    if (!(dtls && tls13 && s->key_update != SSL_KEY_UPDATE_NONE))
        tsrn_statem_set_in_init(s, 0);
    if (cleanup || !tls13 || tsrn_is_first_handshake(s)) {
        // Runs after the init flag was cleared, because a callback told that the handshake is done
        // may expect the connection to be out of init. A callback on the connection takes
        // precedence over that of the context.
        SSL_info_cb cb = s->info_callback != nullptr ? s->info_callback : ssl->ctx->info_callback;
        if (cb != nullptr)
            cb(s->user_ssl != nullptr ? s->user_ssl : ssl, SSL_CB_HANDSHAKE_DONE, 1);
    }
    if (stop)
        return WORK_FINISHED_STOP;
    // More messages follow in this pass, so the flag cleared above is set again.
    tsrn_statem_set_in_init(s, 1);
    return WORK_FINISHED_CONTINUE;
}

// Frees the buffer and the saved digest and nulls the pointers, so a second call does no harm.
// Zeroing both Finished lengths also makes tsrn_is_first_handshake true again.
void tsrn_statem_release(SSL_CONNECTION *s)
{
    BUF_MEM_free(s->init_buf);
    s->init_buf = nullptr;
    s->init_msg = nullptr;
    s->init_num = s->init_off = 0;
    EVP_MD_CTX_free(s->pha_dgst);
    s->pha_dgst = nullptr;
    TESSARN_wipe(s->finish_md, sizeof(s->finish_md));
    TESSARN_wipe(s->peer_finish_md, sizeof(s->peer_finish_md));
    s->finish_md_len = s->peer_finish_md_len = 0;
    s->previous_client_finished_len = s->previous_server_finished_len = 0;
    s->cert_verify_hash_len = 0;
    s->change_cipher_spec = 0;
}
