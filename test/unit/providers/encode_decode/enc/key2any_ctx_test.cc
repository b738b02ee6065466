// The DER and PEM key encoders called through their dispatch entries: the
// context parameters, does-selection against what encode accepts, the
// refusals and their errors, and the passphrase callback kept across calls.
#include <cstring>

#include "../../../../../providers/encode_decode/encode_key2any.h"
#include "../../../../../providers/encode_decode/encoder_rows_der.h"
#include "enc_test_util.h"
#include "internal/bio.h"
#include "tessarn/dsa.h"
#include "tessarn/ec.h"
#include "tessarn/evp_pkey_legacy.h"
#include "tessarn/libctx.h"
#include "tessarn/proverr.h"
#include "tessarn/provider.h"
#include "tessarn/rsa.h"

namespace {

using namespace enctest;
using tsrn_enc::Key2AnyCtx;

// Scans the table up to the entry whose function_id is 0, which ends it, and yields null when the
// id is absent. F has to be the function type that belongs to the id, because the cast checks
// nothing, and the callers below call the result at once, so they ask only for ids the table
// holds.
template <typename F> F *entry(const TSRN_DISPATCH_ENTRY *fns, int id)
{
    for (; fns->function_id != 0; fns++)
        if (fns->function_id == id)
            return reinterpret_cast<F *>(fns->function);
    return nullptr;
}

// The first argument is null, so no provider or encoder context takes part and the answer can
// depend only on the table and the selection bits.
int does(const TSRN_DISPATCH_ENTRY *fns, int selection)
{
    return entry<TSRN_encoder_does_selection_fn>(fns, TSRN_FUNC_ENCODER_DOES_SELECTION)(
        nullptr, selection);
}

// The texts are held as std::string copies because the queue entry they come from is cleared
// before the struct is returned.
struct LastError {
    int lib = 0, reason = 0;
    std::string func, data;
};

LastError last_error()
{
    const char *func = nullptr, *data = nullptr;
    // Peeking leaves the newest entry in the queue, so func and data still point at valid text
    // while le copies them. Clearing has to come after that copy.
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, &func, &data, nullptr);
    LastError le{ERR_GET_LIB(e), ERR_GET_REASON(e), func == nullptr ? "" : func,
                 data == nullptr ? "" : data};
    ERR_clear_error();
    return le;
}

class Key2AnyCtxTest : public ::testing::Test {
public:
    void SetUp() override
    {
        prov = TSRN_PROVIDER_load(libctx, "default");
        ASSERT_NE(prov, nullptr);
        provctx = TSRN_PROVIDER_get0_provider_ctx(prov);
        mem = BIO_new(BIO_s_mem());
        // Starts each test with an empty error queue, so that anything the loading left behind
        // cannot pass for an error of the encoder under test.
        ERR_clear_error();
    }
    void TearDown() override
    {
        // Teardown runs against the order of creation: the encoder contexts were made from the
        // provider's context, and the provider was loaded into libctx, so each goes before what it
        // was built on.
        for (void *c : ctxs)
            tsrn_enc::key2any_freectx(c);
        BIO_free(mem);
        TSRN_PROVIDER_unload(prov);
        TSRN_LIB_CTX_free(libctx);
    }
    // The fixture owns the context and frees it in TearDown, so a test must not free it itself.
    Key2AnyCtx *newctx()
    {
        ctxs.push_back(tsrn_enc::key2any_newctx(provctx));
        return static_cast<Key2AnyCtx *>(ctxs.back());
    }
    // Takes the vector by value so that it can append the end marker. Callers list only the real
    // parameters, and the list may be empty.
    static int set(Key2AnyCtx *ctx, std::vector<TSRN_PARAM> params)
    {
        params.push_back(TSRN_PARAM_construct_end());
        return tsrn_enc::key2any_set_ctx_params(ctx, params.data());
    }
    // Runs an encoder's encode entry into the memory BIO.
    int run(const TSRN_DISPATCH_ENTRY *fns, Key2AnyCtx *ctx, const void *key, int selection,
            TSRN_PASSPHRASE_CALLBACK *cb = nullptr, void *cbarg = nullptr,
            const TSRN_PARAM *abstract = nullptr)
    {
        // The core BIO is a wrapper made for this one call. Freeing it leaves mem in place with
        // the output, so the outputs of several runs in one test follow one another in mem.
        TSRN_CORE_BIO *cbio = tsrn_core_bio_new_from_bio(mem);
        int ret = entry<TSRN_encoder_encode_fn>(fns, TSRN_FUNC_ENCODER_ENCODE)(
            ctx, cbio, key, abstract, selection, cb, cbarg);
        tsrn_core_bio_free(cbio);
        return ret;
    }
    // Counts the bytes in mem that nobody has read yet. It is a running total over the runs of a
    // test, not the size of the last one.
    size_t written() const { return static_cast<size_t>(BIO_pending(mem)); }

    // Created with the fixture object, before SetUp runs, so each test loads the provider into a
    // library context of its own.
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = nullptr;
    void *provctx = nullptr;
    BIO *mem = nullptr;
    std::vector<void *> ctxs;
};

char kCipher[] = "AES-256-CBC";

TEST_F(Key2AnyCtxTest, ParametersAreTakenInTwoPasses)
{
    Key2AnyCtx *ctx = newctx();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->save_parameters, 1);
    EXPECT_EQ(ctx->cipher_intent, 0);

    ASSERT_TRUE(set(ctx, {TSRN_PARAM_construct_utf8_string("cipher", kCipher, 0)}));
    // Kept for the pointer comparisons below: the same address later on shows that the context did
    // not replace its cipher.
    EVP_CIPHER *cipher = ctx->cipher;
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(ctx->cipher_intent, 1);

    // A repeated key fails before anything changes.
    int zero = 0;
    char other[] = "AES-128-CBC";
    // save-parameters stands first on purpose. Code that applied values while it read them would
    // already have set it to 0 on meeting the second cipher, so the value 1 checked below shows
    // that the whole list is examined first.
    EXPECT_FALSE(set(ctx, {TSRN_PARAM_construct_int("save-parameters", &zero),
                           TSRN_PARAM_construct_utf8_string("cipher", other, 0),
                           TSRN_PARAM_construct_utf8_string("cipher", other, 0)}));
    LastError e = last_error();
    EXPECT_EQ(e.lib, ERR_LIB_PROV);
    EXPECT_EQ(e.reason, PROV_R_REPEATED_PARAMETER);
    EXPECT_EQ(e.data, "param cipher is repeated");
    EXPECT_EQ(ctx->cipher, cipher);
    EXPECT_EQ(ctx->save_parameters, 1);

    // "properties" alone changes nothing; unknown keys are ignored.
    char props[] = "provider=default";
    // The second key is spelled with a capital C, so it counts as unknown: names are matched by
    // case, and AES-128-CBC is not taken up.
    EXPECT_TRUE(set(ctx, {TSRN_PARAM_construct_utf8_string("properties", props, 0),
                          TSRN_PARAM_construct_utf8_string("Cipher", other, 0)}));
    EXPECT_EQ(ctx->cipher, cipher);

    char formats[] = "seed-only", empty[] = "";
    EXPECT_TRUE(set(ctx, {TSRN_PARAM_construct_utf8_string("output_formats", formats, 0),
                          TSRN_PARAM_construct_int("save-parameters", &zero)}));
    EXPECT_STREQ(ctx->output_formats, "seed-only");
    EXPECT_EQ(ctx->save_parameters, 0);
    EXPECT_TRUE(set(ctx, {TSRN_PARAM_construct_utf8_string("output_formats", empty, 0)}));
    EXPECT_EQ(ctx->output_formats, nullptr);

    // A null name turns encryption off.
    EXPECT_TRUE(set(ctx, {TSRN_PARAM_construct_utf8_string("cipher", nullptr, 0)}));
    // Together the two fields tell three states apart: null with intent 0 is no encryption wanted,
    // a cipher with intent 1 is encryption ready, and null with intent 1, reached further down, is
    // encryption wanted but not available.
    EXPECT_EQ(ctx->cipher, nullptr);
    EXPECT_EQ(ctx->cipher_intent, 0);

    // A cipher that cannot be fetched leaves the intent and no cipher.
    char bad[] = "NO-SUCH-CIPHER";
    EXPECT_FALSE(set(ctx, {TSRN_PARAM_construct_utf8_string("cipher", bad, 0)}));
    ERR_clear_error();
    EXPECT_EQ(ctx->cipher, nullptr);
    EXPECT_EQ(ctx->cipher_intent, 1);

    const TSRN_PARAM *settable = tsrn_enc::key2any_settable_ctx_params(provctx);
    std::vector<std::string> keys;
    // The list ends at a null key. The entries only describe what may be set, so their return_size
    // still has the value that marks a parameter as untouched.
    for (; settable->key != nullptr; settable++) {
        keys.emplace_back(settable->key);
        EXPECT_EQ(settable->return_size, TSRN_PARAM_NOT_SET);
    }
    // Comparing whole vectors fixes the order and the number of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"cipher", "properties", "save-parameters",
                                              "output_formats"}));
}

TEST_F(Key2AnyCtxTest, DoesSelectionByStructureAndKeyType)
{
    // The selection bits as plain numbers: 1 private key, 2 public key, 4 domain parameters, 0x80
    // other parameters. The last two belong to one level, which is why both are checked against
    // c.params.
    const int kPriv = 1, kPub = 2, kDom = 4, kOther = 0x80;
    struct Case {
        const TSRN_DISPATCH_ENTRY *fns;
        int priv, pub, params;
    } cases[] = {
        {TSRN_K2A_FNS(rsa, PrivateKeyInfo, der), 1, 0, 0},
        {TSRN_K2A_FNS(ed25519, EncryptedPrivateKeyInfo, pem), 1, 0, 0},
        {TSRN_K2A_FNS(ml_kem_768, SubjectPublicKeyInfo, der), 0, 1, 0},
        {TSRN_K2A_FNS(rsa, type_specific_keypair, der), 1, 1, 0},
        {TSRN_K2A_FNS(rsapss, PKCS1, pem), 1, 1, 0},
        {TSRN_K2A_FNS(dh, PKCS3, der), 0, 0, 1},
        {TSRN_K2A_FNS(dhx, type_specific_params, pem), 0, 0, 1},
        {TSRN_K2A_FNS(dsa, DSA, der), 1, 1, 1},
        {TSRN_K2A_FNS(ec, X9_62, pem), 1, 0, 1},
        {TSRN_K2A_FNS(sm2, type_specific_no_pub, der), 1, 0, 1},
    };
    for (const Case &c : cases) {
        // An empty selection is accepted by does-selection in each row, although encode refuses
        // it, as the "selection 0" case of the next test shows.
        EXPECT_EQ(does(c.fns, 0), 1);
        EXPECT_EQ(does(c.fns, kPriv), c.priv);
        EXPECT_EQ(does(c.fns, kPriv | kPub), c.priv);  // the highest level decides
        EXPECT_EQ(does(c.fns, kPub), c.pub);
        // The public level outranks the parameters even where that turns a yes into a no. For ec
        // to X9_62, selection 4 gives 1, but 2 | 4 = 6 gives 0, because this encoder has no
        // public-key form.
        EXPECT_EQ(does(c.fns, kPub | kDom), c.pub);
        EXPECT_EQ(does(c.fns, kDom), c.params);
        EXPECT_EQ(does(c.fns, kOther), c.params);
        // 0x100 lies outside the three levels, so nothing matches it and the answer is 0, unlike
        // that for an empty selection.
        EXPECT_EQ(does(c.fns, 0x100), 0);
    }
}

TEST_F(Key2AnyCtxTest, RefusalsRecordOneErrorAndWriteNothing)
{
    Pkey rsa_pkey = legacy_from_der(read_vector("key_encode/rsa2048.p8.der"));
    Pkey pss_pkey = legacy_from_der(read_vector("gnutls/rsa_pss_sha256_salt32_pkcs8.der"));
    Pkey ec_pkey = legacy_from_der(read_vector("key_encode/p256.p8.der"));
    ASSERT_TRUE(rsa_pkey && pss_pkey && ec_pkey);
    // The get1 calls hand out references of their own, so the three keys are released at the end
    // of the test in addition to what the Pkey holders free.
    RSA *rsa = EVP_PKEY_get1_RSA(rsa_pkey.get());
    RSA *pss = EVP_PKEY_get1_RSA(pss_pkey.get());
    EC_KEY *ec = EVP_PKEY_get1_EC_KEY(ec_pkey.get());
    ASSERT_TRUE(rsa && pss && ec);
    // Holds nothing but the end marker: a non-null pointer is enough to be refused, whatever the
    // list contains.
    TSRN_PARAM abstract[] = {TSRN_PARAM_construct_end()};
    Key2AnyCtx *ctx = newctx();

    // func tells at which stage the refusal happens. The first three cases stop in the entry
    // function of the single encoder, the next three in the shared key2any_encode, and the last
    // two only when a passphrase is needed.
    struct Case {
        const char *what;
        const TSRN_DISPATCH_ENTRY *fns;
        const void *key;
        int selection;
        const TSRN_PARAM *abstract;
        int reason;
        const char *func;
    } cases[] = {
        {"abstract key", TSRN_K2A_FNS(rsa, PrivateKeyInfo, der), rsa, 1, abstract,
         ERR_R_PASSED_INVALID_ARGUMENT, "rsa_to_PrivateKeyInfo_der_encode"},
        {"selection 0", TSRN_K2A_FNS(rsa, SubjectPublicKeyInfo, pem), rsa, 0, nullptr,
         ERR_R_PASSED_INVALID_ARGUMENT, "rsa_to_SubjectPublicKeyInfo_pem_encode"},
        {"EC public only", TSRN_K2A_FNS(ec, EC, pem), ec, 2, nullptr,
         ERR_R_PASSED_INVALID_ARGUMENT, "ec_to_EC_pem_encode"},
        {"null key", TSRN_K2A_FNS(ec, PrivateKeyInfo, der), nullptr, 1, nullptr,
         ERR_R_PASSED_NULL_PARAMETER, "key2any_encode"},
        {"RSA-PSS key to rsa", TSRN_K2A_FNS(rsa, PKCS1, der), pss, 1, nullptr,
         ERR_R_PASSED_INVALID_ARGUMENT, "key2any_encode"},
        {"RSA key to rsapss", TSRN_K2A_FNS(rsapss, PrivateKeyInfo, der), rsa, 1, nullptr,
         ERR_R_PASSED_INVALID_ARGUMENT, "key2any_encode"},
        {"no passphrase source", TSRN_K2A_FNS(rsa, PrivateKeyInfo, pem), rsa, 1, nullptr,
         PROV_R_UNABLE_TO_GET_PASSPHRASE, "p8info_to_encp8"},
        {"no passphrase source, traditional PEM", TSRN_K2A_FNS(ec, type_specific_no_pub, pem),
         ec, 4, nullptr, PROV_R_UNABLE_TO_GET_PASSPHRASE, "key_to_type_specific_pem_bio"},
    };
    // The cipher is set for all the cases, yet only the last two get far enough to want a
    // passphrase. The others have to fail earlier, with their own reason.
    ASSERT_TRUE(set(ctx, {TSRN_PARAM_construct_utf8_string("cipher", kCipher, 0)}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.fns, ctx, c.key, c.selection, nullptr, nullptr, c.abstract), 0);
        // Compares the oldest entry with the newest. It must come before last_error, which empties
        // the queue for the next case.
        EXPECT_EQ(ERR_peek_error(), ERR_peek_last_error());  // exactly one
        LastError e = last_error();
        EXPECT_EQ(e.lib, ERR_LIB_PROV);
        EXPECT_EQ(e.reason, c.reason);
        EXPECT_EQ(e.func, c.func);
        // mem is shared by all the cases, so a byte written by an earlier one would show up here
        // too.
        EXPECT_EQ(written(), 0u);
    }

    // Without a cipher name, EncryptedPrivateKeyInfo writes nothing and says
    // nothing.
    Key2AnyCtx *fresh = newctx();
    // Needs a context of its own, since ctx has had its cipher set above.
    EXPECT_EQ(run(TSRN_K2A_FNS(rsa, EncryptedPrivateKeyInfo, der), fresh, rsa, 1), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(written(), 0u);

    // SubjectPublicKeyInfo looks only at the public-key bit.
    EXPECT_EQ(run(TSRN_K2A_FNS(rsa, SubjectPublicKeyInfo, der), fresh, rsa, 3), 1);
    // The call above passed 3, private and public together. Does-selection would answer by the
    // private level there, as in the ml_kem_768 row of the previous test, but encode accepts it.
    EXPECT_GT(written(), 0u);

    RSA_release(rsa);
    RSA_release(pss);
    EC_KEY_free(ec);
}

// Reached through the callback's argument. A separate object for each encode shows which callback
// and argument the context has kept.
struct Calls {
    int n = 0;
};

int passphrase_cb(char *pass, size_t size, size_t *len, const TSRN_PARAM[], void *arg)
{
    static const char pw[] = "Tessarn-pw";
    static_cast<Calls *>(arg)->n++;
    // The call is counted before this check, so a refusal for lack of room counts as well. The
    // passphrase is 10 bytes, copied without its terminator, and its length goes back through len.
    if (size < sizeof(pw) - 1)
        return 0;
    memcpy(pass, pw, sizeof(pw) - 1);
    *len = sizeof(pw) - 1;
    return 1;
}

TEST_F(Key2AnyCtxTest, PassphraseCallbackIsKeptAcrossEncodeCalls)
{
    Pkey pkey = legacy_from_der(read_vector("key_encode/dsa2048.p8.der"));
    ASSERT_NE(pkey, nullptr);
    DSA *dsa = EVP_PKEY_get1_DSA(pkey.get());
    ASSERT_NE(dsa, nullptr);

    // A parameter-only encode does not store the callback.
    Calls params_calls;
    Key2AnyCtx *ctx = newctx();
    EXPECT_EQ(run(TSRN_K2A_FNS(dsa, DSA, der), ctx, dsa, 4, passphrase_cb, &params_calls), 1);
    // Type 0 means that no passphrase source is stored. Otherwise the later encodes could end up
    // at params_calls, whose count has to stay 0.
    EXPECT_EQ(ctx->pwdata.type, 0);

    ASSERT_TRUE(set(ctx, {TSRN_PARAM_construct_utf8_string("cipher", kCipher, 0)}));
    Calls calls;
    // The context now holds on to the address of calls, not just to the function, so calls has to
    // live until the last encode made with this context.
    EXPECT_EQ(run(TSRN_K2A_FNS(dsa, EncryptedPrivateKeyInfo, der), ctx, dsa, 1, passphrase_cb,
                  &calls),
              1);
    EXPECT_EQ(calls.n, 1);
    // The next call without a callback still has the first one.
    EXPECT_EQ(run(TSRN_K2A_FNS(dsa, EncryptedPrivateKeyInfo, der), ctx, dsa, 1), 1);
    // The run above passed null for both callback and argument, so the step from 1 to 2 can come
    // only from the stored pair.
    EXPECT_EQ(calls.n, 2);
    EXPECT_EQ(params_calls.n, 0);
    DSA_release(dsa);
}

// A key handed over as parameters (as from another provider) is imported
// through the key type's key manager, written, and freed again.
TEST_F(Key2AnyCtxTest, ImportObjectAndFreeObject)
{
    const Bytes spki_der = read_vector("key_encode/p256.spki.der");
    Pkey key = private_from_der(read_vector("key_encode/p256.p8.der"));
    ASSERT_NE(key, nullptr);
    const TSRN_DISPATCH_ENTRY *fns = TSRN_K2A_FNS(ec, SubjectPublicKeyInfo, der);
    // The export callback is a plain function pointer, so its lambda can capture nothing. What it
    // needs travels through the void argument in this struct, and the result comes back in ok.
    struct Run {
        Key2AnyCtxTest *t;
        const TSRN_DISPATCH_ENTRY *fns;
        Key2AnyCtx *ctx;
        int ok;
    } r{this, fns, newctx(), 0};
    auto cb = [](const TSRN_PARAM params[], void *arg) -> int {
        auto *r = static_cast<Run *>(arg);
        // Imports less than the export offers: the public key and the parameters, which are the
        // two things a SubjectPublicKeyInfo contains.
        void *obj = entry<TSRN_encoder_import_object_fn>(r->fns, TSRN_FUNC_ENCODER_IMPORT_OBJECT)(
            r->ctx, TSRN_KEYMGMT_SELECT_PUBLIC_KEY | TSRN_KEYMGMT_SELECT_ALL_PARAMETERS, params);
        if (obj == nullptr)
            return 0;
        // The result goes into ok while the callback still returns 1, so a failed encode is
        // reported apart from a failed export or import.
        r->ok = r->t->run(r->fns, r->ctx, obj, TSRN_KEYMGMT_SELECT_PUBLIC_KEY);
        // The imported object belongs to this callback and goes back through the same encoder's
        // table, after the encode that uses it.
        entry<TSRN_encoder_free_object_fn>(r->fns, TSRN_FUNC_ENCODER_FREE_OBJECT)(obj);
        return 1;
    };
    ASSERT_TRUE(EVP_PKEY_export(key.get(), TSRN_KEYMGMT_SELECT_ALL, cb, &r));
    EXPECT_EQ(r.ok, 1);
    char *data = nullptr;
    // data points into the BIO's own buffer, so it is copied into a Bytes for the comparison and
    // never freed here.
    long n = BIO_get_mem_data(mem, &data);
    EXPECT_EQ(Bytes(data, data + n), spki_der);
}

}  // namespace
