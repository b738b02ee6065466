// The version-3 controls of the configuration (chains, stores, the current
// slot, groups and signature schemes) for connections and contexts, and the
// configuration state a connection copies from its context.
#include <cstring>

#include "config_local.h"
#include "sigalg_local.h"
#include "../ssl_later.h"
#include "tessarn/err.h"

namespace {

// Carries out numbered controls on a connection or a context, and frees the configuration lists a
// connection holds. Both control functions offer the command to shared helpers first, chain_ctrl
// and then groups_ctrl, and handle what is left themselves. A helper answers -1 for a command it
// does not know, which is the signal to go on; an unhandled command ends as 0.
void free_x509(void *x) { X509_free(static_cast<X509 *>(x)); }
void free_name(void *n) { X509_NAME_free(static_cast<X509_NAME *>(n)); }

// The callers pass exactly one of s and ctx and leave the other null, while c is the certificate
// state of whichever was given. The meaning of larg and parg depends on cmd.
long chain_ctrl(SSL_CONNECTION *s, SSL_CTX *ctx, CERT *c, int cmd, long larg, void *parg)
{
    switch (cmd) {
    case SSL_CTRL_CHAIN:
        // Here larg selects the ownership form: nonzero calls the set1 or add1 variant, zero the
        // set0 or add0 one.
        return larg ? ssl_cert_set1_chain(s, ctx, static_cast<TESSARN_STACK *>(parg))
                    : ssl_cert_set0_chain(s, ctx, static_cast<TESSARN_STACK *>(parg));
    case SSL_CTRL_CHAIN_CERT:
        return larg ? ssl_cert_add1_chain_cert(s, ctx, static_cast<X509 *>(parg))
                    : ssl_cert_add0_chain_cert(s, ctx, static_cast<X509 *>(parg));
    case SSL_CTRL_GET_CHAIN_CERTS:
        *static_cast<TESSARN_STACK **>(parg) = c->key->chain;
        // The caller receives the chain pointer of the current key slot itself, not a copy, and no
        // reference is added here.
        return 1;
    case SSL_CTRL_SELECT_CURRENT_CERT:
        return ssl_cert_select_current(c, static_cast<X509 *>(parg));
    case SSL_CTRL_SET_CURRENT_CERT:
        return ssl_cert_set_current(c, larg);
    case SSL_CTRL_BUILD_CERT_CHAIN:
        return ssl_build_cert_chain(s, ctx, (int)larg);
    case SSL_CTRL_SET_VERIFY_CERT_STORE:
    case SSL_CTRL_SET_CHAIN_CERT_STORE:
        // Two commands share each store call, and the comparison tells the callee whether the
        // chain store or the verify store is meant.
        return ssl_cert_set_cert_store(c, static_cast<X509_STORE *>(parg),
                                       cmd == SSL_CTRL_SET_CHAIN_CERT_STORE, (int)larg);
    case SSL_CTRL_GET_VERIFY_CERT_STORE:
    case SSL_CTRL_GET_CHAIN_CERT_STORE:
        return ssl_cert_get_cert_store(c, static_cast<X509_STORE **>(parg),
                                       cmd == SSL_CTRL_GET_CHAIN_CERT_STORE);
    case SSL_CTRL_SET_SIGALGS:
    case SSL_CTRL_SET_CLIENT_SIGALGS:
        // parg is an array of NIDs and larg the number of its elements.
        return tls1_set_sigalgs_from_nids(c, static_cast<const int *>(parg), (size_t)larg,
                                          cmd == SSL_CTRL_SET_CLIENT_SIGALGS);
    case SSL_CTRL_SET_SIGALGS_LIST:
    case SSL_CTRL_SET_CLIENT_SIGALGS_LIST:
        return tls1_set_sigalgs_list(ctx, c, static_cast<const char *>(parg),
                                     cmd == SSL_CTRL_SET_CLIENT_SIGALGS_LIST);
    default:
        return -1;  // not a chain or scheme control
    }
}

// Replaces the whole group list with the one group of the given key, by passing an array of length
// 1 to tls1_set_groups. The key is only read.
int set_tmp_ecdh(tsrn_group_lists *l, const EVP_PKEY *pkey)
{
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    char name[80];
    size_t len = 0;
    // The name itself is not used afterwards; the call serves to refuse a key that has no named
    // group.
    if (!EVP_PKEY_get_group_name(pkey, name, sizeof(name), &len)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_MISSING_PARAMETERS);
        return 0;
    }
    const int nid = tls1_group_id_curve_nid(tls1_key_group_id(pkey), 0);
    // A group without a known NID is refused before the lists are touched, and no error is queued
    // here.
    if (nid == 0)
        return 0;
    return tls1_set_groups(&l->groups, &l->groups_len, &l->keyshares, &l->keyshares_len,
                           &l->tuples, &l->tuples_len, &nid, 1);
}

// Control 3: legacy DH parameters become the temporary DH key.
long set_tmp_dh(SSL_CTX *ctx, SSL *s, void *parg)
{
    EVP_PKEY *pkey = ssl_wrap_dh_params(static_cast<struct dh_st *>(parg));
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_DH_LIB);
        return 0;
    }
    // The target takes over the new key only on success. On failure it still belongs to this
    // function and is freed, or it would leak.
    const int ok = s != nullptr ? SSL_set0_tmp_dh_pkey(s, pkey) : SSL_CTX_set0_tmp_dh_pkey(ctx, pkey);
    if (!ok)
        EVP_PKEY_free(pkey);
    return ok;
}

// The lists may be those of a connection or of a context, so both share this code. Each setter
// gets the groups, key shares and tuples with their lengths, because one group setting updates
// them as a set.
long groups_ctrl(SSL_CTX *ctx, tsrn_group_lists *l, int cmd, long larg, void *parg)
{
    switch (cmd) {
    case SSL_CTRL_SET_TMP_ECDH_GROUP:
        return set_tmp_ecdh(l, static_cast<const EVP_PKEY *>(parg));
    case SSL_CTRL_SET_GROUPS:
        return tls1_set_groups(&l->groups, &l->groups_len, &l->keyshares, &l->keyshares_len,
                               &l->tuples, &l->tuples_len, static_cast<const int *>(parg),
                               (size_t)larg);
    case SSL_CTRL_SET_GROUPS_LIST:
        return tls1_set_groups_list(ctx, &l->groups, &l->groups_len, &l->keyshares,
                                    &l->keyshares_len, &l->tuples, &l->tuples_len,
                                    static_cast<const char *>(parg));
    default:
        return -1;
    }
}

// Takes the addresses of the pointer and its count so that it can clear both, which keeps a stale
// length from describing freed memory and makes a second call harmless.
template <typename T>
void free_list(T **p, size_t *n)
{
    TSRN_free(*p);
    *p = nullptr;
    *n = 0;
}

}  // namespace

long ssl3_ctrl_later(SSL_CONNECTION *s, int cmd, long larg, void *parg)
{
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(s);
    // A null context is passed because the connection is the target here; ctx is needed only for
    // the group controls below.
    long r = chain_ctrl(s, nullptr, s->cert, cmd, larg, parg);
    if (r != -1)
        return r;
    // chain_ctrl knows both of these commands, so arriving here with one means its handler
    // returned -1 itself. That is a failure, not an unknown command, and becomes 0.
    if (cmd == SSL_CTRL_SET_SIGALGS_LIST || cmd == SSL_CTRL_SET_CLIENT_SIGALGS_LIST)
        return 0;
    if ((r = groups_ctrl(ctx, &s->ext, cmd, larg, parg)) != -1)
        return r;
    switch (cmd) {
    case SSL_CTRL_SET_TMP_DH:
        return set_tmp_dh(nullptr, &s->ssl, parg);
    case SSL_CTRL_GET_GROUPS: {
        auto *out = static_cast<int *>(parg);
        // With a null parg only the count is returned, so a caller can ask for the size first. The
        // second call needs room for that many ints: three peer groups need three.
        for (size_t i = 0; out != nullptr && i < s->peer_groups_len; i++)
            out[i] = tls1_group_id_curve_nid(s->peer_groups[i], 1);
        return (long)s->peer_groups_len;
    }
    case SSL_CTRL_GET_SHARED_GROUP: {
        const uint16_t id = tls1_pick_shared_group(s, (int)larg, TSRN_GROUP_CLASS_ANY);
        // For -1 the helper's number is returned as it is. For other values it is a group id and
        // is converted like the ids above.
        if (larg == -1)
            return id;
        return tls1_group_id_curve_nid(id, 1);
    }
    case SSL_CTRL_GET_NEGOTIATED_GROUP:
        return tls1_group_id_curve_nid(s->group_id, 1);
    case SSL_CTRL_GET_IANA_GROUPS:
        // Hands out the connection's own array of 16-bit ids, without conversion or copying. It is
        // valid only while the connection keeps that list.
        if (parg != nullptr)
            *static_cast<uint16_t **>(parg) = s->peer_groups;
        return (long)s->peer_groups_len;
    default:
        return 0;
    }
}

long ssl3_ctx_ctrl_later(SSL_CTX *ctx, int cmd, long larg, void *parg)
{
    // Has to come first, since everything below reads fields of ctx.
    if (ctx == nullptr) {
        // Syntax checks against the built-in rows.
        if (cmd == SSL_CTRL_SET_SIGALGS_LIST || cmd == SSL_CTRL_SET_CLIENT_SIGALGS_LIST)
            return tls1_set_sigalgs_list(nullptr, nullptr, static_cast<const char *>(parg), 0);
        return 0;
    }
    // With larg 1 the list is only checked: all output pointers are null, so there is nowhere to
    // store the result. This must precede groups_ctrl, which would install the list whatever larg
    // is.
    if (cmd == SSL_CTRL_SET_GROUPS_LIST && larg == 1)
        return tls1_set_groups_list(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    static_cast<const char *>(parg));
    long r = chain_ctrl(nullptr, ctx, ctx->cert, cmd, larg, parg);
    if (r != -1)
        return r;
    if ((r = groups_ctrl(ctx, &ctx->ext, cmd, larg, parg)) != -1)
        return r;
    if (cmd == SSL_CTRL_SET_TMP_DH)
        return set_tmp_dh(ctx, nullptr, parg);
    if (cmd == SSL_CTRL_GET0_IMPLEMENTED_GROUPS)
        return tls1_list_implemented_groups(ctx->min_proto_version, ctx->max_proto_version,
                                            ctx->group_list, ctx->group_list_len, (int)larg,
                                            static_cast<TESSARN_STACK *>(parg));
    if (cmd == 82) {  // no extra chain: the current key's chain
        *static_cast<TESSARN_STACK **>(parg) = ctx->cert->key->chain;
        return 1;
    }
    return 0;
}

// Frees the lists and name stacks but not the connection itself. Each pointer is cleared
// afterwards, so nothing later reaches freed memory through it.
void ssl_connection_config_free(SSL_CONNECTION *s)
{
    free_list(&s->ext.groups, &s->ext.groups_len);
    free_list(&s->ext.keyshares, &s->ext.keyshares_len);
    free_list(&s->ext.tuples, &s->ext.tuples_len);
    free_list(&s->peer_groups, &s->peer_groups_len);
    free_list(&s->peer_sigalgs, &s->peer_sigalgslen);
    free_list(&s->peer_cert_sigalgs, &s->peer_cert_sigalgslen);
    free_list(&s->peer_ctype, &s->peer_ctype_len);
    free_list(&s->raw_cipher_list, &s->raw_cipher_list_len);
    TSRN_free(s->shared_sigalgs);
    s->shared_sigalgs = nullptr;
    s->shared_sigalgslen = 0;
    TSRN_free(s->valid_flags);
    s->valid_flags = nullptr;
    // The stacks own their elements, so the names and certificates are released together with
    // them.
    TESSARN_sk_pop_free(s->ca_names, free_name);
    TESSARN_sk_pop_free(s->client_ca_names, free_name);
    TESSARN_sk_pop_free(s->peer_ca_names, free_name);
    TESSARN_sk_pop_free(s->verified_chain, free_x509);
    s->ca_names = s->client_ca_names = s->peer_ca_names = s->verified_chain = nullptr;
}
