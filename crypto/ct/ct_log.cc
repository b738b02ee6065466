// Known logs: a log is a name, a public key and the key's id (the SHA-256
// of its DER SubjectPublicKeyInfo); a store holds logs in the order they
// were added and finds them by id.
#include <string.h>

#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/ct.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/evp_encode.h>
#include <tessarn/x509_cert.h>

#include "ct_local.h"

namespace {

// Builds log records from a public key or its base64 text and gathers them in a store that callers
// search by id. Both ways of making a log end in CTLOG_new_ex, which copies the strings, derives
// the id and only then takes the key over. A log pushed into a store belongs to it and is freed
// with it, through a thunk that fits the stack's untyped free callback. Loading a configuration
// file fills a separate list first and moves it over at the end, so a bad section leaves the store
// as it was.
void ctlog_free_thunk(void *p)
{
    CTLOG_free(static_cast<CTLOG *>(p));
}

// Digests the DER form of the key into log->log_id. It reads libctx and propq from the log, so
// both must be set before the call.
int compute_log_id(CTLOG *log, EVP_PKEY *pkey)
{
    unsigned char *der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer itself, so it is freed below whether or not
    // the digest worked.
    const int n = i2d_PUBKEY(pkey, &der);
    if (n <= 0)
        return 0;
    size_t len = 0;
    const int ok = EVP_Q_digest(log->libctx, "SHA2-256", log->propq, der, static_cast<size_t>(n),
                                log->log_id, &len)
                   && len == CT_V1_HASHLEN;
    TSRN_free(der);
    return ok;
}

// The bytes of base64 text (no line breaks), or 0.
int base64_decode(const char *text, unsigned char **out)
{
    // Base64 comes in groups of four characters, so any other length is refused, as is empty text.
    // The upper bound also keeps n within the int that the decoder takes.
    const size_t n = strlen(text);
    if (n == 0 || n % 4 != 0 || n > 0x7fffffff / 3)
        return 0;
    // Four characters give three bytes: 44 characters need 33 bytes, and with one '=' at the end
    // the result is 33 - 1 = 32. On success the buffer passes to the caller, who frees it.
    unsigned char *buf = static_cast<unsigned char *>(TSRN_malloc(n / 4 * 3));
    if (buf == nullptr)
        return 0;
    int len = EVP_DecodeBlock(buf, reinterpret_cast<const unsigned char *>(text),
                              static_cast<int>(n));
    if (len < 0) {
        TSRN_free(buf);
        return 0;
    }
    // The block decoder counts the padding as zero bytes.
    for (size_t i = n; i > 0 && text[i - 1] == '='; i--)
        len--;
    *out = buf;
    return len;
}

}  // namespace

extern "C" {

// On success the log owns pkey; on failure the result is null and pkey still belongs to the
// caller. The strings are copied, but libctx is kept as a bare pointer and must outlive the log.
CTLOG *CTLOG_new_ex(EVP_PKEY *pkey, const char *name, TSRN_LIB_CTX *libctx, const char *propq)
{
    if (pkey == nullptr || name == nullptr) {
        ERR_raise(ERR_LIB_CT, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    CTLOG *log = static_cast<CTLOG *>(TSRN_zalloc(sizeof(*log)));
    if (log == nullptr)
        return nullptr;
    log->libctx = libctx;
    // The order matters: propq has to be stored before compute_log_id reads it from the log.
    if ((propq != nullptr && (log->propq = TSRN_strdup(propq)) == nullptr)
        || (log->name = TSRN_strdup(name)) == nullptr || !compute_log_id(log, pkey)) {
        CTLOG_free(log);
        return nullptr;
    }
    // Set last because CTLOG_free releases public_key. Set earlier, the failure path above would
    // free a key that the caller still owns and frees again.
    log->public_key = pkey;
    return log;
}

// Goes from text to DER to key to log. *out is left alone when the text or the key is bad, and is
// null when the log itself cannot be built.
int CTLOG_new_from_base64_ex(CTLOG **out, const char *pkey_base64, const char *name,
                             TSRN_LIB_CTX *libctx, const char *propq)
{
    if (out == nullptr || pkey_base64 == nullptr) {
        ERR_raise(ERR_LIB_CT, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    unsigned char *der = nullptr;
    const int n = base64_decode(pkey_base64, &der);
    if (n <= 0) {
        ERR_raise(ERR_LIB_CT, CT_R_LOG_KEY_INVALID);
        return 0;
    }
    // The parser advances the pointer it is given, so p does the walking and der keeps the start
    // for the free.
    const unsigned char *p = der;
    EVP_PKEY *pkey = d2i_PUBKEY_ex(nullptr, &p, n, libctx, propq);
    TSRN_free(der);
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_CT, CT_R_LOG_KEY_INVALID);
        return 0;
    }
    *out = CTLOG_new_ex(pkey, name, libctx, propq);
    if (*out == nullptr) {
        // CTLOG_new_ex takes the key only on success, so here it must be released.
        EVP_PKEY_free(pkey);
        return 0;
    }
    return 1;
}

// Also clears up half-built logs from CTLOG_new_ex, whose unset fields are null thanks to
// TSRN_zalloc.
void CTLOG_free(CTLOG *log)
{
    if (log == nullptr)
        return;
    TSRN_free(log->name);
    TSRN_free(log->propq);
    EVP_PKEY_free(log->public_key);
    TSRN_free(log);
}

const char *CTLOG_get0_name(const CTLOG *log)
{
    return log->name;
}

void CTLOG_get0_log_id(const CTLOG *log, const uint8_t **log_id, size_t *len)
{
    *log_id = log->log_id;
    *len = CT_V1_HASHLEN;
}

EVP_PKEY *CTLOG_get0_public_key(const CTLOG *log)
{
    return log->public_key;
}

CTLOG_STORE *CTLOG_STORE_new_ex(TSRN_LIB_CTX *libctx, const char *propq)
{
    CTLOG_STORE *store = static_cast<CTLOG_STORE *>(TSRN_zalloc(sizeof(*store)));
    if (store == nullptr)
        return nullptr;
    store->libctx = libctx;
    if (propq != nullptr && (store->propq = TSRN_strdup(propq)) == nullptr) {
        TSRN_free(store);
        return nullptr;
    }
    store->logs = TESSARN_sk_new_null();
    if (store->logs == nullptr) {
        ERR_raise(ERR_LIB_CT, ERR_R_CRYPTO_LIB);
        TSRN_free(store->propq);
        TSRN_free(store);
        return nullptr;
    }
    return store;
}

CTLOG_STORE *CTLOG_STORE_new(void)
{
    return CTLOG_STORE_new_ex(nullptr, nullptr);
}

void CTLOG_STORE_free(CTLOG_STORE *store)
{
    if (store == nullptr)
        return;
    TSRN_free(store->propq);
    TESSARN_sk_pop_free(store->logs, ctlog_free_thunk);
    TSRN_free(store);
}

// On success the store owns the log; on 0 the caller still does.
int CTLOG_STORE_add0_log(CTLOG_STORE *store, CTLOG *log)
{
    if (store == nullptr || log == nullptr)
        return 0;
    return TESSARN_sk_push(store->logs, log) > 0;
}

// Reads the section names in enabled_logs, then takes a description and a base64 key from each
// named section. A missing entry or a bad key fails the whole load.
int CTLOG_STORE_load_file(CTLOG_STORE *store, const char *file)
{
    CONF *conf = NCONF_new_ex(store->libctx, nullptr);
    if (conf == nullptr)
        return 0;
    long eline = 0;
    if (NCONF_load(conf, file, &eline) <= 0) {
        ERR_raise(ERR_LIB_CT, CT_R_LOG_CONF_INVALID);
        NCONF_free(conf);
        return 0;
    }
    const char *enabled = NCONF_get_string(conf, nullptr, "enabled_logs");
    TESSARN_STACK *loaded = TESSARN_sk_new_null();
    bool ok = enabled != nullptr && loaded != nullptr;
    if (enabled == nullptr)
        ERR_raise(ERR_LIB_CT, CT_R_LOG_CONF_INVALID);
    // The section names, separated by commas and optional spaces.
    for (const char *p = enabled; ok && p != nullptr && *p != '\0';) {
        // Skipping commas here means that empty names are passed over: "a, ,b" gives the sections
        // "a" and "b".
        while (*p == ' ' || *p == '\t' || *p == ',')
            p++;
        const char *q = p;
        while (*q != '\0' && *q != ',')
            q++;
        const char *e = q;
        while (e > p && (e[-1] == ' ' || e[-1] == '\t'))
            e--;
        if (e > p) {
            // Copies one byte past the name, which is a separator or the final terminator, to make
            // room for the terminator written below.
            char *section = static_cast<char *>(TSRN_memdup(p, static_cast<size_t>(e - p) + 1));
            ok = section != nullptr;
            if (ok) {
                section[e - p] = '\0';
                const char *desc = NCONF_get_string(conf, section, "description");
                const char *key = NCONF_get_string(conf, section, "key");
                CTLOG *log = nullptr;
                if (desc == nullptr || key == nullptr) {
                    ERR_raise_data(ERR_LIB_CT, CT_R_LOG_CONF_MISSING_KEY, "section=%s",
                                   section);
                    ok = false;
                } else if (!CTLOG_new_from_base64_ex(&log, key, desc, store->libctx,
                                                     store->propq)) {
                    ERR_raise_data(ERR_LIB_CT, CT_R_LOG_CONF_INVALID_KEY, "section=%s", section);
                    ok = false;
                } else if (!TESSARN_sk_push(loaded, log)) {
                    CTLOG_free(log);
                    ok = false;
                }
            }
            TSRN_free(section);
        }
        p = q;
    }
    // desc and key point into conf, but the logs hold their own copies by now, so it can go.
    NCONF_free(conf);
    // All or nothing: the store only takes the logs when every one loaded.
    if (ok && !TESSARN_sk_reserve(store->logs, TESSARN_sk_num(loaded)))
        ok = false;
    if (!ok) {
        TESSARN_sk_pop_free(loaded, ctlog_free_thunk);
        return 0;
    }
    // Room was reserved above, so these pushes need no further memory and the move cannot stop
    // halfway.
    for (int i = 0; i < TESSARN_sk_num(loaded); i++)
        TESSARN_sk_push(store->logs, TESSARN_sk_value(loaded, i));
    // Frees only the list, since the logs in it now belong to the store.
    TESSARN_sk_free(loaded);
    return 1;
}

// Searches in the order of adding, so of two logs with the same id the earlier one is found. The
// result stays owned by the store.
const CTLOG *CTLOG_STORE_get0_log_by_id(const CTLOG_STORE *store, const uint8_t *log_id,
                                        size_t len)
{
    if (store == nullptr || log_id == nullptr || len > CT_V1_HASHLEN)
        return nullptr;
    for (int i = 0; i < TESSARN_sk_num(store->logs); i++) {
        const CTLOG *log = static_cast<const CTLOG *>(TESSARN_sk_value(store->logs, i));
        if (memcmp(log->log_id, log_id, len) == 0)
            return log;
    }
    return nullptr;
}

}  // extern "C"
