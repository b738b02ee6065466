// Decoder methods and chains over the test codec provider: fetch and
// cache, method validation, chain growth, the recursive walk from PEM and
// DER, exact advance through memory, non-seekable input and the refusals.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "codec_test_util.h"
#include "internal/codec.h"
#include "internal/namemap.h"
#include "tessarn/bio.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A kept name number answers again without the map; a name the map did not
// know is asked again once the map has been given a name since.
TEST_F(CodecTest, CachedNameChecksFollowNamesAddedLater)
{
    TSRN_DECODER *d = TSRN_DECODER_fetch(libctx_, "TESTKEY", nullptr);
    ASSERT_NE(d, nullptr);
    // The cell carries the state between calls: 0 while nothing has been asked, the name's number
    // once found, a negative value after a miss.
    int known = 0;
    EXPECT_TRUE(tsrn_decoder_is_a_cached(d, "TESTKEY", &known));
    EXPECT_EQ(known, tsrn_decoder_get_number(d));
    // Asked again with the number already in the cell; the answer must not change.
    EXPECT_TRUE(tsrn_decoder_is_a_cached(d, "TESTKEY", &known));

    const char alias[] = "TESTKEY-ALIAS-ADDED-LATER";
    int later = 0;
    EXPECT_FALSE(tsrn_decoder_is_a_cached(d, alias, &later));
    EXPECT_LT(later, 0);
    // Nothing was added since the miss, so the kept negative value still means no.
    EXPECT_FALSE(tsrn_decoder_is_a_cached(d, alias, &later));
    TSRN_NAMEMAP *map = tsrn_namemap_for_ctx(libctx_);
    // The alias is put under the decoder's own number, and the map returns that number. This
    // addition is what makes the kept miss out of date.
    ASSERT_EQ(tsrn_namemap_add_name(map, tsrn_decoder_get_number(d), alias),
              tsrn_decoder_get_number(d));
    // The cell is passed on with its negative value, not reset, so a yes proves that the map was
    // asked again.
    EXPECT_TRUE(tsrn_decoder_is_a_cached(d, alias, &later));
    EXPECT_TRUE(TSRN_DECODER_is_a(d, alias));
    TSRN_DECODER_free(d);
}

TEST_F(CodecTest, DecoderFetchCachesAndEnumerates)
{
    TSRN_DECODER *d1 = TSRN_DECODER_fetch(libctx_, "TESTKEY", nullptr);
    ASSERT_NE(d1, nullptr);
    // Same pointer: the second fetch is answered with the stored decoder.
    EXPECT_EQ(TSRN_DECODER_fetch(libctx_, "TESTKEY", nullptr), d1);
    EXPECT_TRUE(TSRN_DECODER_is_a(d1, "TESTKEY"));
    // DER is this decoder's input type, not one of its names, and must not match.
    EXPECT_FALSE(TSRN_DECODER_is_a(d1, "DER"));
    EXPECT_STREQ(TSRN_DECODER_get0_properties(d1),
                 "provider=codec-test,input=DER,structure=type-specific");
    EXPECT_EQ(TSRN_DECODER_get0_provider(d1), prov_);
    // A stored decoder is not counted for callers: the pair leaves it usable.
    EXPECT_EQ(TSRN_DECODER_up_ref(d1), 1);
    TSRN_DECODER_free(d1);
    TSRN_DECODER_free(d1);
    EXPECT_STREQ(TSRN_DECODER_get0_name(d1), "TESTKEY");

    ERR_clear_error();
    EXPECT_EQ(TSRN_DECODER_fetch(libctx_, "NOPE", nullptr), nullptr);
    LastError e = last_error();
    EXPECT_EQ(e.lib, ERR_LIB_TSRN_DECODER);
    EXPECT_EQ(e.reason, ERR_GET_REASON(ERR_R_UNSUPPORTED));
    // The text shows the name with number 0, as no such name is known, and the null property query
    // as <null>.
    EXPECT_NE(e.data.find(", Name (NOPE : 0), Properties (<null>)"), std::string::npos) << e.data;

    // A multiset, since two decoders share the name TESTKEY and a set would merge them.
    std::multiset<std::string> names;
    TSRN_DECODER_do_all_provided(
        libctx_,
        [](TSRN_DECODER *d, void *arg) {
            static_cast<std::multiset<std::string> *>(arg)->insert(TSRN_DECODER_get0_name(d));
        },
        &names);
    // The key decoders from the type's own structure and from PrivateKeyInfo.
    EXPECT_EQ(names, (std::multiset<std::string>{"DER", "TESTKEY", "TESTKEY"}));
}

// Returns 1 without calling its callback: the step reports no failure but delivers no object.
int dummy_decode(void *, TSRN_CORE_BIO *, int, TSRN_CALLBACK *, void *,
                 TSRN_PASSPHRASE_CALLBACK *, void *)
{
    return 1;
}
// Used as the second entry for the decode id and under the unknown id 999, where it must not
// disturb the table.
int other_decode(void *, TSRN_CORE_BIO *, int, TSRN_CALLBACK *, void *,
                 TSRN_PASSPHRASE_CALLBACK *, void *)
{
    return 0;
}
// Needed only for its presence in a table that is to be refused.
void *dummy_newctx(void *)
{
    return nullptr;
}

TEST(DecoderMethod, DispatchTableValidation)
{
    // Gives functions of different signatures the one pointer type that dispatch tables hold.
    auto fn = [](auto f) { return reinterpret_cast<TSRN_FUNC_PTR>(f); };
    // A decode function is present too, so the refusal comes from a context constructor without a
    // function to free the context. The accepted table below has neither.
    const TSRN_DISPATCH_ENTRY newctx_only[] = {{TSRN_FUNC_DECODER_NEWCTX, fn(dummy_newctx)},
                                               {TSRN_FUNC_DECODER_DECODE, fn(dummy_decode)},
                                               {0, nullptr}};
    // Only the terminator: without a decode function there is no decoder.
    const TSRN_DISPATCH_ENTRY no_decode[] = {{0, nullptr}};
    const TSRN_DISPATCH_ENTRY twice[] = {{TSRN_FUNC_DECODER_DECODE, fn(dummy_decode)},
                                         {TSRN_FUNC_DECODER_DECODE, fn(other_decode)},
                                         {999, fn(other_decode)},
                                         {0, nullptr}};
    struct Case {
        const TSRN_DISPATCH_ENTRY *table;
        bool accepted;
    };
    for (const Case &c : {Case{newctx_only, false}, Case{no_decode, false}, Case{twice, true}}) {
        TSRN_ALGORITHM_ROW row = {"X", "input=DER", c.table, nullptr};
        ERR_clear_error();
        // Built directly from a row with a null provider, so no store holds it. The test owns the
        // reference and must free it.
        TSRN_DECODER *d = tsrn_decoder_from_algorithm(0, &row, nullptr, 1);
        EXPECT_EQ(d != nullptr, c.accepted);
        if (d == nullptr) {
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()),
                      ERR_GET_REASON(ERR_R_INVALID_PROVIDER_FUNCTIONS));
            // A refused table leaves no record to run or free.
            continue;
        }
        // The first entry of an id wins; the record is counted (no store).
        TSRN_DECODER_INSTANCE *inst = tsrn_decoder_instance_new(d, nullptr);
        ASSERT_NE(inst, nullptr);
        BIO *b = BIO_new(BIO_s_mem());
        TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new();
        // From here on the test leaves the instance to the context and frees only d by itself.
        ASSERT_TRUE(tsrn_decoder_ctx_add_decoder_inst(ctx, inst));
        EXPECT_FALSE(TSRN_DECODER_from_bio(ctx, b));  // dummy_decode declines: not fatal
        // A chain that ends without an object reports unsupported input, even though its step
        // returned 1.
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_GET_REASON(ERR_R_UNSUPPORTED));
        TSRN_DECODER_CTX_free(ctx);
        BIO_free(b);
        // d outlives the context through the test's own reference, so it can still be asked here.
        EXPECT_FALSE(TSRN_DECODER_is_a(d, "X"));  // no provider
        TSRN_DECODER_free(d);
    }
    ERR_clear_error();
}

// Filled through the construct callback: the key, and how often the constructor was tried.
struct Constructed {
    TestKey key{};
    int calls = 0;
};

int counting_construct(TSRN_DECODER_INSTANCE *inst, const TSRN_PARAM *params, void *arg)
{
    auto *c = static_cast<Constructed *>(arg);
    // Counted before the key is built, so attempts that yield no key count as well; this is how
    // one PEM input reaches 2.
    c->calls++;
    return codec_construct_testkey(inst, params, &c->key);
}

// A context for test keys, grown from the key decoder; input type may be NULL.
TSRN_DECODER_CTX *key_ctx(TSRN_LIB_CTX *libctx, Constructed *out, const char *input_type)
{
    TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new();
    TSRN_DECODER *d = TSRN_DECODER_fetch(libctx, "TESTKEY", nullptr);
    // The order matters: add_extra grows the chain from the decoders already in it, so the key
    // decoder goes in first. The first failure skips the rest and frees the context. The context
    // keeps the address of out, which must live as long as decoding goes on.
    if (ctx == nullptr || d == nullptr || !TSRN_DECODER_CTX_add_decoder(ctx, d)
        || !TSRN_DECODER_CTX_add_extra(ctx, libctx, nullptr)
        || !TSRN_DECODER_CTX_set_construct(ctx, counting_construct)
        || !TSRN_DECODER_CTX_set_construct_data(ctx, out)
        || (input_type != nullptr && !TSRN_DECODER_CTX_set_input_type(ctx, input_type))) {
        TSRN_DECODER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

TEST_F(CodecTest, ChainDecodesPemAndDer)
{
    struct Case {
        std::string input;
        const char *input_type;
        int constructor_calls;  // PEM: once with the DER data, once with the key
    };
    // A null input type lets the chain start at whichever step fits; PEM or DER names the starting
    // form.
    for (const Case &c : {Case{kPem, nullptr, 2}, Case{kPem, "PEM", 2},
                          Case{std::string(kDer.begin(), kDer.end()), nullptr, 1},
                          Case{std::string(kDer.begin(), kDer.end()), "DER", 1}}) {
        SCOPED_TRACE(c.input_type == nullptr ? "any" : c.input_type);
        Constructed out;
        TSRN_DECODER_CTX *ctx = key_ctx(libctx_, &out, c.input_type);
        ASSERT_NE(ctx, nullptr);
        // The provider offers three decoders, but only the step from PEM to DER joins the key
        // decoder; the TESTKEY decoder for PrivateKeyInfo stays out.
        EXPECT_EQ(TSRN_DECODER_CTX_get_num_decoders(ctx), 2);  // the PEM step was added
        BIO *b = BIO_new_mem_buf(c.input.data(), static_cast<int>(c.input.size()));
        EXPECT_EQ(TSRN_DECODER_from_bio(ctx, b), 1);
        EXPECT_EQ(Bytes(out.key.bytes, out.key.bytes + out.key.len), Bytes({1, 2, 3}));
        EXPECT_EQ(out.calls, c.constructor_calls);
        // Steps that decline on the way to a success must leave no error behind.
        EXPECT_EQ(ERR_peek_error(), 0u);
        BIO_free(b);
        TSRN_DECODER_CTX_free(ctx);
    }
    // A PEM input offered only to DER decoders is not decodable.
    Constructed out;
    // The chain does hold a PEM step, but the stated input type keeps it from being the start.
    TSRN_DECODER_CTX *ctx = key_ctx(libctx_, &out, "DER");
    BIO *b = BIO_new_mem_buf(kPem, -1);
    EXPECT_EQ(TSRN_DECODER_from_bio(ctx, b), 0);
    BIO_free(b);
    TSRN_DECODER_CTX_free(ctx);
}

TEST_F(CodecTest, FromDataAdvancesExactlyAndRefusesLongLengths)
{
    Bytes two = kDer;
    // A second object right behind the first: 5 bytes, then 3, so 8 in all.
    two.insert(two.end(), {0x30, 0x01, 0x09});
    Constructed out;
    TSRN_DECODER_CTX *ctx = key_ctx(libctx_, &out, "DER");
    const unsigned char *p = two.data();
    size_t len = two.size();
    // The first call takes 5 of the 8 bytes and leaves 3; the second takes those with the same
    // context and leaves 0.
    ASSERT_EQ(TSRN_DECODER_from_data(ctx, &p, &len), 1);
    EXPECT_EQ(p, two.data() + kDer.size());
    EXPECT_EQ(len, 3u);
    ASSERT_EQ(TSRN_DECODER_from_data(ctx, &p, &len), 1);
    EXPECT_EQ(out.key.len, 1u);
    EXPECT_EQ(out.key.bytes[0], 9);
    EXPECT_EQ(len, 0u);

    // Refusals leave the cursor alone.
    const Bytes garbage = {0x04, 0x01, 0x00};
    // Tag 0x04 instead of the 0x30 that the key objects begin with.
    p = garbage.data();
    len = garbage.size();
    EXPECT_EQ(TSRN_DECODER_from_data(ctx, &p, &len), 0);
    EXPECT_EQ(p, garbage.data());
    EXPECT_EQ(len, garbage.size());
    ERR_clear_error();
    // One more than an int can hold. The pointer still covers only three bytes, so the refusal has
    // to come before anything is read.
    len = static_cast<size_t>(INT_MAX) + 1;
    EXPECT_EQ(TSRN_DECODER_from_data(ctx, &p, &len), 0);
    EXPECT_EQ(last_error().reason, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    EXPECT_EQ(p, garbage.data());
    TSRN_DECODER_CTX_free(ctx);
}

TEST_F(CodecTest, NonSeekableInputGoesThroughTheReadBuffer)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], kPem, strlen(kPem)), static_cast<ssize_t>(strlen(kPem)));
    // Closing the write end gives the reader an end of input; otherwise it could wait forever for
    // more.
    close(fds[1]);
    // BIO_CLOSE hands the read end to the BIO, so the test does not close it.
    BIO *b = BIO_new_fd(fds[0], BIO_CLOSE);
    // Confirms that this input cannot report a position, without which the test would not exercise
    // the buffered path.
    EXPECT_LT(BIO_tell(b), 0);
    Constructed out;
    TSRN_DECODER_CTX *ctx = key_ctx(libctx_, &out, nullptr);
    EXPECT_EQ(TSRN_DECODER_from_bio(ctx, b), 1);
    EXPECT_EQ(out.key.len, 3u);
    TSRN_DECODER_CTX_free(ctx);
    BIO_free(b);
}

TEST_F(CodecTest, UndecodableInputNamesWhatWasExpected)
{
    struct Case {
        const char *type, *structure, *data;
    };
    // The message depends on what was set: type and structure, type alone, or neither.
    const Case cases[] = {
        {"DER", "SubjectPublicKeyInfo",
         "No supported data to decode.  Input type: DER, Input structure: SubjectPublicKeyInfo"},
        {"DER", nullptr, "No supported data to decode. Input type: DER"},
        {nullptr, nullptr, "No supported data to decode. "},
    };
    const Bytes garbage = {0x04, 0x01, 0x00};
    for (const Case &c : cases) {
        Constructed out;
        TSRN_DECODER_CTX *ctx = key_ctx(libctx_, &out, c.type);
        if (c.structure != nullptr)
            TSRN_DECODER_CTX_set_input_structure(ctx, c.structure);
        const unsigned char *p = garbage.data();
        size_t len = garbage.size();
        ERR_clear_error();
        EXPECT_EQ(TSRN_DECODER_from_data(ctx, &p, &len), 0);
        LastError e = last_error();
        EXPECT_EQ(e.reason, ERR_GET_REASON(ERR_R_UNSUPPORTED));
        // Compared in full, so spacing counts: two blanks before the type when a structure is
        // named, one without it, and a trailing blank when nothing was set.
        EXPECT_EQ(e.data, c.data);
        TSRN_DECODER_CTX_free(ctx);
    }

    TSRN_DECODER_CTX *empty = TSRN_DECODER_CTX_new();
    BIO *b = BIO_new_mem_buf(kPem, -1);
    ERR_clear_error();
    EXPECT_EQ(TSRN_DECODER_from_bio(empty, b), 0);
    LastError e = last_error();
    // This reason is a plain number, whereas the ERR_R_ constants are passed through
    // ERR_GET_REASON before comparing.
    EXPECT_EQ(e.reason, TSRN_DECODER_R_DECODER_NOT_FOUND);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(e.data.rfind("No decoders were found.", 0), 0u);
    TSRN_DECODER_CTX_free(empty);
    BIO_free(b);
}

TEST_F(CodecTest, AddExtraGrowsBoundedRounds)
{
    // Loaded in this test alone; the exact decoder counts and names expected elsewhere rely on the
    // first provider only.
    load_extra();
    // The PEM step has no producer of PEM: nothing is added.
    TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new();
    // The name is what the step produces, DER; the input property picks the step that reads PEM.
    TSRN_DECODER *pem = TSRN_DECODER_fetch(libctx_, "DER", "provider=codec-test,input=PEM");
    ASSERT_NE(pem, nullptr);
    ASSERT_TRUE(TSRN_DECODER_CTX_add_decoder(ctx, pem));
    // Finding nothing to add still counts as success.
    EXPECT_EQ(TSRN_DECODER_CTX_add_extra(ctx, libctx_, "provider=codec-test"), 1);
    EXPECT_EQ(TSRN_DECODER_CTX_get_num_decoders(ctx), 1);
    TSRN_DECODER_CTX_free(ctx);

    // A cycle of steps that each accept the next one's output: one
    // instance per round, eleven rounds at most.
    ctx = TSRN_DECODER_CTX_new();
    TSRN_DECODER *cyc = TSRN_DECODER_fetch(libctx_, "CYC1", nullptr);
    ASSERT_NE(cyc, nullptr);
    ASSERT_TRUE(TSRN_DECODER_CTX_add_decoder(ctx, cyc));
    EXPECT_EQ(TSRN_DECODER_CTX_add_extra(ctx, libctx_, nullptr), 1);
    // The starting instance plus eleven rounds of one each makes 12. A cycle never runs out of
    // candidates, so only the limit ends the growth.
    EXPECT_EQ(TSRN_DECODER_CTX_get_num_decoders(ctx), 1 + 11);
    TSRN_DECODER_CTX_free(ctx);

    // A step that unwraps its own input type joins the chain: a doubly
    // wrapped key decodes through it.
    Constructed out;
    ctx = key_ctx(libctx_, &out, "DER");
    // The outer 0x30 0x05 encloses the five bytes of the usual key object, so one step must strip
    // it before the key decoder can build the three-byte key.
    const Bytes wrapped = {0x30, 0x05, 0x30, 0x03, 0x01, 0x02, 0x03};
    const unsigned char *p = wrapped.data();
    size_t len = wrapped.size();
    EXPECT_EQ(TSRN_DECODER_from_data(ctx, &p, &len), 1);
    EXPECT_EQ(out.key.len, 3u);
    TSRN_DECODER_CTX_free(ctx);
}

TEST_F(CodecTest, FrozenContextRefusesChangesButTakesPassphrases)
{
    Constructed out;
    TSRN_DECODER_CTX *ctx = key_ctx(libctx_, &out, nullptr);
    // From here on setters and add_extra return 0, while the passphrase callback may still be set.
    tsrn_decoder_ctx_freeze(ctx);
    ERR_clear_error();
    EXPECT_EQ(TSRN_DECODER_CTX_set_input_type(ctx, "PEM"), 0);
    EXPECT_EQ(last_error().reason, ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    EXPECT_EQ(TSRN_DECODER_CTX_add_extra(ctx, libctx_, nullptr), 0);
    EXPECT_EQ(TSRN_DECODER_CTX_set_pem_password_cb(
                  ctx, [](char *, int, int, void *) { return 0; }, nullptr),
              1);
    // Still decodes.
    BIO *b = BIO_new_mem_buf(kPem, -1);
    // The refused input type had no effect: the context still accepts any form and decodes the
    // PEM.
    EXPECT_EQ(TSRN_DECODER_from_bio(ctx, b), 1);
    BIO_free(b);
    TSRN_DECODER_CTX_free(ctx);
    ERR_clear_error();
}

}  // namespace
