// Key decoder and encoder set-up over the test codec provider and its key
// manager: the template cache and its copies, the key constructor (load in
// the decoder's provider, export into another), the private-key entry
// points that try the decoders first, and key encoders that prefer the
// key's own provider.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codec_test_util.h"
#include "internal/codec.h"
#include "internal/core.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

using Bytes = std::vector<unsigned char>;

// PrivateKeyInfo { 0, { 1.3.6.1.4.1.59999.9.1 }, OCTET STRING { kDer } }.
const Bytes kPkcs8 = {0x30, 0x18, 0x02, 0x01, 0x00, 0x30, 0x0C, 0x06, 0x0A, 0x2B,
                      0x06, 0x01, 0x04, 0x01, 0x83, 0xD4, 0x5F, 0x09, 0x01, 0x04,
                      0x05, 0x30, 0x03, 0x01, 0x02, 0x03};
// A key the key manager refuses to load.
const Bytes kEmptyKey = {0x30, 0x00};

Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// The key's bytes as its key manager exports them.
Bytes key_bytes(const EVP_PKEY *pkey)
{
    // Stays empty when the export fails or the private parameter is missing, so comparing it with
    // the expected bytes also catches those cases.
    Bytes out;
    EVP_PKEY_export(
        pkey, EVP_PKEY_KEYPAIR,
        [](const TSRN_PARAM params[], void *arg) {
            const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, CODEC_TESTKEY_PARAM_PRIV);
            const void *v = nullptr;
            size_t n = 0;
            // This yields a pointer into the parameter and no copy. The bytes are copied into the
            // result before the callback returns, so key_bytes does not depend on how long the
            // parameters live.
            if (p == nullptr || !TSRN_PARAM_get_octet_string_ptr(p, &v, &n))
                return 0;
            auto *b = static_cast<const unsigned char *>(v);
            static_cast<Bytes *>(arg)->assign(b, b + n);
            return 1;
        },
        &out);
    return out;
}

// Adds to the shared fixture a one-shot decode that also checks, on every failure, that no key was
// handed out.
class KeyCodecTest : public CodecTest {
protected:
    // Decodes in with a fresh context for the request; the key or NULL.
    EVP_PKEY *decode(const Bytes &in, const char *input_type, const char *structure,
                     const char *keytype, const char *propq = nullptr)
    {
        // The context is given this variable's address when it is made and stores the key through
        // it during the decode. It is therefore freed before the function returns, while the key
        // passes to the caller.
        EVP_PKEY *pkey = nullptr;
        TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new_for_pkey(
            &pkey, input_type, structure, keytype, EVP_PKEY_KEYPAIR, libctx_, propq);
        EXPECT_NE(ctx, nullptr);
        const unsigned char *p = in.data();
        size_t len = in.size();
        if (TSRN_DECODER_from_data(ctx, &p, &len) != 1) {
            EXPECT_EQ(pkey, nullptr);
        }
        TSRN_DECODER_CTX_free(ctx);
        return pkey;
    }
};

TEST_F(KeyCodecTest, DecodesKeysThroughTheKeyManager)
{
    struct Case {
        const char *name;
        Bytes input;
        const char *input_type, *structure, *keytype;
    };
    // Each row reaches the same key by another route. A null field leaves that part of the request
    // open, down to the third row, which fixes nothing. The PrivateKeyInfo rows wrap kDer in an
    // OCTET STRING, so one more step has to unwrap it first.
    const Case cases[] = {
        {"DER of the type", kDer, "DER", nullptr, "TESTKEY"},
        {"PEM reaches the DER step", bytes_of(kPem), "PEM", nullptr, "TESTKEY"},
        {"any type, any input", bytes_of(kPem), nullptr, nullptr, nullptr},
        {"type-specific structure", kDer, "DER", "type-specific", nullptr},
        {"PrivateKeyInfo", kPkcs8, "DER", "PrivateKeyInfo", "TESTKEY"},
        {"type by its identifier", kPkcs8, "DER", "PrivateKeyInfo", CODEC_TESTKEY_OID},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EVP_PKEY *pkey = decode(c.input, c.input_type, c.structure, c.keytype);
        ASSERT_NE(pkey, nullptr);
        EXPECT_TRUE(EVP_PKEY_is_a(pkey, "TESTKEY"));
        // Whatever the route, the key must end up with the key manager of the test provider.
        EXPECT_EQ(EVP_PKEY_get0_provider(pkey), prov_);
        EXPECT_EQ(key_bytes(pkey), Bytes({1, 2, 3}));
        // Decoders that were tried and did not match must leave no errors behind once another one
        // has succeeded.
        EXPECT_EQ(ERR_peek_error(), 0u);
        EVP_PKEY_free(pkey);
    }
}

TEST_F(KeyCodecTest, RequestsWithoutDecodersFindNone)
{
    struct Case {
        const char *name;
        const char *input_type, *keytype, *propq;
    };
    // An unknown type, an input no decoder reads, and a query no decoder
    // satisfies all leave the context without decoders.
    const Case cases[] = {
        {"unknown key type", "DER", "NO-SUCH-KEY", nullptr},
        {"other input type", "MSBLOB", "TESTKEY", nullptr},
        {"unsatisfied query", nullptr, "TESTKEY", "provider=nowhere"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EVP_PKEY *pkey = nullptr;
        TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new_for_pkey(&pkey, c.input_type, nullptr,
                                                              c.keytype, EVP_PKEY_KEYPAIR,
                                                              libctx_, c.propq);
        // Finding no decoder is not an error at this point: the context is made, with a count of
        // 0, and the failure shows when data is decoded.
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(TSRN_DECODER_CTX_get_num_decoders(ctx), 0);
        const unsigned char *p = kDer.data();
        size_t len = kDer.size();
        ERR_clear_error();
        EXPECT_EQ(TSRN_DECODER_from_data(ctx, &p, &len), 0);
        LastError e = last_error();
        EXPECT_EQ(e.reason, TSRN_DECODER_R_DECODER_NOT_FOUND);
        // A match at position 0 makes this a prefix test, so the error data may go on with details
        // of the request.
        EXPECT_EQ(e.data.rfind("No decoders were found.", 0), 0u) << e.data;
        // A failed decode consumes nothing, so the caller can offer the same bytes to something
        // else.
        EXPECT_EQ(p, kDer.data());
        EXPECT_EQ(len, kDer.size());
        EXPECT_EQ(pkey, nullptr);
        TSRN_DECODER_CTX_free(ctx);
    }
}

TEST_F(KeyCodecTest, TemplateIsBuiltOnceAndCopiedFrozen)
{
    // Makes a context for one fixed request and returns how many decoder contexts the provider
    // created meanwhile. The provider's counter is a running total, so the difference is what
    // counts.
    auto newctx_calls_for = [&](EVP_PKEY **out, TSRN_DECODER_CTX **ctx) {
        const int before = codec_provider_decoder_newctx_calls();
        *ctx = TSRN_DECODER_CTX_new_for_pkey(out, "PEM", nullptr, "TESTKEY", EVP_PKEY_KEYPAIR,
                                             libctx_, nullptr);
        return codec_provider_decoder_newctx_calls() - before;
    };
    EVP_PKEY *k1 = nullptr, *k2 = nullptr, *k3 = nullptr;
    TSRN_DECODER_CTX *c1, *c2, *c3;
    const int first = newctx_calls_for(&k1, &c1);
    const int cached = newctx_calls_for(&k2, &c2);
    ASSERT_TRUE(c1 != nullptr && c2 != nullptr);
    // Even a request answered from the cache gets a context of its own, since the two write to
    // different keys.
    EXPECT_NE(c1, c2);
    // A cached request makes no decoder context: a copy makes each one when
    // a decode first uses its decoder.
    EXPECT_EQ(cached, 0);
    EXPECT_GT(first, 0);

    // Each copy decodes into its own key; a decode makes the contexts of
    // the decoders it tries, at most one each.
    for (auto [ctx, key] : {std::pair{c1, &k1}, std::pair{c2, &k2}}) {
        // The copies are used in turn, and c2 must still work after c1 has decoded. Had they
        // shared the output pointer, one of k1 and k2 would have stayed null.
        const unsigned char *p = reinterpret_cast<const unsigned char *>(kPem);
        size_t len = strlen(kPem);
        const int before = codec_provider_decoder_newctx_calls();
        EXPECT_EQ(TSRN_DECODER_from_data(ctx, &p, &len), 1);
        const int made = codec_provider_decoder_newctx_calls() - before;
        EXPECT_GT(made, 0);
        EXPECT_LE(made, TSRN_DECODER_CTX_get_num_decoders(ctx));
        EXPECT_EQ(len, 0u);
        ASSERT_NE(*key, nullptr);
    }
    EXPECT_NE(k1, k2);

    // Copies are frozen but take a pass-phrase source.
    ERR_clear_error();
    // Having decoded once does not lift the freeze, and the refusal is reported as a call made at
    // the wrong time.
    EXPECT_EQ(TSRN_DECODER_CTX_set_input_type(c2, "DER"), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()),
              ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    // The callback is set but not run, as no decode follows. What is checked is that a frozen copy
    // accepts it.
    EXPECT_EQ(TSRN_DECODER_CTX_set_pem_password_cb(
                  c2, [](char *, int, int, void *) { return 0; }, nullptr),
              1);

    // After a flush the next request builds again.
    EXPECT_EQ(tsrn_decoder_cache_flush(libctx_), 1);
    // The count equals that of the first build, so the flush dropped the whole template and not a
    // part of it. Nothing is decoded with c3, so k3 stays null and needs no free.
    EXPECT_EQ(newctx_calls_for(&k3, &c3), first);
    for (TSRN_DECODER_CTX *c : {c1, c2, c3})
        TSRN_DECODER_CTX_free(c);
    EVP_PKEY_free(k1);
    EVP_PKEY_free(k2);
    ERR_clear_error();
}

TEST_F(KeyCodecTest, LoadingAProviderFlushesTheCache)
{
    // Both contexts may name the same variable because neither decodes, so k stays null.
    EVP_PKEY *k = nullptr;
    TSRN_DECODER_CTX *before = TSRN_DECODER_CTX_new_for_pkey(&k, "DER", nullptr, "TESTKEY",
                                                             EVP_PKEY_KEYPAIR, libctx_, nullptr);
    // The load has to come between the two identical requests. If the cached template outlived it,
    // the second context would have the same decoders as the first.
    load_extra();
    TSRN_DECODER_CTX *after = TSRN_DECODER_CTX_new_for_pkey(&k, "DER", nullptr, "TESTKEY",
                                                            EVP_PKEY_KEYPAIR, libctx_, nullptr);
    ASSERT_TRUE(before != nullptr && after != nullptr);
    // The extra provider's decoders joined the chain.
    EXPECT_GT(TSRN_DECODER_CTX_get_num_decoders(after),
              TSRN_DECODER_CTX_get_num_decoders(before));
    // The older context stayed usable after the load: its decoder count was read above, when the
    // cache had already been flushed.
    TSRN_DECODER_CTX_free(before);
    TSRN_DECODER_CTX_free(after);
}

TEST_F(KeyCodecTest, DecoderOfAnotherProviderExportsIntoTheKeyManager)
{
    load_extra();
    // The extra provider's decoder scores higher and is tried first; it has
    // no key manager, so its object is exported into codec-test's.
    const int exports = codec_provider_exports();
    // The question mark makes the provider a preference and not a condition. That is why the
    // decoder can come from the extra provider while the key still ends up in prov_.
    EVP_PKEY *pkey = decode(kDer, nullptr, nullptr, "TESTKEY", "?provider=codec-test-extra");
    ASSERT_NE(pkey, nullptr);
    // Exactly one export shows that the object crossed between providers once. A decode by
    // codec-test's own decoder would not have needed it.
    EXPECT_EQ(codec_provider_exports(), exports + 1);
    EXPECT_EQ(EVP_PKEY_get0_provider(pkey), prov_);
    EXPECT_EQ(key_bytes(pkey), Bytes({1, 2, 3}));
    EVP_PKEY_free(pkey);
}

TEST_F(KeyCodecTest, RefusedKeyLeavesCallerUntouchedAndMarksFatal)
{
    EVP_PKEY *pkey = nullptr;
    TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new_for_pkey(&pkey, "DER", nullptr, "TESTKEY",
                                                          EVP_PKEY_KEYPAIR, libctx_, nullptr);
    ASSERT_NE(ctx, nullptr);
    const unsigned char *p = kEmptyKey.data();
    size_t len = kEmptyKey.size();
    // The input, 30 00, is a well-formed empty SEQUENCE, so it is the key that is refused and not
    // the encoding. The context records that as a fatal error, and the caller's key, pointer and
    // length stay as they were.
    EXPECT_EQ(TSRN_DECODER_from_data(ctx, &p, &len), 0);
    EXPECT_EQ(tsrn_decoder_ctx_get_fatal_error(ctx), 1);
    EXPECT_EQ(pkey, nullptr);
    EXPECT_EQ(p, kEmptyKey.data());
    EXPECT_EQ(len, kEmptyKey.size());
    TSRN_DECODER_CTX_free(ctx);
}

TEST_F(KeyCodecTest, ConcurrentRequestsShareOneTemplate)
{
    // The threads only count their successes, and the single check comes after the join. A request
    // that fails or yields no key leaves the total short of 4 * 50 = 200.
    std::atomic<int> decoded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; i++) {
                // Thread 0 empties the cache on rounds 0, 10, 20, 30 and 40 while the others make
                // requests and decode. Contexts already handed out must survive that, and later
                // requests must rebuild the template.
                if (t == 0 && i % 10 == 0)
                    tsrn_decoder_cache_flush(libctx_);
                EVP_PKEY *pkey = nullptr;
                TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new_for_pkey(
                    &pkey, "DER", nullptr, "TESTKEY", EVP_PKEY_KEYPAIR, libctx_, nullptr);
                const unsigned char *p = kDer.data();
                size_t len = kDer.size();
                if (ctx != nullptr && TSRN_DECODER_from_data(ctx, &p, &len) == 1
                    && pkey != nullptr)
                    decoded++;
                TSRN_DECODER_CTX_free(ctx);
                EVP_PKEY_free(pkey);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(decoded.load(), 4 * 50);
}

// ---- Private-key entry points ----

TEST_F(KeyCodecTest, PrivateKeyEntryPointsTryTheDecodersFirst)
{
    // The typed entry point names the key type by its object; a
    // PrivateKeyInfo names it by the object's long name.
    int nid = OBJ_txt2nid(CODEC_TESTKEY_OID);
    // Objects are registered for the whole process, so the identifier may already be known. It is
    // created only when the lookup finds nothing.
    if (nid == 0)
        nid = OBJ_create(CODEC_TESTKEY_OID, "TESTKEY", "TESTKEY");
    ASSERT_NE(nid, 0);
    struct Case {
        const char *name;
        Bytes input;
        int keytype;  // -1: the automatic entry point
    };
    // Two entry points times two encodings. The automatic one has to find the key type from the
    // data, while the typed one is told it by nid.
    const Case cases[] = {
        {"auto, own structure", kDer, -1},
        {"auto, PrivateKeyInfo", kPkcs8, -1},
        {"typed, own structure", kDer, nid},
        {"typed, PrivateKeyInfo", kPkcs8, nid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes in = c.input;
        in.push_back(0xAA);  // a following byte stays unread
        EVP_PKEY *old = EVP_PKEY_new();
        // The call replaces the key that held points to and releases the old one, so old must not
        // be used after it. Later checks go through held and k.
        EVP_PKEY *held = old;
        const unsigned char *p = in.data();
        EVP_PKEY *k = c.keytype < 0
                          ? d2i_AutoPrivateKey_ex(&held, &p, static_cast<long>(in.size()), libctx_,
                                                  nullptr)
                          : d2i_PrivateKey_ex(c.keytype, &held, &p, static_cast<long>(in.size()),
                                              libctx_, nullptr);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(held, k);  // the old key was released and replaced
        // The pointer moves by the length of the encoding and not of the buffer: 5 of 6 bytes for
        // kDer, 26 of 27 for kPkcs8.
        EXPECT_EQ(p, in.data() + c.input.size());
        EXPECT_EQ(key_bytes(k), Bytes({1, 2, 3}));
        EXPECT_EQ(ERR_peek_error(), 0u);
        // held and k are the same key with one reference to give back, so it is freed once.
        EVP_PKEY_free(k);
    }
}

TEST_F(KeyCodecTest, PrivateKeyEntryPointsLeaveCallerAloneOnFailure)
{
    // An OCTET STRING of two zero bytes: valid DER, but no key. Together with kEmptyKey this
    // covers input that is not recognised and a key that is recognised but refused.
    const Bytes garbage = {0x04, 0x02, 0x00, 0x00};
    for (const Bytes &in : {kEmptyKey, garbage}) {
        EVP_PKEY *mine = EVP_PKEY_new();
        EVP_PKEY *held = mine;
        const unsigned char *p = in.data();
        ERR_clear_error();
        EXPECT_EQ(d2i_AutoPrivateKey_ex(&held, &p, static_cast<long>(in.size()), libctx_,
                                        nullptr),
                  nullptr);
        // On failure the caller's key is neither released nor replaced, which is why mine is still
        // valid and has to be freed here.
        EXPECT_EQ(held, mine);
        EXPECT_EQ(p, in.data());
        // After every decoder and fallback has failed, the reason must still be in the error
        // queue.
        EXPECT_NE(ERR_peek_error(), 0u);
        EVP_PKEY_free(mine);
    }
    ERR_clear_error();
}

// ---- Key encoders ----

std::string write_key(TSRN_ENCODER_CTX *ctx)
{
    // The null pointer makes the call allocate the output. It is copied into the string and
    // released here, so the context can be used for another write.
    unsigned char *out = nullptr;
    size_t len = 0;
    if (TSRN_ENCODER_to_data(ctx, &out, &len) != 1)
        return "<failed>";
    std::string s(reinterpret_cast<char *>(out), len);
    TSRN_free(out);
    return s;
}

TEST_F(KeyCodecTest, KeyEncodersPreferTheKeysProvider)
{
    // The second provider is loaded before the key is decoded and the encoders are collected, so
    // both providers' encoders compete in every row.
    load_extra();
    EVP_PKEY *pkey = decode(kDer, "DER", nullptr, "TESTKEY");
    ASSERT_NE(pkey, nullptr);
    const std::string der(kDer.begin(), kDer.end());
    struct Case {
        const char *name;
        int selection;
        const char *output_type;
        std::string expected;
        int extra_encodes;  // writes by the extra provider's encoder
    };
    const Case cases[] = {
        // Both providers write DER of private keys: the key's own wins.
        {"own DER", EVP_PKEY_KEYPAIR, "DER", der, 0},
        {"own text", EVP_PKEY_KEYPAIR, "TEXT", "Test key:\n010203\n", 0},
        // codec-test writes no public DER; the extra provider imports a copy.
        {"exported DER", EVP_PKEY_PUBLIC_KEY, "DER", der, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSRN_ENCODER_CTX *ctx =
            TSRN_ENCODER_CTX_new_for_pkey(pkey, c.selection, c.output_type, nullptr, nullptr);
        ASSERT_NE(ctx, nullptr);
        // The provider counts its encodes over its whole life, so the value before the writes is
        // kept and subtracted afterwards.
        const int encodes = codec_provider_extra_encodes();
        for (int round = 0; round < 2; round++) {  // a context serves repeated writes
            EXPECT_EQ(write_key(ctx), c.expected);
            EXPECT_EQ(codec_provider_extra_objects(), 0);  // released after each write
        }
        // Two rounds give 2 * 1 = 2 encodes for the exported row and 0 for the others, so the
        // extra provider takes part only where the key's own has nothing to offer.
        EXPECT_EQ(codec_provider_extra_encodes() - encodes, 2 * c.extra_encodes);
        // The extra provider's text encoder cannot import: never added.
        EXPECT_EQ(TSRN_ENCODER_CTX_get_num_encoders(ctx),
                  c.selection == EVP_PKEY_KEYPAIR ? 3 : 2);
        ERR_clear_error();
        // A context made for a key comes out frozen. Its encoders were picked for the requested
        // output type, so the type cannot be changed afterwards.
        EXPECT_EQ(TSRN_ENCODER_CTX_set_output_type(ctx, "PEM"), 0);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()),
                  ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
        TSRN_ENCODER_CTX_free(ctx);
    }
    EVP_PKEY_free(pkey);
    ERR_clear_error();
}

TEST_F(KeyCodecTest, KeyEncoderRefusals)
{
    ERR_clear_error();
    EXPECT_EQ(TSRN_ENCODER_CTX_new_for_pkey(nullptr, EVP_PKEY_KEYPAIR, "DER", nullptr, nullptr),
              nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()),
              ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));

    // A key object exists but holds no key yet. This is told apart from a null pointer by its own
    // reason and by a message that names the problem.
    EVP_PKEY *empty = EVP_PKEY_new();
    ERR_clear_error();
    EXPECT_EQ(TSRN_ENCODER_CTX_new_for_pkey(empty, EVP_PKEY_KEYPAIR, "DER", nullptr, nullptr),
              nullptr);
    LastError e = last_error();
    EXPECT_EQ(e.lib, ERR_LIB_TSRN_ENCODER);
    EXPECT_EQ(e.reason, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    EXPECT_EQ(e.data, "The passed EVP_PKEY must be assigned a key");
    EVP_PKEY_free(empty);

    EVP_PKEY *pkey = decode(kDer, "DER", nullptr, "TESTKEY");
    ASSERT_NE(pkey, nullptr);
    ERR_clear_error();
    // The key is valid here, so the empty selection alone causes the refusal, with the same reason
    // that TSRN_ENCODER_CTX_set_selection gives for 0.
    EXPECT_EQ(TSRN_ENCODER_CTX_new_for_pkey(pkey, 0, "DER", nullptr, nullptr), nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()),
              ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    EVP_PKEY_free(pkey);
    ERR_clear_error();
}

}  // namespace
