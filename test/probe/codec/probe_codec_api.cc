// The public encoder and decoder chain interfaces (contexts, instance
// getters, output to BIO, memory and file) over the program's own provider
// "apitest-prov" (probe_codec_api_provider.cc), registered as a built-in
// provider of a library context of its own.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "probe_codec_api.h"
#include "tessarn/bio.h"
#include "tessarn/buffer.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/encoder.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"
#include "testutil.h"

namespace {

// Runs two-stage chains in both directions and counts the callbacks they make. When encoding,
// enc_construct supplies a test_key, the key encoder turns it into text and the inter encoder
// wraps that in PEM lines. When decoding, the stages run in reverse: dec_construct is offered the
// object of each stage, declines the first and has the second exported through export_cb into a
// dcdata. setup_tests must have filled the three globals here before a test runs, since the
// fetches use testctx and the non-seekable source uses nonseek_meth.
TSRN_LIB_CTX *testctx = nullptr;
TSRN_PROVIDER *testprov = nullptr;
BIO_METHOD *nonseek_meth = nullptr;

// The round trip's file, in the working directory CTest gives the program.
const char kTempName[] = "probe_codec_api.tmp";

// Result and counters of one decode. It lives on the test's stack and is lent to the context as
// construct data, so it has to outlive that context.
struct dcdata {
    unsigned int seed;
    // Twice the size of the label in test_key, so a label that comes back cut was cut by the
    // provider and not by the export.
    char label[64];
    // Set last in export_cb, so a nonzero value means that both the seed and the label were read.
    int constructed;
    int construct_calls;
    int cleanup_calls;
};

// Construct data of one encoder context. It is allocated zeroed, so fail and the counter start at
// 0; the key is borrowed from the test.
struct cdata {
    test_key *key;
    // Nonzero makes enc_construct return null, as if no object could be produced.
    int fail;
    int cleanup_calls;
};

// A read position over borrowed bytes; pos never passes len.
struct nonseek_state {
    const unsigned char *data;
    size_t len;
    size_t pos;
};

// The PEM block the chain must produce for key; its length, 0 on failure.
size_t make_expected(const test_key &key, char (&buf)[256])
{
    // For seed 999 and label "to-data" the lines take 25 and 24 bytes and the text between them
    // 23, which makes 72.
    const int n = snprintf(buf, sizeof(buf),
                           "-----BEGIN " KEY_NAME "-----\ntest-key-v1:%u:%s\n-----END " KEY_NAME
                           "-----\n",
                           key.seed, key.label);
    // snprintf returns the length it needed, so 256 or more means the text was cut, and that
    // counts as a failure too.
    return n > 0 && static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : 0;
}

test_key make_key(unsigned int seed, const char *label)
{
    test_key key{};
    key.seed = seed;
    // Cuts a label longer than 31 characters and still terminates it.
    snprintf(key.label, sizeof(key.label), "%s", label);
    return key;
}

// Gives the chain its input object. The key is only lent, so the test keeps it alive during the
// encode; a null return makes the encode fail.
const void *enc_construct(TSRN_ENCODER_INSTANCE *inst, void *arg)
{
    auto *c = static_cast<cdata *>(arg);
    if (c->fail)
        return nullptr;
    // The stage that asks for the object is the one that puts out "inter", so it is the key
    // encoder. The structure is expected even when the context has none set, as in
    // test_chain_encode_to_data, so it has to come from the encoder's own properties.
    if (!TEST_true(TSRN_ENCODER_is_a(TSRN_ENCODER_INSTANCE_get_encoder(inst), KEY_NAME))
        || !TEST_ptr(TSRN_ENCODER_INSTANCE_get_encoder_ctx(inst))
        || !TEST_str_eq(TSRN_ENCODER_INSTANCE_get_output_type(inst), INTER_NAME)
        || !TEST_str_eq(TSRN_ENCODER_INSTANCE_get_output_structure(inst), STRUCTURE_NAME))
        return nullptr;
    return c->key;
}

void enc_cleanup(void *arg)
{
    // Counts only: the key belongs to the test, so there is nothing to release.
    static_cast<cdata *>(arg)->cleanup_calls++;
}

// Receives the parameters built by test_key_export. A return of 0 travels back through
// TSRN_DECODER_export and becomes the result of dec_construct.
int export_cb(const TSRN_PARAM *params, void *arg)
{
    auto *d = static_cast<dcdata *>(arg);
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, "seed");
    // Points at the array inside d, so the getter below copies the text there, up to the 64 bytes
    // it is told of.
    char *label = d->label;
    if (!TEST_ptr(p) || !TEST_true(TSRN_PARAM_get_uint(p, &d->seed)))
        return 0;
    p = TSRN_PARAM_locate_const(params, "label");
    if (!TEST_ptr(p) || !TEST_true(TSRN_PARAM_get_utf8_string(p, &label, sizeof(d->label))))
        return 0;
    d->constructed = 1;
    return 1;
}

int dec_construct(TSRN_DECODER_INSTANCE *inst, const TSRN_PARAM *params, void *arg)
{
    auto *d = static_cast<dcdata *>(arg);
    // Counted before any check, so a declined object counts as well; a good decode therefore makes
    // two calls.
    d->construct_calls++;
    // test_key_decode sends a reference, while inter_decode sends plain data bytes. Returning 0
    // for the latter lets the chain pass the data on to the key decoder.
    const TSRN_PARAM *ref = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_REFERENCE);
    if (ref == nullptr)
        return 0;  // the intermediate object: not ours to take
    int was_set = 0;
    if (!TEST_true(TSRN_DECODER_is_a(TSRN_DECODER_INSTANCE_get_decoder(inst), KEY_NAME))
        || !TEST_ptr(TSRN_DECODER_INSTANCE_get_decoder_ctx(inst))
        || !TEST_str_eq(TSRN_DECODER_INSTANCE_get_input_type(inst), INTER_NAME)
        || !TEST_str_eq(TSRN_DECODER_INSTANCE_get_input_structure(inst, &was_set),
                        STRUCTURE_NAME)
        || !TEST_true(was_set) || !TEST_uint_eq(ref->data_type, TSRN_PARAM_OCTET_STRING))
        return 0;
    // The export has to happen inside this call: test_key_decode frees the key as soon as its
    // callback returns, so a stored reference would dangle.
    return TSRN_DECODER_export(inst, ref->data, ref->data_bytes, export_cb, d);
}

void dec_cleanup(void *arg)
{
    static_cast<dcdata *>(arg)->cleanup_calls++;
}

// The context owns the construct data once it is set (its free releases
// it); *out lends it to the caller for reading the counters.
TSRN_ENCODER_CTX *make_encoder_ctx(test_key *key, const char *structure, cdata **out)
{
    TSRN_ENCODER *key_enc = nullptr, *inter_enc = nullptr;
    TSRN_ENCODER_CTX *ctx = TSRN_ENCODER_CTX_new();
    cdata *c = static_cast<cdata *>(CRYPTO_zalloc(sizeof(cdata), __FILE__, __LINE__));
    // Records who must free c: this function until the context has accepted it, the context from
    // then on.
    bool handed = false;
    if (!TEST_ptr(ctx) || !TEST_ptr(c) || !TEST_true(TSRN_ENCODER_CTX_set_construct_data(ctx, c)))
        goto err;
    // The rest of c is already zero from the allocation, so the key is the one member to fill in.
    c->key = key;
    *out = c;
    // From here on, freeing the context releases c; a second free under err would release it
    // twice.
    handed = true;
    // The count is checked right after the two additions and before TSRN_ENCODER_CTX_add_extra,
    // which may change the number of encoders.
    if (!TEST_ptr(key_enc = TSRN_ENCODER_fetch(testctx, KEY_NAME, nullptr))
        || !TEST_ptr(inter_enc = TSRN_ENCODER_fetch(testctx, INTER_NAME, nullptr))
        || !TEST_true(TSRN_ENCODER_CTX_add_encoder(ctx, key_enc))
        || !TEST_true(TSRN_ENCODER_CTX_add_encoder(ctx, inter_enc))
        || !TEST_int_eq(TSRN_ENCODER_CTX_get_num_encoders(ctx), 2)
        || !TEST_true(TSRN_ENCODER_CTX_add_extra(ctx, testctx, nullptr))
        || !TEST_true(TSRN_ENCODER_CTX_set_output_type(ctx, PEM_NAME))
        || (structure != nullptr
            && !TEST_true(TSRN_ENCODER_CTX_set_output_structure(ctx, structure)))
        || !TEST_true(TSRN_ENCODER_CTX_set_selection(ctx, TEST_SELECTION))
        || !TEST_true(TSRN_ENCODER_CTX_set_construct(ctx, enc_construct))
        || !TEST_true(TSRN_ENCODER_CTX_set_cleanup(ctx, enc_cleanup)))
        goto err;
    // The context goes on using the encoders after this, so it holds references of its own and the
    // fetched ones are dropped on success too.
    TSRN_ENCODER_free(key_enc);
    TSRN_ENCODER_free(inter_enc);
    return ctx;
err:
    TSRN_ENCODER_free(key_enc);
    TSRN_ENCODER_free(inter_enc);
    TSRN_ENCODER_CTX_free(ctx);
    if (!handed)
        CRYPTO_free(c, __FILE__, __LINE__);
    return nullptr;
}

// Builds the chain from "pem" to "inter" to key. Unlike the encoder's construct data, d stays with
// the caller, and it must still exist when the context is freed because dec_cleanup writes to it.
TSRN_DECODER_CTX *make_decoder_ctx(dcdata *d)
{
    TSRN_DECODER *key_dec = nullptr, *inter_dec = nullptr;
    TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new();
    // Any failed step falls into the body, which frees the context and turns the result into null;
    // both paths then share the release of the fetched decoders.
    if (!TEST_ptr(ctx) || !TEST_int_eq(TSRN_DECODER_CTX_get_num_decoders(ctx), 0)
        || !TEST_ptr(key_dec = TSRN_DECODER_fetch(testctx, KEY_NAME, nullptr))
        || !TEST_ptr(inter_dec = TSRN_DECODER_fetch(testctx, INTER_NAME, nullptr))
        || !TEST_true(TSRN_DECODER_CTX_add_decoder(ctx, key_dec))
        || !TEST_true(TSRN_DECODER_CTX_add_decoder(ctx, inter_dec))
        || !TEST_int_eq(TSRN_DECODER_CTX_get_num_decoders(ctx), 2)
        || !TEST_true(TSRN_DECODER_CTX_set_input_type(ctx, PEM_NAME))
        || !TEST_true(TSRN_DECODER_CTX_set_input_structure(ctx, STRUCTURE_NAME))
        || !TEST_true(TSRN_DECODER_CTX_set_selection(ctx, TEST_SELECTION))
        || !TEST_true(TSRN_DECODER_CTX_set_construct(ctx, dec_construct))
        || !TEST_true(TSRN_DECODER_CTX_set_construct_data(ctx, d))
        || !TEST_true(TSRN_DECODER_CTX_set_cleanup(ctx, dec_cleanup))) {
        TSRN_DECODER_CTX_free(ctx);
        ctx = nullptr;
    }
    TSRN_DECODER_free(key_dec);
    TSRN_DECODER_free(inter_dec);
    return ctx;
}

// Hands out the smaller of what is left and what is asked for. With 73 bytes left and a size of 50
// it returns 50, then 23, then 0.
int nonseek_read(BIO *bio, char *buf, int size)
{
    auto *s = static_cast<nonseek_state *>(BIO_get_data(bio));
    if (s->pos >= s->len || size <= 0)
        return 0;
    size_t n = s->len - s->pos;
    if (n > static_cast<size_t>(size))
        n = static_cast<size_t>(size);
    memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
}

// Answers the end-of-data query from pos and len; commands it does not know, such as a reset, give
// 0.
long nonseek_ctrl(BIO *bio, int cmd, long, void *)
{
    auto *s = static_cast<nonseek_state *>(BIO_get_data(bio));
    switch (cmd) {
    case BIO_CTRL_EOF:
        return s->pos >= s->len ? 1 : 0;
    case BIO_CTRL_TELL:
        // A negative position tells the caller that this source can't be positioned.
        return -1;
    default:
        return 0;
    }
}

// ---- Tests ----

int test_chain_encode_to_bio(void)
{
    test_key key = make_key(12345, "chained");
    char expected[256];
    const size_t expected_len = make_expected(key, expected);
    cdata *c = nullptr;
    BIO *out = nullptr;
    BUF_MEM *mem = nullptr;
    int ok = 0;
    TSRN_ENCODER_CTX *ectx = make_encoder_ctx(&key, STRUCTURE_NAME, &c);
    // mem is a view of the buffer inside out and goes away with it. The cleanup count must be
    // exactly one after a successful encode.
    if (!TEST_size_t_gt(expected_len, 0) || !TEST_ptr(ectx) || !TEST_ptr(out = BIO_new(BIO_s_mem()))
        || !TEST_true(TSRN_ENCODER_to_bio(ectx, out))
        || !TEST_long_gt(BIO_get_mem_ptr(out, &mem), 0)
        || !TEST_mem_eq(mem->data, mem->length, expected, expected_len)
        || !TEST_int_eq(c->cleanup_calls, 1))
        goto end;
    ok = 1;
end:
    BIO_free(out);
    TSRN_ENCODER_CTX_free(ectx);
    return ok;
}

int test_chain_encode_to_data(void)
{
    test_key key = make_key(999, "to-data");
    char expected[256];
    const size_t expected_len = make_expected(key, expected);
    cdata *c = nullptr;
    unsigned char *buf = nullptr, *allocated = nullptr, *p;
    size_t len = 0, sz;
    int ok = 0;
    // No structure is requested, yet the output must match that of a context which names one.
    TSRN_ENCODER_CTX *ectx = make_encoder_ctx(&key, nullptr, &c);
    // A null length pointer is refused. A null data pointer with a length is a size query, which
    // gives 72 for this key and allocates nothing for the caller.
    if (!TEST_size_t_gt(expected_len, 0) || !TEST_ptr(ectx)
        || !TEST_false(TSRN_ENCODER_to_data(ectx, nullptr, nullptr))
        || !TEST_true(TSRN_ENCODER_to_data(ectx, nullptr, &len))
        || !TEST_size_t_eq(len, expected_len)
        || !TEST_ptr(buf = static_cast<unsigned char *>(CRYPTO_malloc(len, __FILE__, __LINE__))))
        goto end;
    // The call moves p, so buf keeps the start for the comparison and the free.
    p = buf;
    sz = len;
    // With a caller's buffer, sz is the room left: it goes from 72 to 0, and p ends 72 bytes
    // further on.
    if (!TEST_true(TSRN_ENCODER_to_data(ectx, &p, &sz)) || !TEST_size_t_eq(sz, 0)
        || !TEST_ptr_eq(p, buf + expected_len) || !TEST_mem_eq(buf, len, expected, expected_len))
        goto end;
    // One byte short.
    p = buf;
    // Room for 71 of the 72 bytes must give a failure.
    sz = len - 1;
    if (!TEST_false(TSRN_ENCODER_to_data(ectx, &p, &sz)))
        goto end;
    // With a null data pointer behind the address, the call allocates the buffer itself and sz
    // comes back as the length written, not as room left. The test then owns that buffer.
    sz = 0;
    if (!TEST_true(TSRN_ENCODER_to_data(ectx, &allocated, &sz))
        || !TEST_mem_eq(allocated, sz, expected, expected_len))
        goto end;
    ok = 1;
end:
    CRYPTO_free(buf, __FILE__, __LINE__);
    CRYPTO_free(allocated, __FILE__, __LINE__);
    TSRN_ENCODER_CTX_free(ectx);
    return ok;
}

// Decodes the expected encoding of key from memory.
int decode_from_data(const test_key &key, const char *want_label)
{
    char expected[256];
    const size_t expected_len = make_expected(key, expected);
    dcdata d{};
    TSRN_DECODER_CTX *dctx = make_decoder_ctx(&d);
    const unsigned char *pdata = reinterpret_cast<const unsigned char *>(expected);
    size_t pdata_len = expected_len;
    // The length falls to 0 when the whole input is consumed. The two construct calls are the
    // declined "inter" data and the accepted key.
    const int ok = TEST_size_t_gt(expected_len, 0) && TEST_ptr(dctx)
                   && TEST_true(TSRN_DECODER_from_data(dctx, &pdata, &pdata_len))
                   && TEST_size_t_eq(pdata_len, 0) && TEST_true(d.constructed)
                   && TEST_uint_eq(d.seed, key.seed) && TEST_str_eq(d.label, want_label)
                   && TEST_int_eq(d.construct_calls, 2);
    TSRN_DECODER_CTX_free(dctx);
    // Read after the context is freed, so the count covers its whole life and must be one in all.
    return ok && TEST_int_eq(d.cleanup_calls, 1);
}

int test_chain_decode_from_data(void)
{
    // The decoder's key record holds 32 bytes of label: a longer one in the
    // text comes back cut to 31 characters.
    if (!decode_from_data(make_key(4711, "decode"), "decode"))
        return 0;
    dcdata d{};
    // Spelled out instead of built by make_key, which would cut the 36-character label to 31
    // itself and leave the decoder nothing to cut.
    static const char long_text[] = "-----BEGIN " KEY_NAME "-----\ntest-key-v1:7:"
                                    "abcdefghijklmnopqrstuvwxyz0123456789\n-----END " KEY_NAME
                                    "-----\n";
    TSRN_DECODER_CTX *dctx = make_decoder_ctx(&d);
    const unsigned char *pdata = reinterpret_cast<const unsigned char *>(long_text);
    // Leaves out the final NUL: inter_decode looks for the end line at the very end of the input,
    // and one more byte would make it miss.
    size_t pdata_len = sizeof(long_text) - 1;
    const int ok = TEST_ptr(dctx) && TEST_true(TSRN_DECODER_from_data(dctx, &pdata, &pdata_len))
                   && TEST_uint_eq(d.seed, 7)
                   && TEST_str_eq(d.label, "abcdefghijklmnopqrstuvwxyz01234");
    TSRN_DECODER_CTX_free(dctx);
    return ok;
}

// Opens the round trip's file for reading and writing, truncated, without
// following a link at that name.
FILE *open_temp()
{
    const int fd = open(kTempName, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // The mode has to agree with O_RDWR. fdopen does not truncate for "w", so the emptying is done
    // by O_TRUNC above.
    FILE *fp = fdopen(fd, "w+b");
    // Without a stream the descriptor still has to be closed by hand; once fdopen succeeds, the
    // caller's fclose does that.
    if (fp == nullptr) {
        close(fd);
        unlink(kTempName);
    }
    return fp;
}

int test_chain_roundtrip_fp(void)
{
    test_key key = make_key(31337, "stdio");
    cdata *c = nullptr;
    dcdata d{};
    int ok = 0;
    FILE *fp = nullptr;
    TSRN_ENCODER_CTX *ectx = make_encoder_ctx(&key, STRUCTURE_NAME, &c);
    TSRN_DECODER_CTX *dctx = make_decoder_ctx(&d);
    if (!TEST_ptr(ectx) || !TEST_ptr(dctx) || !TEST_ptr(fp = open_temp())
        || !TEST_true(TSRN_ENCODER_to_fp(ectx, fp)))
        goto end;
    // Goes back to the start for the decoder; C also requires a flush or a positioning call
    // between writing to a stream and reading from it.
    rewind(fp);
    ok = TEST_true(TSRN_DECODER_from_fp(dctx, fp)) && TEST_true(d.constructed)
         && TEST_uint_eq(d.seed, 31337) && TEST_str_eq(d.label, "stdio");
end:
    // The file is removed only if this test opened it.
    if (fp != nullptr) {
        fclose(fp);
        unlink(kTempName);
    }
    TSRN_ENCODER_CTX_free(ectx);
    TSRN_DECODER_CTX_free(dctx);
    return ok;
}

int test_decode_non_seekable_bio(void)
{
    test_key key = make_key(2222, "nonseek");
    char expected[256];
    const size_t expected_len = make_expected(key, expected);
    dcdata d{};
    // Both state and the text it points to are locals that must outlive the reads through in.
    nonseek_state state{reinterpret_cast<const unsigned char *>(expected), expected_len, 0};
    BIO *in = nullptr;
    int ok = 0;
    TSRN_DECODER_CTX *dctx = make_decoder_ctx(&d);
    if (!TEST_size_t_gt(expected_len, 0) || !TEST_ptr(dctx)
        || !TEST_ptr(in = BIO_new(nonseek_meth)))
        goto end;
    // nonseek_meth has no create function, so the state is attached by hand. It must be there
    // before the first call, as the read and control functions use it unchecked.
    BIO_set_data(in, &state);
    BIO_set_init(in, 1);
    // The negative position confirms that the source reports itself as non-seekable before the
    // chain gets it. The last check shows that the decode read all of its bytes.
    ok = TEST_int_lt(static_cast<int>(BIO_tell(in)), 0)
         && TEST_true(TSRN_DECODER_from_bio(dctx, in)) && TEST_true(d.constructed)
         && TEST_uint_eq(d.seed, 2222) && TEST_str_eq(d.label, "nonseek")
         && TEST_int_eq(static_cast<int>(BIO_eof(in)), 1);
end:
    BIO_free(in);
    TSRN_DECODER_CTX_free(dctx);
    return ok;
}

int test_encode_failures(void)
{
    test_key key = make_key(1, "fail");
    // test_key_encode refuses the seed 666, which gives a failure after the object has been
    // constructed.
    test_key failkey = make_key(666, "fail");
    cdata *c1 = nullptr, *c2 = nullptr, *c3 = nullptr;
    TSRN_ENCODER *inter = nullptr;
    TSRN_ENCODER_CTX *ectx = nullptr;
    int ok = 0;
    BIO *out = BIO_new(BIO_s_mem());
    // A context without encoders can't encode.
    if (!TEST_ptr(out) || !TEST_ptr(ectx = TSRN_ENCODER_CTX_new())
        || !TEST_false(TSRN_ENCODER_to_bio(ectx, out)))
        goto end;
    // The next condition assigns ectx first of all, so after this free the pointer is replaced
    // before any jump to end could free it again.
    TSRN_ENCODER_CTX_free(ectx);
    // One encoder is present, but neither a construct callback nor an output type has been set.
    if (!TEST_ptr(ectx = TSRN_ENCODER_CTX_new())
        || !TEST_ptr(inter = TSRN_ENCODER_fetch(testctx, INTER_NAME, nullptr))
        || !TEST_true(TSRN_ENCODER_CTX_add_encoder(ectx, inter))
        || !TEST_false(TSRN_ENCODER_to_bio(ectx, out)))
        goto end;
    TSRN_ENCODER_CTX_free(ectx);
    // Neither encoder offers this structure, so no chain fits the request.
    if (!TEST_ptr(ectx = make_encoder_ctx(&key, "unknown-structure", &c1))
        || !TEST_false(TSRN_ENCODER_to_bio(ectx, out)))
        goto end;
    TSRN_ENCODER_CTX_free(ectx);
    // A construct callback that produces nothing: no cleanup.
    if (!TEST_ptr(ectx = make_encoder_ctx(&key, STRUCTURE_NAME, &c2)))
        goto end;
    // c2 is the context's own data lent out, so the flag takes effect on the finished context.
    c2->fail = 1;
    if (!TEST_false(TSRN_ENCODER_to_bio(ectx, out)) || !TEST_int_eq(c2->cleanup_calls, 0))
        goto end;
    TSRN_ENCODER_CTX_free(ectx);
    // An encoder failing after a successful construct: one cleanup.
    if (!TEST_ptr(ectx = make_encoder_ctx(&failkey, STRUCTURE_NAME, &c3))
        || !TEST_false(TSRN_ENCODER_to_bio(ectx, out)) || !TEST_int_eq(c3->cleanup_calls, 1))
        goto end;
    ok = 1;
end:
    TSRN_ENCODER_free(inter);
    TSRN_ENCODER_CTX_free(ectx);
    BIO_free(out);
    return ok;
}

// Garbage, truncated blocks and malformed key texts: a failure and no
// object.
int test_decode_garbage(void)
{
    // The first text has no begin line, and the next two lack a complete end line, so inter_decode
    // declines them. Three more are well wrapped but have no digit, no colon after the seed, or
    // the wrong version. In the last, one newline serves both lines, so it has 48 bytes where
    // inter_decode needs at least 49.
    static const char *const inputs[] = {
        "this is not an encoded test key",
        "-----BEGIN " KEY_NAME "-----\ntest-key-v1:5:cut\n-----END " KEY_NAME "--",
        "-----BEGIN " KEY_NAME "-----\ntest-key-v1:",
        "-----BEGIN " KEY_NAME "-----\ntest-key-v1:x:label\n-----END " KEY_NAME "-----\n",
        "-----BEGIN " KEY_NAME "-----\ntest-key-v1:12\n-----END " KEY_NAME "-----\n",
        "-----BEGIN " KEY_NAME "-----\ntest-key-v2:12:label\n-----END " KEY_NAME "-----\n",
        "-----BEGIN " KEY_NAME "-----\n-----END " KEY_NAME "-----\n",
    };
    for (const char *text : inputs) {
        // A fresh record and context for each text, so one input can't affect the next.
        dcdata d{};
        TSRN_DECODER_CTX *dctx = make_decoder_ctx(&d);
        const unsigned char *pdata = reinterpret_cast<const unsigned char *>(text);
        size_t pdata_len = strlen(text);
        // The provider's decoders return 1 for input that isn't theirs, so the failure must come
        // from the chain ending without an object.
        const int ok = TEST_ptr(dctx) && TEST_false(TSRN_DECODER_from_data(dctx, &pdata, &pdata_len))
                       && TEST_false(d.constructed);
        TSRN_DECODER_CTX_free(dctx);
        if (!ok) {
            TEST_info("input: %s", text);
            return 0;
        }
    }
    return 1;
}

int test_encoder_null_args(void)
{
    TSRN_ENCODER_CTX *ectx = TSRN_ENCODER_CTX_new();
    TSRN_ENCODER *encoder = TSRN_ENCODER_fetch(testctx, KEY_NAME, nullptr);
    unsigned char *pdata = nullptr;
    // The checks are joined by &&, so the first that fails stops the rest. Where a call has a null
    // context, the other arguments are mostly valid, which leaves the null as the reason for
    // refusal.
    const int ok = TEST_ptr(ectx) && TEST_ptr(encoder)
                   && TEST_false(TSRN_ENCODER_CTX_set_selection(nullptr, TEST_SELECTION))
                   && TEST_false(TSRN_ENCODER_CTX_set_selection(ectx, 0))
                   && TEST_false(TSRN_ENCODER_CTX_set_output_type(nullptr, PEM_NAME))
                   && TEST_false(TSRN_ENCODER_CTX_set_output_type(ectx, nullptr))
                   && TEST_false(TSRN_ENCODER_CTX_set_output_structure(nullptr, STRUCTURE_NAME))
                   && TEST_false(TSRN_ENCODER_CTX_set_output_structure(ectx, nullptr))
                   && TEST_false(TSRN_ENCODER_CTX_add_encoder(nullptr, encoder))
                   && TEST_false(TSRN_ENCODER_CTX_add_encoder(ectx, nullptr))
                   && TEST_false(TSRN_ENCODER_CTX_add_extra(nullptr, testctx, nullptr))
                   && TEST_false(TSRN_ENCODER_CTX_set_construct(nullptr, enc_construct))
                   && TEST_false(TSRN_ENCODER_CTX_set_construct_data(nullptr, nullptr))
                   && TEST_false(TSRN_ENCODER_CTX_set_cleanup(nullptr, enc_cleanup))
                   && TEST_int_eq(TSRN_ENCODER_CTX_get_num_encoders(nullptr), 0)
                   && TEST_false(TSRN_ENCODER_to_data(ectx, &pdata, nullptr))
                   && TEST_ptr_null(TSRN_ENCODER_INSTANCE_get_encoder(nullptr))
                   && TEST_ptr_null(TSRN_ENCODER_INSTANCE_get_encoder_ctx(nullptr))
                   && TEST_ptr_null(TSRN_ENCODER_INSTANCE_get_output_type(nullptr))
                   && TEST_ptr_null(TSRN_ENCODER_INSTANCE_get_output_structure(nullptr));
    TSRN_ENCODER_free(encoder);
    TSRN_ENCODER_CTX_free(ectx);
    return ok;
}

int test_decoder_null_args(void)
{
    TSRN_DECODER_CTX *dctx = TSRN_DECODER_CTX_new();
    TSRN_DECODER *decoder = TSRN_DECODER_fetch(testctx, KEY_NAME, nullptr);
    const unsigned char *pdata = nullptr;
    size_t pdata_len = 0;
    // Gives pbuf a real address, so that in the call using it the null length is the only bad
    // argument.
    unsigned char local[8] = {};
    const unsigned char *pbuf = local;
    int was_set = 0;
    // The construct and cleanup getters are compared with nullptr by hand, because a function
    // pointer does not convert implicitly to void *.
    const int ok = TEST_ptr(dctx) && TEST_ptr(decoder)
                   && TEST_false(TSRN_DECODER_CTX_set_selection(nullptr, TEST_SELECTION))
                   && TEST_false(TSRN_DECODER_CTX_set_input_type(nullptr, PEM_NAME))
                   && TEST_false(TSRN_DECODER_CTX_set_input_structure(nullptr, STRUCTURE_NAME))
                   && TEST_false(TSRN_DECODER_CTX_add_decoder(nullptr, decoder))
                   && TEST_false(TSRN_DECODER_CTX_add_decoder(dctx, nullptr))
                   && TEST_false(TSRN_DECODER_CTX_add_extra(nullptr, testctx, nullptr))
                   && TEST_false(TSRN_DECODER_CTX_set_construct(nullptr, dec_construct))
                   && TEST_false(TSRN_DECODER_CTX_set_construct_data(nullptr, nullptr))
                   && TEST_false(TSRN_DECODER_CTX_set_cleanup(nullptr, dec_cleanup))
                   && TEST_int_eq(TSRN_DECODER_CTX_get_num_decoders(nullptr), 0)
                   && TEST_false(TSRN_DECODER_from_data(dctx, nullptr, &pdata_len))
                   && TEST_false(TSRN_DECODER_from_data(dctx, &pdata, &pdata_len))
                   && TEST_false(TSRN_DECODER_from_data(dctx, &pbuf, nullptr))
                   && TEST_false(TSRN_DECODER_export(nullptr, nullptr, 0, nullptr, nullptr))
                   && TEST_true(TSRN_DECODER_CTX_get_construct(nullptr) == nullptr)
                   && TEST_ptr_null(TSRN_DECODER_CTX_get_construct_data(nullptr))
                   && TEST_true(TSRN_DECODER_CTX_get_cleanup(nullptr) == nullptr)
                   && TEST_ptr_null(TSRN_DECODER_INSTANCE_get_decoder(nullptr))
                   && TEST_ptr_null(TSRN_DECODER_INSTANCE_get_decoder_ctx(nullptr))
                   && TEST_ptr_null(TSRN_DECODER_INSTANCE_get_input_type(nullptr))
                   && TEST_ptr_null(TSRN_DECODER_INSTANCE_get_input_structure(nullptr, &was_set));
    TSRN_DECODER_free(decoder);
    TSRN_DECODER_CTX_free(dctx);
    return ok;
}

}  // namespace

int setup_tests(void)
{
    // The order matters: the provider must be registered under its name before it can be loaded by
    // that name. A failure at any step returns -1 and no test is added.
    if (!TEST_ptr(testctx = TSRN_LIB_CTX_new())
        || !TEST_true(TSRN_PROVIDER_add_builtin(testctx, "apitest-prov", apitest_provider_init))
        || !TEST_ptr(testprov = TSRN_PROVIDER_load(testctx, "apitest-prov"))
        || !TEST_ptr(nonseek_meth = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "non-seekable source"))
        || !TEST_true(BIO_meth_set_read(nonseek_meth, nonseek_read))
        || !TEST_true(BIO_meth_set_ctrl(nonseek_meth, nonseek_ctrl)))
        return -1;
    ADD_TEST(test_chain_encode_to_bio);
    ADD_TEST(test_chain_encode_to_data);
    ADD_TEST(test_chain_decode_from_data);
    ADD_TEST(test_chain_roundtrip_fp);
    ADD_TEST(test_decode_non_seekable_bio);
    ADD_TEST(test_encode_failures);
    ADD_TEST(test_decode_garbage);
    ADD_TEST(test_encoder_null_args);
    ADD_TEST(test_decoder_null_args);
    return 1;
}

void cleanup_tests(void)
{
    BIO_meth_free(nonseek_meth);
    // The provider was loaded into testctx, so it is unloaded before that context is freed.
    TSRN_PROVIDER_unload(testprov);
    TSRN_LIB_CTX_free(testctx);
}
