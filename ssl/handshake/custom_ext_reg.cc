// The registry of custom extensions kept in a certificate set: registration,
// lookup, copy and release. Building and parsing them in handshake messages
// belongs to the extension drivers.
#include <cstring>

#include "hs_local.h"
#include "tessarn/err.h"

namespace {

// Types the library handles itself, which cannot be registered.
constexpr unsigned int kBuiltinTypes[] = {0,  1,  5,  10, 11, 12, 13, 14, 16, 19,    20,     22,     23,
                                          27, 35, 41, 42, 43, 44, 45, 47, 49, 51, 13172, 0xFD00, 0xFE0D, 0xFF01};
// Left out of kBuiltinTypes, so an application can register type 18 unless the test in
// custom_ext_register refuses it.
constexpr unsigned int kSctType = 18;

bool is_builtin(unsigned int type)
{
    // Values beyond 16 bits are refused here so that the narrowing to unsigned short in
    // custom_ext_register loses nothing; 0x10001 would otherwise be stored as type 1.
    if (type > 0xFFFF)
        return true;
    for (unsigned int t : kBuiltinTypes)
        if (t == type)
            return true;
    return false;
}

}  // namespace

// Roles are 0 for client, 1 for server and 2 for either. A record matches when the roles are equal
// or one of the two is 2, so a search for role 1 passes over a client record of the same type and
// goes on. The result points into the list's array and goes stale once a later registration
// reallocates it. On no match *idx is left as it was.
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
    // A null list selects the context's own certificate set, so ctx may be null only when a list
    // is passed.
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
    // One type may have separate client and server records, but a record for either role clashes
    // with both.
    if (custom_ext_find(list, role, type, nullptr) != nullptr)
        return 0;
    // The new pointer goes into a local first, so a failed allocation leaves the list's array and
    // count as they were.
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

int custom_ext_list_copy(tsrn_custom_ext_list *dst, const tsrn_custom_ext_list *src)
{
    // An empty source leaves dst untouched. Otherwise the records are duplicated byte for byte, so
    // both lists share the objects that add_arg and parse_arg point to.
    if (src->meths_count == 0)
        return 1;
    dst->meths = static_cast<tsrn_custom_ext *>(
        TSRN_memdup(src->meths, src->meths_count * sizeof(tsrn_custom_ext)));
    if (dst->meths == nullptr)
        return 0;
    dst->meths_count = src->meths_count;
    return 1;
}

void custom_ext_list_free(tsrn_custom_ext_list *list)
{
    TSRN_free(list->meths);
    list->meths = nullptr;
    list->meths_count = 0;
}
