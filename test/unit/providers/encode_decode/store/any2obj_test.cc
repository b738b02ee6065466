// The store object decoders through their dispatch tables: what each reads
// of its input, what it hands on, and when it hands on nothing.
#include <cstring>

#include "../../../../../providers/encode_decode/any2obj.h"
#include "err_queue.h"
#include "internal/bio.h"
#include "store_test_util.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

using namespace store_test;

// Little-endian 32-bit value.
void put32(Bytes &b, uint32_t v)
{
    // Byte i is v shifted right by 8 * i, with the cast dropping the higher bits: 512 (0x200) is
    // stored as 00 02 00 00.
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A key blob header: blob type (6 public, 7 private), version 2, algorithm,
// magic and bit length.
Bytes blob_header(unsigned char type, uint32_t alg, const char magic[4], uint32_t bits)
{
    // The two zero bytes fill out the first four-byte group; with algorithm, magic and bit length
    // the header comes to 16 bytes.
    Bytes b{type, 2, 0, 0};
    put32(b, alg);
    // Exactly four characters are copied, so the terminating NUL of a literal such as "RSA1" stays
    // out of the blob.
    b.insert(b.end(), magic, magic + 4);
    put32(b, bits);
    return b;
}

// A PVK header: magic, reserved, key type (1 RSA, 2 DSA), not encrypted,
// salt length, key length.
Bytes pvk_header(uint32_t keytype, uint32_t saltlen, uint32_t keylen)
{
    Bytes b;
    // Six little-endian words make a 24-byte header. The salt and key bytes are the caller's to
    // append: saltlen 16 and keylen 30 call for 46 bytes after it.
    for (uint32_t v : {0xb0b5f11eu, 0u, keytype, 0u, saltlen, keylen})
        put32(b, v);
    return b;
}

Bytes filler(size_t n, unsigned char seed = 1)
{
    Bytes b(n);
    // The step of 7 is odd, so the pattern repeats only after 256 bytes. A decoder that hands on a
    // slice from a slightly wrong offset therefore gives bytes that compare unequal.
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(seed + i * 7);
    return b;
}

// Calls the decoders straight from their dispatch tables, with no fetching layer between. A
// Recorder passed as the callback argument collects what a decoder hands on.
class ObjDecoderTest : public DefaultProviderTest {
protected:
    const TSRN_DISPATCH_ENTRY *row(const char *input)
    {
        // The whole property string is compared, so a row carrying further properties would not
        // match. The table ends at a row whose algorithm_names is null.
        const std::string want = std::string("input=") + input;
        for (const TSRN_ALGORITHM_ROW *r = tsrn_any_to_obj_algorithm; r->algorithm_names; r++)
            if (want == r->property_definition)
                return r->implementation;
        ADD_FAILURE() << "no object decoder for " << input;
        return nullptr;
    }

    // Runs one decode of input through the decoder for `kind`; structure,
    // when given, is set as "data-structure" first.
    int decode(const char *kind, const Bytes &input, Recorder *rec,
               const char *structure = nullptr)
    {
        const TSRN_DISPATCH_ENTRY *fns = row(kind);
        void *provctx = TSRN_PROVIDER_get0_provider_ctx(prov);
        // Every call makes its own context, so a structure name set for one decode cannot reach
        // the next.
        void *ctx = dispatch_fn<TSRN_decoder_newctx_fn>(fns, TSRN_FUNC_DECODER_NEWCTX)(provctx);
        EXPECT_NE(ctx, nullptr);
        if (structure != nullptr) {
            TSRN_PARAM p[] = {TSRN_PARAM_construct_utf8_string(
                                  "data-structure", const_cast<char *>(structure), 0),
                              TSRN_PARAM_construct_end()};
            EXPECT_EQ(set_params(fns, ctx, p), 1);
        }
        // data() of an empty vector may be null, so an empty input is passed as a real one-byte
        // buffer with length 0.
        static const unsigned char empty[1] = {0};
        BIO *mem = BIO_new_mem_buf(input.empty() ? empty : input.data(),
                                   static_cast<int>(input.size()));
        TSRN_CORE_BIO *cin = tsrn_core_bio_new_from_bio(mem);
        // The result is returned untouched, which lets a test compare it with the answer its
        // Recorder was told to give.
        const int r = dispatch_fn<TSRN_decoder_decode_fn>(fns, TSRN_FUNC_DECODER_DECODE)(
            ctx, cin, 0, Recorder::callback, rec, nullptr, nullptr);
        tsrn_core_bio_free(cin);
        BIO_free(mem);
        dispatch_fn<TSRN_decoder_freectx_fn>(fns, TSRN_FUNC_DECODER_FREECTX)(ctx);
        return r;
    }

    int set_params(const TSRN_DISPATCH_ENTRY *fns, void *ctx, const TSRN_PARAM *p)
    {
        return dispatch_fn<TSRN_decoder_set_ctx_params_fn>(fns, TSRN_FUNC_DECODER_SET_CTX_PARAMS)(
            ctx, p);
    }
};

TEST_F(ObjDecoderTest, TableHasFourObjRowsInOrder)
{
    const char *inputs[] = {"input=DER", "input=MSBLOB", "input=PVK", "input=RAW"};
    size_t n = 0;
    for (const TSRN_ALGORITHM_ROW *r = tsrn_any_to_obj_algorithm; r->algorithm_names; r++, n++) {
        // Stops at a fifth row before inputs[n] would be read past its end. The count after the
        // loop catches the opposite case, a table that ends early.
        ASSERT_LT(n, 4u);
        EXPECT_STREQ(r->algorithm_names, "obj");
        EXPECT_STREQ(r->property_definition, inputs[n]);
        EXPECT_EQ(r->algorithm_description, nullptr);
    }
    EXPECT_EQ(n, 4u);
}

// Each decoder hands on exactly one object's bytes and leaves what follows.
TEST_F(ObjDecoderTest, EachKindHandsOnOneWholeObject)
{
    const Bytes cert = read_vector("root_a1.der");
    // A public RSA body is a four-byte exponent and a modulus of 512 / 8 = 64 bytes, so the whole
    // blob is 16 + 68 = 84 bytes.
    const Bytes rsa_pub = concat({blob_header(6, 0xa400, "RSA1", 512), filler(64 + 4)});
    // A DSA private blob: 2 * 128 + 64 bytes of body for 1024 bits.
    const Bytes dsa_priv = concat({blob_header(7, 0x2200, "DSS2", 1024), filler(2 * 128 + 64)});
    const Bytes pvk = concat({pvk_header(1, 0, 100), filler(100, 9)});
    // The tail starts from another seed than the bodies. A decoder that took too much would hand
    // on more than c.object, and the comparison of o.data would fail.
    const Bytes tail = filler(40, 77);
    // The type is the number the callback receives: 0 for plain DER and 2 for key blobs. The DER
    // row expects two empty strings because that decoder sends neither a data type nor an input
    // type.
    struct Case {
        const char *kind;
        Bytes object;
        int type;
        const char *data_type;
        const char *input_type;
    } cases[] = {
        {"DER", cert, 0, "", ""},
        {"MSBLOB", rsa_pub, 2, "RSA", "msblob"},
        {"MSBLOB", dsa_priv, 2, "DSA", "msblob"},
        {"PVK", pvk, 2, "RSA", "pvk"},
        {"PVK", concat({pvk_header(2, 16, 30), filler(46)}), 2, "DSA", "pvk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind + std::string(" ") + c.data_type);
        Recorder rec;
        // 7 is neither of the usual results 0 and 1, so it can only have come through from the
        // callback.
        rec.answer = 7;  // the decoder's result is the callback's
        EXPECT_EQ(decode(c.kind, concat({c.object, tail}), &rec), 7);
        ASSERT_EQ(rec.objects.size(), 1u);
        const Object &o = rec.objects[0];
        EXPECT_EQ(o.type, c.type);
        EXPECT_EQ(o.data, c.object);
        EXPECT_EQ(o.data_type, c.data_type);
        EXPECT_EQ(o.input_type, c.input_type);
        // The optional strings come first, "type" and "data" last.
        ASSERT_GE(o.keys.size(), 2u);
        EXPECT_EQ(o.keys[o.keys.size() - 2], "type");
        EXPECT_EQ(o.keys.back(), "data");
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST_F(ObjDecoderTest, RawReadsOnceAtMost2048Bytes)
{
    // 3000 bytes exceed the 2048-byte limit by 952. Finding a single object afterwards shows that
    // the rest is not read in a second round within the same call.
    const Bytes input = filler(3000);
    Recorder rec;
    EXPECT_EQ(decode("RAW", input, &rec), 1);
    ASSERT_EQ(rec.objects.size(), 1u);
    const Object &o = rec.objects[0];
    EXPECT_EQ(o.type, 5);
    EXPECT_EQ(o.data_type, "SKEY");
    EXPECT_EQ(o.input_type, "raw");
    EXPECT_EQ(o.data, Bytes(input.begin(), input.begin() + 2048));

    // An input below the limit is handed on at its own length, without padding.
    Recorder small;
    EXPECT_EQ(decode("RAW", filler(16), &small), 1);
    ASSERT_EQ(small.objects.size(), 1u);
    EXPECT_EQ(small.objects[0].data, filler(16));
}

TEST_F(ObjDecoderTest, EmptyInputIsAnErrorOnlyForRaw)
{
    // One Recorder serves all four decodes, so the check at the end covers each of them.
    Recorder rec;
    ERR_clear_error();
    EXPECT_EQ(decode("DER", {}, &rec), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(decode("MSBLOB", {}, &rec), 1);
    EXPECT_EQ(decode("PVK", {}, &rec), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // The other three kinds treat an empty input as "no object here" and return 1. Raw input has
    // no format that could fail to match, so nothing read is reported as a failure.
    EXPECT_EQ(decode("RAW", {}, &rec), 0);
    EXPECT_EQ(tsrn_test::last_error(), std::make_pair(ERR_LIB_PEM, int(ERR_R_UNSUPPORTED)));
    ERR_clear_error();
    EXPECT_TRUE(rec.objects.empty());
}

// Inputs that are not (whole) objects of the kind: no object, result 1, and
// nothing left on the error queue.
TEST_F(ObjDecoderTest, NonObjectsGiveNothingAndNoError)
{
    // 512 bits ask for a 68-byte body and 10 bytes are given.
    const Bytes short_body = concat({blob_header(6, 0xa400, "RSA1", 512), filler(10)});
    const Bytes cert = read_vector("root_a1.der");
    Bytes bad_pvk_magic = concat({pvk_header(1, 0, 8), filler(8)});
    // Turns the first stored byte from 0x1e into 0x4b. Key type and lengths stay valid, so the
    // magic alone is the ground for refusal.
    bad_pvk_magic[0] ^= 0x55;
    // Each row breaks one thing. The first DER row declares 0x7fffffff content bytes and has 100;
    // the second opens an indefinite length, and its filler holds no zero byte that could end it.
    // The oversize DSA blob of 900000 bits would need 2 * 112500 + 64 = 225064 bytes, above the
    // 102400 limit. The short PVK body lacks a single byte, 99 of 100.
    struct Case {
        const char *what;
        const char *kind;
        Bytes input;
    } cases[] = {
        {"DER length past the end", "DER",
         concat({{0x30, 0x84, 0x7f, 0xff, 0xff, 0xff}, filler(100)})},
        {"DER indefinite length unended", "DER", concat({{0x30, 0x80}, filler(20, 0x02)})},
        {"DER truncated", "DER", Bytes(cert.begin(), cert.begin() + 200)},
        {"blob header only", "MSBLOB", blob_header(6, 0xa400, "RSA1", 512)},
        {"blob body short", "MSBLOB", short_body},
        {"blob bad magic", "MSBLOB", concat({blob_header(6, 0xa400, "XYZ1", 512), filler(68)})},
        // A bit length of 2^32 - 1: the body would be far above 102400
        // bytes, so nothing is read.
        {"blob oversize", "MSBLOB", concat({blob_header(7, 0xa400, "RSA2", 0xFFFFFFFFu),
                                            filler(200)})},
        {"blob oversize (DSA)", "MSBLOB", concat({blob_header(7, 0x2200, "DSS2", 900000),
                                                  filler(200)})},
        {"pvk bad magic", "PVK", bad_pvk_magic},
        {"pvk bad key type", "PVK", concat({pvk_header(3, 0, 8), filler(8)})},
        {"pvk body short", "PVK", concat({pvk_header(1, 0, 100), filler(99)})},
        {"pvk oversize", "PVK", concat({pvk_header(1, 0, 0x7FFFFFFF), filler(64)})},
    };
    ERR_clear_error();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Recorder rec;
        EXPECT_EQ(decode(c.kind, c.input, &rec), 1);
        EXPECT_TRUE(rec.objects.empty());
        EXPECT_EQ(ERR_peek_error(), 0u);
        // An entry left by one case would otherwise fail the error check of the cases after it.
        ERR_clear_error();
    }
}

TEST_F(ObjDecoderTest, DataStructureIsCarried)
{
    // The three decodes use separate contexts but one Recorder, so the objects add up to three and
    // the loop checks the name for every kind used.
    Recorder rec;
    EXPECT_EQ(decode("DER", read_vector("root_b.der"), &rec, "PrivateKeyInfo"), 1);
    EXPECT_EQ(decode("RAW", filler(8), &rec, "PrivateKeyInfo"), 1);
    EXPECT_EQ(decode("PVK", concat({pvk_header(1, 0, 4), filler(4)}), &rec, "PrivateKeyInfo"),
              1);
    ASSERT_EQ(rec.objects.size(), 3u);
    for (const Object &o : rec.objects)
        EXPECT_EQ(o.data_structure, "PrivateKeyInfo");

    // Without one, the key is absent.
    Recorder plain;
    EXPECT_EQ(decode("DER", read_vector("root_b.der"), &plain), 1);
    ASSERT_EQ(plain.objects.size(), 1u);
    EXPECT_EQ(plain.objects[0].keys, (std::vector<std::string>{"type", "data"}));
}

TEST_F(ObjDecoderTest, SetParamsRules)
{
    const TSRN_DISPATCH_ENTRY *fns = row("DER");
    void *provctx = TSRN_PROVIDER_get0_provider_ctx(prov);
    void *ctx = dispatch_fn<TSRN_decoder_newctx_fn>(fns, TSRN_FUNC_DECODER_NEWCTX)(provctx);
    ASSERT_NE(ctx, nullptr);
    auto settable = dispatch_fn<TSRN_decoder_settable_ctx_params_fn>(
        fns, TSRN_FUNC_DECODER_SETTABLE_CTX_PARAMS)(provctx);
    ASSERT_NE(settable, nullptr);
    EXPECT_STREQ(settable[0].key, "data-structure");
    EXPECT_EQ(settable[0].data_type, unsigned(TSRN_PARAM_UTF8_STRING));
    // A null key ends the list, so "data-structure" is the one parameter offered.
    EXPECT_EQ(settable[1].key, nullptr);

    // A missing context is refused, while missing parameters with a valid context mean there is
    // nothing to set and succeed.
    EXPECT_EQ(set_params(fns, nullptr, nullptr), 0);
    EXPECT_EQ(set_params(fns, ctx, nullptr), 1);
    // 31 characters is the longest name accepted and 32 is refused. The first array also holds an
    // unknown key, which must be passed over without making the call fail.
    std::string fits(31, 'S'), too_long(32, 'L');
    char other[] = "x";
    TSRN_PARAM ok[] = {TSRN_PARAM_construct_utf8_string("data-structure", fits.data(), 0),
                       TSRN_PARAM_construct_utf8_string("unknown", other, 0),
                       TSRN_PARAM_construct_end()};
    EXPECT_EQ(set_params(fns, ctx, ok), 1);
    TSRN_PARAM longer[] = {TSRN_PARAM_construct_utf8_string("data-structure", too_long.data(), 0),
                           TSRN_PARAM_construct_end()};
    EXPECT_EQ(set_params(fns, ctx, longer), 0);
    // Clears what the refused name may have left, so that the repeated-parameter error found below
    // belongs to the next call.
    ERR_clear_error();
    // Repeating the key is an error even when both values are the same.
    TSRN_PARAM twice[] = {TSRN_PARAM_construct_utf8_string("data-structure", fits.data(), 0),
                          TSRN_PARAM_construct_utf8_string("data-structure", fits.data(), 0),
                          TSRN_PARAM_construct_end()};
    EXPECT_EQ(set_params(fns, ctx, twice), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));
    dispatch_fn<TSRN_decoder_freectx_fn>(fns, TSRN_FUNC_DECODER_FREECTX)(ctx);
}

}  // namespace
