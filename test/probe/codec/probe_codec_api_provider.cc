// The in-test provider of probe_codec_api (see probe_codec_api.h). Every
// function reaches the caller's stream through a bridge BIO over the core
// BIO, made in the provider's child library context.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "probe_codec_api.h"
#include "tessarn/bio.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/encoder.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"

namespace {

// Implements both codec stages and the tables through which the library finds them.
// apitest_provider_init creates a child library context, which becomes the provider context;
// codec_newctx passes it on as the context of each codec, and apitest_teardown frees it.
// apitest_query returns the algorithm rows, whose properties name the form each stage reads or
// writes and so let the stages be chained. FN erases the function types, so each function's
// signature must fit the identifier beside it in the dispatch table.
#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

const char kBeginLine[] = "-----BEGIN " KEY_NAME "-----\n";
// Begins with the newline that closes the data, so the data between the two lines carries no
// newline of its own.
const char kEndLine[] = "\n-----END " KEY_NAME "-----\n";
constexpr size_t kBeginLen = sizeof(kBeginLine) - 1;  // 25
constexpr size_t kEndLen = sizeof(kEndLine) - 1;      // 24
const char kKeyPrefix[] = "test-key-v1:";
// One less than the buffers hold, which leaves room for the NUL.
constexpr size_t kMaxRead = 1023;

void *codec_newctx(void *provctx)
{
    // The codecs keep no state, so the shared child context serves as theirs. codec_freectx must
    // therefore leave it alone.
    return provctx;
}

void codec_freectx(void *)
{
}

// Reads up to 1023 bytes (until a read yields nothing) and terminates them.
size_t read_all(void *provctx, TSRN_CORE_BIO *cin, char (&buf)[kMaxRead + 1])
{
    // If the bridge can't be made, the result is an empty string, which both decoders decline as
    // foreign input.
    BIO *in = BIO_new_from_core_bio(static_cast<TSRN_LIB_CTX *>(provctx), cin);
    size_t len = 0;
    if (in != nullptr) {
        // A single read may return less than asked for, so reading goes on until nothing comes or
        // the buffer is full.
        while (len < kMaxRead) {
            const int n = BIO_read(in, buf + len, static_cast<int>(kMaxRead - len));
            if (n <= 0)
                break;
            len += static_cast<size_t>(n);
        }
        BIO_free(in);
    }
    buf[len] = '\0';
    return len;
}

int test_key_encode(void *ctx, TSRN_CORE_BIO *cout, const void *obj,
                    const TSRN_PARAM obj_abstract[], int selection, TSRN_PASSPHRASE_CALLBACK *,
                    void *)
{
    const auto *key = static_cast<const test_key *>(obj);
    // Takes a concrete key only, with exactly the selection the tests set. Seed 666 is the planned
    // failure used by test_encode_failures.
    if (key == nullptr || obj_abstract != nullptr || selection != TEST_SELECTION
        || key->seed == 666)
        return 0;
    BIO *out = BIO_new_from_core_bio(static_cast<TSRN_LIB_CTX *>(ctx), cout);
    if (out == nullptr)
        return 0;
    // Writes neither a newline nor a NUL: seed 999 with "to-data" gives the 23 bytes
    // "test-key-v1:999:to-data".
    const int n = BIO_printf(out, "%s%u:%s", kKeyPrefix, key->seed, key->label);
    BIO_free(out);
    return n > 0 ? 1 : 0;
}

// A UTF-8 string parameter of exactly the given text.
bool utf8_is(const TSRN_PARAM *params, const char *key, const char *want)
{
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, key);
    // The length must match as well as the bytes, so a longer value with the same beginning fails
    // and the value needs no terminator.
    return p != nullptr && p->data_type == TSRN_PARAM_UTF8_STRING
           && p->data_bytes == strlen(want) && memcmp(p->data, want, p->data_bytes) == 0;
}

int inter_encode(void *ctx, TSRN_CORE_BIO *cout, const void *obj, const TSRN_PARAM obj_abstract[],
                 int, TSRN_PASSPHRASE_CALLBACK *, void *)
{
    // Accepts only the abstract form, which is the output of the previous encoder described by
    // parameters, and only for this key type and structure.
    if (obj != nullptr || obj_abstract == nullptr
        || !utf8_is(obj_abstract, TSRN_OBJECT_PARAM_DATA_STRUCTURE, STRUCTURE_NAME)
        || !utf8_is(obj_abstract, TSRN_OBJECT_PARAM_DATA_TYPE, KEY_NAME))
        return 0;
    const TSRN_PARAM *data = TSRN_PARAM_locate_const(obj_abstract, TSRN_OBJECT_PARAM_DATA);
    if (data == nullptr || data->data_type != TSRN_PARAM_OCTET_STRING)
        return 0;
    BIO *out = BIO_new_from_core_bio(static_cast<TSRN_LIB_CTX *>(ctx), cout);
    if (out == nullptr)
        return 0;
    // Empty data skips the middle write, since writing 0 bytes would not return a positive count
    // and would look like an error.
    const int ok = BIO_write(out, kBeginLine, static_cast<int>(kBeginLen)) > 0
                   && (data->data_bytes == 0
                       || BIO_write(out, data->data, static_cast<int>(data->data_bytes)) > 0)
                   && BIO_write(out, kEndLine, static_cast<int>(kEndLen)) > 0;
    BIO_free(out);
    return ok;
}

int inter_decode(void *ctx, TSRN_CORE_BIO *cin, int, TSRN_CALLBACK *data_cb, void *data_cbarg,
                 TSRN_PASSPHRASE_CALLBACK *, void *)
{
    char buf[kMaxRead + 1];
    // The size check, at least 25 + 24 = 49 bytes, keeps the two lines from overlapping and the
    // offsets inside buf. An input of 72 bytes leaves 23 bytes of data, starting at offset 25.
    const size_t len = read_all(ctx, cin, buf);
    // Not our input: the chain goes on without an object from here.
    if (len < kBeginLen + kEndLen || memcmp(buf, kBeginLine, kBeginLen) != 0
        || memcmp(buf + len - kEndLen, kEndLine, kEndLen) != 0)
        return 1;
    char data_type[] = KEY_NAME;
    char structure[] = STRUCTURE_NAME;
    char input_type[] = INTER_NAME;
    // The parameters point into this stack frame, so they are valid only during the callback. The
    // input type "inter" is what test_key_decode declares as its input.
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_octet_string(TSRN_OBJECT_PARAM_DATA, buf + kBeginLen,
                                          len - kBeginLen - kEndLen),
        TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_TYPE, data_type, 0),
        TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_STRUCTURE, structure, 0),
        TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_INPUT_TYPE, input_type, 0),
        TSRN_PARAM_construct_end(),
    };
    return data_cb(params, data_cbarg);
}

int test_key_decode(void *ctx, TSRN_CORE_BIO *cin, int, TSRN_CALLBACK *data_cb, void *data_cbarg,
                    TSRN_PASSPHRASE_CALLBACK *, void *)
{
    char buf[kMaxRead + 1];
    read_all(ctx, cin, buf);
    const size_t plen = sizeof(kKeyPrefix) - 1;
    // The digit test comes first because strtoul would also accept leading spaces or a sign. The
    // cast keeps isdigit within its valid range.
    if (strncmp(buf, kKeyPrefix, plen) != 0 || !isdigit(static_cast<unsigned char>(buf[plen])))
        return 1;
    char *end = nullptr;
    const unsigned long seed = strtoul(buf + plen, &end, 10);
    // "12" without a colon stops at the NUL and is declined, and so is 4294967296, which doesn't
    // fit the 32-bit seed.
    if (*end != ':' || seed > UINT32_MAX)
        return 1;
    auto *key = static_cast<test_key *>(CRYPTO_zalloc(sizeof(test_key), __FILE__, __LINE__));
    // Returns 0 for a real failure, whereas foreign input above returns 1 so that the chain can go
    // on.
    if (key == nullptr)
        return 0;
    key->seed = static_cast<uint32_t>(seed);
    // Copies at most 31 characters into zeroed memory, so the last byte stays NUL.
    strncpy(key->label, end + 1, sizeof(key->label) - 1);
    char data_type[] = KEY_NAME;
    char structure[] = STRUCTURE_NAME;
    // The reference is the address of the pointer key, not of the record, so its size is that of a
    // pointer; test_key_export relies on this.
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_octet_string(TSRN_OBJECT_PARAM_REFERENCE, &key, sizeof(key)),
        TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_TYPE, data_type, 0),
        TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_STRUCTURE, structure, 0),
        TSRN_PARAM_construct_end(),
    };
    const int ret = data_cb(params, data_cbarg);
    // The key lives only as long as the callback, so the receiver must export what it wants before
    // returning.
    CRYPTO_free(key, __FILE__, __LINE__);
    return ret;
}

int test_key_export(void *, const void *reference, size_t reference_sz, TSRN_CALLBACK *export_cb,
                    void *export_cbarg)
{
    // Checks the size before reading the pointer back out of the reference.
    if (reference_sz != sizeof(test_key *))
        return 0;
    test_key *key = *static_cast<test_key *const *>(reference);
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_uint("seed", &key->seed),
        TSRN_PARAM_construct_utf8_string("label", key->label, 0),
        TSRN_PARAM_construct_end(),
    };
    return export_cb(params, export_cbarg);
}

const TSRN_DISPATCH_ENTRY kTestKeyEncoder[] = {
    {TSRN_FUNC_ENCODER_NEWCTX, FN(codec_newctx)},
    {TSRN_FUNC_ENCODER_FREECTX, FN(codec_freectx)},
    {TSRN_FUNC_ENCODER_ENCODE, FN(test_key_encode)},
    {0, nullptr},
};
const TSRN_DISPATCH_ENTRY kInterEncoder[] = {
    {TSRN_FUNC_ENCODER_NEWCTX, FN(codec_newctx)},
    {TSRN_FUNC_ENCODER_FREECTX, FN(codec_freectx)},
    {TSRN_FUNC_ENCODER_ENCODE, FN(inter_encode)},
    {0, nullptr},
};
// Only this decoder has an export function, because it alone yields an object reference; the other
// yields data.
const TSRN_DISPATCH_ENTRY kTestKeyDecoder[] = {
    {TSRN_FUNC_DECODER_NEWCTX, FN(codec_newctx)},
    {TSRN_FUNC_DECODER_FREECTX, FN(codec_freectx)},
    {TSRN_FUNC_DECODER_DECODE, FN(test_key_decode)},
    {TSRN_FUNC_DECODER_EXPORT_OBJECT, FN(test_key_export)},
    {0, nullptr},
};
const TSRN_DISPATCH_ENTRY kInterDecoder[] = {
    {TSRN_FUNC_DECODER_NEWCTX, FN(codec_newctx)},
    {TSRN_FUNC_DECODER_FREECTX, FN(codec_freectx)},
    {TSRN_FUNC_DECODER_DECODE, FN(inter_decode)},
    {0, nullptr},
};

// The key encoder's output "inter" feeds the second row, whose output is "pem".
const TSRN_ALGORITHM_ROW kEncoders[] = {
    {KEY_NAME, "provider=apitest,output=inter,structure=test-structure", kTestKeyEncoder,
     nullptr},
    {INTER_NAME, "provider=apitest,output=pem", kInterEncoder, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// The mirror image: "pem" is read by the second row, and its result by the first.
const TSRN_ALGORITHM_ROW kDecoders[] = {
    {KEY_NAME, "provider=apitest,input=inter,structure=test-structure", kTestKeyDecoder,
     nullptr},
    {INTER_NAME, "provider=apitest,input=pem", kInterDecoder, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const TSRN_ALGORITHM_ROW *apitest_query(void *, int operation_id, int *no_cache)
{
    *no_cache = 0;
    switch (operation_id) {
    case TSRN_OP_ENCODER:
        return kEncoders;
    case TSRN_OP_DECODER:
        return kDecoders;
    default:
        return nullptr;
    }
}

void apitest_teardown(void *provctx)
{
    TSRN_LIB_CTX_free(static_cast<TSRN_LIB_CTX *>(provctx));
}

const TSRN_DISPATCH_ENTRY kProviderTable[] = {
    {TSRN_FUNC_PROVIDER_QUERY_OPERATION, FN(apitest_query)},
    {TSRN_FUNC_PROVIDER_TEARDOWN, FN(apitest_teardown)},
    {0, nullptr},
};

}  // namespace

extern "C" int apitest_provider_init(const TSRN_CORE_HANDLE *handle,
                                     const TSRN_DISPATCH_ENTRY *in,
                                     const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    // On failure neither output has been set, so the caller gets no table and no context to tear
    // down.
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new_child(handle, in);
    if (libctx == nullptr)
        return 0;
    *out = kProviderTable;
    *provctx = libctx;
    return 1;
}
