// Encoder methods and chains over the test codec provider: fetch and
// validation, the chain from key to DER to PEM with the parameters the
// upper step receives, structure selection, output to memory, the
// refusals, and the labelled hex printers.
#include <cstring>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "internal/codec.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"

namespace {

// The encoder context's construct data: the key it hands out and two counters, so that a test can
// check that every key constructed is also cleaned up. The key holds the bytes 1, 2, 3, which the
// DER encoder writes as 30 03 01 02 03.
struct Source {
    TestKey key{{1, 2, 3}, 3};
    int constructed = 0, cleaned = 0;
};

const void *give_key(TSRN_ENCODER_INSTANCE *, void *arg)
{
    // The returned pointer reaches into the Source itself, so the Source must outlive the encode.
    // Nothing is allocated here, which is why cleanup has only a counter to raise.
    auto *s = static_cast<Source *>(arg);
    s->constructed++;
    return &s->key;
}

void cleanup(void *arg)
{
    static_cast<Source *>(arg)->cleaned++;
}

// An encoder context over every encoder of the test provider; the
// construct data is the caller's and handed back before the free.
TSRN_ENCODER_CTX *key_ctx(TSRN_LIB_CTX *libctx, Source *src, const char *output_type)
{
    TSRN_ENCODER_CTX *ctx = TSRN_ENCODER_CTX_new();
    // The callback below is passed as a plain function and cannot capture, so the context and the
    // running result reach it through its void pointer.
    struct Add {
        TSRN_ENCODER_CTX *ctx;
        bool ok;
    } add{ctx, true};
    TSRN_ENCODER_do_all_provided(
        libctx,
        [](TSRN_ENCODER *e, void *arg) {
            auto *a = static_cast<Add *>(arg);
            // After the first failed add the short circuit skips the remaining encoders, and ok
            // stays false for the check below.
            a->ok = a->ok && TSRN_ENCODER_CTX_add_encoder(a->ctx, e);
        },
        &add);
    if (!add.ok || !TSRN_ENCODER_CTX_set_selection(ctx, 1)
        || !TSRN_ENCODER_CTX_set_output_type(ctx, output_type)
        || !TSRN_ENCODER_CTX_set_construct(ctx, give_key)
        || !TSRN_ENCODER_CTX_set_construct_data(ctx, src)
        || !TSRN_ENCODER_CTX_set_cleanup(ctx, cleanup)) {
        TSRN_ENCODER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Counterpart of key_ctx. The Source is a local variable of the test, so the context must let go
// of it before it is freed.
void free_ctx(TSRN_ENCODER_CTX *ctx)
{
    TSRN_ENCODER_CTX_set_construct_data(ctx, nullptr);  // not ours to free
    TSRN_ENCODER_CTX_free(ctx);
}

// Runs the chain into a memory BIO and returns what was written. The marker "<fail>" keeps a
// failed write apart from an empty one. The text is copied before BIO_free because p points into
// the BIO's own buffer.
std::string to_string(TSRN_ENCODER_CTX *ctx)
{
    BIO *b = BIO_new(BIO_s_mem());
    std::string s = "<fail>";
    if (TSRN_ENCODER_to_bio(ctx, b)) {
        char *p = nullptr;
        long n = BIO_get_mem_data(b, &p);
        s.assign(p, static_cast<size_t>(n));
    }
    BIO_free(b);
    return s;
}

TEST_F(CodecTest, EncoderFetchIsCached)
{
    TSRN_ENCODER *e = TSRN_ENCODER_fetch(libctx_, "DER", nullptr);
    ASSERT_NE(e, nullptr);
    // The same pointer means that the second fetch was answered with the stored method and not
    // with a newly built one.
    EXPECT_EQ(TSRN_ENCODER_fetch(libctx_, "DER", nullptr), e);
    EXPECT_TRUE(TSRN_ENCODER_is_a(e, "DER"));
    EXPECT_EQ(TSRN_ENCODER_up_ref(e), 1);
    TSRN_ENCODER_free(e);
    TSRN_ENCODER_free(e);
    // The method's name is the input it takes and its output property is what it makes, so the
    // encoder named DER is the one that writes PEM.
    EXPECT_STREQ(TSRN_ENCODER_get0_properties(e), "provider=codec-test,output=PEM");
    ERR_clear_error();
    EXPECT_EQ(TSRN_ENCODER_fetch(libctx_, "NOPE", "output=DER"), nullptr);
    LastError err = last_error();
    EXPECT_EQ(err.lib, ERR_LIB_TSRN_ENCODER);
    // The error data repeats both the name and the property query, so a failed fetch can be traced
    // to either of them.
    EXPECT_NE(err.data.find("Name (NOPE : 0), Properties (output=DER)"), std::string::npos);
}

// Stubs for the dispatch tables below. The test looks at which functions a table offers and
// encodes nothing, so their results do not matter.
int enc(void *, TSRN_CORE_BIO *, const void *, const TSRN_PARAM[], int,
        TSRN_PASSPHRASE_CALLBACK *, void *)
{
    return 1;
}
void *imp(void *, int, const TSRN_PARAM[])
{
    return nullptr;
}
void fre(void *) {}

TEST(EncoderMethod, DispatchTableValidation)
{
    auto fn = [](auto f) { return reinterpret_cast<TSRN_FUNC_PTR>(f); };
    // Import without free is refused, as an imported object could not be released again. The
    // tables end with a zero entry.
    const TSRN_DISPATCH_ENTRY import_only[] = {{TSRN_FUNC_ENCODER_ENCODE, fn(enc)},
                                               {TSRN_FUNC_ENCODER_IMPORT_OBJECT, fn(imp)},
                                               {0, nullptr}};
    const TSRN_DISPATCH_ENTRY both[] = {{TSRN_FUNC_ENCODER_ENCODE, fn(enc)},
                                        {TSRN_FUNC_ENCODER_IMPORT_OBJECT, fn(imp)},
                                        {TSRN_FUNC_ENCODER_FREE_OBJECT, fn(fre)},
                                        {0, nullptr}};
    // Import and free are paired here, so the missing encode function is the reason for the
    // refusal.
    const TSRN_DISPATCH_ENTRY no_encode[] = {{TSRN_FUNC_ENCODER_FREE_OBJECT, fn(fre)},
                                             {TSRN_FUNC_ENCODER_IMPORT_OBJECT, fn(imp)},
                                             {0, nullptr}};
    struct Case {
        const TSRN_DISPATCH_ENTRY *table;
        bool accepted;
    };
    for (const Case &c : {Case{import_only, false}, Case{both, true}, Case{no_encode, false}}) {
        TSRN_ALGORITHM_ROW row = {"X", "output=DER", c.table, nullptr};
        ERR_clear_error();
        TSRN_ENCODER *e = tsrn_encoder_from_algorithm(0, &row, nullptr, 1);
        EXPECT_EQ(e != nullptr, c.accepted);
        if (e == nullptr) {
            // Both sides go through ERR_GET_REASON so that the reason codes alone are compared,
            // without the library part of the packed error.
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()),
                      ERR_GET_REASON(ERR_R_INVALID_PROVIDER_FUNCTIONS));
        }
        TSRN_ENCODER_free(e);
    }
    ERR_clear_error();
}

TEST_F(CodecTest, ChainWritesBottomUp)
{
    // A null output_structure leaves the structure open, and a null abstract skips the check of
    // the parameters that the PEM step received. As want is a C string, an expected output with a
    // zero byte in it would be cut short.
    struct Case {
        const char *output_type, *output_structure, *want, *abstract;
    };
    // All rows start from the same three encoders, so the output type and structure alone decide
    // the chain. PEM takes two steps, key to DER and DER to PEM; DER and TEXT take one.
    const Case cases[] = {
        {"PEM", nullptr, kPem, "data-type=TESTKEY;data-structure=type-specific;"},
        {"DER", nullptr, "\x30\x03\x01\x02\x03", nullptr},
        {"TEXT", nullptr, "Test key:\n010203\n", nullptr},
        {"DER", "type-specific", "\x30\x03\x01\x02\x03", nullptr},
        // A structure no instance offers fails although encoders exist.
        {"DER", "SubjectPublicKeyInfo", "<fail>", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output_type);
        Source src;
        TSRN_ENCODER_CTX *ctx = key_ctx(libctx_, &src, c.output_type);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(TSRN_ENCODER_CTX_get_num_encoders(ctx), 3);
        if (c.output_structure != nullptr)
            TSRN_ENCODER_CTX_set_output_structure(ctx, c.output_structure);
        EXPECT_EQ(to_string(ctx), c.want);
        if (c.abstract != nullptr) {
            // The recorded text belongs to the provider and not to a context, so it is read
            // straight after the write it describes.
            EXPECT_STREQ(codec_provider_last_pem_abstract(), c.abstract);
        }
        // A request that no chain can meet fails before the key is asked for, so both counters
        // stay 0. A successful write constructs the key once, even when the chain has two steps,
        // and cleans it up once.
        bool ok = std::string(c.want) != "<fail>";
        EXPECT_EQ(src.constructed, ok ? 1 : 0);
        EXPECT_EQ(src.cleaned, src.constructed);
        free_ctx(ctx);
    }
}

TEST_F(CodecTest, ToDataSizesHandsOverOrCopies)
{
    Source src;
    TSRN_ENCODER_CTX *ctx = key_ctx(libctx_, &src, "DER");
    size_t len = 0;
    // With no output pointer the call reports the size alone: two header bytes and three content
    // bytes make 5.
    ASSERT_EQ(TSRN_ENCODER_to_data(ctx, nullptr, &len), 1);
    EXPECT_EQ(len, 5u);

    unsigned char *out = nullptr;
    // A null buffer pointer makes the call allocate the output, which the caller then owns and
    // releases with TSRN_free.
    ASSERT_EQ(TSRN_ENCODER_to_data(ctx, &out, &len), 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), len), "\x30\x03\x01\x02\x03");
    TSRN_free(out);

    unsigned char small[4];
    unsigned char *p = small;
    // Four bytes cannot hold the five of the output, so the call fails and must leave both the
    // pointer and the length as they were.
    len = sizeof(small);
    EXPECT_EQ(TSRN_ENCODER_to_data(ctx, &p, &len), 0);
    EXPECT_EQ(p, small);
    EXPECT_EQ(len, sizeof(small));

    unsigned char big[8];
    p = big;
    len = sizeof(big);
    ASSERT_EQ(TSRN_ENCODER_to_data(ctx, &p, &len), 1);
    // Writing into the caller's buffer moves the pointer past the output and lowers len to the
    // room left, 8 - 5 = 3. Here len is not the number of bytes written.
    EXPECT_EQ(p, big + 5);
    EXPECT_EQ(len, 3u);
    free_ctx(ctx);
}

TEST_F(CodecTest, EncoderRefusals)
{
    TSRN_ENCODER_CTX *ctx = TSRN_ENCODER_CTX_new();
    BIO *b = BIO_new(BIO_s_mem());
    ERR_clear_error();
    EXPECT_EQ(TSRN_ENCODER_to_bio(ctx, b), 0);
    EXPECT_EQ(last_error().reason, TSRN_ENCODER_R_ENCODER_NOT_FOUND);
    EXPECT_EQ(last_error().data.rfind("No encoders were found.", 0), 0u);
    EXPECT_EQ(TSRN_ENCODER_CTX_set_selection(ctx, 0), 0);
    EXPECT_EQ(last_error().reason, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    TSRN_ENCODER *e = TSRN_ENCODER_fetch(libctx_, "DER", nullptr);
    ASSERT_TRUE(TSRN_ENCODER_CTX_add_encoder(ctx, e));
    EXPECT_EQ(TSRN_ENCODER_to_bio(ctx, b), 0);  // no constructor
    EXPECT_EQ(last_error().reason, ERR_GET_REASON(ERR_R_INIT_FAIL));
    // Once frozen, the context refuses setters and further encoders alike, so the count below is
    // still 1 after the second add.
    tsrn_encoder_ctx_freeze(ctx);
    EXPECT_EQ(TSRN_ENCODER_CTX_set_output_type(ctx, "PEM"), 0);
    EXPECT_EQ(last_error().reason, ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    EXPECT_EQ(TSRN_ENCODER_CTX_add_encoder(ctx, e), 0);
    EXPECT_EQ(TSRN_ENCODER_CTX_get_num_encoders(ctx), 1);
    BIO_free(b);
    TSRN_ENCODER_CTX_free(ctx);
    ERR_clear_error();
}


// Prints the number made from big-endian bytes and a sign, and returns the text. If the printer
// fails, "<fail>" comes before whatever it had already written.
std::string print_bn(const char *label, const std::vector<unsigned char> &be, bool neg)
{
    BIGNUM *bn = BN_from_bytes_be(be.data(), static_cast<int>(be.size()), nullptr);
    BN_set_sign(bn, neg);
    BIO *b = BIO_new(BIO_s_mem());
    std::string s = tsrn_bio_print_labeled_bignum(b, label, bn) ? "" : "<fail>";
    char *p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    s += std::string(p, static_cast<size_t>(n));
    BIO_free(b);
    BN_release(bn);
    return s;
}

TEST(CodecPrint, LabelledNumbersAndBuffers)
{
    using V = std::vector<unsigned char>;
    EXPECT_EQ(print_bn("n:", {}, false), "n: 0\n");
    EXPECT_EQ(print_bn(nullptr, {0x10}, false), "16 (0x10)\n");
    // Eight bytes of ff are 2^64 - 1, the largest value that still prints on one line in decimal
    // and hex, with the minus sign in front of both.
    EXPECT_EQ(print_bn("e:", V(8, 0xff), true),
              "e: -18446744073709551615 (-0xffffffffffffffff)\n");
    // Seventeen bytes need the dump form: a full row of 16 and one byte on the next. The first row
    // keeps its closing colon because more bytes follow.
    V big(17, 0xab);
    big[0] = 0x01;  // 129 bits
    EXPECT_EQ(print_bn("m:", big, false),
              "m:\n    01:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:ab:\n    ab\n");
    // 2^64 is one more than the one-line form can show. In the dump form the sign becomes the word
    // "(Negative)" instead of a minus.
    EXPECT_EQ(print_bn("m:", {0x01, 0, 0, 0, 0, 0, 0, 0, 0}, true),
              "m: (Negative)\n    01:00:00:00:00:00:00:00:00\n");

    // The raw buffer printer breaks rows in the same way: 00 to 0f fill the first and 10 starts
    // the second.
    V buf(17);
    for (size_t i = 0; i < buf.size(); i++)
        buf[i] = static_cast<unsigned char>(i);
    BIO *b = BIO_new(BIO_s_mem());
    ASSERT_EQ(tsrn_bio_print_labeled_buf(b, "seed:", buf.data(), buf.size()), 1);
    char *p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    EXPECT_EQ(std::string(p, static_cast<size_t>(n)),
              "seed:\n    00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:\n    10\n");
    BIO_free(b);
}

}  // namespace
