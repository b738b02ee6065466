// The context control dispatcher and the validating context setters
// (version bounds, fragments, pipelines, padding, domain flags).
#include "ssl_later.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

// Reads and changes context settings addressed by a command number, checking limits before they
// are stored. SSL_CTX_ctrl handles the commands it knows and passes the rest to the method's own
// handler. What comes back depends on the command: the mode and certificate flag commands return
// the new mask, the cache and read-ahead setters the previous value, and the fragment, pipeline
// and version setters 1 or 0. Padding and domain flags go through functions of their own.
bool dtls_bound(long v)
{
    // DTLS numbers count down from 0xFEFF, so 0xFEFD is inside the range and the TLS number 0x0303
    // is not. DTLS1_BAD_VER lies outside it and needs its own test.
    return v == DTLS1_BAD_VER || (v >= 0xFE00 && v <= 0xFEFF);
}

// Two bounds go together unless one is a DTLS number and the other a
// nonzero number that is not.
bool bounds_compatible(long a, long b)
{
    // Zero means no bound on that side and goes with anything. Otherwise only the family counts,
    // so 0x0303 with 0xFEFD is refused.
    if (a == 0 || b == 0)
        return true;
    return dtls_bound(a) == dtls_bound(b);
}

}  // namespace

extern "C" long SSL_CTX_ctrl(SSL_CTX *ctx, int cmd, long larg, void *parg)
{
    if (ctx == nullptr) {
        // Syntax checks of lists need no context.
        if (cmd == SSL_CTRL_SET_SIGALGS_LIST || cmd == SSL_CTRL_SET_CLIENT_SIGALGS_LIST)
            return ssl3_ctx_ctrl(nullptr, cmd, larg, parg);
        if (cmd == SSL_CTRL_SET_GROUPS_LIST && larg == 1)
            return ssl3_ctx_ctrl(nullptr, cmd, larg, parg);
        return 0;
    }
    long l;
    switch (cmd) {
    case SSL_CTRL_SET_MSG_CALLBACK_ARG:
        ctx->msg_callback_arg = parg;
        return 1;
    case SSL_CTRL_SESS_NUMBER: {
        // Other threads may be adding sessions: count under the cache's lock.
        if (ctx->sessions == nullptr || !CRYPTO_THREAD_read_lock(ctx->lock))
            return 0;
        l = (long)TESSARN_LH_num_items(ctx->sessions);
        CRYPTO_THREAD_unlock(ctx->lock);
        return l;
    }
    // The statistics commands are consecutive numbers, so the distance from the first is the
    // index: SSL_CTRL_SESS_CONNECT reads stats[0]. The order of the array must follow that of the
    // commands.
    case SSL_CTRL_SESS_CONNECT ... SSL_CTRL_SESS_CACHE_FULL:
        return (long)ctx->stats[cmd - SSL_CTRL_SESS_CONNECT];
    case SSL_CTRL_MODE:
        return (long)(ctx->mode |= (uint32_t)larg);
    case SSL_CTRL_CLEAR_MODE:
        return (long)(ctx->mode &= ~(uint32_t)larg);
    case SSL_CTRL_GET_READ_AHEAD:
        return ctx->read_ahead;
    case SSL_CTRL_SET_READ_AHEAD:
        l = ctx->read_ahead;
        ctx->read_ahead = (int)larg;
        return l;
    case SSL_CTRL_SET_SESS_CACHE_SIZE:
        // A negative size would turn into a huge size_t in the cast below.
        if (larg < 0)
            return 0;
        l = (long)ctx->session_cache_size;
        ctx->session_cache_size = (size_t)larg;
        return l;
    case SSL_CTRL_GET_SESS_CACHE_SIZE:
        return (long)ctx->session_cache_size;
    case SSL_CTRL_SET_SESS_CACHE_MODE:
        l = (long)ctx->session_cache_mode;
        ctx->session_cache_mode = (uint32_t)larg;
        return l;
    case SSL_CTRL_GET_SESS_CACHE_MODE:
        return (long)ctx->session_cache_mode;
    case SSL_CTRL_GET_MAX_CERT_LIST:
        return (long)ctx->max_cert_list;
    case SSL_CTRL_SET_MAX_CERT_LIST:
        if (larg < 0)
            return 0;
        l = (long)ctx->max_cert_list;
        ctx->max_cert_list = (size_t)larg;
        return l;
    case SSL_CTRL_SET_MAX_SEND_FRAGMENT:
        if (larg < 512 || larg > 16384)
            return 0;
        ctx->max_send_fragment = (size_t)larg;
        // Keeps the split size within the maximum: lowering 16384 to 4096 pulls a split size of
        // 16384 down to 4096 too. Raising the maximum later does not bring it back up.
        if (ctx->max_send_fragment < ctx->split_send_fragment)
            ctx->split_send_fragment = ctx->max_send_fragment;
        return 1;
    case SSL_CTRL_SET_SPLIT_SEND_FRAGMENT:
        if (larg <= 0 || (size_t)larg > ctx->max_send_fragment)
            return 0;
        ctx->split_send_fragment = (size_t)larg;
        return 1;
    case SSL_CTRL_SET_MAX_PIPELINES:
        if (larg < 1 || larg > 32)
            return 0;
        ctx->max_pipelines = (size_t)larg;
        return 1;
    case SSL_CTRL_SET_CERT_FLAGS:
        return (long)(ctx->cert->cert_flags |= (uint32_t)larg);
    case SSL_CTRL_CLEAR_CERT_FLAGS:
        return (long)(ctx->cert->cert_flags &= ~(uint32_t)larg);
    case SSL_CTRL_SET_MIN_PROTO_VERSION:
        // The new value is first compared with the stored opposite bound. When the families
        // differ, ssl_check_version_bound is not called and the field keeps its old value.
        return bounds_compatible(larg, ctx->max_proto_version)
               && ssl_check_version_bound(ctx->method->version, (int)larg, &ctx->min_proto_version);
    case SSL_CTRL_SET_MAX_PROTO_VERSION:
        return bounds_compatible(ctx->min_proto_version, larg)
               && ssl_check_version_bound(ctx->method->version, (int)larg, &ctx->max_proto_version);
    case SSL_CTRL_GET_MIN_PROTO_VERSION:
        return ctx->min_proto_version;
    case SSL_CTRL_GET_MAX_PROTO_VERSION:
        return ctx->max_proto_version;
    default:
        return ctx->method->ctx_ctrl(ctx, cmd, larg, parg);
    }
}

extern "C" long SSL_CTX_callback_ctrl(SSL_CTX *ctx, int cmd, void (*fp)(void))
{
    if (ctx == nullptr)
        return 0;
    switch (cmd) {
    case SSL_CTRL_SET_MSG_CALLBACK:
        // The generic pointer must really be an SSL_msg_cb, as calling a function through another
        // type is undefined.
        ctx->msg_callback = reinterpret_cast<SSL_msg_cb>(fp);
        return 1;
    default:
        return ctx->method->ctx_callback_ctrl(ctx, cmd, fp);
    }
}

extern "C" int SSL_CTX_set_block_padding_ex(SSL_CTX *ctx, size_t app_block_size,
                                            size_t hs_block_size)
{
    if (ssl_ctx_is_quic(ctx) && (app_block_size > 1 || hs_block_size > 1))
        return 0;
    // Padding to a multiple of 1 pads nothing and is stored as 0, so 0 and 1 mean the same. 16384
    // is the largest size accepted.
    if (app_block_size == 1)
        ctx->block_padding = 0;
    else if (app_block_size <= 16384)
        ctx->block_padding = app_block_size;
    else
        return 0;
    if (hs_block_size == 1)
        ctx->hs_padding = 0;
    else if (hs_block_size <= 16384)
        ctx->hs_padding = hs_block_size;
    else
        return 0;
    return 1;
}

extern "C" int SSL_CTX_set_domain_flags(SSL_CTX *ctx, uint64_t flags)
{
    if (!ssl_ctx_is_quic(ctx)) {
        ERR_raise_data(ERR_LIB_SSL, ERR_R_UNSUPPORTED,
                       "domain flags unsupported on this kind of SSL_CTX");
        return 0;
    }
    // Only the five low bits are accepted, so 0x20 is refused.
    if ((flags & ~(uint64_t)0x1F) != 0) {
        ERR_raise_data(ERR_LIB_SSL, ERR_R_UNSUPPORTED, "unsupported domain flag requested");
        return 0;
    }
    // The implied flag is added before the conflict test, so THREAD_ASSISTED together with
    // SINGLE_THREAD is caught there as a contradiction. With neither threading flag given,
    // multi-threaded is chosen.
    if (flags & SSL_DOMAIN_FLAG_THREAD_ASSISTED)
        flags |= SSL_DOMAIN_FLAG_MULTI_THREAD;
    if ((flags & (SSL_DOMAIN_FLAG_SINGLE_THREAD | SSL_DOMAIN_FLAG_MULTI_THREAD)) == 0)
        flags |= SSL_DOMAIN_FLAG_MULTI_THREAD;
    if ((flags & SSL_DOMAIN_FLAG_SINGLE_THREAD) && (flags & SSL_DOMAIN_FLAG_MULTI_THREAD)) {
        ERR_raise_data(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT,
                       "mutually exclusive domain flags specified");
        return 0;
    }
    ctx->domain_flags = flags;
    return 1;
}

extern "C" int SSL_CTX_get_domain_flags(const SSL_CTX *ctx, uint64_t *flags)
{
    if (flags != nullptr)
        *flags = ctx->domain_flags;
    return 1;
}
