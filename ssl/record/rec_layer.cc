// The TLS record method: creating and freeing a record layer, its settings
// and options, and the small operations of the method table.
#include <cstring>

#include "record.h"
#include "tessarn/core_names.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

// Creates, configures and frees the record layer object behind both the TLS and the DTLS method
// table. rl_new_layer is the shared constructor: it sets defaults, applies settings, BIOs,
// callbacks and options in that order, picks a protocol table by version and lets that table
// install the keys. A failure on the way ends in free_contents, so the caller gets either a
// finished layer or a null pointer. The remaining functions are mostly table entries that query or
// change a single layer. rl_fatal raises an error and leaves an alert in the layer, where
// tls_get_alert_code finds it.
void rl_fatal(TSRN_RECORD_LAYER *rl, int alert, int reason)
{
    ERR_raise(ERR_LIB_SSL, reason);
    if (rl != nullptr)
        rl->alert = alert;
}

// Each record needs a sequence number of its own under a given key, so the counter must not wrap.
// The value UINT64_MAX is therefore not stepped past: the call fails with a fatal error and the
// connection cannot go on with these keys.
int tls_increment_sequence_ctr(TSRN_RECORD_LAYER *rl)
{
    if (rl->seq_ctr == UINT64_MAX) {
        rl->seq_ctr = 0;
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_SEQUENCE_CTR_WRAPPED);
        return 0;
    }
    rl->seq_ctr++;
    return 1;
}

// True for TLS 1.1 and 1.2, DTLS 1.0 and 1.2, and 0x100. TLS 1.0 (0x301) and TLS 1.3 (0x304) give
// 0.
int rl_version_pipelines(int version)
{
    return version == 0x302 || version == 0x303 || version == 0xFEFF || version == 0xFEFD
           || version == 0x100;
}

int tls_allow_compression(TSRN_RECORD_LAYER *rl)
{
    // The option alone can forbid compression. Otherwise the security callback decides, and a
    // layer without that callback allows it.
    if ((rl->options & RL_OP_NO_COMPRESSION) != 0)
        return 0;
    return rl->security == nullptr || rl->security(rl->cb_arg, RL_SECOP_COMPRESSION, 0, 0, nullptr);
}

// For a protocol whose version is fixed when the layer is made: nothing is changed, and asking for
// any other version fails.
int tls_default_set_protocol_version(TSRN_RECORD_LAYER *rl, int version)
{
    return rl->version == version;
}

// Leaves the records as they are and reports success, so a layer without encryption can take the
// same path as one with a cipher.
int rl_null_cipher(TSRN_RECORD_LAYER *, RL_RECORD *, size_t, int, RL_MAC_SLOT *, size_t)
{
    return 1;
}

// Tells the cipher which TLS version it works for and how many MAC bytes sit inside the encrypted
// data. The size is 0 for an AEAD cipher, which has its own tag, for encrypt-then-MAC, where the
// MAC lies outside, and when there is no digest. A plain CBC cipher with SHA-256 gets 32.
int tls_set_provider_parameters(TSRN_RECORD_LAYER *rl, EVP_CIPHER_CTX *ctx,
                                const EVP_CIPHER *ciph, const EVP_MD *md)
{
    int version = rl->version;
    size_t macsize = 0;
    if ((EVP_CIPHER_get_flags(ciph) & EVP_CIPH_FLAG_AEAD_CIPHER) == 0 && !rl->use_etm
        && md != nullptr) {
        int sz = EVP_MD_get_size(md);
        // Checked before the cast, which would turn a negative error value into a huge size.
        if (sz < 0) {
            ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        macsize = (size_t)sz;
    }
    // The parameters point at the locals version and macsize, so these must stay alive until
    // EVP_CIPHER_CTX_set_params has read them.
    TSRN_PARAM params[3] = {TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_TLS_VERSION, &version),
                            TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_TLS_MAC_SIZE, &macsize),
                            TSRN_PARAM_construct_end()};
    if (!EVP_CIPHER_CTX_set_params(ctx, params)) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// ---- Settings and options ----

namespace {

// Reads one typed parameter into a field; 0 (with "failed to get parameter")
// when the value has the wrong type.
template <typename T, typename G>
int get_param(TSRN_RECORD_LAYER *rl, const TSRN_PARAM *p, T *out, G getter)
{
    // The getter is passed in to match the type of the field, so one function serves int, uint,
    // size_t and the fixed-width fields, and a mismatch is reported the same way for all of them.
    if (!getter(p, out)) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    return 1;
}

// Settings are mandatory: a key that is not known here makes the whole call fail, because the peer
// or the caller counts on its effect. A null list is accepted and changes nothing. Contrast
// tls_set_options, which looks up the keys it knows and passes over others.
int apply_settings(TSRN_RECORD_LAYER *rl, const TSRN_PARAM *settings)
{
    for (const TSRN_PARAM *p = settings; p != nullptr && p->key != nullptr; p++) {
        int ok;
        if (strcmp(p->key, "use_etm") == 0)
            ok = get_param(rl, p, &rl->use_etm, TSRN_PARAM_get_int);
        else if (strcmp(p->key, "max_frag_len") == 0)
            ok = get_param(rl, p, &rl->max_frag_len, TSRN_PARAM_get_uint);
        else if (strcmp(p->key, "max_early_data") == 0)
            ok = get_param(rl, p, &rl->max_early_data, TSRN_PARAM_get_uint32);
        else if (strcmp(p->key, "stream_mac") == 0)
            ok = get_param(rl, p, &rl->stream_mac, TSRN_PARAM_get_int);
        else if (strcmp(p->key, "tlstree") == 0)
            ok = get_param(rl, p, &rl->tlstree, TSRN_PARAM_get_int);
        else {
            RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, SSL_R_UNKNOWN_MANDATORY_PARAMETER);
            return 0;
        }
        if (!ok)
            return 0;
    }
    return 1;
}

}  // namespace

// May also be called on a working layer through the method table. A missing key leaves its field
// as it was. On failure the fields set before the bad parameter keep their new values, as nothing
// is rolled back.
int tls_set_options(TSRN_RECORD_LAYER *rl, const TSRN_PARAM *options)
{
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(options, "options");
    if (p != nullptr && !get_param(rl, p, &rl->options, TSRN_PARAM_get_uint64))
        return 0;
    p = TSRN_PARAM_locate_const(options, "mode");
    if (p != nullptr && !get_param(rl, p, &rl->mode, TSRN_PARAM_get_uint32))
        return 0;
    // Buffer length concerns reading and padding concerns writing, so a key meant for the other
    // direction is ignored without an error.
    if (rl->direction == RL_DIR_READ) {
        p = TSRN_PARAM_locate_const(options, "read_buffer_len");
        if (p != nullptr && !get_param(rl, p, &rl->rbuf.min_size, TSRN_PARAM_get_size_t))
            return 0;
    } else {
        p = TSRN_PARAM_locate_const(options, "block_padding");
        if (p != nullptr && !get_param(rl, p, &rl->block_padding, TSRN_PARAM_get_size_t))
            return 0;
        p = TSRN_PARAM_locate_const(options, "hs_padding");
        if (p != nullptr && !get_param(rl, p, &rl->hs_padding, TSRN_PARAM_get_size_t))
            return 0;
    }
    // Below the application level read_ahead is ignored. Reading ahead there could pull in bytes
    // that are protected with the keys of the next level, which this layer cannot decode.
    if (rl->level == RL_LEVEL_APPLICATION) {
        p = TSRN_PARAM_locate_const(options, "read_ahead");
        if (p != nullptr && !get_param(rl, p, &rl->read_ahead, TSRN_PARAM_get_int))
            return 0;
    }
    return 1;
}

// ---- Slots ----

namespace {

// Grows a slot array that starts out as the single element own inside the layer. The elements are
// moved byte by byte, so T must be a plain structure, and pointers into the old array become
// invalid. A failed allocation leaves the array and its count unchanged.
template <class T>
bool reserve(T *&slots, size_t &count, T *own, size_t n)
{
    if (n <= count)
        return true;
    auto *a = static_cast<T *>(TSRN_zalloc(n * sizeof(T)));
    if (a == nullptr)
        return false;
    // Only the first count elements carry content; the added ones stay zeroed from the allocation.
    memcpy(a, slots, count * sizeof(T));
    // A heap array is wiped and freed. The built-in element cannot be freed, so it is cleared
    // instead, and the buffers it pointed to then have one owner only, the new array.
    if (slots != own)
        TSRN_clear_free(slots, count * sizeof(T));
    else
        memset(own, 0, sizeof(T));
    slots = a;
    count = n;
    return true;
}

}  // namespace

// Makes room for at least n records when reading or n output buffers when writing, and returns 0
// if memory runs out. With 1 slot, asking for 4 allocates an array of 4; asking for 2 after that
// changes nothing.
int rl_reserve_slots(TSRN_RECORD_LAYER *rl, int reading, size_t n)
{
    return reading ? reserve(rl->rd_records, rl->rd_slots, &rl->rd_first, n)
                   : reserve(rl->out_bufs, rl->out_slots, &rl->out_first, n);
}

// ---- Freeing ----

namespace {

// Releases everything the layer owns and then the layer itself. It also serves rl_new_layer at
// points where only some fields are set, which works because the structure starts out zeroed and
// the slot pointers are set before the first possible failure.
void free_contents(TSRN_RECORD_LAYER *rl)
{
    BIO_free(rl->prev);
    BIO_free_all(rl->bio);
    BIO_free(rl->next);
    // The read buffer may hold plaintext of released records: wipe it.
    if (rl->rbuf.buf != nullptr)
        TSRN_clear_free(rl->rbuf.buf, rl->rbuf.len);
    tls_release_write_buffer(rl);
    EVP_CIPHER_CTX_free(rl->cipher_ctx);
    EVP_CIPHER_CTX_free(rl->recnum_cipher_ctx);
    EVP_MAC_CTX_free(rl->mac_digest_ctx);
    EVP_MAC_CTX_free(rl->hmac_ctx);
    COMP_CTX_free(rl->comp_ctx);
    // The nonce is freed with iv_len too, so both buffers must have that same length.
    TSRN_clear_free(rl->iv, rl->iv_len);
    TSRN_clear_free(rl->nonce, rl->iv_len);
    // The wipe covers a fixed size, so an expand_buf must be allocated with at least that many
    // bytes. This has to come before the slot array is freed, as the pointers are stored in it.
    for (size_t i = 0; i < rl->rd_slots; i++)
        TSRN_clear_free(rl->rd_records[i].expand_buf,
                        SSL3_RT_MAX_ENCRYPTED_LENGTH + SSL3_RT_MAX_COMPRESSED_OVERHEAD);
    if (rl->rd_records != &rl->rd_first)
        TSRN_clear_free(rl->rd_records, rl->rd_slots * sizeof(RL_RECORD));
    if (rl->out_bufs != &rl->out_first)
        TSRN_clear_free(rl->out_bufs, rl->out_slots * sizeof(RL_BUFFER));
    // The structure is wiped last, since the steps above still need its pointers and lengths.
    TESSARN_wipe(rl, sizeof(*rl));
    TSRN_free(rl);
}

// The layer is gone after this call whatever it returns; 0 only says that unread bytes could not
// be passed on. A null layer counts as success.
int tls_free(TSRN_RECORD_LAYER *rl)
{
    if (rl == nullptr)
        return 1;
    int ret = 1;
    // One read from the transport can bring in bytes that follow a key change. They belong to the
    // layer with the new keys and would be lost with this buffer. Without a next BIO they are
    // dropped.
    if (rl->rbuf.left > 0) {
        // Unread bytes go to the next layer, which reads them first.
        if (rl->next != nullptr) {
            size_t written = 0;
            // A short write counts as a failure, because a gap would leave the next layer in the
            // middle of a record.
            ret = BIO_write_ex(rl->next, rl->rbuf.buf + rl->rbuf.offset, rl->rbuf.left, &written)
                  && written == rl->rbuf.left;
            if (!ret)
                ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        }
    }
    free_contents(rl);
    return ret;
}

}  // namespace

// A negative or fatal result leaves *retrl null, so the caller has nothing to free. The order of
// the steps matters: the slots come before anything that can fail, direction and level before the
// options, and version, callbacks and the protocol table before the keys are installed.
int rl_new_layer(int dtls, TSRN_LIB_CTX *libctx, const char *propq, int vers, int role,
                 int direction, int level, uint16_t epoch, const unsigned char *snkey,
                 const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                 const unsigned char *mackey, size_t mackeylen, const EVP_CIPHER *snciph,
                 const EVP_CIPHER *ciph, size_t taglen, int mactype, const EVP_MD *md,
                 COMP_METHOD *comp, BIO *prev, BIO *transport, BIO *next, int use_dgram_cbs,
                 const TSRN_PARAM *settings, const TSRN_PARAM *options,
                 const TSRN_DISPATCH_ENTRY *fns, void *cbarg, TSRN_RECORD_LAYER **retrl)
{
    *retrl = nullptr;
    auto *rl = static_cast<TSRN_RECORD_LAYER *>(TSRN_zalloc(sizeof(TSRN_RECORD_LAYER)));
    if (rl == nullptr)
        return TSRN_RECORD_RETURN_FATAL;
    // The slot pointers refer to elements inside the layer, so the structure must not be copied or
    // moved. free_contents compares against the same addresses to tell whether there is a heap
    // array to free.
    rl->rd_records = &rl->rd_first;
    rl->rd_slots = 1;
    rl->out_bufs = &rl->out_first;
    rl->out_slots = 1;
    // A default that the max_frag_len setting may replace a few lines below, so it has to be
    // assigned first.
    rl->max_frag_len = SSL3_RT_MAX_PLAIN_LENGTH;
    rl->direction = direction;
    rl->level = level;
    if (!apply_settings(rl, settings)) {
        free_contents(rl);
        return TSRN_RECORD_RETURN_FATAL;
    }
    rl->libctx = libctx;
    rl->propq = propq;
    rl->version = vers;
    rl->role = role;
    rl->epoch = epoch;
    rl->mac_md = md;
    rl->alert = RL_AD_NO_ALERT;
    rl->read_phase = SSL_ST_READ_HEADER;
    rl->awaiting_first_record = level == RL_LEVEL_NONE;

    if ((transport != nullptr && !BIO_up_ref(transport)) || (prev != nullptr && !BIO_up_ref(prev))
        || (next != nullptr && !BIO_up_ref(next))) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        free_contents(rl);
        return TSRN_RECORD_RETURN_FATAL;
    }
    // From here on free_contents gives the three references back if a later step fails.
    rl->bio = transport;
    rl->prev = prev;
    rl->next = next;

    // The table ends at function_id 0, and a null table is allowed. An id that is not listed is
    // passed over, so its callback is simply not used.
    for (const TSRN_DISPATCH_ENTRY *f = fns; f != nullptr && f->function_id != 0; f++) {
        switch (f->function_id) {
        case RLAYER_CB_SKIP_EARLY_DATA:
            rl->skip_early_data = reinterpret_cast<rl_skip_early_data_fn>(f->function);
            break;
        case RLAYER_CB_MSG:
            rl->msg_callback = reinterpret_cast<rl_msg_fn>(f->function);
            break;
        case RLAYER_CB_SECURITY:
            rl->security = reinterpret_cast<rl_security_fn>(f->function);
            break;
        case RLAYER_CB_PADDING:
            rl->padding = reinterpret_cast<rl_padding_fn>(f->function);
            break;
        case RLAYER_CB_GET_DATAGRAM:
            rl->get_datagram = reinterpret_cast<rl_get_datagram_fn>(f->function);
            break;
        case RLAYER_CB_RELEASE_DATAGRAM:
            rl->release_datagram = reinterpret_cast<rl_release_datagram_fn>(f->function);
            break;
        case RLAYER_CB_PUMP_LISTENER:
            rl->pump_listener = reinterpret_cast<rl_pump_listener_fn>(f->function);
            break;
        default:
            break;
        }
    }
    rl->cb_arg = cbarg;

    // tls_set_options chooses which keys to look at by direction and level, so both must be set by
    // now.
    if (!tls_set_options(rl, options)) {
        free_contents(rl);
        return TSRN_RECORD_RETURN_FATAL;
    }
    // In TLS 1.0 a CBC record takes its IV from the last block of the record before it. An empty
    // record sent first puts a block that depends on the MAC in between. The NULL cipher and RC4
    // have no IV, so they are left out.
    if ((rl->options & RL_OP_NO_EMPTY_FRAGMENTS) == 0 && vers <= 0x301 && vers != 0
        && ciph != nullptr && !EVP_CIPHER_is_a(ciph, "NULL") && !EVP_CIPHER_is_a(ciph, "RC4"))
        rl->empty_fragment_first = 1;

    if (dtls) {
        rl->is_dtls = 1;
        rl->handshaking = 1;
        rl->buffer_counter = 100;
        rl->dgram_flags = use_dgram_cbs ? 1U : 0U;
    }
    // DTLS versions are negated to keep the two protocols apart in one switch. DTLS 1.2 (0xFEFD)
    // selects the case -0xFEFD, while a TLS version such as 0x303 passed for a DTLS layer becomes
    // -0x303, matches nothing and is refused.
    switch (dtls ? -vers : vers) {
    case 0x301:
    case 0x302:
    case 0x303:
        rl->proto = &tls_1_funcs;
        break;
    case 0x304:
        rl->proto = &tls_1_3_funcs;
        break;
    case TLS_ANY_VERSION:
        rl->proto = &tls_any_funcs;
        break;
    case -0xFEFF:
    case -0xFEFD:
    case -0x100:
        rl->proto = &dtls_1_funcs;
        break;
    case -0xFEFC:
        rl->proto = &dtls_1_3_funcs;
        break;
    case -DTLS_ANY_VERSION:
        rl->proto = &dtls_any_funcs;
        break;
    default:
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        free_contents(rl);
        return TSRN_RECORD_RETURN_FATAL;
    }
    int ret = rl->proto->set_crypto_state(rl, level, snkey, key, keylen, iv, ivlen, mackey,
                                          mackeylen, snciph, ciph, taglen, mactype, md, comp);
    // The result is handed on unchanged instead of being turned into a fatal one, so the caller
    // can tell the failures of set_crypto_state apart.
    if (ret != TSRN_RECORD_RETURN_SUCCESS) {
        free_contents(rl);
        return ret;
    }
    *retrl = rl;
    return TSRN_RECORD_RETURN_SUCCESS;
}

namespace {

int tls_new_record_layer(TSRN_LIB_CTX *libctx, const char *propq, int vers, int role,
                         int direction, int level, uint16_t epoch, const unsigned char *,
                         size_t, const unsigned char *snkey, const unsigned char *key,
                         size_t keylen, const unsigned char *iv, size_t ivlen,
                         const unsigned char *mackey, size_t mackeylen, const EVP_CIPHER *snciph,
                         const EVP_CIPHER *ciph, size_t taglen, int mactype, const EVP_MD *md,
                         COMP_METHOD *comp, const EVP_MD *, BIO *prev, BIO *transport,
                         BIO *next, int, const TSRN_PARAM *settings, const TSRN_PARAM *options,
                         const TSRN_DISPATCH_ENTRY *fns, void *cbarg, void *,
                         TSRN_RECORD_LAYER **retrl)
{
    // The unnamed parameters exist to fit the signature of the method table and are ignored. The
    // leading 0 selects TLS, and the 0 after next switches the datagram callbacks off.
    return rl_new_layer(0, libctx, propq, vers, role, direction, level, epoch, snkey, key,
                        keylen, iv, ivlen, mackey, mackeylen, snciph, ciph, taglen, mactype, md,
                        comp, prev, transport, next, 0, settings, options, fns, cbarg, retrl);
}

// ---- Small operations ----

int tls_unprocessed_read_pending(TSRN_RECORD_LAYER *rl) { return rl->rbuf.left != 0; }

// Concerns records that are decoded but not yet handed out, whereas the function above looks at
// raw bytes in the read buffer that are still to be decoded.
int tls_processed_read_pending(TSRN_RECORD_LAYER *rl) { return rl->rd_next < rl->rd_count; }

// Counting stops at the first record of another type, since that one has to be dealt with before
// the data behind it can be read. Queued application records of 10 and 20 bytes, an alert and 5
// more bytes give 30.
size_t tls_app_data_pending(TSRN_RECORD_LAYER *rl)
{
    size_t num = 0;
    for (size_t i = rl->rd_next; i < rl->rd_count; i++) {
        if (rl->rd_records[i].type != SSL3_RT_APPLICATION_DATA)
            break;
        num += rl->rd_records[i].length;
    }
    return num;
}

// The protocol table decides how many records to use and may also change the fragment size through
// preffrag, so a caller has to read that value again afterwards.
size_t tls_get_max_records(TSRN_RECORD_LAYER *rl, uint8_t type, size_t len, size_t maxfrag,
                           size_t *preffrag)
{
    return rl->proto->max_records_for_write(rl, type, len, maxfrag, preffrag);
}

int tls_get_alert_code(TSRN_RECORD_LAYER *rl) { return rl->alert; }

int tls_set1_bio(TSRN_RECORD_LAYER *rl, BIO *bio)
{
    // The new reference is taken before the old one is dropped. If the same BIO is passed again,
    // it therefore cannot be freed in between, and on failure the layer keeps the BIO it had.
    if (bio != nullptr && !BIO_up_ref(bio))
        return 0;
    BIO_free_all(rl->bio);
    rl->bio = bio;
    return 1;
}

int tls_set_protocol_version(TSRN_RECORD_LAYER *rl, int version)
{
    return rl->proto->set_protocol_version(rl, version);
}

void tls_set_plain_alerts(TSRN_RECORD_LAYER *rl, int allow) { rl->plain_alerts_ok = allow; }

void tls_set_first_handshake(TSRN_RECORD_LAYER *rl, int first) { rl->first_handshake = first; }

void tls_set_max_pipelines(TSRN_RECORD_LAYER *rl, size_t n)
{
    rl->pipeline_limit = n;
    // Several records can be processed together only if they are already in the buffer, so
    // read-ahead is turned on. A later call with n at 1 or below does not turn it off again.
    if (n > 1)
        rl->read_ahead = 1;
}

// Either output pointer may be null. The strings are constants and must not be freed.
void tls_get_state(TSRN_RECORD_LAYER *rl, const char **shortstr, const char **longstr)
{
    const char *s = "unknown", *l = "unknown";
    if (rl->read_phase == SSL_ST_READ_HEADER) {
        s = "RH";
        l = "read header";
    } else if (rl->read_phase == SSL_ST_READ_BODY) {
        s = "RB";
        l = "read body";
    }
    if (shortstr != nullptr)
        *shortstr = s;
    if (longstr != nullptr)
        *longstr = l;
}

const COMP_METHOD *tls_get_compression(TSRN_RECORD_LAYER *rl)
{
    return rl->comp_ctx == nullptr ? nullptr : COMP_CTX_get_method(rl->comp_ctx);
}

void tls_set_max_frag_len(TSRN_RECORD_LAYER *rl, size_t max_frag_len)
{
    // The field is narrower than size_t on 64-bit platforms, so the value passed must fit in an
    // unsigned int.
    rl->max_frag_len = (unsigned int)max_frag_len;
}

int tls_alloc_buffers(TSRN_RECORD_LAYER *rl)
{
    if (rl->direction == RL_DIR_WRITE) {
        // Output that is still waiting to be sent means that the buffers exist, and setting them
        // up again would put that output at risk.
        if (rl->out_next < rl->out_buf_count)
            return 1;
        if (!tls_setup_write_buffer(rl, 1, 0, 0))
            return 0;
        // Zero bytes left marks a buffer that is allocated but holds nothing. tls_free_buffers
        // tests for exactly this, so buffers prepared here can be given back without a write in
        // between.
        rl->out_bufs[0].left = 0;
        rl->out_next = 0;
        return 1;
    }
    // Queued records or unread bytes imply a read buffer in use, so there is nothing to set up.
    if (rl->rd_next < rl->rd_count || rl->rbuf.left != 0)
        return 1;
    return tls_setup_read_buffer(rl) == TSRN_RECORD_RETURN_SUCCESS;
}

int tls_free_buffers(TSRN_RECORD_LAYER *rl)
{
    if (rl->direction == RL_DIR_WRITE) {
        // Unsent output blocks the release, except for the single empty buffer that
        // tls_alloc_buffers leaves behind, which looks pending by its index alone.
        if (rl->out_next < rl->out_buf_count
            && !(rl->out_buf_count == 1 && rl->out_bufs[0].left == 0))
            return 0;
        tls_release_write_buffer(rl);
        return 1;
    }
    // The buffer must stay while anything may still refer to it: records not yet handed out,
    // records handed out but not released, raw bytes, or a record whose header is read and whose
    // body is still to come. The caller gets 0 and can try again later.
    if (rl->rd_next < rl->rd_count || rl->rd_released < rl->rd_count || rl->rbuf.left != 0
        || rl->read_phase != SSL_ST_READ_HEADER)
        return 0;
    return tls_release_read_buffer(rl);
}

// ---- The DTLS method ----

int dtls_new_record_layer(TSRN_LIB_CTX *libctx, const char *propq, int vers, int role,
                          int direction, int level, uint16_t epoch, const unsigned char *,
                          size_t, const unsigned char *snkey, const unsigned char *key,
                          size_t keylen, const unsigned char *iv, size_t ivlen,
                          const unsigned char *mackey, size_t mackeylen,
                          const EVP_CIPHER *snciph, const EVP_CIPHER *ciph, size_t taglen,
                          int mactype, const EVP_MD *md, COMP_METHOD *comp, const EVP_MD *,
                          BIO *prev, BIO *transport, BIO *next, int use_dgram_cbs,
                          const TSRN_PARAM *settings, const TSRN_PARAM *options,
                          const TSRN_DISPATCH_ENTRY *fns, void *cbarg, void *,
                          TSRN_RECORD_LAYER **retrl)
{
    // Differs from the TLS constructor in the leading 1, which selects the DTLS protocol tables
    // and fields, and in passing use_dgram_cbs on.
    return rl_new_layer(1, libctx, propq, vers, role, direction, level, epoch, snkey, key,
                        keylen, iv, ivlen, mackey, mackeylen, snciph, ciph, taglen, mactype, md,
                        comp, prev, transport, next, use_dgram_cbs, settings, options, fns, cbarg,
                        retrl);
}

// Idle buffers of a DTLS layer include those of the retained previous-epoch
// layer, which a later read may need again (it sets them up anew).
int dtls_free_buffers(TSRN_RECORD_LAYER *rl)
{
    // The older layer goes first, and if it is busy this layer keeps its buffers too. The reverse
    // can happen as well: the older buffers are gone and the result is still 0 because this layer
    // is in use.
    if (rl->prev_epoch_rl != nullptr && !tls_free_buffers(rl->prev_epoch_rl))
        return 0;
    return tls_free_buffers(rl);
}

}  // namespace

// The entries are matched by position, so their order must follow the declaration of
// TSRN_RECORD_METHOD. Neighbours such as the two read_pending functions share a signature, and
// swapping them would compile without a complaint. Reading, writing and most settings use the tls_
// functions here as well; the dtls_ entries cover epochs, sequence numbers, datagrams and the
// previous-epoch layer.
const TSRN_RECORD_METHOD tsrn_dtls_record_method = {
    dtls_new_record_layer,
    dtls_free,
    tls_unprocessed_read_pending,
    tls_processed_read_pending,
    tls_app_data_pending,
    tls_get_max_records,
    tls_write_records,
    tls_retry_write_records,
    tls_read_record,
    tls_release_record,
    tls_get_alert_code,
    tls_set1_bio,
    dtls_set_peer_address,
    dtls_set_use_dgram_callbacks,
    tls_set_protocol_version,
    tls_set_plain_alerts,
    tls_set_first_handshake,
    tls_set_max_pipelines,
    dtls_mark_in_handshake,
    tls_get_state,
    tls_set_options,
    tls_get_compression,
    tls_set_max_frag_len,
    dtls_get_max_record_overhead,
    dtls_increment_sequence_ctr,
    dtls_get_sequence_number,
    dtls_set_sequence_number,
    dtls_get_epoch,
    dtls_set_frag_limit,
    dtls_get_buffered_record_count,
    tls_alloc_buffers,
    dtls_free_buffers,
    dtls_set_prev_epoch_layer,
};

// The operations that make sense for datagrams only are null here, so code that works with either
// table must test such an entry before calling it. A new member in the structure needs a line in
// both tables, at the same position.
const TSRN_RECORD_METHOD tsrn_tls_record_method = {
    tls_new_record_layer,
    tls_free,
    tls_unprocessed_read_pending,
    tls_processed_read_pending,
    tls_app_data_pending,
    tls_get_max_records,
    tls_write_records,
    tls_retry_write_records,
    tls_read_record,
    tls_release_record,
    tls_get_alert_code,
    tls_set1_bio,
    nullptr,
    nullptr,
    tls_set_protocol_version,
    tls_set_plain_alerts,
    tls_set_first_handshake,
    tls_set_max_pipelines,
    nullptr,
    tls_get_state,
    tls_set_options,
    tls_get_compression,
    tls_set_max_frag_len,
    nullptr,
    tls_increment_sequence_ctr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    tls_alloc_buffers,
    tls_free_buffers,
    nullptr,
};
