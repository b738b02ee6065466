// Keyed BLAKE2, SipHash and Poly1305 through EVP_MAC.
#include "mac_test_util.h"
#include "tessarn/proverr.h"

using namespace mactest;

namespace {

// The keyed entries of the BLAKE2 reference KATs (BLAKE2b with a 64-byte
// key and 64-byte output, BLAKE2s with 32 and 32), inputs of 0 to 255
// bytes, fed whole and in 5-byte pieces.
TEST(ProvBlake2Mac, ReferenceKeyedKats)
{
    const Json j = load_json("blake2/blake2-kat.json");
    size_t seen_b = 0, seen_s = 0;
    for (const auto &t : j) {
        const std::string h = t.at("hash");
        const Bytes key = field(t, "key");
        // The file also holds unkeyed entries, and these are skipped. The exact counts at the end
        // show that the filter did not drop any keyed entry as well.
        if ((h != "blake2b" && h != "blake2s") || key.empty())
            continue;
        const char *name = h == "blake2b" ? "BLAKE2BMAC" : "BLAKE2SMAC";
        const Bytes in = field(t, "in"), want = field(t, "out");
        Params p;
        // The output length is set from the expected value and not left to the default.
        p.size(TSRN_MAC_PARAM_SIZE, want.size());
        EXPECT_EQ(mac(name, p, key, in), want) << name << " " << in.size();
        EXPECT_EQ(mac(name, p, key, in, 5), want) << name << " " << in.size();
        (h == "blake2b" ? seen_b : seen_s)++;
    }
    EXPECT_EQ(seen_b, 256u);
    EXPECT_EQ(seen_s, 256u);
}

TEST(ProvBlake2Mac, ParametersAndErrors)
{
    // max_field bounds both the salt and the customisation string; block is the input block size
    // the context must report.
    const struct {
        const char *name;
        size_t max_out, max_key, max_field, block;
    } macs[] = {{"BLAKE2BMAC", 64, 64, 16, 128}, {"BLAKE2SMAC", 32, 32, 8, 64}};
    const Bytes msg = str("abc");
    for (const auto &m : macs) {
        SCOPED_TRACE(m.name);
        MacCtxPtr ctx = new_ctx(m.name);
        size_t size = 0, block = 0;
        TSRN_PARAM get[] = {TSRN_PARAM_construct_size_t(TSRN_MAC_PARAM_SIZE, &size),
                            TSRN_PARAM_construct_size_t(TSRN_MAC_PARAM_BLOCK_SIZE, &block),
                            TSRN_PARAM_construct_end()};
        ASSERT_EQ(EVP_MAC_CTX_get_params(ctx.get(), get), 1);
        // Before any size is set, the context reports the largest output as its default.
        EXPECT_EQ(size, m.max_out);
        EXPECT_EQ(block, m.block);

        // The two values sit just outside the valid range: 0 and 65 for BLAKE2b, 0 and 33 for
        // BLAKE2s.
        for (size_t bad : {size_t{0}, m.max_out + 1}) {
            Params p;
            p.size(TSRN_MAC_PARAM_SIZE, bad);
            EXPECT_EQ(EVP_MAC_CTX_set_params(ctx.get(), p.get()), 0);
            EXPECT_EQ(last_reason(), PROV_R_NOT_XOF_OR_INVALID_LENGTH);
        }
        const std::pair<const char *, int> fields[] = {
            {TSRN_MAC_PARAM_SALT, PROV_R_INVALID_SALT_LENGTH},
            {TSRN_MAC_PARAM_CUSTOM, PROV_R_INVALID_CUSTOM_LENGTH}};
        for (const auto &[key, reason] : fields) {
            Params p;
            p.octets(key, Bytes(m.max_field + 1, 1));
            EXPECT_EQ(EVP_MAC_CTX_set_params(ctx.get(), p.get()), 0);
            EXPECT_EQ(last_reason(), reason);
        }
        // Keys of 1 to max_key bytes; init without a key needs one set before.
        EXPECT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 0);
        EXPECT_EQ(last_reason(), PROV_R_NO_KEY_SET);
        const Bytes toolong(m.max_key + 1, 1);
        // A key pointer with length 0 counts as a key of invalid length, not as a missing key, so
        // the reason differs from the one above.
        EXPECT_EQ(EVP_MAC_init(ctx.get(), toolong.data(), 0, nullptr), 0);
        EXPECT_EQ(last_reason(), PROV_R_INVALID_KEY_LENGTH);
        EXPECT_EQ(EVP_MAC_init(ctx.get(), toolong.data(), toolong.size(), nullptr), 0);
        EXPECT_EQ(last_reason(), PROV_R_INVALID_KEY_LENGTH);

        // Salt and personalisation change the MAC; a keyless init restarts
        // with the same key and settings.
        const Bytes key(m.max_key, 3);
        Params plain;
        const Bytes base = mac(m.name, plain, key, msg);
        Params salted;
        salted.octets(TSRN_MAC_PARAM_SALT, Bytes(m.max_field, 7))
            .octets(TSRN_MAC_PARAM_CUSTOM, str("pers"))
            .size(TSRN_MAC_PARAM_SIZE, 20);
        ASSERT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), salted.get()), 1);
        const Bytes first = run(ctx.get(), msg);
        EXPECT_EQ(first.size(), 20u);
        // The base MAC has full length, so just its first 20 bytes are compared with the shorter
        // one.
        EXPECT_NE(Bytes(base.begin(), base.begin() + 20), first);
        ASSERT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 1);
        // One byte is absorbed before the copy, so the duplicate has to carry partial input as
        // well as key and settings. Both contexts then take "bc" and must give the MAC of "abc".
        ASSERT_EQ(EVP_MAC_update(ctx.get(), msg.data(), 1), 1);
        MacCtxPtr dup(EVP_MAC_CTX_dup(ctx.get()));
        const Bytes rest(msg.begin() + 1, msg.end());
        EXPECT_EQ(run(ctx.get(), rest), first);
        EXPECT_EQ(run(dup.get(), rest), first);
        // The final checks the output buffer.
        ASSERT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 1);
        Bytes out(20);
        size_t outl = 0;
        // The tag is 20 bytes long, so a 19-byte buffer is one too small and must be refused
        // rather than given a shortened tag.
        EXPECT_EQ(EVP_MAC_final(ctx.get(), out.data(), &outl, 19), 0);
        ERR_clear_error();
    }
}

// SipHash-c-d for the rounds in the file names, 8- and 16-byte tags.
TEST(ProvSiphash, Wycheproof)
{
    const struct {
        const char *file;
        unsigned c, d;
    } files[] = {{"wycheproof/siphash_1_3_test.json", 1, 3},
                 {"wycheproof/siphash_2_4_test.json", 2, 4},
                 {"wycheproof/siphash_4_8_test.json", 4, 8}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        const size_t n = for_each_test(f.file, [&f](const Json &g, const Json &t) {
            Params p;
            // The vectors state tag sizes in bits: 64 becomes 8 bytes and 128 becomes 16.
            p.size(TSRN_MAC_PARAM_SIZE, g.at("tagSize").get<size_t>() / 8)
                .uint(TSRN_MAC_PARAM_C_ROUNDS, f.c)
                .uint(TSRN_MAC_PARAM_D_ROUNDS, f.d);
            // Pieces of 3 bytes do not line up with SipHash's 8-byte words, so input has to be
            // buffered across updates.
            expect_tag(mac("SIPHASH", p, field(t, "key"), field(t, "msg"), 3), g, t);
        });
        // The count proves that the callback really ran; a file without tests would otherwise
        // pass.
        EXPECT_GT(n, 30u);
    }
}

TEST(ProvSiphash, ParametersAndErrors)
{
    const Bytes key = seq(0, 16), msg = seq(0, 15);
    MacCtxPtr ctx = new_ctx("SIPHASH");
    // The start value 99 shows that the 0 read below was written by the query and was not there
    // before.
    size_t size = 99;
    unsigned int c = 0, d = 0;
    TSRN_PARAM get[] = {TSRN_PARAM_construct_size_t(TSRN_MAC_PARAM_SIZE, &size),
                        TSRN_PARAM_construct_uint(TSRN_MAC_PARAM_C_ROUNDS, &c),
                        TSRN_PARAM_construct_uint(TSRN_MAC_PARAM_D_ROUNDS, &d),
                        TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_MAC_CTX_get_params(ctx.get(), get), 1);
    // Until a size is set the context reports 0. Setting 0 explicitly selects the default, after
    // which the same query reads 16.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(d, 4u);

    Params twelve, zero;
    twelve.size(TSRN_MAC_PARAM_SIZE, 12);
    zero.size(TSRN_MAC_PARAM_SIZE, 0);
    // Only 8 and 16 are tag sizes for SipHash, so 12 is refused, and the refusal must not spoil
    // the context for the next call.
    EXPECT_EQ(EVP_MAC_CTX_set_params(ctx.get(), twelve.get()), 0);
    ASSERT_EQ(EVP_MAC_CTX_set_params(ctx.get(), zero.get()), 1);
    ASSERT_EQ(EVP_MAC_CTX_get_params(ctx.get(), get), 1);
    EXPECT_EQ(size, 16u);
    // Keys are exactly 16 bytes.
    EXPECT_EQ(EVP_MAC_init(ctx.get(), key.data(), 15, nullptr), 0);

    // The SipHash-2-4 paper's 15-byte example (key 00..0f, message 00..0e,
    // the 64-bit result a129ca6149be45e5 written little-endian); the size
    // may be chosen after the key.
    Params eight;
    eight.size(TSRN_MAC_PARAM_SIZE, 8);
    ASSERT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr), 1);
    ASSERT_EQ(EVP_MAC_CTX_set_params(ctx.get(), eight.get()), 1);
    EXPECT_EQ(hex(run(ctx.get(), msg)), "e545be4961ca29a1");
    // Restart from the saved keyed state; a 7-byte output is refused.
    ASSERT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 1);
    ASSERT_EQ(EVP_MAC_update(ctx.get(), msg.data(), msg.size()), 1);
    Bytes out(8);
    size_t outl = 0;
    // The refused call must not consume the state, since the final after it still has to deliver
    // the same tag.
    EXPECT_EQ(EVP_MAC_final(ctx.get(), out.data(), &outl, 7), 0);
    ERR_clear_error();
    ASSERT_EQ(EVP_MAC_final(ctx.get(), out.data(), &outl, 8), 1);
    EXPECT_EQ(hex(out), "e545be4961ca29a1");
}

// Poly1305 takes 32 bytes of key: the first half is the multiplier, the second is added at the
// end. Both tests below use this key.
const Bytes rfc8439_key = unhex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b");

TEST(ProvPoly1305, Rfc8439Section252)
{
    const Bytes msg = str("Cryptographic Forum Research Group");
    // SIZE_MAX exceeds the 34-byte message and so feeds it whole. Single bytes fill the 16-byte
    // block slowly, and pieces of 17 cross its boundary on each update.
    for (size_t piece : {SIZE_MAX, size_t{1}, size_t{17}}) {
        Params p;
        EXPECT_EQ(hex(mac("POLY1305", p, rfc8439_key, msg, piece)),
                  "a8061dc1305136c6c22b8baf0c0127a9");
    }
    MacPtr m(EVP_MAC_fetch(nullptr, "POLY1305", nullptr));
    MacCtxPtr ctx(EVP_MAC_CTX_new(m.get()));
    EXPECT_EQ(EVP_MAC_CTX_get_mac_size(ctx.get()), 16u);
}

// The context is taken through its states in order: no key, keyed, data absorbed, tag delivered.
// Each step depends on the one before, so the calls cannot be rearranged.
TEST(ProvPoly1305, OneTimeKeyRules)
{
    const Bytes msg = str("Cryptographic Forum Research Group");
    MacCtxPtr ctx = new_ctx("POLY1305");
    // No key yet.
    EXPECT_EQ(EVP_MAC_update(ctx.get(), msg.data(), msg.size()), 0);
    EXPECT_EQ(last_reason(), PROV_R_NO_KEY_SET);
    // Half a key, 16 bytes instead of 32, is refused.
    EXPECT_EQ(EVP_MAC_init(ctx.get(), rfc8439_key.data(), 16, nullptr), 0);
    EXPECT_EQ(last_reason(), PROV_R_INVALID_KEY_LENGTH);

    ASSERT_EQ(EVP_MAC_init(ctx.get(), rfc8439_key.data(), rfc8439_key.size(), nullptr), 1);
    // A keyless init before any data keeps the key; after data it fails.
    EXPECT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 1);
    ASSERT_EQ(EVP_MAC_update(ctx.get(), msg.data(), 10), 1);
    EXPECT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 0);
    // The copy is made after the refused init, with 10 bytes absorbed. Both contexts take the
    // remaining 24 and must reach the same tag, so the refusal has not disturbed the state.
    MacCtxPtr dup(EVP_MAC_CTX_dup(ctx.get()));
    const Bytes rest(msg.begin() + 10, msg.end());
    Bytes out(16);
    size_t outl = 0;
    ASSERT_EQ(EVP_MAC_update(ctx.get(), rest.data(), rest.size()), 1);
    // A final refused for a short buffer does not spend the key; the next one, with room for 16
    // bytes, still succeeds.
    EXPECT_EQ(EVP_MAC_final(ctx.get(), out.data(), &outl, 15), 0);
    ERR_clear_error();
    ASSERT_EQ(EVP_MAC_final(ctx.get(), out.data(), &outl, 16), 1);
    EXPECT_EQ(hex(out), "a8061dc1305136c6c22b8baf0c0127a9");
    // The duplicate holds its own key state and can finish although ctx has already given its tag.
    EXPECT_EQ(run(dup.get(), rest), out);
    // The key is spent once its tag is out.
    EXPECT_EQ(EVP_MAC_update(ctx.get(), msg.data(), 1), 0);
    EXPECT_EQ(last_reason(), PROV_R_NO_KEY_SET);
    EXPECT_EQ(EVP_MAC_final(ctx.get(), out.data(), &outl, 16), 0);
    ERR_clear_error();
}

}  // namespace
