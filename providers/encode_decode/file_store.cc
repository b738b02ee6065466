// The "file" store loader: reads every object of a file through a decoder
// chain, or lists a directory and hands each entry's name out, optionally
// only the names a hashed certificate directory gives to one subject.
#include "file_store.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "tessarn/evp.h"
#include "../prov_ctx.h"
#include "any2obj.h"
#include "crypto/prov_util.h"
#include "internal/files.h"
#include "tessarn/bio.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/dir.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/store.h"
#include "tessarn/str.h"
#include "tessarn/x509.h"

namespace {

// Serves a store over a file, an attached input handle or a directory, through one context whose
// kind, fixed when it is made, picks the path for loading, the end test and freeing. File input
// runs through a decoder chain built at the first load from the parameters set up to then, and
// each load continues where the last one stopped. A directory is read one entry ahead: opening
// reads the first, and each load hands out the name it holds and fetches the next, which lets the
// end test answer without touching the directory.
#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

// Expected object types (the store's codes).
constexpr int kExpectAny = 0;
constexpr int kExpectPubkey = 3;
constexpr int kExpectPkey = 4;
constexpr int kExpectCert = 5;
constexpr int kExpectCrl = 6;
constexpr int kExpectSkey = 7;


// One state for both kinds, of which only the fields of the current kind are used. A zeroed
// context is a kFile one with null pointers, so ctx_free can take it at any stage of construction.
struct FileCtx {
    void *provctx;
    char *uri;
    enum { kFile, kDir } kind;
    // A file.
    BIO *in;
    TSRN_DECODER_CTX *dctx;
    char *input_type;
    char *propq;
    TsrnStoreChainCallback chain_cb;
    // A directory.
    TESSARN_DIR_CTX *dirctx;
    const char *dir_path;  // inside uri
    const char *ahead;  // the entry read ahead, or null
    bool end_reached;
    // Eight hex digits and the terminator; an empty string means that no subject filter is set.
    char search_name[9];
    // The errno of the latest directory read, kept because the failure may be reported only by a
    // later load.
    int last_errno;
    int expected_type;
    // Set when the decoder chain cannot be built; file_eof then reports the end, so a caller that
    // loads until the end stops.
    bool load_failed;
};

TSRN_LIB_CTX *libctx_of(void *provctx)
{
    return reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
}

// Ignores case, so "FILE:" counts as "file:". A string shorter than the prefix ends the comparison
// at its terminator.
bool has_prefix(const char *s, const char *prefix)
{
    return TESSARN_ascii_ncasecmp(s, prefix, strlen(prefix)) == 0;
}

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether p begins with a drive letter, ":" and "/".
bool drive_at(const char *p)
{
    // The tests run left to right and stop at the first mismatch, so a short string such as "c:"
    // is not read past its terminator.
    return is_ascii_letter(p[0]) && p[1] == ':' && p[2] == '/';
}

// The path to use for uri (null when there is none, with errors recorded)
// and whether it names a directory.
const char *resolve(const char *uri, bool *is_dir)
{
    ERR_set_mark();
    if (!has_prefix(uri, "file://")) {
        const int kind = tsrn_path_is_directory(uri);
        if (kind >= 0) {
            ERR_pop_to_mark();
            *is_dir = kind == 1;
            return uri;
        }
        // Kept in case the URI reading fails as well; success there pops back to the mark and
        // removes it.
        ERR_raise_data(ERR_LIB_SYS, errno, "calling stat(%s)", uri);
    }
    const char *path = nullptr;
    size_t auth_len = 0;
    switch (tsrn_file_uri_path(uri, &path, &auth_len)) {
    case 0:
        ERR_raise_data(ERR_LIB_TSRN_STORE, TSRN_STORE_R_URI_AUTHORITY_UNSUPPORTED, "%.*s",
                       static_cast<int>(auth_len), path);
        ERR_clear_last_mark();
        return nullptr;
    case 1: {
        const int kind = tsrn_path_is_directory(path);
        if (kind >= 0) {
            ERR_pop_to_mark();
            *is_dir = kind == 1;
            return path;
        }
        ERR_raise_data(ERR_LIB_SYS, errno, "calling stat(%s)", path);
        break;
    }
    default:
        break;
    }
    ERR_clear_last_mark();
    return nullptr;
}

FileCtx *ctx_new(void *provctx)
{
    auto *ctx = static_cast<FileCtx *>(TSRN_zalloc(sizeof(FileCtx)));
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PROV_LIB);
        return nullptr;
    }
    ctx->provctx = provctx;
    return ctx;
}

// Accepts null and half-built contexts. dirctx is null when the first directory read never got a
// listing.
void ctx_free(FileCtx *ctx)
{
    if (ctx == nullptr)
        return;
    if (ctx->kind == FileCtx::kDir) {
        if (ctx->dirctx != nullptr)
            TESSARN_DIR_end(&ctx->dirctx);
    } else {
        BIO_free_all(ctx->in);
        TSRN_DECODER_CTX_free(ctx->dctx);
        TSRN_free(ctx->propq);
        TSRN_free(ctx->input_type);
    }
    TSRN_free(ctx->uri);
    TSRN_free(ctx);
}

// Reads the next directory entry ahead; the end of the listing without an
// error sets the end flag.
void read_ahead(FileCtx *ctx)
{
    // A null entry means either the end or an error, and only errno tells them apart, so a value
    // left by an earlier call has to be cleared first.
    errno = 0;
    ctx->ahead = TESSARN_DIR_read(&ctx->dirctx, ctx->dir_path);
    ctx->last_errno = errno;
    if (ctx->ahead == nullptr && ctx->last_errno == 0)
        ctx->end_reached = true;
}

void *file_open(void *provctx, const char *uri)
{
    bool is_dir = false;
    const char *path = uri != nullptr ? resolve(uri, &is_dir) : nullptr;
    if (path == nullptr)
        return nullptr;
    if (is_dir) {
        FileCtx *ctx = ctx_new(provctx);
        if (ctx == nullptr)
            return nullptr;
        ctx->kind = FileCtx::kDir;
        if ((ctx->uri = TSRN_strdup(uri)) == nullptr) {
            ctx_free(ctx);
            return nullptr;
        }
        // Moves the path onto the context's own copy at the same offset: for "file:/tmp" the
        // offset is 5 and dir_path is "/tmp". It must not be freed separately.
        ctx->dir_path = ctx->uri + (path - uri);
        read_ahead(ctx);
        // A null entry without an error is an empty listing, which opens normally with the end
        // flag already set.
        if (ctx->ahead == nullptr && ctx->last_errno != 0) {
            ERR_raise_data(ERR_LIB_SYS, ctx->last_errno, "Calling TESSARN_DIR_read(\"%s\")", path);
            ctx_free(ctx);
            return nullptr;
        }
        return ctx;
    }
    BIO *in = BIO_new_file(path, "rb");
    if (in == nullptr)
        return nullptr;
    FileCtx *ctx = ctx_new(provctx);
    // ctx->in is still null here, so freeing both the BIO and the context does not free the BIO
    // twice.
    if (ctx == nullptr || (ctx->uri = TSRN_strdup(uri)) == nullptr) {
        BIO_free(in);
        ctx_free(ctx);
        return nullptr;
    }
    ctx->kind = FileCtx::kFile;
    ctx->in = in;
    return ctx;
}

// An attached context has no uri, which is why set_subject checks for null before printing it.
void *file_attach(void *provctx, TSRN_CORE_BIO *cin)
{
    BIO *in = tsrn_bio_new_from_core_bio(provctx, cin);
    if (in == nullptr)
        return nullptr;
    FileCtx *ctx = ctx_new(provctx);
    if (ctx == nullptr) {
        BIO_free(in);
        return nullptr;
    }
    ctx->kind = FileCtx::kFile;
    ctx->in = in;
    return ctx;
}

const TSRN_PARAM kSettable[] = {
    {TSRN_STORE_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"expect", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {TSRN_STORE_PARAM_SUBJECT, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"input-type", TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *file_settable_ctx_params(void *)
{
    return kSettable;
}

// The old string is released only once the new copy exists, so a failure leaves the slot as it
// was.
bool replace_copy(char **slot, const TSRN_PARAM *p)
{
    char *copy = nullptr;
    if (!TSRN_PARAM_get_utf8_string(p, &copy, 0))
        return false;
    TSRN_free(*slot);
    *slot = copy;
    return true;
}

// The subject entry: a directory searches for its hash; a file refuses.
int set_subject(FileCtx *ctx, const TSRN_PARAM *p)
{
    const void *der = nullptr;
    size_t der_len = 0;
    // The limit keeps the cast to long positive even where long has 32 bits.
    if (!TSRN_PARAM_get_octet_string_ptr(p, &der, &der_len) || der_len > 0x7FFFFFFF)
        return 0;
    const auto *in = static_cast<const unsigned char *>(der);
    X509_NAME *name = d2i_X509_NAME(nullptr, &in, static_cast<long>(der_len));
    if (name == nullptr)
        return 0;
    int ok = 0;
    if (ctx->kind == FileCtx::kDir) {
        // The hash call sets ok. The mask keeps the text at eight digits where long is wider, and
        // zeros pad it to match the file names: 0x1a2b3c becomes "001a2b3c".
        const unsigned long hash = X509_NAME_hash_ex(name, libctx_of(ctx->provctx), nullptr, &ok);
        snprintf(ctx->search_name, sizeof(ctx->search_name), "%08lx", hash & 0xFFFFFFFFUL);
    } else {
        char *text = X509_NAME_oneline(name, nullptr, 0);
        // ok stays 0 on this path, so setting a subject on a file or an attached handle fails.
        ERR_raise_data(ERR_LIB_PROV, PROV_R_SEARCH_ONLY_SUPPORTED_FOR_DIRECTORIES,
                       "uri=%s:subject=%s", ctx->uri != nullptr ? ctx->uri : "",
                       text != nullptr ? text : "");
        TSRN_free(text);
    }
    X509_NAME_free(name);
    return ok;
}

int file_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<FileCtx *>(vctx);
    if (ctx == nullptr)
        return 0;
    enum { kProps, kInputType, kExpect, kSubject };
    static const tsrn_prov::Key keys[] = {
        {TSRN_STORE_PARAM_PROPERTIES, kProps},
        {"input-type", kInputType},
        {"expect", kExpect},
        {TSRN_STORE_PARAM_SUBJECT, kSubject},
    };
    tsrn_prov::Decoded d;
    if (!tsrn_prov::decode(params, keys, &d))
        return 0;
    // A directory hands out names without decoding anything, so it accepts these two entries and
    // ignores them.
    if (ctx->kind == FileCtx::kFile) {
        if (d.p[kProps] != nullptr && !replace_copy(&ctx->propq, d.p[kProps]))
            return 0;
        if (d.p[kInputType] != nullptr && !replace_copy(&ctx->input_type, d.p[kInputType]))
            return 0;
    }
    if (d.p[kExpect] != nullptr && !TSRN_PARAM_get_int(d.p[kExpect], &ctx->expected_type))
        return 0;
    if (d.p[kSubject] != nullptr && !set_subject(ctx, d.p[kSubject]))
        return 0;
    return 1;
}

// ---- Loading from a file ----

bool keep_decoder(const char *input_type, void *arg)
{
    auto *ctx = static_cast<FileCtx *>(arg);
    // Keeps decoders of the requested input type; "PEM" also lets "der" through, because PEM
    // decoding hands DER to the next decoder. With "DER" requested, a PEM decoder is dropped.
    if (ctx->input_type != nullptr && TESSARN_ascii_casecmp(ctx->input_type, input_type) != 0
        && !(TESSARN_ascii_casecmp(ctx->input_type, "PEM") == 0
             && TESSARN_ascii_casecmp(input_type, "der") == 0))
        return false;
    // Raw input is taken only when a symmetric key was asked for by kExpectSkey.
    return TESSARN_ascii_casecmp(input_type, "raw") != 0 || ctx->expected_type == kExpectSkey;
}

// Gives the chain a starting structure. Private keys use the encrypted form, whose decoder also
// passes a plain PrivateKeyInfo; null, as for kExpectAny or kExpectSkey, names none.
const char *structure_for(int expected_type)
{
    switch (expected_type) {
    case kExpectPubkey:
        return "SubjectPublicKeyInfo";
    case kExpectPkey:
        return "EncryptedPrivateKeyInfo";
    case kExpectCert:
        return "Certificate";
    case kExpectCrl:
        return "CertificateList";
    default:
        return nullptr;
    }
}

int load_file(FileCtx *ctx, TSRN_CALLBACK *object_cb, void *object_cbarg,
              TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg)
{
    if (ctx->dctx == nullptr) {
        ctx->dctx = tsrn_store_chain_new(ctx->provctx, ctx->input_type,
                                         structure_for(ctx->expected_type), ctx->propq,
                                         keep_decoder, ctx);
        if (ctx->dctx == nullptr) {
            ctx->load_failed = true;
            return 0;
        }
    }
    // The chain is reused between loads, but the callbacks and their arguments belong to one call
    // and are set again each time.
    if (!tsrn_store_chain_set_callback(ctx->dctx, &ctx->chain_cb, object_cb, object_cbarg, pw_cb,
                                       pw_cbarg))
        return 0;
    ERR_set_mark();
    const int ok = TSRN_DECODER_from_bio(ctx->dctx, ctx->in);
    const unsigned long err = ERR_peek_last_error();
    // Running out of objects at the end of the input is no error.
    if (BIO_eof(ctx->in) && ERR_GET_LIB(err) == ERR_LIB_TSRN_DECODER
        && ERR_GET_REASON(err) == ERR_R_UNSUPPORTED)
        ERR_pop_to_mark();
    else
        ERR_clear_last_mark();
    return ok;
}

// ---- Listing a directory ----

// Whether an entry name is one a hashed directory gives the searched
// subject: the hash, ".", then digits ("r" and digits for a CRL).
bool hashed_name_matches(const FileCtx *ctx, const char *name)
{
    const int expect = ctx->expected_type;
    if (expect != kExpectAny && expect != kExpectCert && expect != kExpectCrl)
        return false;
    const size_t n = strlen(ctx->search_name);
    if (TESSARN_ascii_ncasecmp(name, ctx->search_name, n) != 0 || name[n] != '.')
        return false;
    const char *p = name + n + 1;
    if (*p == 'r') {
        if (expect == kExpectCert)
            return false;
        p++;
    } else if (expect == kExpectCrl) {
        return false;
    }
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9')
        p++;
    return *p == '\0';
}

// The URI joined with an entry name, or null on allocation failure.
char *join_name(const char *uri, const char *entry)
{
    const size_t ulen = strlen(uri);
    // A trailing slash or backslash already separates. "certs" and "a.pem" need 5 + 1 + 5 + 1 = 12
    // bytes, the last for the terminator.
    const bool sep = ulen == 0 || (uri[ulen - 1] != '/' && uri[ulen - 1] != '\\');
    const size_t len = ulen + (sep ? 1 : 0) + strlen(entry) + 1;
    auto *name = static_cast<char *>(TSRN_malloc(len));
    if (name != nullptr)
        snprintf(name, len, "%s%s%s", uri, sep ? "/" : "", entry);
    return name;
}

int load_dir(FileCtx *ctx, TSRN_CALLBACK *object_cb, void *object_cbarg)
{
    char *name = nullptr;
    while (name == nullptr && ctx->ahead != nullptr) {
        const char *entry = ctx->ahead;
        // Skips ".", ".." and hidden entries, whether or not a subject is set.
        const bool take = entry[0] != '.'
                          && (ctx->search_name[0] == '\0' || hashed_name_matches(ctx, entry));
        // Returning before read_ahead leaves the entry in place, so a later load can try it again.
        if (take && (name = join_name(ctx->uri, entry)) == nullptr)
            return 0;
        // Runs after the name was copied, since it replaces the entry. A read error here does not
        // spoil the name in hand; the next load finds no entry and raises it.
        read_ahead(ctx);
    }
    // With a subject set, the rest of the listing may hold no match, so a load can return 0 with
    // no error although file_eof had not yet reported the end.
    if (name == nullptr) {
        if (!ctx->end_reached)
            ERR_raise(ERR_LIB_SYS, ctx->last_errno);
        return 0;
    }
    int kind = TSRN_STORE_OBJECT_NAME;
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_int(TSRN_STORE_OBJECT_PARAM_TYPE, &kind),
        TSRN_PARAM_construct_utf8_string(TSRN_STORE_OBJECT_PARAM_DATA, name, 0),
        TSRN_PARAM_construct_end(),
    };
    // name is freed right after the callback, which has to copy it to keep it.
    const int ok = object_cb(params, object_cbarg);
    TSRN_free(name);
    return ok;
}

int file_load(void *vctx, TSRN_CALLBACK *object_cb, void *object_cbarg,
              TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg)
{
    auto *ctx = static_cast<FileCtx *>(vctx);
    if (ctx->kind == FileCtx::kDir)
        return load_dir(ctx, object_cb, object_cbarg);
    return load_file(ctx, object_cb, object_cbarg, pw_cb, pw_cbarg);
}

int file_eof(void *vctx)
{
    auto *ctx = static_cast<FileCtx *>(vctx);
    if (ctx->load_failed)
        return 1;
    if (ctx->kind == FileCtx::kDir)
        return ctx->end_reached ? 1 : 0;
    // Bytes still buffered in the BIO count as input left, so both tests have to agree on the end.
    return BIO_pending(ctx->in) == 0 && BIO_eof(ctx->in) ? 1 : 0;
}

int file_close(void *vctx)
{
    ctx_free(static_cast<FileCtx *>(vctx));
    return 1;
}

}  // namespace

// Returns 1 with the path, 0 with the unsupported authority in path and auth_len, or -1 with
// neither set when uri has no "file:" prefix. The path points into uri, so percent escapes stay as
// written.
int tsrn_file_uri_path(const char *uri, const char **path, size_t *auth_len)
{
    if (!has_prefix(uri, "file:"))
        return -1;
    const char *p = uri + 5;
    if (p[0] == '/' && p[1] == '/') {
        const char *after = p + 2;
        if (has_prefix(after, "localhost/")) {
            p = after + 9;
        } else if (after[0] == '/') {
            p = after;
        } else if (drive_at(after)) {
            p = after;
        } else {
            const char *slash = strchr(after, '/');
            *path = after;
            *auth_len = slash != nullptr ? static_cast<size_t>(slash - after) : strlen(after);
            return 0;
        }
    }
    if (p[0] == '/' && drive_at(p + 1))
        p++;
    *path = p;
    return 1;
}

// The FN casts hide the signatures from the compiler, so a changed parameter list has to be
// checked by hand against what the id's caller expects.
const TSRN_DISPATCH_ENTRY tsrn_file_store_functions[] = {
    {TSRN_FUNC_STORE_OPEN, FN(file_open)},
    {TSRN_FUNC_STORE_ATTACH, FN(file_attach)},
    {TSRN_FUNC_STORE_SETTABLE_CTX_PARAMS, FN(file_settable_ctx_params)},
    {TSRN_FUNC_STORE_SET_CTX_PARAMS, FN(file_set_ctx_params)},
    {TSRN_FUNC_STORE_LOAD, FN(file_load)},
    {TSRN_FUNC_STORE_EOF, FN(file_eof)},
    {TSRN_FUNC_STORE_CLOSE, FN(file_close)},
    {0, nullptr},
};
