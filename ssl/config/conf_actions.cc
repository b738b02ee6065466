// The actions of the configuration commands: lists handed to the controls,
// the option, protocol and verify-mode value lists, version bounds,
// certificate and key files, stores, CA names, DH parameters, record
// padding and ticket counts.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "conf_local.h"
#include "../ssl_later.h"
#include "tessarn/bio.h"
#include "tessarn/conf.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/str.h"

namespace {

// Value-list entries: role bits 0x4 client / 0x8 server, 0x1 inverted,
// target 0x100 certificate-set flags / 0x200 verify mode / else options.
constexpr uint32_t kInv = 0x1, kCl = 0x4, kSv = 0x8, kBoth = kCl | kSv, kCertT = 0x100,
                   kVfyT = 0x200;

// The name is matched without regard to case, the flags say who may use the entry and which word
// it changes, and the value holds the bits to set or clear there.
struct ListEntry {
    const char *name;
    uint32_t flags;
    uint64_t value;
};

constexpr ListEntry kProtocols[] = {
    {"ALL", kBoth | kInv, 0x3E000000},     {"SSLv2", kBoth | kInv, 0},
    {"SSLv3", kBoth | kInv, 0x2000000},    {"TLSv1", kBoth | kInv, 0x4000000},
    {"TLSv1.1", kBoth | kInv, 0x10000000}, {"TLSv1.2", kBoth | kInv, 0x8000000},
    {"TLSv1.3", kBoth | kInv, 0x20000000}, {"DTLSv1", kBoth | kInv, 0x4000000},
    {"DTLSv1.2", kBoth | kInv, 0x8000000}, {"DTLSv1.3", kBoth | kInv, 0x20000000},
};

// Inverted entries stand for bits that turn a feature off, so "SessionTicket" clears 0x4000 and
// "-SessionTicket" sets it. Entries with value 0 remain so that configurations naming them are
// still accepted.
constexpr ListEntry kOptions[] = {
    {"SessionTicket", kBoth | kInv, 0x4000},
    {"EmptyFragments", kBoth | kInv, 0x800},
    {"Bugs", kBoth, 0x80000840},
    {"Compression", kBoth | kInv, 0x20000},
    {"ServerPreference", kSv, 0x400000},
    {"NoResumptionOnRenegotiation", kSv, 0x10000},
    {"DHSingle", kSv, 0},
    {"ECDHSingle", kSv, 0},
    {"UnsafeLegacyRenegotiation", kBoth, 0x40000},
    {"UnsafeLegacyServerConnect", kBoth, 0x4},
    {"ClientRenegotiation", kBoth, 0x100},
    {"EncryptThenMac", kBoth | kInv, 0x80000},
    {"NoRenegotiation", kBoth, 0x40000000},
    {"AllowNoDHEKEX", kBoth, 0x400},
    {"PreferNoDHEKEX", kBoth, 0x800000000},
    {"PrioritizeChaCha", kBoth, 0x200000},
    {"MiddleboxCompat", kBoth, 0x100000},
    {"AntiReplay", kBoth | kInv, 0x1000000},
    {"ExtendedMasterSecret", kBoth | kInv, 0x1},
    {"CANames", kBoth | kInv, 0x200},
    {"KTLS", kBoth, 0x8},
    {"StrictCertCheck", kBoth | kCertT, 0x1},
    {"TxCertificateCompression", kBoth | kInv, 0x100000000},
    {"RxCertificateCompression", kBoth | kInv, 0x200000000},
    {"KTLSTxZerocopySendfile", kBoth, 0x400000000},
    {"IgnoreUnexpectedEOF", kBoth, 0x80},
    {"LegacyECPointFormats", kBoth, 0x1000000000},
};
// Adding or removing an option means changing this count as well, which catches a row lost by
// accident.
static_assert(sizeof(kOptions) / sizeof(kOptions[0]) == 27);

// The stricter modes include the bit of the plain request, so "Require" alone gives 0x3. Switching
// such an entry off clears its bits together: "-Require" also removes 0x1.
constexpr ListEntry kVerifyModes[] = {
    {"Peer", kCl | kVfyT, 0x1},      {"Request", kSv | kVfyT, 0x1},
    {"Require", kSv | kVfyT, 0x3},   {"Once", kSv | kVfyT, 0x5},
    {"RequestPostHandshake", kSv | kVfyT, 0x9}, {"RequirePostHandshake", kSv | kVfyT, 0xB},
};

// Carries the table and its length through the single user pointer that CONF_parse_list hands to
// list_cb.
struct ListArg {
    SSL_CONF_CTX *cctx;
    const ListEntry *entries;
    size_t n;
};

// A target the application has not supplied is skipped silently, and the entry still counts as
// recognised. Bits are set or cleared individually, so entries earlier in the list keep their
// effect unless a later one covers the same bits.
void apply_entry(SSL_CONF_CTX *cctx, const ListEntry &e, bool on)
{
    if ((e.flags & kInv) != 0)
        on = !on;
    if ((e.flags & kCertT) != 0) {
        if (cctx->pcert_flags != nullptr)
            *cctx->pcert_flags = on ? *cctx->pcert_flags | (uint32_t)e.value
                                    : *cctx->pcert_flags & ~(uint32_t)e.value;
    } else if ((e.flags & kVfyT) != 0) {
        if (cctx->pvfy_flags != nullptr)
            *cctx->pvfy_flags = on ? *cctx->pvfy_flags | (int)e.value
                                   : *cctx->pvfy_flags & ~(int)e.value;
    } else if (cctx->poptions != nullptr) {
        *cctx->poptions = on ? *cctx->poptions | e.value : *cctx->poptions & ~e.value;
    }
}

// Handles one list element, which is not NUL-terminated, so len must be respected. An empty
// element is refused, and so is a lone sign, since no entry has a name of length 0. Returning 0
// makes the whole list fail.
int list_cb(const char *elem, int len, void *usr)
{
    auto *arg = static_cast<ListArg *>(usr);
    if (elem == nullptr || len <= 0)
        return 0;
    bool on = true;
    if (elem[0] == '+' || elem[0] == '-') {
        on = elem[0] == '+';
        elem++;
        len--;
    }
    // An entry is visible if it shares a role with the context: "ServerPreference" is unknown to a
    // pure client, and a context with neither role finds no entries.
    const uint32_t roles = arg->cctx->flags & (kCl | kSv);
    for (size_t i = 0; i < arg->n; i++) {
        const ListEntry &e = arg->entries[i];
        if ((e.flags & roles) == 0 || strlen(e.name) != (size_t)len)
            continue;
        char name[64];
        if ((size_t)len >= sizeof(name))
            return 0;
        // The case-insensitive comparison needs a terminated string, so the element is copied. Its
        // length already equals that of a table name, which therefore must stay below 64
        // characters.
        memcpy(name, elem, (size_t)len);
        name[len] = '\0';
        if (TESSARN_ascii_casecmp(e.name, name) == 0) {
            apply_entry(arg->cctx, e, on);
            return 1;
        }
    }
    return 0;
}

// A refused value leaves every bit as it was.
template <size_t N>
int value_list(SSL_CONF_CTX *cctx, const char *value, const ListEntry (&entries)[N])
{
    const uint64_t options = cctx->poptions != nullptr ? *cctx->poptions : 0;
    const uint32_t cert_flags = cctx->pcert_flags != nullptr ? *cctx->pcert_flags : 0;
    const int vfy = cctx->pvfy_flags != nullptr ? *cctx->pvfy_flags : 0;
    ListArg arg = {cctx, entries, N};
    // Elements take effect one by one while the list is parsed. In "TLSv1.2,foo" the first has
    // already changed the options when the second is refused, which is why the words saved above
    // are written back.
    const int ok = CONF_parse_list(value, ',', 1, list_cb, &arg);
    if (ok <= 0) {
        if (cctx->poptions != nullptr)
            *cctx->poptions = options;
        if (cctx->pcert_flags != nullptr)
            *cctx->pcert_flags = cert_flags;
        if (cctx->pvfy_flags != nullptr)
            *cctx->pvfy_flags = vfy;
    }
    return ok;
}

SSL_CONNECTION *conn(const SSL_CONF_CTX *cctx)
{
    return cctx->ssl != nullptr ? ssl_connection_of(cctx->ssl) : nullptr;
}

// The context takes precedence if both targets are set. The -1 tells text_list that nothing is
// attached, as distinct from 0 for a refused value.
long target_ctrl(SSL_CONF_CTX *cctx, int cmd, const char *value)
{
    if (cctx->ctx != nullptr)
        return SSL_CTX_ctrl(cctx->ctx, cmd, 0, const_cast<char *>(value));
    if (cctx->ssl != nullptr)
        return SSL_ctrl(cctx->ssl, cmd, 0, const_cast<char *>(value));
    return -1;
}

int text_list(SSL_CONF_CTX *cctx, int cmd, const char *value)
{
    const long r = target_ctrl(cctx, cmd, value);
    if (r != -1)
        return r > 0;
    // Nothing attached: the scheme lists are only checked.
    if (cmd == SSL_CTRL_SET_SIGALGS_LIST || cmd == SSL_CTRL_SET_CLIENT_SIGALGS_LIST)
        return SSL_CTX_ctrl(nullptr, cmd, 0, const_cast<char *>(value)) > 0;
    return 0;
}

// Automatic curve choice needs no action, so its keywords are accepted and dropped: either
// spelling in any case from a file, but exactly "auto" on the command line. Otherwise a single
// group is expected, and a colon, which would separate several, is refused.
int ecdh_param(SSL_CONF_CTX *cctx, const char *value)
{
    if ((cctx->flags & SSL_CONF_FLAG_FILE) != 0) {
        if (TESSARN_ascii_casecmp(value, "+automatic") == 0
            || TESSARN_ascii_casecmp(value, "automatic") == 0)
            return 1;
    } else if ((cctx->flags & SSL_CONF_FLAG_CMDLINE) != 0 && strcmp(value, "auto") == 0) {
        return 1;
    }
    if (strchr(value, ':') != nullptr)
        return 0;
    return text_list(cctx, SSL_CTRL_SET_GROUPS_LIST, value);
}

int version_bound(SSL_CONF_CTX *cctx, const char *value, int *bound)
{
    static const struct {
        const char *name;
        int version;
    } kVersions[] = {{"None", 0},           {"SSLv3", 0x0300},    {"TLSv1", 0x0301},
                     {"TLSv1.1", 0x0302},   {"TLSv1.2", 0x0303},  {"TLSv1.3", 0x0304},
                     {"DTLSv1", 0xFEFF},    {"DTLSv1.2", 0xFEFD}, {"DTLSv1.3", 0xFEFC}};
    if (bound == nullptr)
        return 0;
    int version = -1;
    for (const auto &v : kVersions)
        if (strcmp(v.name, value) == 0)
            version = v.version;
    // "None" maps to 0 and removes the bound, so 0 must pass while -1 marks an unknown name. SSLv3
    // is in the table but is refused like an unknown one.
    if (version < 0 || version == 0x0300)
        return 0;
    // The method decides whether a TLS or DTLS version fits. With no context the connection is
    // read directly, so a non-null bound requires one of the two to be attached.
    const SSL_METHOD *m = cctx->ctx != nullptr ? cctx->ctx->method : cctx->ssl->method;
    return ssl_check_version_bound(m->version, version, bound);
}

int cert_file(SSL_CONF_CTX *cctx, const char *value)
{
    int rv = 1;
    CERT *c = nullptr;
    if (cctx->ctx != nullptr) {
        rv = SSL_CTX_use_certificate_chain_file(cctx->ctx, value);
        c = cctx->ctx->cert;
    } else if (cctx->ssl != nullptr) {
        rv = SSL_use_certificate_chain_file(cctx->ssl, value);
        SSL_CONNECTION *sc = conn(cctx);
        c = sc != nullptr ? sc->cert : nullptr;
    }
    if (rv > 0 && c != nullptr && (cctx->flags & SSL_CONF_FLAG_REQUIRE_PRIVATE) != 0) {
        // A successful load has made the leaf's slot current, so the pointer difference gives the
        // slot number. The file name is remembered under it, so that SSL_CONF_CTX_finish can look
        // for the private key in the same file if no key was configured.
        const size_t idx = (size_t)(c->key - c->pkeys);
        if (idx >= cctx->num_cert_filename)
            return 0;
        char *copy = TSRN_strdup(value);
        if (copy == nullptr)
            return 0;
        TSRN_free(cctx->cert_filename[idx]);
        cctx->cert_filename[idx] = copy;
    }
    return rv > 0;
}

// The result -2 means that the command is not enabled, in contrast to 0 for a failed load. With
// nothing attached the file is not opened and the value is accepted.
int key_file(SSL_CONF_CTX *cctx, const char *value)
{
    if ((cctx->flags & SSL_CONF_FLAG_CERTIFICATE) == 0)
        return -2;
    if (cctx->ctx != nullptr)
        return SSL_CTX_use_PrivateKey_file(cctx->ctx, value, SSL_FILETYPE_PEM);
    if (cctx->ssl != nullptr)
        return SSL_use_PrivateKey_file(cctx->ssl, value, SSL_FILETYPE_PEM);
    return 1;
}

// Adds to the chain store (chain) or verify store of the target's set.
int add_to_store(SSL_CONF_CTX *cctx, const char *value, bool chain, int kind)
{
    CERT *c = nullptr;
    SSL_CTX *ctx = cctx->ctx;
    if (ctx != nullptr) {
        c = ctx->cert;
    } else if (SSL_CONNECTION *sc = conn(cctx)) {
        c = sc->cert;
        ctx = SSL_CONNECTION_GET_CTX(sc);
    }
    if (c == nullptr)
        return 1;
    X509_STORE **st = chain ? &c->chain_store : &c->verify_store;
    // The store is created on first use and then kept, so repeated commands add to it. It stays in
    // the set even when the load that follows fails.
    if (*st == nullptr && (*st = X509_STORE_new()) == nullptr)
        return 0;
    if (kind == 3)
        return X509_STORE_load_path(*st, value) > 0;
    if (kind == 2)
        return X509_STORE_load_file_ex(*st, value, ctx->libctx, ctx->propq) > 0;
    return X509_STORE_load_store_ex(*st, value, ctx->libctx, ctx->propq) > 0;
}

// Names are collected on the configuration context, not the target, so several commands add up and
// SSL_CONF_CTX_finish hands them over together. This also works while nothing is attached.
int ca_names(SSL_CONF_CTX *cctx, const char *value, int kind)
{
    if (cctx->canames == nullptr && (cctx->canames = TESSARN_sk_new_null()) == nullptr)
        return 0;
    if (kind == 2)
        return SSL_add_file_cert_subjects_to_stack(cctx->canames, value);
    if (kind == 3)
        return SSL_add_dir_cert_subjects_to_stack(cctx->canames, value);
    return SSL_add_store_cert_subjects_to_stack(cctx->canames, value);
}

int dh_params(SSL_CONF_CTX *cctx, const char *value)
{
    SSL_CTX *ctx = cctx->ctx;
    SSL_CONNECTION *sc = conn(cctx);
    if (ctx == nullptr && sc == nullptr)
        return 1;
    SSL_CTX *lctx = ctx != nullptr ? ctx : SSL_CONNECTION_GET_CTX(sc);
    BIO *in = BIO_new_file(value, "r");
    if (in == nullptr)
        return 0;
    EVP_PKEY *dh = nullptr;
    // Blocks in the file that are not DH parameters leave errors behind during the search. The
    // mark allows them to be dropped once parameters are found, without touching errors older than
    // this call.
    ERR_set_mark();
    TSRN_DECODER_CTX *dctx = TSRN_DECODER_CTX_new_for_pkey(
        &dh, "PEM", nullptr, "DH", EVP_PKEY_KEY_PARAMETERS, lctx->libctx, lctx->propq);
    if (dctx != nullptr) {
        // A failed decode is no reason to stop while input remains, as the parameters may follow a
        // certificate or key in the same file. The end of the file ends the search.
        while (dh == nullptr && !BIO_eof(in))
            if (!TSRN_DECODER_from_bio(dctx, in) && BIO_eof(in))
                break;
    }
    TSRN_DECODER_CTX_free(dctx);
    BIO_free(in);
    if (dh == nullptr) {
        ERR_clear_last_mark();  // what went wrong stays recorded
        return 0;
    }
    ERR_pop_to_mark();
    const int rv = ctx != nullptr ? SSL_CTX_set0_tmp_dh_pkey(ctx, dh)
                                  : SSL_set0_tmp_dh_pkey(cctx->ssl, dh);
    // The set0 call takes ownership of the key when it succeeds, so it is freed here only on
    // failure.
    if (rv <= 0)
        EVP_PKEY_free(dh);
    return rv > 0;
}

bool parse_unsigned(const char *s, size_t *out)
{
    // A sign is refused up front because strtoull accepts one and would turn "-1" into the largest
    // unsigned value.
    if (*s == '\0' || *s == '-' || *s == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8. errno was cleared before the
    // call, so a non-zero value now reveals an overflow, and *end must be the terminator so that
    // "12x" is refused.
    const unsigned long long v = strtoull(s, &end, 0);
    if (errno != 0 || end == s || *end != '\0')
        return false;
    *out = (size_t)v;
    return true;
}

int record_padding(SSL_CONF_CTX *cctx, const char *value)
{
    char buf[64];
    const size_t len = strlen(value);
    if (len == 0 || len >= sizeof(buf))
        return 0;
    memcpy(buf, value, len + 1);
    char *comma = strchr(buf, ',');
    size_t n = 0, m = 0;
    if (comma != nullptr)
        *comma = '\0';
    if (!parse_unsigned(buf, &n))
        return 0;
    // One number serves for both sizes: "512" gives 512 and 512, while "512,64" gives 512 and 64.
    // With "512," the part after the comma is empty and the value is refused.
    m = n;
    if (comma != nullptr && !parse_unsigned(comma + 1, &m))
        return 0;
    if (cctx->ctx != nullptr) {
        // QUIC targets accept a well-formed value without applying it, so one configuration can
        // serve both kinds of target.
        if (ssl_ctx_is_quic(cctx->ctx))
            return 1;
        return SSL_CTX_set_block_padding_ex(cctx->ctx, n, m);
    }
    if (cctx->ssl != nullptr) {
        if (SSL_TYPE_IS_QUIC(cctx->ssl->type))
            return 1;
        return SSL_set_block_padding_ex(cctx->ssl, n, m);
    }
    return 0;
}

int num_tickets(SSL_CONF_CTX *cctx, const char *value)
{
    // Requiring a digit first rules out an empty value, a sign and the leading blanks that strtol
    // would skip. Base 10 makes "010" ten here, unlike in record_padding.
    if (*value < '0' || *value > '9')
        return 0;
    char *end = nullptr;
    errno = 0;
    const long v = strtol(value, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > 0x7FFFFFFF)
        return 0;
    if (cctx->ctx != nullptr)
        return SSL_CTX_set_num_tickets(cctx->ctx, (size_t)v);
    if (cctx->ssl != nullptr)
        return SSL_set_num_tickets(cctx->ssl, (size_t)v);
    return 0;
}

}  // namespace

// The case numbers are the row numbers of the command table, so moving a command there means
// renumbering here. Positive results mean success, 0 a refused value, and key_file may pass on -2.
// Several commands return 1 without looking at the value when nothing is attached.
int ssl_conf_action(SSL_CONF_CTX *cctx, int row, const char *value)
{
    const bool attached = cctx->ctx != nullptr || cctx->ssl != nullptr;
    switch (row) {
    case 31:
        return text_list(cctx, SSL_CTRL_SET_SIGALGS_LIST, value);
    case 32:
        return text_list(cctx, SSL_CTRL_SET_CLIENT_SIGALGS_LIST, value);
    case 33:
    case 34:
        return text_list(cctx, SSL_CTRL_SET_GROUPS_LIST, value);
    case 35:
        return attached ? ecdh_param(cctx, value) : 1;
    case 36:
        if (cctx->ctx != nullptr)
            return SSL_CTX_set_cipher_list(cctx->ctx, value);
        return cctx->ssl != nullptr ? SSL_set_cipher_list(cctx->ssl, value) : 1;
    case 37:
        if (cctx->ctx != nullptr)
            return SSL_CTX_set_ciphersuites(cctx->ctx, value);
        return cctx->ssl != nullptr ? SSL_set_ciphersuites(cctx->ssl, value) : 1;
    case 38:
        return value_list(cctx, value, kProtocols);
    case 39:
        return version_bound(cctx, value, cctx->min_version);
    case 40:
        return version_bound(cctx, value, cctx->max_version);
    case 41:
        return value_list(cctx, value, kOptions);
    case 42:
        return value_list(cctx, value, kVerifyModes);
    case 43:
        return cert_file(cctx, value);
    case 44:
        return key_file(cctx, value);
    case 45:
        return cctx->ctx != nullptr ? SSL_CTX_use_serverinfo_file(cctx->ctx, value) : 1;
    case 46:
    case 47:
    case 48:
        // The kind tells add_to_store what the value names: 3 a directory, 2 a file, and anything
        // else a store. The verify rows below use the same mapping.
        return add_to_store(cctx, value, true, row == 46 ? 3 : row == 47 ? 2 : 5);
    case 49:
    case 50:
    case 51:
        return add_to_store(cctx, value, false, row == 49 ? 3 : row == 50 ? 2 : 5);
    case 52:
    case 53:
        return ca_names(cctx, value, 2);
    case 54:
    case 55:
        return ca_names(cctx, value, 3);
    case 56:
    case 57:
        return ca_names(cctx, value, 5);
    case 58:
        return dh_params(cctx, value);
    case 59:
        return record_padding(cctx, value);
    case 60:
        return num_tickets(cctx, value);
    default:
        return 0;
    }
}

extern "C" int SSL_CONF_CTX_finish(SSL_CONF_CTX *cctx)
{
    int rv = 1;
    CERT *c = nullptr;
    if (cctx->ctx != nullptr)
        c = cctx->ctx->cert;
    else if (SSL_CONNECTION *sc = conn(cctx))
        c = sc->cert;
    if (c != nullptr && (cctx->flags & SSL_CONF_FLAG_REQUIRE_PRIVATE) != 0) {
        // Looks for slots whose certificate came from a file but which still have no private key,
        // and tries that same file. A failure sets the result to 0, yet the remaining slots are
        // still tried and the CA names still handed over.
        for (size_t i = 0; i < cctx->num_cert_filename && i < c->ssl_pkey_num; i++) {
            const char *p = cctx->cert_filename[i];
            if (p != nullptr && c->pkeys[i].privatekey == nullptr
                && (cctx->flags & SSL_CONF_FLAG_CERTIFICATE) != 0
                && key_file(cctx, p) <= 0)
                rv = 0;
        }
    }
    if (cctx->canames != nullptr) {
        if (cctx->ssl != nullptr)
            SSL_set_ca_names(cctx->ssl, cctx->canames);
        else if (cctx->ctx != nullptr)
            SSL_CTX_set_ca_names(cctx->ctx, cctx->canames);
        else
            TESSARN_sk_pop_free(cctx->canames, reinterpret_cast<TESSARN_sk_freefunc>(X509_NAME_free));
        // The stack has been passed on or freed by now, so the pointer is cleared; a second finish
        // then does not use it again, and later commands start a new list.
        cctx->canames = nullptr;
    }
    return rv;
}
