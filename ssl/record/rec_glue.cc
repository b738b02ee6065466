// The connection's side of its record layers: installing a new layer on
// every key change, the callbacks a layer reaches the library through, the
// handling of every layer result, consuming fetched records, clearing and
// starting over, and the queries the rest of the library asks.
#include <cstring>

#include "rec_glue.h"
#include "../dtls/dtls_listener.h"
#include "../config/config_local.h"
#include "../dtls/d1_state.h"
#include "../config/settings_local.h"
#include "../ssl_later.h"
#include "../ssl_local.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

// Binds a connection to the read and write layers that carry its records. State is shared through
// s->rlayer: each direction has a layer pointer paired with the method table it was made by, and
// calls to a layer go through that table. Binding starts with a zeroed state and plaintext layers;
// later key changes replace one direction at a time, which for reading requires that the fetched
// records are used up. Layer results are turned into connection state and return values in one
// place. Clearing runs backwards: records first, then the layers that own them.
#define SSLfatal_rl(s, al, r) tsrn_statem_fatal((s), (al), (r), nullptr)

namespace {

constexpr int kEarlyAccepted = 2;  // the server's early-data status

// The early-data limit: a server's receive limit, lowered to the ticket's
// once early data is accepted; a client's from its early-data session.
uint32_t early_limit(SSL_CONNECTION *s)
{
    // A client returns early here, so the ticket comparison below concerns servers alone.
    if (!s->server)
        return s->max_early_data;
    // For example, with a receive limit of 16384 and a ticket allowing 8192, the result is 8192
    // once early data is accepted and 16384 before that. A ticket allowing more than the receive
    // limit changes nothing.
    uint32_t limit = s->recv_max_early_data;
    if (s->early_data_status == kEarlyAccepted && s->session != nullptr
        && SSL_SESSION_get_max_early_data(s->session) < limit)
        limit = SSL_SESSION_get_max_early_data(s->session);
    return limit;
}

// ---- Callbacks offered to the layers (cb_arg is the connection) ----

int cb_skip_early_data(void *arg)
{
    return tsrn_statem_skip_early_data(static_cast<SSL_CONNECTION *>(arg));
}

void cb_msg(int write_p, int version, int content_type, const void *buf, size_t len, void *arg)
{
    auto *s = static_cast<SSL_CONNECTION *>(arg);
    // The callback is looked up at call time, so replacing one callback with another needs no new
    // layer. It is given user_ssl where there is one, and otherwise the connection's own SSL
    // object.
    if (s->msg_callback != nullptr)
        s->msg_callback(write_p, version, content_type, buf, len,
                        s->user_ssl != nullptr ? s->user_ssl : &s->ssl, s->msg_callback_arg);
}

// A layer asks the connection's security check (compression today).
int cb_security(void *arg, int op, int bits, int nid, void *other)
{
    return ssl_security_check(static_cast<SSL_CONNECTION *>(arg), op, bits, nid, other);
}

// A connection made by a DTLS listener reads its datagrams from the queue
// the listener fills, not from a socket.
int cb_get_datagram(void *arg, unsigned char **data, size_t *len, void **handle)
{
    return tsrn_dtls_listener_get_datagram(static_cast<SSL_CONNECTION *>(arg), data, len, handle);
}
void cb_release_datagram(void *arg, void *handle)
{
    tsrn_dtls_listener_release_datagram(static_cast<SSL_CONNECTION *>(arg), handle);
}
int cb_pump_listener(void *arg)
{
    return tsrn_dtls_listener_pump(static_cast<SSL_CONNECTION *>(arg));
}

// Callbacks of different signatures travel in one table as a generic function pointer. C++ lets
// such a pointer be called only after a cast back to its real type, so a changed callback
// signature must be changed on the layer's side too.
#define RL_FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

// Returns 0 so that the int-returning installer can record the fatal error and leave in one
// statement.
int layer_failure(SSL_CONNECTION *s, int alert, int reason)
{
    SSLfatal_rl(s, alert, reason);
    return 0;
}

}  // namespace

void RECORD_LAYER_init(RECORD_LAYER *rl, SSL_CONNECTION *s)
{
    // Overwrites whatever was there without freeing it, so this is for a state that holds no
    // layers, BIOs or records. A state in use goes through RECORD_LAYER_drop_all instead.
    memset(rl, 0, sizeof(*rl));
    // Must follow the memset. The slot array starts as the embedded first_record, and
    // RECORD_LAYER_drop_all compares with that address to know whether there is a heap array to
    // free.
    rl->records = &rl->first_record;
    rl->rec_slots = 1;
    rl->s = s;
    // Zero is a real alert number (close_notify), so the zeroed fields would look like a received
    // alert; -1 stands for none.
    rl->warn_alert = rl->fatal_alert = -1;
}

// Makes the new layer completely before touching the old one, then retires the old layer and puts
// the new one in its place. Returns 1 on success and 0 on failure.
int ssl_set_new_record_layer(SSL_CONNECTION *s, int version, int direction, int level,
                             const unsigned char *secret, size_t secretlen,
                             const unsigned char *snkey, const unsigned char *key, size_t keylen,
                             const unsigned char *iv, size_t ivlen, const unsigned char *mackey,
                             size_t mackeylen, const EVP_CIPHER *snciph, const EVP_CIPHER *ciph,
                             size_t taglen, int mactype, const EVP_MD *md, COMP_METHOD *comp,
                             const EVP_MD *kdfdigest)
{
    RECORD_LAYER *r = &s->rlayer;
    const int dtls = ssl_method_is_dtls(s->ssl.method);
    // Any installation ends the untouched state. RECORD_LAYER_start_over sets the flag again after
    // its two calls here.
    r->initial_fresh = 0;
    // Fetched records carry handles of the old read layer, while ssl_release_pending_record hands
    // them to whatever r->rrl is at that time. Replacing the layer with records outstanding would
    // give the new layer foreign handles. For DTLS this is blamed on the peer, for TLS on the
    // library.
    if (direction == RL_DIR_READ && r->rd_next != r->rd_count) {
        if (dtls)
            return layer_failure(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
        return layer_failure(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    }
    const TSRN_RECORD_METHOD *meth;
    // A custom method wins at every level. Otherwise plaintext layers use the built-in method for
    // the protocol, and protected layers keep the method already in force for their direction, so
    // an initial layer must have been installed before them.
    if (r->custom_method != nullptr)
        meth = r->custom_method;
    else if (level == RL_LEVEL_NONE)
        meth = dtls ? &tsrn_dtls_record_method : &tsrn_tls_record_method;
    else
        meth = direction == RL_DIR_READ ? r->rrlmethod : r->wrlmethod;
    if (meth == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }

    // The parameters below hold pointers, not values, so these locals must stay alive and
    // unchanged until new_record_layer has returned.
    uint64_t options = s->options;
    uint32_t mode = s->mode;
    size_t block_padding = s->block_padding, hs_padding = s->hs_padding;
    size_t read_buffer_len = r->default_read_buf_len;
    int read_ahead = s->read_ahead;
    TSRN_PARAM opts[6];
    size_t no = 0;
    opts[no++] = TSRN_PARAM{"options", TSRN_PARAM_UNSIGNED_INTEGER, &options, sizeof(options),
                            TSRN_PARAM_NOT_SET};
    opts[no++] = TSRN_PARAM{"mode", TSRN_PARAM_UNSIGNED_INTEGER, &mode, sizeof(mode),
                            TSRN_PARAM_NOT_SET};
    if (direction == RL_DIR_WRITE) {
        opts[no++] = TSRN_PARAM_construct_size_t("block_padding", &block_padding);
        opts[no++] = TSRN_PARAM_construct_size_t("hs_padding", &hs_padding);
    } else {
        opts[no++] = TSRN_PARAM_construct_size_t("read_buffer_len", &read_buffer_len);
        opts[no++] = TSRN_PARAM_construct_int("read_ahead", &read_ahead);
    }
    opts[no] = TSRN_PARAM_construct_end();

    // This is sent only when encrypt-then-MAC is in force for the direction; the parameter is left
    // out rather than sent as 0.
    int use_etm = 1;
    unsigned int max_frag = SSL3_RT_MAX_PLAIN_LENGTH;
    uint32_t max_early = 0;
    TSRN_PARAM settings[4];
    size_t ns = 0;
    if (direction == RL_DIR_READ ? r->use_etm_read : r->use_etm_write)
        settings[ns++] = TSRN_PARAM_construct_int("use_etm", &use_etm);
    // Write layers send at most the connection's send fragment (lowered by a
    // negotiated maximum fragment length); read layers take 16384 bytes, or
    // the negotiated maximum.
    if (direction == RL_DIR_WRITE) {
        const size_t send = ssl_get_max_send_fragment(s);
        // A send fragment of 0 counts as unset and becomes the full plaintext size, which is then
        // not sent as a setting at all. A value of 1024 differs from the default and is passed on.
        max_frag = send != 0 ? (unsigned int)send : SSL3_RT_MAX_PLAIN_LENGTH;
    } else
        max_frag = (unsigned int)ssl_fragment_for_mode(ssl_session_max_fragment_mode(s),
                                                      SSL3_RT_MAX_PLAIN_LENGTH,
                                                      SSL3_RT_MAX_PLAIN_LENGTH, nullptr);
    if (max_frag != SSL3_RT_MAX_PLAIN_LENGTH)
        settings[ns++] = TSRN_PARAM_construct_uint("max_frag_len", &max_frag);
    // The server's handshake read layer needs the limit as well: in TLS 1.3 a server that refused
    // early data still receives those records while it waits for handshake ones.
    if ((s->server && direction == RL_DIR_READ
         && (level == RL_LEVEL_EARLY || level == RL_LEVEL_HANDSHAKE))
        || (!s->server && direction == RL_DIR_WRITE && level == RL_LEVEL_EARLY))
        max_early = early_limit(s);
    if (max_early != 0)
        settings[ns++] = TSRN_PARAM{"max_early_data", TSRN_PARAM_UNSIGNED_INTEGER, &max_early,
                                    sizeof(max_early), TSRN_PARAM_NOT_SET};
    settings[ns] = TSRN_PARAM_construct_end();

    BIO *prev = nullptr, *next = nullptr;
    if (direction == RL_DIR_READ) {
        // Read layers are chained by memory BIOs. The BIO given to the old layer as its next
        // becomes prev of the new layer, and a fresh one is made for the layer after this. Write
        // layers have neither.
        next = BIO_new(BIO_s_mem());
        if (next == nullptr)
            return layer_failure(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        prev = r->rrlnext;
        r->rrlnext = next;
    }

    TSRN_DISPATCH_ENTRY cbs[8];
    size_t nc = 0;
    cbs[nc++] = {RLAYER_CB_SKIP_EARLY_DATA, RL_FN(cb_skip_early_data)};
    // Offered only if a callback is set now, so a layer made without one does not learn of a
    // callback set later. That is why RL_MADE_FROM records whether one was present.
    if (s->msg_callback != nullptr)
        cbs[nc++] = {RLAYER_CB_MSG, RL_FN(cb_msg)};
    cbs[nc++] = {RLAYER_CB_SECURITY, RL_FN(cb_security)};
    cbs[nc++] = {RLAYER_CB_GET_DATAGRAM, RL_FN(cb_get_datagram)};
    cbs[nc++] = {RLAYER_CB_RELEASE_DATAGRAM, RL_FN(cb_release_datagram)};
    cbs[nc++] = {RLAYER_CB_PUMP_LISTENER, RL_FN(cb_pump_listener)};
    cbs[nc] = {0, nullptr};

    // DTLS: a write layer at epoch 0 hands its sequence on to the next one
    // at epoch 0; a new layer takes the epoch of its direction.
    bool keep_seq = false;
    uint64_t epoch0_seq = 0;
    // The number has to be read here, while the old layer still exists. If it is 5 and the new
    // layer is also at epoch 0, the new layer is set to 5 instead of reusing numbers within the
    // epoch. A new layer at a later epoch does not take it over.
    if (dtls && direction == RL_DIR_WRITE && r->wrl != nullptr && r->wrlmethod->get_epoch(r->wrl) == 0
        && r->wrlmethod->get_sequence_number(r->wrl, &epoch0_seq))
        keep_seq = true;
    // Plaintext layers are at epoch 0, as are all TLS layers, for which the value has no use.
    const uint16_t epoch =
        dtls && level != RL_LEVEL_NONE
            ? (uint16_t)dtls1_get_epoch(s, direction == RL_DIR_READ ? 1 : 2)
            : 0;
    SSL_CTX *ctx = s->ssl.ctx;
    TSRN_RECORD_LAYER *newrl = nullptr;
    const int ret = meth->new_record_layer(
        ctx->libctx, ctx->propq, version, s->server, direction, level, epoch, secret, secretlen, snkey,
        key, keylen, iv, ivlen, mackey, mackeylen, snciph, ciph, taglen, mactype, md, comp,
        kdfdigest, prev, direction == RL_DIR_READ ? s->rbio : s->wbio, next,
        dtls && s->d1 != nullptr && s->d1->rx != nullptr, settings, opts,
        cbs, s, r->custom_method_arg, &newrl);
    // Gives up the connection's hold on the old chain BIO whether or not the layer was made;
    // r->rrlnext already names the new one.
    BIO_free(prev);
    if (ret != TSRN_RECORD_RETURN_SUCCESS) {
        if (ret == TSRN_RECORD_RETURN_FATAL)
            return layer_failure(s, SSL_AD_INTERNAL_ERROR, SSL_R_RECORD_LAYER_FAILURE);
        return layer_failure(s, SSL_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_RECORD_LAYER);
    }

    // The old layer must be freed through the table that made it, which can differ from meth, so
    // table and layer are replaced together only after that.
    const TSRN_RECORD_METHOD **curmeth = direction == RL_DIR_READ ? &r->rrlmethod : &r->wrlmethod;
    TSRN_RECORD_LAYER **currl = direction == RL_DIR_READ ? &r->rrl : &r->wrl;
    if (*currl != nullptr) {
        if (dtls && direction == RL_DIR_WRITE && s->d1 != nullptr && dtls1_write_layer_in_use(s)) {
            // A sent message still refers to the old layer: it stays for
            // resending and goes with the last such message.
        } else if (dtls && direction == RL_DIR_READ && s->version == DTLS1_3_VERSION
                   && meth->set_prev_epoch_layer != nullptr) {
            // A DTLS 1.3 read layer is not freed here but handed to its successor, since datagrams
            // of the previous epoch can arrive after the key change.
            if (!meth->set_prev_epoch_layer(newrl, *currl)) {
                *currl = nullptr;
                meth->free_layer(newrl);
                return layer_failure(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            }
        } else if (!(*curmeth)->free_layer(*currl)) {
            *currl = nullptr;
            meth->free_layer(newrl);
            return layer_failure(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        }
    }
    *curmeth = meth;
    *currl = newrl;
    if (keep_seq && epoch == 0 && !meth->set_sequence_number(newrl, epoch0_seq))
        return layer_failure(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    // Every layer made before both Finished messages are done is marked, the initial ones
    // included. The answer is therefore part of RL_MADE_FROM.
    if (!tsrn_statem_finished_both(s))
        meth->mark_first_handshake(newrl, 1);
    // Zero means no limit was chosen, and the layer keeps its own default.
    if (s->max_pipelines != 0)
        meth->set_pipeline_limit(newrl, s->max_pipelines);
    // A DTLS connection with a known peer (one a listener made) addresses
    // every datagram of the new layer to it.
    if (dtls && s->d1 != nullptr && s->d1->peer_addr != nullptr && meth->set_peer_address != nullptr
        && !meth->set_peer_address(newrl, s->d1->peer_addr))
        return layer_failure(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return 1;
}

// Maps a layer's result to the caller's: -1 for a retry or a fatal error, 0 for end of file on
// reading or a non-fatal error, and the positive result itself on success. It also leaves rwstate,
// the shutdown flags and the alert state to match.
int ssl_handle_record_layer_result(SSL_CONNECTION *s, int writing, int ret)
{
    RECORD_LAYER *r = &s->rlayer;
    r->initial_fresh = 0;
    if (ret == TSRN_RECORD_RETURN_RETRY) {
        // Tells the application which direction to wait for before it calls again.
        s->rwstate = writing ? SSL_WRITING : SSL_READING;
        return -1;
    }
    if (ret == TSRN_RECORD_RETURN_EOF) {
        if (writing) {
            SSLfatal_rl(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        // With this option a missing close_notify is treated as if it had arrived: the connection
        // is marked as shut down by the peer and no error is raised. Without it the end of file is
        // fatal. Both cases return 0, so callers tell them apart by the connection's state.
        if ((s->options & SSL_OP_IGNORE_UNEXPECTED_EOF) != 0) {
            s->shutdown |= SSL_RECEIVED_SHUTDOWN;
            r->warn_alert = SSL_AD_CLOSE_NOTIFY;
        } else {
            SSLfatal_rl(s, SSL_AD_DECODE_ERROR, SSL_R_UNEXPECTED_EOF_WHILE_READING);
        }
        return 0;
    }
    if (ret == TSRN_RECORD_RETURN_FATAL) {
        // The alert sent is the one the read layer holds, in both
        // directions: a failed write sends it too, or none when the read
        // layer recorded none.
        const int alert = r->rrl != nullptr ? r->rrlmethod->pending_alert(r->rrl) : -1;
        // Without a recorded alert the connection still fails, but no alert number is passed on.
        if (alert == RL_AD_NO_ALERT)
            tsrn_statem_send_fatal(s, -1);
        else
            SSLfatal_rl(s, alert, SSL_R_RECORD_LAYER_FAILURE);
        return -1;
    }
    if (ret == TSRN_RECORD_RETURN_NON_FATAL_ERR)
        return 0;
    if (ret < TSRN_RECORD_RETURN_EOF)
        return -1;
    // Clears a wait left by an earlier retry, so that a later query does not report the connection
    // as still blocked.
    s->rwstate = SSL_NOTHING;
    return ret;
}

int ssl_release_pending_record(SSL_CONNECTION *s, PENDING_RECORD *rec, size_t n)
{
    RECORD_LAYER *r = &s->rlayer;
    // An empty record also comes through here: n stays 0, equals the length and counts as the
    // whole record, so it is released and rd_next moves past it.
    if (n == 0)
        n = rec->length;
    const bool whole = n == rec->length;
    if (rec->layer_handle != nullptr) {
        // The layer is told of partial use too, but rd_next advances only with the last bytes. On
        // failure the record's counts are left as they were.
        const int ret = r->rrlmethod->release_record(r->rrl, rec->layer_handle, n);
        if (ret <= 0) {
            ssl_handle_record_layer_result(s, 0, ret);
            return 0;
        }
        if (whole)
            r->rd_next++;
    } else if (whole) {
        // consumed plus length is the original size, so the whole copy is wiped. Of a 100-byte
        // record with 30 bytes used, 70 remain and 30 + 70 = 100 bytes are cleared.
        TSRN_clear_free(rec->owned_copy, rec->consumed + rec->length);
        rec->owned_copy = nullptr;
        r->rd_next++;
    }
    rec->length -= n;
    // rec->data is not moved, so consumed alone records the progress within the record; it returns
    // to 0 once nothing is left.
    rec->consumed = rec->length == 0 ? 0 : rec->consumed + n;
    return 1;
}

// Releases records, buffers, BIO and layers, leaving the state without layers. A record that fails
// to release makes the result 0 but does not stop the clean-up. The custom method and the
// connection's settings are kept for the next layers.
int RECORD_LAYER_drop_all(RECORD_LAYER *r)
{
    int ok = 1;
    SSL_CONNECTION *s = r->s;
    // Must run while the read layer still exists, because records with a handle go back to it.
    // Each successful release also advances rd_next, in step with i.
    for (size_t i = r->rd_next; i < r->rd_count; i++)
        if (!ssl_release_pending_record(s, &r->records[i], 0))
            ok = 0;
    r->written_so_far = 0;
    memset(r->hs_fragment, 0, sizeof(r->hs_fragment));
    r->hs_fragment_len = 0;
    r->pending_write_total = 0;
    r->pending_write_type = 0;
    r->pending_write_buf = nullptr;
    r->warn_alert_count = 0;
    r->rd_count = r->rd_next = 0;
    // Only a heap array is freed; first_record is part of the structure itself.
    if (r->records != &r->first_record) {
        TSRN_clear_free(r->records, r->rec_slots * sizeof(PENDING_RECORD));
        r->records = &r->first_record;
        r->rec_slots = 1;
    }
    BIO_free(r->rrlnext);
    r->rrlnext = nullptr;
    if (s->d1 != nullptr) {
        // Sent messages forget the current write layer, freed once here.
        dtls1_detach_write_layer(s);
    }
    dtls1_rlayer_clear(r);
    if (r->rrl != nullptr)
        r->rrlmethod->free_layer(r->rrl);
    if (r->wrl != nullptr)
        r->wrlmethod->free_layer(r->wrl);
    r->rrl = r->wrl = nullptr;
    r->rrlmethod = r->wrlmethod = nullptr;
    // Lets set_record_layers_version fix a different version on the next handshake.
    r->version = 0;
    return ok;
}

namespace {

void made_from_now(const SSL_CONNECTION *s, RL_MADE_FROM *m)
{
    const RECORD_LAYER *r = &s->rlayer;
    // Clears the padding between the fields as well, because snapshots are compared with memcmp. A
    // setting that affects how an initial layer is made belongs in this snapshot, or a reset could
    // keep a layer made from the old value.
    memset(m, 0, sizeof(*m));
    m->ctx = s->ssl.ctx;
    m->method = s->ssl.method;
    m->custom = r->custom_method;
    m->custom_arg = r->custom_method_arg;
    m->options = s->options;
    m->mode = s->mode;
    m->block_padding = s->block_padding;
    m->hs_padding = s->hs_padding;
    m->read_buf_len = r->default_read_buf_len;
    m->max_send = ssl_get_max_send_fragment(s);
    m->max_pipelines = s->max_pipelines;
    m->read_ahead = s->read_ahead;
    m->etm_read = r->use_etm_read;
    m->etm_write = r->use_etm_write;
    m->frag_mode = ssl_session_max_fragment_mode(s);
    m->msg_cb = s->msg_callback != nullptr;
    m->finished_both = tsrn_statem_finished_both(s) != 0;
}

}  // namespace

int RECORD_LAYER_start_over(RECORD_LAYER *r)
{
    SSL_CONNECTION *s = r->s;
    if (s->d1 != nullptr)
        dtls1_disarm_timer(s);
    const int ok = RECORD_LAYER_drop_all(r);
    const int any = ssl_method_is_dtls(s->ssl.method) ? DTLS_ANY_VERSION : TLS_ANY_VERSION;
    // No version is negotiated yet, so both layers accept any. The write layer is tried only if
    // the read layer was made.
    const int made = ssl_set_new_record_layer(s, any, RL_DIR_READ, RL_LEVEL_NONE, nullptr, 0, nullptr,
                                              nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0,
                                              nullptr, nullptr, nullptr)
                     && ssl_set_new_record_layer(s, any, RL_DIR_WRITE, RL_LEVEL_NONE, nullptr, 0, nullptr,
                                                 nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0,
                                                 0, nullptr, nullptr, nullptr);
    // After a failed release the new layers stay in place, but the result is 0 and they are not
    // marked fresh, so the next reset builds them again.
    if (made && ok) {
        made_from_now(s, &r->made_from);
        r->initial_fresh = 1;
    }
    return made && ok;
}

int RECORD_LAYER_start_over_if_used(RECORD_LAYER *r)
{
    const SSL_CONNECTION *s = r->s;
    // The shortcut looks straight into the layer structures, so it first requires the built-in TLS
    // method on both sides. No read buffer, no output buffers, no fetched records and no pending
    // write show that nothing has passed through the layers.
    if (r->initial_fresh && !ssl_method_is_dtls(s->ssl.method) && r->custom_method == nullptr
        && r->rrl != nullptr && r->wrl != nullptr && r->version == 0 && r->rd_count == 0
        && r->pending_write_total == 0
        && r->rrlmethod == &tsrn_tls_record_method && r->wrlmethod == &tsrn_tls_record_method
        && r->rrl->rbuf.buf == nullptr && r->wrl->out_buf_count == 0
        // New BIOs reach the layers as they are set.
        && r->rrl->bio == s->rbio && r->wrl->bio == s->wbio) {
        RL_MADE_FROM now;
        made_from_now(s, &now);
        // A changed option, callback presence or fragment size, for example, makes the snapshots
        // differ and leads to a full rebuild.
        if (memcmp(&now, &r->made_from, sizeof(now)) == 0) {
            // The role is all that differs; a TLS layer only holds it.
            r->rrl->role = r->wrl->role = s->server;
            return 1;
        }
    }
    return RECORD_LAYER_start_over(r);
}

// Counts records already fetched and those decoded inside the layer. Raw bytes not yet made into
// records are the business of RECORD_LAYER_unparsed_pending.
int RECORD_LAYER_processed_read_pending(const RECORD_LAYER *r)
{
    return r->rd_next != r->rd_count
           || (r->rrl != nullptr && r->rrlmethod->has_decoded_records(r->rrl));
}

int RECORD_LAYER_unparsed_pending(const RECORD_LAYER *r)
{
    return r->rrl != nullptr && r->rrlmethod->has_unparsed_bytes(r->rrl);
}

int RECORD_LAYER_write_pending(const RECORD_LAYER *r) { return r->pending_write_total != 0; }

int set_record_layers_version(SSL_CONNECTION *s, int version)
{
    RECORD_LAYER *r = &s->rlayer;
    // A version can be set again to the same value but not changed: after 0x0303, a call with
    // 0x0304 returns 0 until RECORD_LAYER_drop_all resets it.
    if (r->version != 0 && r->version != version)
        return 0;
    if (r->rrl == nullptr || r->wrl == nullptr || !r->rrlmethod->set_protocol_version(r->rrl, version)
        || !r->wrlmethod->set_protocol_version(r->wrl, version))
        return 0;
    r->version = version;
    return 1;
}

int ssl_install_custom_record_method(SSL_CONNECTION *s, const TSRN_RECORD_METHOD *method,
                                     void *arg)
{
    // Layers already installed keep their method; the choice takes effect with the next
    // ssl_set_new_record_layer. While it is set, a reset always rebuilds the layers.
    s->rlayer.custom_method = method;
    s->rlayer.custom_method_arg = arg;
    return 1;
}

int tsrn_early_data_count_ok(SSL_CONNECTION *s, size_t length, size_t overhead, int sending)
{
    RECORD_LAYER *r = &s->rlayer;
    const uint32_t limit = early_limit(s);
    // The sum is made in 64 bits so it cannot wrap at 32. With a limit of 16384, no overhead and
    // 16000 bytes counted, 384 more are accepted and 385 are refused. A limit of 0 refuses
    // everything, even an empty record.
    if (limit == 0 || (uint64_t)r->early_data_count + length > (uint64_t)limit + overhead) {
        // Too much data from the peer is the peer's error, while sending too much is the library's
        // own.
        SSLfatal_rl(s, sending ? SSL_AD_INTERNAL_ERROR : SSL_AD_UNEXPECTED_MESSAGE,
                    SSL_R_TOO_MUCH_EARLY_DATA);
        return 0;
    }
    r->early_data_count += (uint32_t)length;
    return 1;
}

// ---- The connection's record-layer entry points ----

size_t tls_record_pending(const SSL *ssl)
{
    SSL_CONNECTION *s = ssl_connection_of(const_cast<SSL *>(ssl));
    if (s == nullptr)
        return 0;
    const RECORD_LAYER *r = &s->rlayer;
    size_t num = dtls_buffered_app_data_length(s);
    for (size_t i = r->rd_next; i < r->rd_count; i++) {
        // Counting stops at the first record of another type, since application data behind it
        // cannot be read before it. Application records of 100 and 50 bytes followed by a
        // handshake record give 150, and the layer is not asked for more.
        if (r->records[i].type != SSL3_RT_APPLICATION_DATA)
            return num;
        num += r->records[i].length;
    }
    if (r->rrl != nullptr)
        num += r->rrlmethod->app_data_pending(r->rrl);
    return num;
}

int ssl_record_layer_bind(SSL_CONNECTION *s)
{
    RECORD_LAYER_init(&s->rlayer, s);
    return RECORD_LAYER_start_over(&s->rlayer);
}

int ssl_record_layer_reset(SSL_CONNECTION *s) { return RECORD_LAYER_start_over_if_used(&s->rlayer); }

void ssl_record_layer_clear(SSL_CONNECTION *s) { RECORD_LAYER_drop_all(&s->rlayer); }

void ssl_record_layer_set_rbio(SSL_CONNECTION *s, BIO *rbio)
{
    // Without a layer nothing is lost: ssl_set_new_record_layer takes the BIO from the connection
    // when it makes one.
    if (s->rlayer.rrl != nullptr)
        s->rlayer.rrlmethod->set1_bio(s->rlayer.rrl, rbio);
}

void ssl_record_layer_set_wbio(SSL_CONNECTION *s, BIO *wbio)
{
    if (s->rlayer.wrl != nullptr)
        s->rlayer.wrlmethod->set1_bio(s->rlayer.wrl, wbio);
}

int ssl_record_layer_write_pending(const SSL_CONNECTION *s)
{
    return RECORD_LAYER_write_pending(&s->rlayer);
}

int ssl_record_layer_read_pending(const SSL_CONNECTION *s)
{
    return RECORD_LAYER_processed_read_pending(&s->rlayer);
}

int ssl_record_layer_free_buffers(SSL_CONNECTION *s)
{
    const RECORD_LAYER *r = &s->rlayer;
    // Refuses while fetched or decoded records, or an unfinished write, may still depend on the
    // buffers.
    if (RECORD_LAYER_processed_read_pending(r) || RECORD_LAYER_write_pending(r))
        return 0;
    int ok = 1;
    // Results are combined with &=, so the write layer is asked even if the read layer declines,
    // and 1 means that both agreed.
    if (r->rrl != nullptr)
        ok &= r->rrlmethod->release_idle_buffers(r->rrl);
    if (r->wrl != nullptr)
        ok &= r->wrlmethod->release_idle_buffers(r->wrl);
    return ok;
}

// Settings the connection hands to its layers when they change (dir 0 the
// read layer, 1 the write layer); a direction without a layer is skipped.
namespace {

// p points at the calling setter's argument, which lives only until that setter returns, so the
// layer has to read the value during the call. The result is ignored, and a method without
// set_options is passed over.
void push_param(SSL_CONNECTION *s, int dir, TSRN_PARAM p)
{
    RECORD_LAYER *r = &s->rlayer;
    TSRN_RECORD_LAYER *rl = dir == 0 ? r->rrl : r->wrl;
    const TSRN_RECORD_METHOD *m = dir == 0 ? r->rrlmethod : r->wrlmethod;
    if (rl == nullptr || m->set_options == nullptr)
        return;
    TSRN_PARAM params[2] = {p, TSRN_PARAM_construct_end()};
    (void)m->set_options(rl, params);
}

}  // namespace

void ssl_record_layer_set_options(SSL_CONNECTION *s, int dir, uint64_t options)
{
    push_param(s, dir, TSRN_PARAM{"options", TSRN_PARAM_UNSIGNED_INTEGER, &options, sizeof(options),
                               TSRN_PARAM_NOT_SET});
}

void ssl_record_layer_set_mode(SSL_CONNECTION *s, int dir, uint32_t mode)
{
    push_param(s, dir, TSRN_PARAM{"mode", TSRN_PARAM_UNSIGNED_INTEGER, &mode, sizeof(mode),
                               TSRN_PARAM_NOT_SET});
}

// Changes the present write layer only; later ones get their size from ssl_get_max_send_fragment
// when they are installed.
void ssl_record_layer_set_max_fragment(SSL_CONNECTION *s, size_t max_frag)
{
    if (s->rlayer.wrl != nullptr && s->rlayer.wrlmethod->set_fragment_limit != nullptr)
        s->rlayer.wrlmethod->set_fragment_limit(s->rlayer.wrl, max_frag);
}

// Reaches the present read layer. Layers installed later, in either direction, take a nonzero
// s->max_pipelines instead.
void ssl_record_layer_set_max_pipelines(SSL_CONNECTION *s, size_t n)
{
    if (s->rlayer.rrl != nullptr && s->rlayer.rrlmethod->set_pipeline_limit != nullptr)
        s->rlayer.rrlmethod->set_pipeline_limit(s->rlayer.rrl, n);
}

#undef RL_FN
#undef SSLfatal_rl
