// The registry of custom extensions kept in a certificate set:
// registration (also in the old form without contexts, through wrapper
// callbacks), lookup, copy and release. Building and parsing them in
// handshake messages is custom_ext_msg.cc.
#include <cstring>

#include "../../config/load_local.h"
#include "ext_local.h"
#include "tessarn/err.h"

namespace {

// Types the library handles itself, which cannot be registered.
constexpr unsigned int kBuiltinTypes[] = {0,  1,  5,  10, 11, 12, 13, 14, 16, 19,    20,     22,     23,
                                          27, 35, 41, 42, 43, 44, 45, 47, 49, 51, 13172, 0xFD00, 0xFE0D, 0xFF01};
// Not among kBuiltinTypes, so type 18 can be registered as long as the transparency test in
// custom_ext_register lets it through.
constexpr unsigned int kSctType = 18;
// ClientHello, TLS 1.2 ServerHello, TLS 1.2 and below, ignored on
// resumption: where old-form server extensions live.
constexpr unsigned int kLegacyServerContext = 0x1D0;

bool is_builtin(unsigned int type)
{
    // Together with the cast to unsigned short in custom_ext_register this keeps stored types
    // exact: 0x1000A is refused instead of turning into type 10.
    if (type > 0xFFFF)
        return true;
    for (unsigned int t : kBuiltinTypes)
        if (t == type)
            return true;
    return false;
}

// The old callbacks and their arguments behind the wrappers.
struct legacy_add_rec {
    void *add_arg;
    custom_ext_add_cb add_cb;
    custom_ext_free_cb free_cb;
};
struct legacy_parse_rec {
    void *parse_arg;
    custom_ext_parse_cb parse_cb;
};

// Adapts an old add callback to the newer signature by dropping the context, the certificate and
// its chain index. Without an old callback it returns 1 and leaves out and outlen alone, which
// custom_ext_add has preset to null and 0, so an empty extension is sent.
int legacy_add_wrap(SSL *s, unsigned int ext_type, unsigned int, const unsigned char **out,
                    size_t *outlen, X509 *, size_t, int *al, void *add_arg)
{
    auto *rec = static_cast<legacy_add_rec *>(add_arg);
    if (rec->add_cb == nullptr)
        return 1;
    return rec->add_cb(s, ext_type, out, outlen, al, rec->add_arg);
}

void legacy_free_wrap(SSL *s, unsigned int ext_type, unsigned int, const unsigned char *out,
                      void *add_arg)
{
    auto *rec = static_cast<legacy_add_rec *>(add_arg);
    if (rec->free_cb != nullptr)
        rec->free_cb(s, ext_type, out, rec->add_arg);
}

// With no old parse callback the extension is accepted unread; 1 is success to custom_ext_parse,
// while 0 or less would end the handshake.
int legacy_parse_wrap(SSL *s, unsigned int ext_type, unsigned int, const unsigned char *in,
                      size_t inlen, X509 *, size_t, int *al, void *parse_arg)
{
    auto *rec = static_cast<legacy_parse_rec *>(parse_arg);
    if (rec->parse_cb == nullptr)
        return 1;
    return rec->parse_cb(s, ext_type, in, inlen, al, rec->parse_arg);
}

// The wrapper's address marks records whose add_arg and parse_arg are heap records owned by the
// list. Other records carry the application's own pointers, which the list must not free.
bool is_legacy(const tsrn_custom_ext &m) { return m.add_cb == legacy_add_wrap; }

// Meant for records that pass is_legacy. It frees the wrapper records themselves, not the
// application arguments stored inside them.
void free_wrappers(tsrn_custom_ext &m)
{
    TSRN_free(m.add_arg);
    TSRN_free(m.parse_arg);
    m.add_arg = m.parse_arg = nullptr;
}

}  // namespace

// Returns the first record of the type whose role fits, with 0 for client, 1 for server and 2 for
// either, on both the record's and the caller's side. The position given through idx is what the
// extension drivers use to place the entry behind the built-in rows. The pointer holds until the
// array is next reallocated or freed.
tsrn_custom_ext *custom_ext_find(const tsrn_custom_ext_list *list, int role, unsigned int type,
                                 size_t *idx)
{
    for (size_t i = 0; i < list->meths_count; i++) {
        tsrn_custom_ext *m = &list->meths[i];
        if (m->ext_type != type)
            continue;
        if (role == 2 || m->role == role || m->role == 2) {
            if (idx != nullptr)
                *idx = i;
            return m;
        }
    }
    return nullptr;
}

int custom_ext_client_registered(const SSL_CTX *ctx, unsigned int type)
{
    const tsrn_custom_ext_list *list = &ctx->cert->custext;
    for (size_t i = 0; i < list->meths_count; i++)
        if (list->meths[i].ext_type == type && (list->meths[i].role == 0 || list->meths[i].role == 2))
            return 1;
    return 0;
}

int SSL_CTX_has_client_custom_ext(const SSL_CTX *ctx, unsigned int ext_type)
{
    return custom_ext_client_registered(ctx, ext_type);
}

int custom_ext_register(SSL_CTX *ctx, tsrn_custom_ext_list *list, int role, unsigned int type,
                        unsigned int context, SSL_custom_ext_add_cb_ex add_cb,
                        SSL_custom_ext_free_cb_ex free_cb, void *add_arg,
                        SSL_custom_ext_parse_cb_ex parse_cb, void *parse_arg)
{
    // Callers that pass no list must pass a context; with a list, ctx may be null, which is why
    // the SCT test below checks it.
    if (list == nullptr)
        list = &ctx->cert->custext;
    if (add_cb == nullptr && free_cb != nullptr)
        return 0;
    if (is_builtin(type))
        return 0;
    // The SCT extension is the library's own while transparency checks run.
    if (type == kSctType && (context & SSL_EXT_CLIENT_HELLO) != 0 && ctx != nullptr
        && SSL_CTX_ct_is_enabled(ctx))
        return 0;
    // Roles overlap through 2: after a server record (1) a client record (0) of the same type is
    // accepted, but one for either role is refused.
    if (custom_ext_find(list, role, type, nullptr) != nullptr)
        return 0;
    // The list's pointer and count change only after the allocation has succeeded, so a failure
    // leaves the registered records usable.
    auto *grown = static_cast<tsrn_custom_ext *>(
        TSRN_realloc(list->meths, (list->meths_count + 1) * sizeof(tsrn_custom_ext)));
    if (grown == nullptr)
        return 0;
    list->meths = grown;
    tsrn_custom_ext *m = &grown[list->meths_count];
    memset(m, 0, sizeof(*m));
    m->ext_type = static_cast<unsigned short>(type);
    m->role = role;
    m->context = context;
    m->ext_flags = context == 0 ? 0x4 : 0;
    m->add_cb = add_cb;
    m->free_cb = free_cb;
    m->add_arg = add_arg;
    m->parse_cb = parse_cb;
    m->parse_arg = parse_arg;
    list->meths_count++;
    return 1;
}

int SSL_CTX_add_custom_ext(SSL_CTX *ctx, unsigned int ext_type, unsigned int context,
                           SSL_custom_ext_add_cb_ex add_cb, SSL_custom_ext_free_cb_ex free_cb,
                           void *add_arg, SSL_custom_ext_parse_cb_ex parse_cb, void *parse_arg)
{
    return custom_ext_register(ctx, nullptr, 2, ext_type, context, add_cb, free_cb, add_arg,
                               parse_cb, parse_arg);
}

// Registers a record for the server role with the fixed old-form context. The old callbacks move
// into two heap records that the wrappers receive as their arguments, so null callbacks are
// handled in the wrappers and not at registration.
int custom_ext_add_server_legacy(SSL_CTX *ctx, unsigned int ext_type, custom_ext_add_cb add_cb,
                                 custom_ext_free_cb free_cb, void *add_arg,
                                 custom_ext_parse_cb parse_cb, void *parse_arg)
{
    auto *add = static_cast<legacy_add_rec *>(TSRN_malloc(sizeof(legacy_add_rec)));
    auto *parse = static_cast<legacy_parse_rec *>(TSRN_malloc(sizeof(legacy_parse_rec)));
    if (add == nullptr || parse == nullptr) {
        TSRN_free(add);
        TSRN_free(parse);
        return 0;
    }
    *add = {add_arg, add_cb, free_cb};
    *parse = {parse_arg, parse_cb};
    // The list takes over both records only on success. When the type is refused, for instance as
    // a duplicate, they still belong to this function and must be freed here.
    if (!custom_ext_register(ctx, nullptr, 1, ext_type, kLegacyServerContext, legacy_add_wrap,
                             legacy_free_wrap, add, legacy_parse_wrap, parse)) {
        TSRN_free(add);
        TSRN_free(parse);
        return 0;
    }
    return 1;
}

int SSL_CTX_add_server_custom_ext(SSL_CTX *ctx, unsigned int ext_type, custom_ext_add_cb add_cb,
                                  custom_ext_free_cb free_cb, void *add_arg,
                                  custom_ext_parse_cb parse_cb, void *parse_arg)
{
    return custom_ext_add_server_legacy(ctx, ext_type, add_cb, free_cb, add_arg, parse_cb,
                                        parse_arg);
}

// The v1 form ignores the context argument, as old-form registration brings its own, and covers
// the server role alone. The other form registers for both roles with the caller's context.
int ssl_ctx_add_serverinfo_ext(SSL_CTX *ctx, unsigned int context, unsigned int ext_type, int v1)
{
    if (v1)
        return custom_ext_add_server_legacy(ctx, ext_type, serverinfo_v1_add_cb, nullptr, nullptr,
                                            serverinfo_v1_parse_cb, nullptr);
    return SSL_CTX_add_custom_ext(ctx, ext_type, context, serverinfo_add_cb, nullptr, nullptr,
                                  serverinfo_parse_cb, nullptr);
}

int custom_ext_list_copy(tsrn_custom_ext_list *dst, const tsrn_custom_ext_list *src)
{
    // Returns success without touching dst. In the other case dst->meths is overwritten without
    // being freed, so dst must not own an array on entry.
    if (src->meths_count == 0)
        return 1;
    dst->meths = static_cast<tsrn_custom_ext *>(
        TSRN_memdup(src->meths, src->meths_count * sizeof(tsrn_custom_ext)));
    if (dst->meths == nullptr)
        return 0;
    dst->meths_count = src->meths_count;
    // Each copy owns its wrapper records; after a failed duplicate the
    // remaining records get none and the whole copy goes.
    bool ok = true;
    for (size_t i = 0; i < dst->meths_count; i++) {
        tsrn_custom_ext &m = dst->meths[i];
        if (!is_legacy(m))
            continue;
        // After the byte copy these pointers still name the source's records. They have to be
        // cleared, or custom_ext_list_free below would free memory that src still uses.
        if (!ok) {
            m.add_arg = m.parse_arg = nullptr;
            continue;
        }
        void *add = TSRN_memdup(m.add_arg, sizeof(legacy_add_rec));
        void *parse = TSRN_memdup(m.parse_arg, sizeof(legacy_parse_rec));
        // Both results are stored even if one is null, so that the cleanup finds and frees the one
        // that succeeded.
        m.add_arg = add;
        m.parse_arg = parse;
        ok = add != nullptr && parse != nullptr;
    }
    if (!ok) {
        custom_ext_list_free(dst);
        return 0;
    }
    return 1;
}

// The wrapper records go before the array that holds the pointers to them. Resetting the pointer
// and the count leaves an empty list that can be filled or freed again.
void custom_ext_list_free(tsrn_custom_ext_list *list)
{
    for (size_t i = 0; i < list->meths_count; i++)
        if (is_legacy(list->meths[i]))
            free_wrappers(list->meths[i]);
    TSRN_free(list->meths);
    list->meths = nullptr;
    list->meths_count = 0;
}
