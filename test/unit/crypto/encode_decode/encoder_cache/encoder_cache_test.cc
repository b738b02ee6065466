// The key-encoder set-up cache: what it hands out follows the providers
// of the library context (loaded or unloaded between calls), stays with its
// own context (two contexts, and a context made again at a reused address),
// and serves threads that encode with one context while its providers
// change.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../codec_test_util.h"
#include "internal/core.h"
#include "tessarn/crypto.h"
#include "tessarn/encoder.h"
#include "tessarn/evp_pkey.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kDerText(kDer.begin(), kDer.end());

EVP_PKEY *decode_testkey(TSRN_LIB_CTX *libctx)
{
    EVP_PKEY *pkey = nullptr;
    TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new_for_pkey(&pkey, "DER", nullptr, "TESTKEY",
                                                          EVP_PKEY_KEYPAIR, libctx, nullptr);
    const unsigned char *p = kDer.data();
    size_t len = kDer.size();
    EXPECT_EQ(TSRN_DECODER_from_data(ctx, &p, &len), 1);
    TSRN_DECODER_CTX_free(ctx);
    return pkey;
}

// One encode through a fresh context: the number of encoders it was given
// and what it wrote ("<failed>" when the write failed).
struct Written {
    int encoders;
    std::string out;
};

Written encode(const EVP_PKEY *pkey, int selection, const char *type, const char *structure)
{
    TSRN_ENCODER_CTX *ctx = TSRN_ENCODER_CTX_new_for_pkey(pkey, selection, type, structure,
                                                          nullptr);
    EXPECT_NE(ctx, nullptr);
    Written w{TSRN_ENCODER_CTX_get_num_encoders(ctx), "<failed>"};
    unsigned char *out = nullptr;
    size_t len = 0;
    if (TSRN_ENCODER_to_data(ctx, &out, &len) == 1)
        w.out.assign(reinterpret_cast<char *>(out), len);
    TSRN_free(out);
    TSRN_ENCODER_CTX_free(ctx);
    ERR_clear_error();
    return w;
}

// The test provider writes no public DER of its own; the extra provider
// adds an encoder that imports the key and writes it.
Written public_der(const EVP_PKEY *pkey)
{
    return encode(pkey, EVP_PKEY_PUBLIC_KEY, "DER", nullptr);
}

class EncoderCacheTest : public CodecTest {};

TEST_F(EncoderCacheTest, ProvidersLoadedOrUnloadedBetweenCallsAreSeen)
{
    EVP_PKEY *pkey = decode_testkey(libctx_);
    ASSERT_NE(pkey, nullptr);
    const Written alone = public_der(pkey);
    EXPECT_EQ(alone.out, "<failed>");
    EXPECT_EQ(public_der(pkey).encoders, alone.encoders);  // from the cache: the same

    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        load_extra();
        Written with = public_der(pkey);
        EXPECT_EQ(with.encoders, alone.encoders + 1);
        EXPECT_EQ(with.out, kDerText);
        with = public_der(pkey);
        EXPECT_EQ(with.encoders, alone.encoders + 1);
        EXPECT_EQ(with.out, kDerText);

        ASSERT_EQ(TSRN_PROVIDER_unload(extra_), 1);
        extra_ = nullptr;
        const Written after = public_der(pkey);
        EXPECT_EQ(after.encoders, alone.encoders);
        EXPECT_EQ(after.out, "<failed>");
    }
    EVP_PKEY_free(pkey);
}

TEST_F(EncoderCacheTest, ContextsDoNotShareTheirSetUps)
{
    TSRN_LIB_CTX *other = TSRN_LIB_CTX_new();
    ASSERT_NE(other, nullptr);
    TSRN_PROVIDER *other_prov = codec_provider_load(other, 0);
    TSRN_PROVIDER *other_extra = codec_provider_load(other, 1);
    ASSERT_NE(other_prov, nullptr);
    ASSERT_NE(other_extra, nullptr);
    EVP_PKEY *mine = decode_testkey(libctx_);
    EVP_PKEY *theirs = decode_testkey(other);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);

    const Written t = public_der(theirs);
    EXPECT_EQ(t.out, kDerText);
    const Written m = public_der(mine);
    EXPECT_EQ(m.out, "<failed>");
    EXPECT_EQ(m.encoders, t.encoders - 1);
    // A flush in one context leaves the other's set-up alone.
    EXPECT_EQ(tsrn_encoder_cache_flush(other), 1);
    EXPECT_EQ(public_der(mine).encoders, m.encoders);
    EXPECT_EQ(public_der(theirs).out, kDerText);

    EVP_PKEY_free(theirs);
    TSRN_PROVIDER_unload(other_extra);
    TSRN_PROVIDER_unload(other_prov);
    TSRN_LIB_CTX_free(other);
    EXPECT_EQ(public_der(mine).encoders, m.encoders);
    EVP_PKEY_free(mine);
}

// Contexts made and freed in turn, often at an address a freed one had:
// each one's encoders are those of its own providers.
TEST_F(EncoderCacheTest, ANewContextStartsWithAnEmptyCache)
{
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
        ASSERT_NE(ctx, nullptr);
        TSRN_PROVIDER *prov = codec_provider_load(ctx, 0);
        TSRN_PROVIDER *extra = i % 2 == 0 ? codec_provider_load(ctx, 1) : nullptr;
        EVP_PKEY *pkey = decode_testkey(ctx);
        ASSERT_NE(pkey, nullptr);
        EXPECT_EQ(public_der(pkey).out, i % 2 == 0 ? kDerText : "<failed>");
        EVP_PKEY_free(pkey);
        TSRN_PROVIDER_unload(extra);
        TSRN_PROVIDER_unload(prov);
        TSRN_LIB_CTX_free(ctx);
    }
}

// Threads encode one P-256 key with one context while another thread
// loads and unloads a second provider with encoders for the key and
// empties the cache. Every write gives the same bytes: PrivateKeyInfo
// (whose ECPrivateKey leaves out the parameters) and the type-specific
// structure (which has them) are written from the same key at once.
TEST(EncoderCacheThreads, EncodesWhileProvidersChange)
{
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    ASSERT_NE(libctx, nullptr);
    TSRN_PROVIDER *def = TSRN_PROVIDER_load(libctx, "default");
    ASSERT_NE(def, nullptr);
    EVP_PKEY *pkey = EVP_PKEY_Q_keygen(libctx, nullptr, "EC", "P-256");
    ASSERT_NE(pkey, nullptr);
    struct Request {
        int selection;
        const char *type, *structure;
    };
    const Request requests[] = {{EVP_PKEY_PUBLIC_KEY, "DER", "SubjectPublicKeyInfo"},
                                {EVP_PKEY_KEYPAIR, "PEM", "PrivateKeyInfo"},
                                {EVP_PKEY_KEYPAIR, "DER", "type-specific"}};
    std::vector<std::string> expected;
    for (const Request &r : requests) {
        expected.push_back(encode(pkey, r.selection, r.type, r.structure).out);
        ASSERT_NE(expected.back(), "<failed>");
    }

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread changer([&] {
        for (int i = 0; i < 30; i++) {
            TSRN_PROVIDER *base = TSRN_PROVIDER_load(libctx, "base");
            tsrn_encoder_cache_flush(libctx);
            TSRN_PROVIDER_unload(base);
        }
        stop = true;
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; t++)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 150 || !stop; i++) {
                const size_t r = size_t(i + t) % expected.size();
                if (encode(pkey, requests[r].selection, requests[r].type, requests[r].structure)
                        .out
                    != expected[r])
                    wrong++;
                if (i > 5000)
                    break;
            }
        });
    changer.join();
    for (std::thread &w : workers)
        w.join();
    EXPECT_EQ(wrong.load(), 0);
    EVP_PKEY_free(pkey);
    TSRN_PROVIDER_unload(def);
    TSRN_LIB_CTX_free(libctx);
}

}  // namespace
