// The version-3 control dispatchers of connections and contexts, and their
// callback forms.
#include <cstring>

#include "ssl_later.h"
#include "ssl_local.h"
#include "tessarn/err.h"
#include "tessarn/ocsp.h"
#include "tessarn/x509.h"

namespace {

// Layout of the exported key block: bytes 0 to 15 are the name, bytes 16 to 79 the secrets. The
// copies in ticket_keys span these 80 bytes, so TLSEXT_TICKET_KEYS_LEN has to agree with the sum.
constexpr size_t kTicketKeyName = 16, kTicketSecrets = 64;

// Refusals shared by connections and contexts: the temporary-key commands
// need their object, and the callback form of 6 is a callback control.
bool refused(int cmd, const void *parg)
{
    // Neither command has a case in the dispatchers here; both go on to the later handlers, which
    // therefore see a non-null object.
    if ((cmd == SSL_CTRL_SET_TMP_DH || cmd == SSL_CTRL_SET_TMP_ECDH) && parg == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return true;
    }
    // A function pointer cannot portably travel in a void pointer, so this command is served by
    // the callback dispatchers instead.
    if (cmd == SSL_CTRL_SET_TMP_DH_CB) {
        ERR_raise(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return true;
    }
    return false;
}

// Stores a copy of a name of 1 to 255 bytes (null clears); 0 with the
// given reason when the length is wrong.
long replace_name(char **slot, const char *name, int bad_length)
{
    if (name == nullptr) {
        TSRN_free(*slot);
        *slot = nullptr;
        return 1;
    }
    const size_t len = strlen(name);
    // An empty name is an error and not a way to clear; only null clears. On every failure the old
    // name stays in place.
    if (len == 0 || len > 255) {
        ERR_raise(ERR_LIB_SSL, bad_length);
        return 0;
    }
    // The copy is made before the old name is freed, so a failed allocation loses nothing and name
    // may even be the string already in the slot.
    char *copy = TSRN_strdup(name);
    if (copy == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    TSRN_free(*slot);
    *slot = copy;
    return 1;
}

// The type is checked before the name, so clearing the host name with null also needs
// TLSEXT_NAMETYPE_host_name.
long set_hostname(SSL_CONNECTION *s, long type, const char *name)
{
    if (type != TLSEXT_NAMETYPE_host_name) {
        ERR_raise(ERR_LIB_SSL, SSL_R_TLS_EXT_INVALID_SERVERNAME_TYPE);
        return 0;
    }
    return replace_name(&s->hostname, name, SSL_R_TLS_EXT_INVALID_SERVERNAME);
}

// Controls 58 and 59: the key name, then the two secrets, which live in
// the context's secure block. Nothing else holds a copy.
long ticket_keys(SSL_CTX *ctx, int set, long len, void *parg)
{
    auto *keys = static_cast<unsigned char *>(parg);
    // A null buffer asks for the size, so this comes before the length check and ignores len, for
    // both commands.
    if (keys == nullptr)
        return TLSEXT_TICKET_KEYS_LEN;
    if (len != TLSEXT_TICKET_KEYS_LEN) {
        ERR_raise(ERR_LIB_SSL, SSL_R_INVALID_TICKET_KEYS_LENGTH);
        return 0;
    }
    // Both directions use the same layout, so a block read from one context can be set on another.
    if (set) {
        memcpy(ctx->tick_key_name, keys, kTicketKeyName);
        memcpy(ctx->secure_keys, keys + kTicketKeyName, kTicketSecrets);
    } else {
        memcpy(keys, ctx->tick_key_name, kTicketKeyName);
        memcpy(keys + kTicketKeyName, ctx->secure_keys, kTicketSecrets);
    }
    return 1;
}

// SRP is usable only when both masks agree: the bit leaves the disabled set and enters the SRP
// mask. Returns 1 so that a case can end with this call.
long enable_srp(SSL_CTX *ctx)
{
    ctx->disabled_mkey_mask &= ~SSL_kSRP;
    ctx->srp_ctx.mask |= SSL_kSRP;
    return 1;
}

long set_srp_username(SSL_CTX *ctx, const char *name)
{
    // A rejected name leaves both masks alone. A null name clears the login and still turns SRP
    // on.
    if (!replace_name(&ctx->srp_ctx.login, name, SSL_R_INVALID_SRP_USERNAME))
        return 0;
    ctx->disabled_mkey_mask &= ~SSL_kSRP;
    ctx->srp_ctx.mask |= SSL_kSRP;
    return 1;
}

// Control 70: the first stapled response, encoded into a buffer the
// connection keeps; its length, or -1.
long encode_stapled(SSL_CONNECTION *s, unsigned char **out)
{
    if (TESSARN_sk_num(s->ocsp_stapled) <= 0)
        return -1;
    // Still owned by the stack, so it is not freed here.
    auto *resp = static_cast<OCSP_RESPONSE *>(TESSARN_sk_value(s->ocsp_stapled, 0));
    // A null start makes the encoder allocate the buffer, which then belongs to this function.
    unsigned char *der = nullptr;
    const int len = i2d_OCSP_RESPONSE(resp, &der);
    if (len <= 0)
        return -1;
    // The old bytes go only after the new encoding has succeeded. The pointer stored in out is
    // borrowed: the connection frees it on the next call or when the stapled state is replaced.
    TSRN_free(s->ocsp_resp);
    s->ocsp_resp = der;
    s->ocsp_resp_len = (size_t)len;
    if (out != nullptr)
        *out = der;
    return len;
}

// Drops both forms of the stapled data, the encoded bytes and the decoded stack with its elements.
// Clearing the fields makes a second call harmless.
void free_stapled(SSL_CONNECTION *s)
{
    TSRN_free(s->ocsp_resp);
    s->ocsp_resp = nullptr;
    s->ocsp_resp_len = 0;
    TESSARN_sk_pop_free(s->ocsp_stapled, reinterpret_cast<TESSARN_sk_freefunc>(OCSP_RESPONSE_free));
    s->ocsp_stapled = nullptr;
}

// Control 71: drop what is kept; with bytes, keep them (taken over) and the
// one response they hold.
long set_stapled(SSL_CONNECTION *s, unsigned char *der, long len)
{
    // The old bytes are freed first, so der must not be the buffer the connection already holds.
    free_stapled(s);
    if (der == nullptr)
        return 1;
    // Ownership passes before the decoding, so the caller must not free der even when 0 comes
    // back.
    s->ocsp_resp = der;
    s->ocsp_resp_len = (size_t)len;
    // The decoder advances the pointer it is given, so it gets a copy and the stored start stays
    // intact.
    const unsigned char *p = der;
    OCSP_RESPONSE *resp = len > 0 ? d2i_OCSP_RESPONSE(nullptr, &p, len) : nullptr;
    if (resp == nullptr)
        return 0;
    if ((s->ocsp_stapled = TESSARN_sk_new_null()) == nullptr
        || !TESSARN_sk_push(s->ocsp_stapled, resp)) {
        // The response is not in a stack yet, so nothing else would free it.
        OCSP_RESPONSE_free(resp);
        return 0;
    }
    return 1;
}

// Puts a new stack in the slot and takes ownership of it, freeing the old one with its elements; a
// null value just clears. T ties the release function to the element type.
template <typename T>
void replace_stack(TESSARN_STACK **slot, void *value, void (*release)(T *))
{
    // Setting the stack that is already there must not free it, or the slot would keep a dangling
    // pointer.
    if (*slot != value)
        TESSARN_sk_pop_free(*slot, reinterpret_cast<TESSARN_sk_freefunc>(release));
    *slot = static_cast<TESSARN_STACK *>(value);
}

}  // namespace

// Frees all status-request data of a connection and leaves null pointers, so it may run more than
// once.
void ssl_free_status_state(SSL_CONNECTION *s)
{
    free_stapled(s);
    replace_stack(&s->ocsp_exts, nullptr, X509_EXTENSION_free);
    replace_stack(&s->ocsp_ids, nullptr, OCSP_RESPID_free);
}

// Control entry of a connection. Getters return their value directly or write through parg;
// commands not handled here go on to ssl3_ctrl_later.
long ssl3_ctrl(SSL *s, int cmd, long larg, void *parg)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr || refused(cmd, parg))
        return 0;
    long ret;
    switch (cmd) {
    case SSL_CTRL_GET_NUM_RENEGOTIATIONS:
        return sc->s3.num_renegotiations;
    // Reads and resets in one step, returning the old count; the total is not touched.
    case SSL_CTRL_CLEAR_NUM_RENEGOTIATIONS:
        ret = sc->s3.num_renegotiations;
        sc->s3.num_renegotiations = 0;
        return ret;
    case SSL_CTRL_GET_TOTAL_RENEGOTIATIONS:
        return sc->s3.total_renegotiations;
    case SSL_CTRL_GET_FLAGS:
        return (long)sc->s3.flags;
    case SSL_CTRL_SET_MSG_CALLBACK_ARG:
        sc->msg_callback_arg = parg;
        return 1;
    case SSL_CTRL_SET_TLSEXT_HOSTNAME:
        return set_hostname(sc, larg, static_cast<const char *>(parg));
    case SSL_CTRL_SET_TLSEXT_DEBUG_ARG:
        sc->debug_arg = parg;
        return 1;
    case SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE:
        sc->tlsext_status_type = (int)larg;
        return 1;
    case SSL_CTRL_GET_TLSEXT_STATUS_REQ_TYPE:
        return sc->tlsext_status_type;
    // The getters for extensions, ids and responses lend the connection's own stack; the caller
    // must not free it.
    case SSL_CTRL_GET_TLSEXT_STATUS_REQ_EXTS:
        *static_cast<TESSARN_STACK **>(parg) = sc->ocsp_exts;
        return 1;
    // The connection takes the stack over, here and in the setters for ids and responses.
    case SSL_CTRL_SET_TLSEXT_STATUS_REQ_EXTS:
        replace_stack(&sc->ocsp_exts, parg, X509_EXTENSION_free);
        return 1;
    case SSL_CTRL_GET_TLSEXT_STATUS_REQ_IDS:
        *static_cast<TESSARN_STACK **>(parg) = sc->ocsp_ids;
        return 1;
    case SSL_CTRL_SET_TLSEXT_STATUS_REQ_IDS:
        replace_stack(&sc->ocsp_ids, parg, OCSP_RESPID_free);
        return 1;
    case SSL_CTRL_GET_TLSEXT_STATUS_REQ_OCSP_RESP:
        return encode_stapled(sc, static_cast<unsigned char **>(parg));
    case SSL_CTRL_SET_TLSEXT_STATUS_REQ_OCSP_RESP:
        return set_stapled(sc, static_cast<unsigned char *>(parg), larg);
    case SSL_CTRL_GET0_STAPLED_RESPONSES:
        *static_cast<TESSARN_STACK **>(parg) = sc->ocsp_stapled;
        // An absent stack can count as negative, so anything below one is reported as 0.
        return TESSARN_sk_num(sc->ocsp_stapled) > 0 ? TESSARN_sk_num(sc->ocsp_stapled) : 0;
    case SSL_CTRL_SET0_STAPLED_RESPONSES:
        // The encoded bytes belong to the old responses. They are dropped, and encode_stapled
        // makes new ones on request.
        TSRN_free(sc->ocsp_resp);
        sc->ocsp_resp = nullptr;
        sc->ocsp_resp_len = 0;
        replace_stack(&sc->ocsp_stapled, parg, OCSP_RESPONSE_free);
        return 1;
    case SSL_CTRL_SET_DH_AUTO:
        sc->cert->dh_tmp_auto = (int)larg;
        return 1;
    default:
        return ssl3_ctrl_later(sc, cmd, larg, parg);
    }
}

long ssl3_ctx_ctrl(SSL_CTX *ctx, int cmd, long larg, void *parg)
{
    // Tested before refused, so a null context reaches the later handler with any command.
    if (ctx == nullptr)
        return ssl3_ctx_ctrl_later(ctx, cmd, larg, parg);
    if (refused(cmd, parg))
        return 0;
    switch (cmd) {
    case SSL_CTRL_EXTRA_CHAIN_CERT:
        // The chain is created on the first certificate. A pushed certificate belongs to the
        // context, as case 83 frees it; after a failure it still belongs to the caller.
        if (ctx->extra_certs == nullptr && (ctx->extra_certs = TESSARN_sk_new_null()) == nullptr) {
            ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
            return 0;
        }
        if (!TESSARN_sk_push(ctx->extra_certs, parg)) {
            ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
            return 0;
        }
        return 1;
    case SSL_CTRL_SET_TLSEXT_SERVERNAME_ARG:
        ctx->servername_arg = parg;
        return 1;
    case SSL_CTRL_GET_TLSEXT_TICKET_KEYS:
    case SSL_CTRL_SET_TLSEXT_TICKET_KEYS:
        return ticket_keys(ctx, cmd == SSL_CTRL_SET_TLSEXT_TICKET_KEYS, larg, parg);
    case SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB_ARG:
        ctx->status_arg = parg;
        return 1;
    case SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE:
        ctx->tlsext_status_type = (int)larg;
        return 1;
    case SSL_CTRL_GET_TLSEXT_STATUS_REQ_TYPE:
        return ctx->tlsext_status_type;
    case SSL_CTRL_GET_TLSEXT_STATUS_REQ_CB:
        *static_cast<void (**)(void)>(parg) = ctx->status_cb;
        return 1;
    case SSL_CTRL_GET_TLSEXT_STATUS_REQ_CB_ARG:
        *static_cast<void **>(parg) = ctx->status_arg;
        return 1;
    case SSL_CTRL_SET_SRP_ARG:
        ctx->srp_ctx.cb_arg = parg;
        ctx->srp_ctx.mask |= SSL_kSRP;
        ctx->disabled_mkey_mask &= ~SSL_kSRP;
        return 1;
    case SSL_CTRL_SET_TLS_EXT_SRP_USERNAME:
        return set_srp_username(ctx, static_cast<const char *>(parg));
    // Unlike the other SRP settings handled here, the strength alone does not turn SRP on.
    case SSL_CTRL_SET_TLS_EXT_SRP_STRENGTH:
        ctx->srp_ctx.strength = (int32_t)larg;
        return 1;
    case SSL_CTRL_SET_TLS_EXT_SRP_PASSWORD:
        return ssl_ctx_srp_set_password(ctx, static_cast<const char *>(parg));
    case SSL_CTRL_SET_DH_AUTO:
        ctx->cert->dh_tmp_auto = (int)larg;
        return 1;
    case 82:  // the extra chain
        // With larg 0 and no extra chain the later handler answers; any other larg reports the
        // extra chain as it is, even null.
        if (ctx->extra_certs == nullptr && larg == 0)
            return ssl3_ctx_ctrl_later(ctx, cmd, larg, parg);
        *static_cast<TESSARN_STACK **>(parg) = ctx->extra_certs;
        return 1;
    case 83:  // free the extra chain
        TESSARN_sk_pop_free(ctx->extra_certs, reinterpret_cast<TESSARN_sk_freefunc>(X509_free));
        // Lets the next added certificate start a new stack.
        ctx->extra_certs = nullptr;
        return 1;
    default:
        return ssl3_ctx_ctrl_later(ctx, cmd, larg, parg);
    }
}

// Stores callbacks that arrive under one generic function type. They have to be called through
// their real type. An unknown command returns 0 and is not passed on.
long ssl3_callback_ctrl(SSL *s, int cmd, void (*fp)(void))
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return 0;
    switch (cmd) {
    case SSL_CTRL_SET_MSG_CALLBACK:
        sc->msg_callback = reinterpret_cast<SSL_msg_cb>(fp);
        return 1;
    case SSL_CTRL_SET_TMP_DH_CB:
        sc->cert->dh_tmp_cb = fp;
        return 1;
    case SSL_CTRL_SET_TLSEXT_DEBUG_CB:
        sc->debug_cb = fp;
        return 1;
    case 79:  // not-resumable-session callback
        sc->not_resumable_cb = fp;
        return 1;
    default:
        return 0;
    }
}

// Context form of the callback dispatcher. It uses ctx without a check, so ctx must not be null.
long ssl3_ctx_callback_ctrl(SSL_CTX *ctx, int cmd, void (*fp)(void))
{
    switch (cmd) {
    case SSL_CTRL_SET_TMP_DH_CB:
        ctx->cert->dh_tmp_cb = fp;
        return 1;
    case SSL_CTRL_SET_TLSEXT_SERVERNAME_CB:
        ctx->servername_cb = fp;
        return 1;
    case SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB:
        ctx->status_cb = fp;
        return 1;
    case 72:  // ticket-key callback
        ctx->ticket_key_cb = fp;
        return 1;
    // Installing any of the three SRP callbacks also turns SRP on for the context.
    case SSL_CTRL_SET_SRP_USERNAME_CB:
        ctx->srp_ctx.username_cb = reinterpret_cast<tsrn_srp_username_cb>(fp);
        return enable_srp(ctx);
    case SSL_CTRL_SET_SRP_VERIFY_PARAM_CB:
        ctx->srp_ctx.verify_param_cb = reinterpret_cast<tsrn_srp_verify_param_cb>(fp);
        return enable_srp(ctx);
    case SSL_CTRL_SET_SRP_GIVE_CLIENT_PWD_CB:
        ctx->srp_ctx.password_cb = reinterpret_cast<tsrn_srp_password_cb>(fp);
        return enable_srp(ctx);
    case 79:
        ctx->not_resumable_cb = fp;
        return 1;
    default:
        return 0;
    }
}
