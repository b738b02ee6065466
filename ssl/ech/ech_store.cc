// The ECH configuration store: creation and release, appending, deep
// copies of stores, entries and extensions, the printable description of
// an entry, and the store of a connection.
#include <cstring>

#include "../handshake/client/clnt_local.h"
#include "../handshake/statem.h"
#include "../ssl_later.h"
#include "../ssl_local.h"
#include "ech_local.h"
#include "internal/time.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

void tsrn_echext_free(TSRN_ECHSTORE_EXT *exts, size_t n)
{
    if (exts == nullptr)
        return;
    // Also handles arrays that were only partly filled, since tsrn_echext_dup allocates them
    // zeroed and unset values are null.
    for (size_t i = 0; i < n; i++)
        TSRN_free(exts[i].val);
    TSRN_free(exts);
}

TSRN_ECHSTORE_EXT *tsrn_echext_dup(const TSRN_ECHSTORE_EXT *exts, size_t n)
{
    auto *out = static_cast<TSRN_ECHSTORE_EXT *>(TSRN_zalloc_array(n, sizeof(TSRN_ECHSTORE_EXT)));
    if (out == nullptr)
        return nullptr;
    for (size_t i = 0; i < n; i++) {
        out[i].type = exts[i].type;
        out[i].len = exts[i].len;
        // An extension without data keeps a null val, so a null result counts as a failure only
        // when len is not 0.
        if (exts[i].len != 0 &&
            (out[i].val = static_cast<unsigned char *>(TSRN_memdup(exts[i].val, exts[i].len))) ==
                nullptr) {
            tsrn_echext_free(out, n);
            return nullptr;
        }
    }
    return out;
}

void tsrn_echstore_entry_free(TSRN_ECHSTORE_ENTRY *ee)
{
    if (ee == nullptr)
        return;
    TSRN_free(ee->public_name);
    TSRN_free(ee->pub);
    TSRN_free(ee->suites);
    tsrn_echext_free(ee->exts, ee->nexts);
    TSRN_free(ee->encoded);
    // Drops this entry's reference only; the key lives on while other entries or the application
    // hold one.
    EVP_PKEY_free(ee->keyshare);
    TSRN_free(ee);
}

TSRN_ECHSTORE_ENTRY *tsrn_echstore_entry_dup(const TSRN_ECHSTORE_ENTRY *ee)
{
    auto *out = static_cast<TSRN_ECHSTORE_ENTRY *>(TSRN_zalloc(sizeof(TSRN_ECHSTORE_ENTRY)));
    if (out == nullptr)
        return nullptr;
    *out = *ee;
    // The struct assignment also copied the source's pointers. They are cleared before anything
    // can fail, because the cleanup below would otherwise free memory that belongs to the source.
    // The counts stay set, which does no harm since the release functions accept a null array.
    out->public_name = nullptr;
    out->pub = nullptr;
    out->suites = nullptr;
    out->exts = nullptr;
    out->encoded = nullptr;
    out->keyshare = nullptr;
    bool ok = (ee->public_name == nullptr ||
               (out->public_name = TSRN_strdup(ee->public_name)) != nullptr) &&
              (ee->pub == nullptr ||
               (out->pub = static_cast<unsigned char *>(TSRN_memdup(ee->pub, ee->pub_len))) !=
                   nullptr) &&
              (ee->suites == nullptr ||
               (out->suites = static_cast<TSRN_HPKE_CIPHERSUITE *>(
                    TSRN_memdup(ee->suites, ee->nsuites * sizeof(*ee->suites)))) != nullptr) &&
              (ee->exts == nullptr || (out->exts = tsrn_echext_dup(ee->exts, ee->nexts)) != nullptr) &&
              (ee->encoded == nullptr ||
               (out->encoded = static_cast<unsigned char *>(
                    TSRN_memdup(ee->encoded, ee->encoded_len))) != nullptr) &&
              (ee->keyshare == nullptr || EVP_PKEY_up_ref(ee->keyshare) == 1);
    // The reference is taken last in the chain above, so ok means it was obtained. Storing the
    // pointer earlier would make the cleanup drop a reference that was never taken.
    if (ok && ee->keyshare != nullptr)
        out->keyshare = ee->keyshare;
    if (!ok) {
        tsrn_echstore_entry_free(out);
        return nullptr;
    }
    return out;
}

TSRN_ECHSTORE *TSRN_ECHSTORE_new(TSRN_LIB_CTX *libctx, const char *propq)
{
    auto *es = static_cast<TSRN_ECHSTORE *>(TSRN_zalloc(sizeof(TSRN_ECHSTORE)));
    if (es == nullptr)
        return nullptr;
    // The library context is borrowed and TSRN_ECHSTORE_free leaves it alone, while propq is a
    // copy the store owns.
    es->libctx = libctx;
    if (propq != nullptr && (es->propq = TSRN_strdup(propq)) == nullptr) {
        TSRN_free(es);
        return nullptr;
    }
    return es;
}

void TSRN_ECHSTORE_free(TSRN_ECHSTORE *es)
{
    if (es == nullptr)
        return;
    for (size_t i = 0; i < es->nentries; i++)
        tsrn_echstore_entry_free(es->entries[i]);
    TSRN_free(es->entries);
    TSRN_free(es->propq);
    TSRN_free(es);
}

int tsrn_echstore_append(TSRN_ECHSTORE *es, TSRN_ECHSTORE_ENTRY *ee)
{
    // The capacity goes 0, 4, 8, 16, so the fifth entry triggers the second allocation. The new
    // array goes through a separate pointer, so on failure the store keeps its old array and the
    // caller still owns ee.
    if (es->nentries == es->cap) {
        const size_t cap = es->cap == 0 ? 4 : es->cap * 2;
        auto *grown = static_cast<TSRN_ECHSTORE_ENTRY **>(
            TSRN_realloc_array(es->entries, cap, sizeof(*es->entries)));
        if (grown == nullptr)
            return 0;
        es->entries = grown;
        es->cap = cap;
    }
    es->entries[es->nentries++] = ee;
    return 1;
}

TSRN_ECHSTORE *tsrn_echstore_dup(const TSRN_ECHSTORE *es)
{
    // es must not be null; the callers in this file check that first.
    TSRN_ECHSTORE *out = TSRN_ECHSTORE_new(es->libctx, es->propq);
    if (out == nullptr)
        return nullptr;
    for (size_t i = 0; i < es->nentries; i++) {
        TSRN_ECHSTORE_ENTRY *ee = tsrn_echstore_entry_dup(es->entries[i]);
        // When the append fails the entry does not belong to the new store yet, so it is freed
        // separately. When the copy failed, ee is null and the free does nothing.
        if (ee == nullptr || !tsrn_echstore_append(out, ee)) {
            tsrn_echstore_entry_free(ee);
            TSRN_ECHSTORE_free(out);
            return nullptr;
        }
    }
    return out;
}

int TSRN_ECHSTORE_get1_info(TSRN_ECHSTORE *es, int index, time_t *loaded_secs,
                            char **public_name, char **echconfig, int *has_private,
                            int *for_retry)
{
    // All output pointers are required. On success the caller owns the two strings and frees them.
    if (es == nullptr || loaded_secs == nullptr || public_name == nullptr ||
        echconfig == nullptr || has_private == nullptr || for_retry == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (es->nentries == 0 || index < 0 || (size_t)index >= es->nentries ||
        es->entries[index] == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // The entry is only read. The time returned is the entry's age in seconds, not the moment of
    // loading: loaded at 1000 and asked at 1060, it gives 60.
    const TSRN_ECHSTORE_ENTRY *ee = es->entries[index];
    *public_name = nullptr;
    *echconfig = nullptr;
    *loaded_secs = (time_t)tsrn_time2seconds(tsrn_time_now()) - ee->loadtime;
    *has_private = ee->keyshare != nullptr;
    *for_retry = ee->for_retry;
    BIO *out = BIO_new(BIO_s_mem());
    bool ok = out != nullptr;
    if (ok && ee->version == TSRN_ECH_VERSION) {
        ok = BIO_printf(out, "[%04x,%02x,%s,[", ee->version, ee->config_id,
                        ee->public_name == nullptr ? "NULL" : ee->public_name) > 0;
        // Suites are written as one flat list with three numbers each, so two suites give six
        // comma-separated values inside a single pair of brackets.
        for (size_t i = 0; ok && i < ee->nsuites; i++)
            ok = BIO_printf(out, "%s%04x,%04x,%04x", i == 0 ? "" : ",", ee->suites[i].kem_id,
                            ee->suites[i].kdf_id, ee->suites[i].aead_id) > 0;
        ok = ok && BIO_printf(out, "],") > 0;
        // Two hex digits per byte, so a 32-byte public key becomes 64 characters.
        for (size_t i = 0; ok && i < ee->pub_len; i++)
            ok = BIO_printf(out, "%02x", ee->pub[i]) > 0;
        ok = ok && BIO_printf(out, ",%02x,%02x]", ee->max_name_length, (unsigned)ee->nexts) > 0;
    } else if (ok) {
        ok = BIO_printf(out, "[Unsupported version (%04x)]", ee->version) > 0;
    }
    char *text = nullptr;
    // The text lies inside the memory BIO and has no terminating zero. It is copied by length, and
    // before the BIO is freed.
    const long n = ok ? BIO_get_mem_data(out, &text) : 0;
    if (n > 0 && text != nullptr)
        *echconfig = TSRN_strndup(text, (size_t)n);
    if (ok && *echconfig != nullptr && ee->public_name != nullptr)
        *public_name = TSRN_strdup(ee->public_name);
    BIO_free(out);
    // An entry without a public name still succeeds, with public_name left null. In the failure
    // case both strings are released and set to null, so the caller has nothing to free.
    if (*echconfig == nullptr || (ee->public_name != nullptr && *public_name == nullptr)) {
        TSRN_free(*echconfig);
        TSRN_free(*public_name);
        *echconfig = nullptr;
        *public_name = nullptr;
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// ---- Stores of contexts and connections ----

void tsrn_ech_ctx_state_free(SSL_CTX *ctx)
{
    // Each pointer is cleared after its release, so calling this again on the same context does
    // nothing harmful.
    TSRN_ECHSTORE_free(ctx->ech_store);
    ctx->ech_store = nullptr;
    TSRN_free(ctx->ech_alpn_outer);
    ctx->ech_alpn_outer = nullptr;
    ctx->ech_alpn_outer_len = 0;
    ctx->ech_cb = nullptr;
}

int tsrn_ech_conn_state_init(SSL_CONNECTION *s, const SSL_CTX *ctx)
{
    // Drops the store and GREASE suite of earlier use, so the function can run again on the same
    // connection. It also sets ech_attempted to 0, the value that remains when the context has no
    // store.
    ssl_connection_ech_free(s);
    s->ech_no_outer = 0;
    s->ech_backend = 0;
    tsrn_ext_ech_state &e = s->exts.ech;
    e.attempted_type = TSRN_ECH_ATTEMPTED_UNSET;
    e.attempted_cid = -1;
    s->ech_cb = ctx->ech_cb;
    // The option is only added: a connection that already has it keeps it even if the context does
    // not.
    if ((ctx->options & SSL_OP_ECH_SEND_GREASE) != 0)
        s->options |= SSL_OP_ECH_SEND_GREASE;
    tsrn_client_state &c = s->clnt;
    // ssl_connection_ech_free does not cover the outer ALPN list, so the old one is released here.
    TSRN_free(c.alpn_outer);
    c.alpn_outer = nullptr;
    c.alpn_outer_len = 0;
    if (ctx->ech_alpn_outer != nullptr) {
        c.alpn_outer = static_cast<unsigned char *>(TSRN_memdup(ctx->ech_alpn_outer, ctx->ech_alpn_outer_len));
        if (c.alpn_outer == nullptr)
            return 0;
        c.alpn_outer_len = ctx->ech_alpn_outer_len;
    }
    if (ctx->ech_store == nullptr)
        return 1;
    // The connection gets a deep copy, so later changes to the context's store do not reach it. If
    // the copy fails, the ALPN list set above is undone as well.
    if ((s->ech_store = tsrn_echstore_dup(ctx->ech_store)) == nullptr) {
        TSRN_free(c.alpn_outer);
        c.alpn_outer = nullptr;
        c.alpn_outer_len = 0;
        return 0;
    }
    s->ech_attempted = 1;
    return 1;
}

void ssl_connection_ech_free(SSL_CONNECTION *s)
{
    TSRN_ECHSTORE_free(s->ech_store);
    s->ech_store = nullptr;
    s->ech_attempted = 0;
    TSRN_free(s->ech_grease_suite);
    s->ech_grease_suite = nullptr;
}

int SSL_set1_echstore(SSL *ssl, TSRN_ECHSTORE *es)
{
    if (ssl == nullptr)
        return 0;
    // A QUIC connection stands for its TLS connection; listeners and
    // streams have none.
    SSL_CONNECTION *s = ssl_connection_of(ssl);
    if (s == nullptr)
        return 0;
    // The old store goes first. Passing null therefore just removes ECH from the connection, and a
    // failed copy below leaves it with no store and ech_attempted at 0.
    TSRN_ECHSTORE_free(s->ech_store);
    s->ech_store = nullptr;
    s->ech_attempted = 0;
    if (es == nullptr)
        return 1;
    // The store is copied, so the caller keeps ownership of es and may free it right after the
    // call.
    if ((s->ech_store = tsrn_echstore_dup(es)) == nullptr) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return 0;
    }
    s->ech_attempted = 1;
    return 1;
}
