// KMAC128 and KMAC256 through EVP_MAC: the SP 800-185 samples, the
// Wycheproof files and the parameter limits.
#include "mac_test_util.h"
#include "tessarn/proverr.h"

using namespace mactest;

namespace {

// Drives KMAC through one helper that turns the output size, the variable-length flag and an
// optional customisation string into a parameter array, then leaves context, key, data and final
// to the shared one-shot routine. That routine returns an empty vector when a call fails, so a
// failure shows up as a wrong tag or a wrong size. The known-answer and variable-length tests go
// through the helper. The limit and duplicate tests also hold a context themselves, because they
// look at the result of single calls, at the queued error reason, or at a context used again after
// a final.
Bytes kmac(const char *name, const Bytes &key, const Bytes &msg, size_t size,
           const Bytes *custom = nullptr, int xof = 0, size_t piece = SIZE_MAX)
{
    Params p;
    p.size(TSRN_MAC_PARAM_SIZE, size).integer(TSRN_MAC_PARAM_XOF, xof);
    // Null leaves the parameter out altogether, while an empty string is still sent, with length
    // zero. The samples use both forms.
    if (custom != nullptr)
        p.octets(TSRN_MAC_PARAM_CUSTOM, *custom);
    return mac(name, p, key, msg, piece);
}

TEST(ProvKmac, Sp800185Samples)
{
    const Bytes key = seq(0x40, 32), d4 = seq(0, 4), d200 = seq(0, 200);
    const Bytes tag = str("My Tagged Application"), none;
    const struct {
        const char *name;
        // A reference to d4 or d200 above, so those buffers must outlive the table.
        const Bytes &data;
        const Bytes *custom;
        size_t size;
        const char *want;
    } cases[] = {
        {"KMAC-128", d4, nullptr, 32,
         "e5780b0d3ea6f7d3a429c5706aa43a00fadbd7d49628839e3187243f456ee14e"},
        {"KMAC128", d4, &tag, 32,
         "3b1fba963cd8b0b59e8c1a6d71888b7143651af8ba0a7070c0979e2811324aa5"},
        {"KMAC-128", d200, &tag, 32,
         "1f5b4e6cca02209e0dcb5ca635b89a15e271ecc760071dfd805faa38f9729230"},
        {"KMAC-256", d4, &tag, 64,
         "20c570c31346f703c9ac36c61c03cb64c3970d0cfc787e9b79599d273a68d2f7"
         "f69d4cc3de9d104a351689f27cf6f5951f0103f33f4f24871024d9c27773a8dd"},
        {"KMAC256", d200, &none, 64,
         "75358cf39e41494e949707927cee0af20a3ff553904c86b08f21cc414bcfd691"
         "589d27cf5e15369cbbff8b9a4c2eb17800855d0235ff635da82533ec6b759b69"},
        {"2.16.840.1.101.3.4.2.20", d200, &tag, 64,
         "b58618f71f92e1d56c1b8c55ddd7cd188b97b4ca4d99831eb2699a837da2e4d9"
         "70fbacfde50033aea585f1a2708510c32d07880801bd182898fe476876fc8965"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hex(kmac(c.name, key, c.data, c.size, c.custom)), c.want) << c.name;
        // The same tag must come out when the data arrives in pieces of 3: the 4-byte message goes
        // in as 3 + 1, the 200-byte one as 66 pieces of 3 and one of 2.
        EXPECT_EQ(hex(kmac(c.name, key, c.data, c.size, c.custom, 0, 3)), c.want) << c.name;
    }
}

TEST(ProvKmac, Wycheproof)
{
    const std::pair<const char *, const char *> files[] = {
        {"KMAC-128", "wycheproof/kmac128_no_customization_test.json"},
        {"KMAC-256", "wycheproof/kmac256_no_customization_test.json"},
    };
    for (const auto &[name, file] : files) {
        SCOPED_TRACE(file);
        // The init-capture is needed because C++17 lambdas cannot capture a structured binding
        // directly.
        const size_t n = for_each_test(file, [name = name](const Json &g, const Json &t) {
            // The output length is part of the MAC: ask for the tag's size.
            const Bytes m = kmac(name, field(t, "key"), field(t, "msg"),
                                 g.at("tagSize").get<size_t>() / 8);
            // The MAC already has the tag's length, so nothing is cut off before the comparison.
            // For a test marked other than valid the tags must differ.
            expect_tag(m, g, t);
        });
        // Without a minimum, a file that parses but holds no tests would pass with nothing
        // checked.
        EXPECT_GT(n, 100u);
    }
}

// The variable-length form encodes L as 0, so its output differs from the
// fixed-length MAC of the same size.
TEST(ProvKmac, XofDiffersFromFixedLength)
{
    const Bytes key = seq(0x40, 32), msg = seq(0, 4);
    const Bytes fixed = kmac("KMAC-128", key, msg, 32);
    const Bytes var = kmac("KMAC-128", key, msg, 32, nullptr, 1);
    // An empty result from a failed call would also differ from the fixed-length tag, so the size
    // has to be settled before the comparison below means anything.
    ASSERT_EQ(var.size(), 32u);
    EXPECT_NE(var, fixed);
    // The variable-length output is a prefix of a longer one.
    const Bytes longer = kmac("KMAC-128", key, msg, 100, nullptr, 1);
    EXPECT_TRUE(std::equal(var.begin(), var.end(), longer.begin()));
}

TEST(ProvKmac, LimitsAndErrors)
{
    const Bytes msg = str("m");
    // Keys of 4 to 512 bytes.
    for (size_t n : {3u, 513u}) {
        MacCtxPtr ctx = new_ctx("KMAC-256");
        const Bytes key(n, 1);
        EXPECT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr), 0) << n;
        // Reading the reason also empties the queue, so the second length is judged by its own
        // error and not by one left from the first.
        EXPECT_EQ(last_reason(), PROV_R_INVALID_KEY_LENGTH) << n;
    }
    for (size_t n : {4u, 512u}) {
        // No size is set here, so the 64 bytes expected below are KMAC-256's default output.
        Params p;
        EXPECT_EQ(mac("KMAC-256", p, Bytes(n, 1), msg).size(), 64u) << n;
    }
    // Customisation of at most 512 bytes.
    {
        const Bytes c512(512, 'c'), c513(513, 'c');
        EXPECT_EQ(kmac("KMAC-128", Bytes(16, 2), msg, 32, &c512).size(), 32u);
        MacCtxPtr ctx = new_ctx("KMAC-128");
        Params p;
        p.octets(TSRN_MAC_PARAM_CUSTOM, c513);
        // The context has no key yet: the length is checked when the parameter is set, not at
        // init.
        EXPECT_EQ(EVP_MAC_CTX_set_params(ctx.get(), p.get()), 0);
        EXPECT_EQ(last_reason(), PROV_R_INVALID_CUSTOM_LENGTH);
    }
    // Output sizes up to 0x1FFFFF bytes.
    {
        MacCtxPtr ctx = new_ctx("KMAC-128");
        Params ok, big;
        // In bits this is 8 * 2097151 = 16777208, the last whole byte count below 2^24; one byte
        // more gives exactly 2^24.
        ok.size(TSRN_MAC_PARAM_SIZE, 2097151);
        big.size(TSRN_MAC_PARAM_SIZE, 2097152);
        EXPECT_EQ(EVP_MAC_CTX_set_params(ctx.get(), ok.get()), 1);
        EXPECT_EQ(EVP_MAC_CTX_set_params(ctx.get(), big.get()), 0);
        EXPECT_EQ(last_reason(), PROV_R_INVALID_OUTPUT_LENGTH);
    }
    // A keyless init needs a key set before.
    {
        MacCtxPtr ctx = new_ctx("KMAC-128");
        EXPECT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 0);
        EXPECT_EQ(last_reason(), PROV_R_NO_KEY_SET);
    }
    // Sizes, defaults, restart, and the output-buffer check of the final.
    {
        MacCtxPtr ctx = new_ctx("KMAC-128");
        size_t size = 0, block = 0;
        // The entries point at size and block, so the same array serves the KMAC-256 query further
        // down and overwrites both.
        TSRN_PARAM get[] = {TSRN_PARAM_construct_size_t(TSRN_MAC_PARAM_SIZE, &size),
                            TSRN_PARAM_construct_size_t(TSRN_MAC_PARAM_BLOCK_SIZE, &block),
                            TSRN_PARAM_construct_end()};
        ASSERT_EQ(EVP_MAC_CTX_get_params(ctx.get(), get), 1);
        EXPECT_EQ(size, 32u);
        // The block is the Keccak rate, 200 bytes of state less twice the strength: 200 - 2 * 16 =
        // 168 here, and 200 - 2 * 32 = 136 for KMAC-256.
        EXPECT_EQ(block, 168u);
        const Bytes key(32, 9);
        ASSERT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr), 1);
        const Bytes first = run(ctx.get(), msg);
        // A null key restarts with the key already in the context. The equal MAC shows that
        // nothing of the first message is left behind.
        ASSERT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 1);
        EXPECT_EQ(run(ctx.get(), msg), first);
        // Restarted once more so that the failure below comes from the stated buffer size, 16 for
        // a 32-byte MAC, and not from a context that is already finished.
        ASSERT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 1);
        Bytes out(32);
        size_t outl = 0;
        EXPECT_EQ(EVP_MAC_final(ctx.get(), out.data(), &outl, 16), 0);
        ERR_clear_error();
        MacCtxPtr k256 = new_ctx("KMAC-256");
        ASSERT_EQ(EVP_MAC_CTX_get_params(k256.get(), get), 1);
        EXPECT_EQ(size, 64u);
        EXPECT_EQ(block, 136u);
    }
}

// A duplicate taken mid-message finishes like its source.
TEST(ProvKmac, Duplicate)
{
    const Bytes key(32, 5), msg = seq(0, 300);
    MacCtxPtr ctx = new_ctx("KMAC-256");
    ASSERT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr), 1);
    // These 100 bytes do not fill a 136-byte block, so the duplicate has to carry over input that
    // is still short of a full block.
    ASSERT_EQ(EVP_MAC_update(ctx.get(), msg.data(), 100), 1);
    MacCtxPtr dup(EVP_MAC_CTX_dup(ctx.get()));
    ASSERT_NE(dup, nullptr);
    const Bytes rest(msg.begin() + 100, msg.end());
    const Bytes want = kmac("KMAC-256", key, msg, 64);
    EXPECT_EQ(run(ctx.get(), rest), want);
    // The source has been finished by now. The duplicate must not share state with it, or this tag
    // would be wrong.
    EXPECT_EQ(run(dup.get(), rest), want);
}

}  // namespace
