// The server's answer to a ClientHello: ServerHello (any version), the
// TLS 1.3 HelloRetryRequest, and EncryptedExtensions.
#include <cstring>

#include "../../session/ssl_sess_local.h"
#include "../../ech/ech_hs.h"
#include "../statem_local.h"
#include "clnt_local.h"
#include "../../dtls/d1_state.h"

namespace {

// Turns the server's reply into negotiated state in a fixed order: version, then session and
// resumption, then cipher suite, then extensions and, for TLS 1.3, the handshake keys. A
// HelloRetryRequest arrives as a ServerHello with a special random; it leaves this path early,
// fixes the suite and restarts the transcript so that a second ClientHello can follow. The suite
// check reads s->version, s->hit and s->session, so these must be settled before it runs.
// EncryptedExtensions is handled separately, with the same collect-then-parse pattern.
int family_v13(const SSL_CONNECTION *s) { return tsrn_ext_dtls(s) ? DTLS1_3_VERSION : TLS1_3_VERSION; }
int family_v12(const SSL_CONNECTION *s) { return tsrn_ext_dtls(s) ? DTLS1_2_VERSION : TLS1_2_VERSION; }

bool in_tls13(const SSL_CONNECTION *s)
{
    // DTLS version numbers fall as the protocol advances (1.2 is 0xFEFD, 1.3 is 0xFEFC), so a
    // plain numeric comparison would give the wrong order. DTLS1_BAD_VER lies outside that
    // sequence and is excluded first.
    if (tsrn_ext_dtls(s))
        return s->version != DTLS1_BAD_VER && ssl_version_cmp(1, s->version, DTLS1_3_VERSION) >= 0;
    // TLS_ANY_VERSION is numerically above every real TLS version, so without the second test a
    // connection that has not settled its version would count as TLS 1.3.
    return s->version >= TLS1_3_VERSION && s->version != TLS_ANY_VERSION;
}

// The handshake digest of a TLS 1.3 suite.
const EVP_MD *suite_md(const SSL_CONNECTION *s, const SSL_CIPHER *c)
{
    // The low byte of algorithm2 is the index of the digest. The context's table gives the same
    // pointer for the same index, which lets callers compare digests by pointer.
    return ssl_digest_by_index(s->ssl.ctx, (int)(c->algorithm2 & 0xFF));
}

// Frees the collected extensions when the processing ends.
struct RawExts {
    TSRN_RAW_EXT *p = nullptr;
    // The hello handlers return from many places after collecting, and the destructor covers all
    // of them. It frees the array only.
    ~RawExts() { TSRN_free(p); }
};

MSG_PROCESS_RETURN fail(SSL_CONNECTION *s, int alert, int reason)
{
    tsrn_statem_fatal(s, alert, reason, nullptr);
    return MSG_PROCESS_ERROR;
}

// Compares by id against the connection's own cipher list, so a suite the library knows but this
// connection did not enable is not found.
bool cipher_enabled(SSL_CONNECTION *s, const SSL_CIPHER *c)
{
    TESSARN_STACK *sk = SSL_get_ciphers(SSL_CONNECTION_GET_SSL(s));
    for (int i = 0; i < TESSARN_sk_num(sk); i++)
        if (static_cast<const SSL_CIPHER *>(TESSARN_sk_value(sk, i))->id == c->id)
            return true;
    return false;
}

}  // namespace

int set_client_ciphersuite(SSL_CONNECTION *s, const unsigned char *cipherchars)
{
    const SSL_CIPHER *c = cipher_from_bytes(cipherchars);
    if (c == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_UNKNOWN_CIPHER_RETURNED, nullptr);
        return 0;
    }
    // The suite must be permitted and in our list. In TLS 1.3 a suite already set by a
    // HelloRetryRequest must also be repeated unchanged by the ServerHello that follows.
    if (ssl_cipher_disabled(s, c) || !cipher_enabled(s, c)
        || (in_tls13(s) && s->new_cipher != nullptr && s->new_cipher->id != c->id)) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_CIPHER_RETURNED, nullptr);
        return 0;
    }
    SSL_SESSION *sess = s->session;
    // The session may carry a cipher pointer with an outdated id, for instance after the
    // session-secret callback chose the cipher, so the id is refreshed before it is compared.
    if (sess != nullptr && sess->cipher != nullptr)
        sess->cipher_id = sess->cipher->id;
    if (!s->hit || (sess != nullptr && sess->cipher_id == c->id)) {
        s->new_cipher = c;
        return 1;
    }
    // Below TLS 1.3 a resumed session is bound to its suite, so a different one ends the
    // handshake.
    if (!in_tls13(s)) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_OLD_SESSION_CIPHER_NOT_RETURNED, nullptr);
        return 0;
    }
    if (sess == nullptr || sess->cipher == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    // TLS 1.3 ties a resumption key to the hash and not to the whole suite. A session from
    // TLS_AES_128_GCM_SHA256 may continue with TLS_CHACHA20_POLY1305_SHA256, but not with
    // TLS_AES_256_GCM_SHA384.
    if (suite_md(s, c) != suite_md(s, sess->cipher)) {
        tsrn_statem_fatal(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_CIPHERSUITE_DIGEST_HAS_CHANGED, nullptr);
        return 0;
    }
    s->new_cipher = c;
    return 1;
}

MSG_PROCESS_RETURN tls_process_as_hello_retry_request(SSL_CONNECTION *s, TSRN_RAW_EXT *exts,
                                                      const PACKET *msg)
{
    if (!set_record_layers_version(s, family_v13(s)))
        return fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    // Parsing comes before the no-change test below, which reads its results: the cookie length
    // and whether a key share is still held in tmp_pkey.
    if (!tls_parse_all_extensions(s, SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST, exts, nullptr, 0, 1))
        return MSG_PROCESS_ERROR;
    if (!tsrn_ech_client_check_hello(s, PACKET_data(msg), PACKET_remaining(msg), 1))
        return MSG_PROCESS_ERROR;
    // Something must change: a cookie, or a request for another group.
    if (s->clnt.cookie_len == 0 && s->clnt.tmp_pkey != nullptr)
        return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_NO_CHANGE_FOLLOWING_HRR);
    // The transcript restarts from the hash of the first ClientHello, then
    // takes the HelloRetryRequest itself (header and body). A DTLS
    // transcript keeps the message's unfragmented 12-byte header, as for
    // every other message.
    const size_t len = PACKET_remaining(msg);
    // Rebuilds the 4-byte handshake header, a type and a 24-bit length, because msg holds only the
    // body. A body of 88 bytes gives 02 00 00 58.
    const unsigned char hdr[4] = {SSL3_MT_SERVER_HELLO, (unsigned char)(len >> 16),
                                  (unsigned char)(len >> 8), (unsigned char)len};
    const bool dtls = tsrn_ext_dtls(s);
    const unsigned char *head =
        dtls ? reinterpret_cast<const unsigned char *>(s->init_buf->data) : hdr;
    const size_t head_len = dtls ? DTLS1_HM_HEADER_LENGTH : sizeof(hdr);
    // For DTLS the header is taken from the message buffer, so the body must start right after its
    // 12 bytes. Otherwise the transcript would join a header and a body that do not belong
    // together.
    if (dtls && PACKET_data(msg) != head + head_len)
        return fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    // The order matters: the first ClientHello is replaced by its hash before the retry request is
    // added. Swapping the steps would give a transcript the server does not share, and the
    // Finished check would fail.
    if (!create_synthetic_message_hash(s, nullptr, 0, nullptr, 0) || !ssl3_finish_mac(s, head, head_len)
        || !ssl3_finish_mac(s, PACKET_data(msg), len))
        return fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return MSG_PROCESS_FINISHED_READING;
}

MSG_PROCESS_RETURN tls_process_server_hello(SSL_CONNECTION *s, PACKET *pkt)
{
    // Copying a PACKET copies only its position and length. The untouched copy still spans the
    // whole body after pkt has moved on, as the retry transcript and the encrypted ClientHello
    // check need.
    const PACKET whole = *pkt;
    const bool dtls = tsrn_ext_dtls(s);
    unsigned int sversion = 0;
    if (!PACKET_get_net_2(pkt, &sversion))
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    bool hrr = false;
    // A retry request carries the legacy 1.2 version and differs from a ServerHello only by its
    // fixed random. The length test keeps the 32-byte comparison inside the message.
    if (s->version == family_v13(s) && (int)sversion == family_v12(s)
        && PACKET_remaining(pkt) >= 32
        && memcmp(PACKET_data(pkt), tsrn_hello_retry_random, 32) == 0) {
        // A handshake may contain one HelloRetryRequest; a second is an unexpected message.
        if (s->hello_retry_request != SSL_HRR_NONE)
            return fail(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
        s->hello_retry_request = SSL_HRR_PENDING;
        hrr = true;
        if (!set_record_layers_version(s, s->version))
            return fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        // The fixed random is skipped and not stored, so server_random is filled only from a real
        // ServerHello.
        PACKET_forward(pkt, 32);
    } else if (!PACKET_copy_bytes(pkt, s->s3.hs.server_random, 32)) {
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    }
    PACKET sid;
    const unsigned char *cipherchars = nullptr;
    unsigned int compression = 0;
    if (!PACKET_get_length_prefixed_1(pkt, &sid))
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    const size_t sid_len = PACKET_remaining(&sid);
    // This bound also protects the later copy of the id into the session's fixed-size array.
    if (sid_len > SSL_MAX_SSL_SESSION_ID_LENGTH)
        return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_TLS_SESSION_ID_TOO_LONG);
    if (!PACKET_get_bytes(pkt, &cipherchars, 2) || !PACKET_get_1(pkt, &compression))
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    PACKET extpkt;
    // An older ServerHello may stop after the compression byte. An empty packet then lets the
    // collection below run as usual, while a retry request has to bring its extension block.
    if (PACKET_remaining(pkt) == 0 && !hrr)
        PACKET_buf_init(&extpkt, nullptr, 0);
    else if (!PACKET_as_length_prefixed_2(pkt, &extpkt))
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_LENGTH);

    RawExts exts;
    // The version is not known yet, so a ServerHello is collected under both the 1.2 and 1.3
    // rules. The context check after version selection narrows this to one.
    const unsigned int collect_ctx = hrr ? SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST
                                         : SSL_EXT_TLS1_2_SERVER_HELLO | SSL_EXT_TLS1_3_SERVER_HELLO;
    if (hrr && !tls_validate_no_unknown_extensions(s, &extpkt, collect_ctx))
        return MSG_PROCESS_ERROR;
    if (!tls_collect_extensions(s, &extpkt, collect_ctx, &exts.p, nullptr, 1))
        return MSG_PROCESS_ERROR;
    if (!hrr) {
        // Zero stands for no supported_versions extension. When it is present, its parser puts the
        // version into s->version, and that is weighed together with the legacy field.
        int selected = 0;
        if (exts.p[TLSEXT_IDX_supported_versions].present) {
            if (!tls_parse_extension(s, TLSEXT_IDX_supported_versions, SSL_EXT_TLS1_3_SERVER_HELLO,
                                     exts.p, nullptr, 0))
                return MSG_PROCESS_ERROR;
            selected = s->version;
        }
        if (!ssl_choose_client_version_from(s, (int)sversion, selected))
            return MSG_PROCESS_ERROR;
    }
    const bool tls13 = hrr || in_tls13(s);
    if (tls13) {
        if (compression != 0)
            return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_INVALID_COMPRESSION_ALGORITHM);
        const tsrn_client_state &c = s->clnt;
        // A TLS 1.3 server must echo the session id of our ClientHello byte for byte: if 32 bytes
        // were sent, the same 32 must return, and if none were sent the field must be empty. In
        // DTLS only an empty field is accepted.
        const bool same = dtls ? sid_len == 0
                               : sid_len == c.tmp_session_id_len
                                     && memcmp(PACKET_data(&sid), c.tmp_session_id, sid_len) == 0;
        if (!same)
            return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_INVALID_SESSION_ID);
        if (hrr) {
            // Stores the suite in new_cipher, which later holds the real ServerHello to the same
            // choice.
            if (!set_client_ciphersuite(s, cipherchars))
                return MSG_PROCESS_ERROR;
            return tls_process_as_hello_retry_request(s, exts.p, &whole);
        }
    }
    const unsigned int ctx = tls13 ? SSL_EXT_TLS1_3_SERVER_HELLO : SSL_EXT_TLS1_2_SERVER_HELLO;
    if (!tls_validate_all_contexts(s, ctx, exts.p))
        return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EXTENSION);

    // Resumption is decided afresh for this hello: by the psk extension in TLS 1.3, by the echoed
    // session id below it.
    s->hit = 0;
    SSL_SESSION *sess = s->session;
    if (tls13) {
        // The read keys change after a TLS 1.3 ServerHello, so leftover plaintext behind it in the
        // same record must not be carried across the change.
        if (RECORD_LAYER_processed_read_pending(&s->rlayer))
            return fail(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_NOT_ON_RECORD_BOUNDARY);
        // The psk extension is parsed ahead of the others because it settles which session is in
        // use. The local pointer is reloaded afterwards since s->session may have been replaced.
        if (!tls_parse_extension(s, TLSEXT_IDX_psk, SSL_EXT_TLS1_3_SERVER_HELLO, exts.p, nullptr, 0))
            return MSG_PROCESS_ERROR;
        sess = s->session;
    } else {
        // An application that derives the master secret itself (the
        // session-secret callback) does so for a session with a ticket.
        if (sess != nullptr && s->version >= TLS1_VERSION && s->session_secret_cb != nullptr
            && sess->tick != nullptr) {
            using secret_cb =
                int (*)(SSL *, void *, int *, TESSARN_STACK *, const SSL_CIPHER **, void *);
            // On entry len is the room in master_key, on return the length of the secret, so it is
            // range-checked before being stored.
            int len = static_cast<int>(sizeof(sess->master_key));
            const SSL_CIPHER *pref = nullptr;
            if (!reinterpret_cast<secret_cb>(s->session_secret_cb)(
                    SSL_CONNECTION_GET_SSL(s), sess->master_key, &len,
                    SSL_get_ciphers(SSL_CONNECTION_GET_SSL(s)), &pref, s->session_secret_cb_arg)
                || len <= 0 || static_cast<size_t>(len) > sizeof(sess->master_key))
                return fail(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            sess->master_key_length = static_cast<size_t>(len);
            sess->cipher = pref != nullptr ? pref : cipher_from_bytes(cipherchars);
        }
        // An empty id never counts as resumption, even if the session's own id is empty too.
        if (sess != nullptr && sid_len != 0 && sid_len == sess->session_id_length
            && memcmp(PACKET_data(&sid), sess->session_id, sid_len) == 0)
            s->hit = 1;
    }
    if (s->hit) {
        if (sess->sid_ctx_length != s->sid_ctx_length
            || memcmp(sess->sid_ctx, s->sid_ctx, s->sid_ctx_length) != 0)
            return fail(s, SSL_AD_ILLEGAL_PARAMETER,
                        SSL_R_ATTEMPT_TO_REUSE_SESSION_IN_DIFFERENT_CONTEXT);
    } else {
        // The current session object is reused only if it has no id yet and matches the version.
        // Writing into one that already has an id would alter a session that could be resumed
        // elsewhere.
        if (sess == nullptr || sess->session_id_length > 0 || sess->ssl_version != s->version) {
            if (!ssl_get_new_session(s, 0))
                return MSG_PROCESS_ERROR;
            sess = s->session;
        }
        sess->ssl_version = s->version;
        // In TLS 1.3 the received id is merely an echo of ours and does not name a session, so it
        // is not stored.
        if (!tls13) {
            memcpy(sess->session_id, PACKET_data(&sid), sid_len);
            sess->session_id_length = sid_len;
        }
    }
    // A new session has just received this version, so the test can fail only for a resumed one.
    if (sess->ssl_version != s->version)
        return fail(s, SSL_AD_PROTOCOL_VERSION, SSL_R_SSL_SESSION_VERSION_MISMATCH);
    if (!set_client_ciphersuite(s, cipherchars))
        return MSG_PROCESS_ERROR;
    if (s->hit && compression != sess->compress_meth)
        return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_OLD_SESSION_COMPRESSION_ALGORITHM_NOT_RETURNED);
    // A non-zero method gets this far only below TLS 1.3. It must be both permitted and present in
    // the context's list.
    if (compression != 0) {
        if (!ssl_compression_permitted(s))
            return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_COMPRESSION_DISABLED);
        if (ssl_comp_find_by_id(s->ssl.ctx->comp_methods, (int)compression) == nullptr)
            return fail(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_UNSUPPORTED_COMPRESSION_ALGORITHM);
    }
    if (!tls_parse_all_extensions(s, (int)ctx, exts.p, nullptr, 0, 1))
        return MSG_PROCESS_ERROR;
    if (!tls13)
        return MSG_PROCESS_CONTINUE_READING;
    // An accepted encrypted ClientHello switches to the inner transcript.
    if (!tsrn_ech_client_check_hello(s, PACKET_data(&whole), PACKET_remaining(&whole), 0))
        return MSG_PROCESS_ERROR;
    // The secrets depend on the key share parsed above and on the transcript, which the encrypted
    // ClientHello check may have switched. Moving this step earlier would derive different keys
    // from the server's.
    if (!s->ssl.method->enc->key_block_setup(s) || !tls13_save_handshake_hash(s))
        return MSG_PROCESS_ERROR;
    // Early data sent (or being sent) keeps the early write key until the
    // end of early data.
    const bool early = s->rlayer.early_data_state != SSL_EARLY_DATA_NONE;
    // Without early data the write keys change at once in DTLS, or in TLS when middlebox
    // compatibility is off. With that option on in TLS, the change is not made here.
    if (!early && ((s->options & SSL_OP_ENABLE_MIDDLEBOX_COMPAT) == 0 || dtls)
        && !s->ssl.method->enc->cipher_state_change(s, SSL3_CC_HANDSHAKE | SSL3_CC_CLIENT | SSL3_CC_WRITE))
        return MSG_PROCESS_ERROR;
    // DTLS takes the read keys when the first record under them arrives.
    if (dtls)
        dtls1_expect_next_read_epoch(s);
    else if (!s->ssl.method->enc->cipher_state_change(s, SSL3_CC_HANDSHAKE | SSL3_CC_CLIENT | SSL3_CC_READ))
        return MSG_PROCESS_ERROR;
    return MSG_PROCESS_CONTINUE_READING;
}

MSG_PROCESS_RETURN tls_process_encrypted_extensions(SSL_CONNECTION *s, PACKET *pkt)
{
    PACKET extpkt;
    // The extension block must fill the message exactly, so trailing bytes are a decode error.
    if (!PACKET_as_length_prefixed_2(pkt, &extpkt))
        return fail(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
    RawExts exts;
    if (!tls_collect_extensions(s, &extpkt, SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS, &exts.p, nullptr, 1)
        || !tls_parse_all_extensions(s, SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS, exts.p, nullptr, 0, 1))
        return MSG_PROCESS_ERROR;
    return MSG_PROCESS_CONTINUE_READING;
}
