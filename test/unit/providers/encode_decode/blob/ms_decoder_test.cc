// The key-blob and PVK decoders of the default and base providers, driven
// through their dispatch entries as the decoder framework drives them: the
// rows, the selection rules, the keys handed on (read back to the bytes they
// came from), encrypted PVK through the "pvk-test" provider, and the
// refusals, each with one error on the queue and no object. Last, the whole
// chain from a decoder context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/bio.h"
#include "pvk_provider.h"
#include "tessarn/bio.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/dsa.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/pem.h"
#include "tessarn/proverr.h"
#include "tessarn/provider.h"
#include "tessarn/rsa.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Short names for the two selection bits these decoders look at; they can be combined, and a
// selection of 0 sets no restriction.
constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;

// The dispatch entries of one decoder row.
struct Decoder {
    // Null when the lookup found no row. fn() and has() read through it without a check, so they
    // need a row that was found.
    const TSRN_ALGORITHM_ROW *row = nullptr;
    void *provctx = nullptr;

    // Walks the table to the entry with function id 0 and returns null if id is absent. The cast
    // is unchecked: F must be the function type that belongs to id.
    template <typename F> F *fn(int id) const
    {
        for (const TSRN_DISPATCH_ENTRY *e = row->implementation; e->function_id != 0; e++)
            if (e->function_id == id)
                return reinterpret_cast<F *>(e->function);
        return nullptr;
    }
    // The void() type is only a placeholder for the null test; the pointer is never called through
    // it.
    bool has(int id) const { return fn<void()>(id) != nullptr; }
};

// What the object callback saw; the key is kept with a reference of its own.
struct Seen {
    // A test can reuse one object for several decodes, in which case calls adds up across them.
    int calls = 0;
    int type = -1;
    std::string data_type;
    void *key = nullptr;
    bool isdss = false;
    int export_result = -1;
    std::vector<std::string> exported;  // keys of the exported array
    // Both are set by decode() for the callback's use. The context is freed before decode()
    // returns, so they must not be used afterwards.
    const Decoder *dec = nullptr;
    void *ctx = nullptr;

    ~Seen() { release(); }
    // isdss decides which release function fits the untyped key, so it has to be set before key
    // is. Clearing the pointer makes a second call harmless.
    void release()
    {
        if (key == nullptr)
            return;
        if (isdss)
            DSA_release(static_cast<DSA *>(key));
        else
            RSA_release(static_cast<RSA *>(key));
        key = nullptr;
    }
};

// Keeps the names and not the values: the tests only ask whether a private component was exported.
int collect_export(const TSRN_PARAM params[], void *arg)
{
    auto *seen = static_cast<Seen *>(arg);
    for (const TSRN_PARAM *p = params; p->key != nullptr; p++)
        seen->exported.push_back(p->key);
    return 1;
}

int object_cb(const TSRN_PARAM params[], void *arg)
{
    auto *seen = static_cast<Seen *>(arg);
    // Counted before anything is checked, so a call with unusable parameters still shows up in
    // calls.
    seen->calls++;
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, "type");
    if (p != nullptr)
        TSRN_PARAM_get_int(p, &seen->type);
    const char *dt = nullptr;
    p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_DATA_TYPE);
    if (p != nullptr && TSRN_PARAM_get_utf8_string_ptr(p, &dt))
        seen->data_type = dt;
    // The reference is an octet string whose content is the key pointer itself, so its size must
    // be that of a pointer and p->data points at the pointer, not at the key.
    p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_REFERENCE);
    if (p == nullptr || p->data_type != TSRN_PARAM_OCTET_STRING || p->data_bytes != sizeof(void *))
        return 0;
    void *key = *static_cast<void *const *>(p->data);
    seen->isdss = seen->data_type == "DSA";
    // The key gets a reference of its own because the decoder's one does not outlast the call; a
    // test reads the key after the decoder context is gone.
    if (seen->isdss ? !DSA_retain(static_cast<DSA *>(key)) : !RSA_retain(static_cast<RSA *>(key)))
        return 0;
    seen->key = key;
    // The framework exports from inside this callback, as here.
    auto *exp = seen->dec->fn<TSRN_decoder_export_object_fn>(TSRN_FUNC_DECODER_EXPORT_OBJECT);
    // Exporting here uses the context while the decode is still running, so it sees the selection
    // and key kind of this very call.
    seen->export_result = exp(seen->ctx, p->data, p->data_bytes, collect_export, seen);
    return 1;
}

// A provider passphrase callback answering with a fixed phrase (or failing
// when it is absent), checking that the prompt names the format.
struct Phrase {
    // A null text stands for a user who gives no passphrase; calls counts the prompts either way.
    explicit Phrase(const char *t) : text(t) {}
    const char *text;
    int calls = 0;
    std::string info;
};

int phrase_cb(char *pass, size_t pass_size, size_t *pass_len, const TSRN_PARAM params[], void *arg)
{
    auto *ph = static_cast<Phrase *>(arg);
    ph->calls++;
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, "info");
    const char *info = nullptr;
    if (p != nullptr && TSRN_PARAM_get_utf8_string_ptr(p, &info))
        ph->info = info;
    // A phrase that exactly fills the buffer is accepted, since the length is returned separately
    // and no terminating NUL is written.
    if (ph->text == nullptr || strlen(ph->text) > pass_size)
        return 0;
    memcpy(pass, ph->text, strlen(ph->text));
    *pass_len = strlen(ph->text);
    return 1;
}

// The PEM-style counterpart of phrase_cb: it returns the length, or -1 when the phrase does not
// fit, and u is the phrase itself. The writers and the decoder context use this form.
int pem_pass_cb(char *buf, int size, int, void *u)
{
    const char *text = static_cast<const char *>(u);
    const int n = static_cast<int>(strlen(text));
    if (n > size)
        return -1;
    memcpy(buf, text, static_cast<size_t>(n));
    return n;
}

// Only one error on the queue (the one to report), or none.
int errors_on_queue()
{
    // Counting empties the queue, so a test that also wants the reason must peek at it before
    // calling this.
    int n = 0;
    unsigned long e;
    while ((e = ERR_get_error()) != 0)
        n++;
    return n;
}

// The blob a typed writer (tsrn_do_i2b_RSA or tsrn_do_i2b_DSA) makes.
template <typename K>
Bytes typed_blob(int (*writer)(unsigned char **, const K *, int), const K *key, int ispub)
{
    // The null pointer makes the writer allocate the buffer, which is then freed here. A result of
    // 0 or less gives an empty vector, so a failed write does not pass for a blob.
    unsigned char *buf = nullptr;
    const int n = writer(&buf, key, ispub);
    Bytes out(buf, buf + (n > 0 ? n : 0));
    TSRN_free(buf);
    return out;
}

Bytes rsa_blob(const RSA *rsa, int ispub)
{
    return typed_blob(tsrn_do_i2b_RSA, rsa, ispub);
}

Bytes dsa_blob(const DSA *dsa, int ispub)
{
    return typed_blob(tsrn_do_i2b_DSA, dsa, ispub);
}

// Writes the decoded key out again. Comparing that with the input covers every number in the key
// without reading the fields one by one.
Bytes blob_of(const Seen &seen, int ispub)
{
    return seen.isdss ? dsa_blob(static_cast<const DSA *>(seen.key), ispub)
                      : rsa_blob(static_cast<const RSA *>(seen.key), ispub);
}

class MsDecoderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // The keys are made once for the suite and shared by the tests, which only read them. The
        // library context, in contrast, is new for each test.
        rsa_ = pvk_fixture_rsa_key(1024);
        dsa_ = pvk_fixture_dsa_key();
        ASSERT_NE(rsa_, nullptr);
        ASSERT_NE(dsa_, nullptr);
    }
    static void TearDownTestSuite()
    {
        RSA_release(rsa_);
        DSA_release(dsa_);
    }
    void SetUp() override
    {
        // A private library context keeps the providers loaded here, and what is fetched from
        // them, out of other tests.
        libctx_ = TSRN_LIB_CTX_new();
        deflt_ = TSRN_PROVIDER_load(libctx_, "default");
        ASSERT_NE(deflt_, nullptr);
        // Encrypted PVK files need a KDF and cipher that this provider supplies; PvkPropertyQuery
        // shows that the default provider alone does not.
        pvk_ = pvk_fixture_load(libctx_);
        ASSERT_NE(pvk_, nullptr);
        // Whatever loading left on the queue is dropped, since several tests count errors exactly.
        ERR_clear_error();
    }
    void TearDown() override
    {
        // Providers are unloaded in reverse order, and before the library context they belong to
        // is freed.
        TSRN_PROVIDER_unload(pvk_);
        TSRN_PROVIDER_unload(deflt_);
        TSRN_LIB_CTX_free(libctx_);
        ERR_clear_error();
    }

    // The row with this description in the provider's decoder table.
    Decoder decoder(const char *description, TSRN_PROVIDER *prov = nullptr)
    {
        // Rows are found by description because the algorithm name is not unique: MSBLOBtoRSA and
        // PVKtoRSA are both named "RSA".
        prov = prov != nullptr ? prov : deflt_;
        int no_store = 0;
        Decoder d;
        d.provctx = TSRN_PROVIDER_get0_provider_ctx(prov);
        for (const TSRN_ALGORITHM_ROW *r =
                 TSRN_PROVIDER_query_operation(prov, TSRN_OP_DECODER, &no_store);
             r != nullptr && r->algorithm_names != nullptr; r++)
            if (r->algorithm_description != nullptr &&
                strcmp(r->algorithm_description, description) == 0)
                d.row = r;
        // The failure is only recorded and the row stays null, so a wrong description must be put
        // right before the calls that follow can work.
        EXPECT_NE(d.row, nullptr) << description;
        return d;
    }

    // One decode call over data; the result, with what the callback saw.
    int decode(const Decoder &d, const Bytes &data, int selection, Seen *seen,
               TSRN_PASSPHRASE_CALLBACK *pw = phrase_cb, Phrase *phrase = nullptr,
               const char *propq = nullptr)
    {
        // The default answer to a passphrase prompt is a refusal, so a decode that prompts
        // unexpectedly fails and is noticed.
        Phrase none(nullptr);
        void *ctx = d.fn<TSRN_decoder_newctx_fn>(TSRN_FUNC_DECODER_NEWCTX)(d.provctx);
        EXPECT_NE(ctx, nullptr);
        // Only the PVK rows have a parameter setter. A query must not be given for an MSBLOB row,
        // where the lookup below would return null.
        if (propq != nullptr) {
            TSRN_PARAM params[] = {
                TSRN_PARAM_construct_utf8_string("properties", const_cast<char *>(propq), 0),
                TSRN_PARAM_construct_end()};
            EXPECT_EQ(
                d.fn<TSRN_decoder_set_ctx_params_fn>(TSRN_FUNC_DECODER_SET_CTX_PARAMS)(ctx, params),
                1);
        }
        // The callback runs inside the decode call and needs both for its export, so they are
        // filled in first.
        seen->dec = &d;
        seen->ctx = ctx;
        // An empty vector may have a null data pointer; the empty string gives the BIO a valid
        // address with length 0.
        TSRN_CORE_BIO *in =
            tsrn_core_bio_new_mem_buf(data.empty() ? "" : static_cast<const void *>(data.data()),
                                      static_cast<int>(data.size()));
        EXPECT_NE(in, nullptr);
        // The result says whether the decoder chain may go on, not whether a key was found: 1 with
        // no callback means "not mine", 0 stops the chain.
        const int r = d.fn<TSRN_decoder_decode_fn>(TSRN_FUNC_DECODER_DECODE)(
            ctx, in, selection, object_cb, seen, pw, phrase != nullptr ? phrase : &none);
        tsrn_core_bio_free(in);
        d.fn<TSRN_decoder_freectx_fn>(TSRN_FUNC_DECODER_FREECTX)(ctx);
        return r;
    }

    Bytes pvk_file(bool isdss, int level, const char *phrase)
    {
        unsigned char *buf = nullptr;
        void *u = const_cast<char *>(phrase);
        // Level 0 writes the key unencrypted, levels 1 and 2 encrypt it under the phrase. The
        // library context is passed so that the writer can fetch its algorithms from the providers
        // loaded in SetUp.
        const int n = isdss ? i2b_DSA_PVK(&buf, dsa_, level, pem_pass_cb, u, libctx_, nullptr)
                            : i2b_RSA_PVK(&buf, rsa_, level, pem_pass_cb, u, libctx_, nullptr);
        EXPECT_GT(n, 0);
        Bytes out(buf, buf + (n > 0 ? n : 0));
        TSRN_free(buf);
        return out;
    }

    static RSA *rsa_;
    static DSA *dsa_;
    TSRN_LIB_CTX *libctx_ = nullptr;
    TSRN_PROVIDER *deflt_ = nullptr;
    TSRN_PROVIDER *pvk_ = nullptr;
};

RSA *MsDecoderTest::rsa_;
DSA *MsDecoderTest::dsa_;

TEST_F(MsDecoderTest, RowsOfBothProviders)
{
    // Loaded by this test alone, so it is also unloaded here; TearDown knows only the two
    // providers from SetUp.
    TSRN_PROVIDER *base = TSRN_PROVIDER_load(libctx_, "base");
    ASSERT_NE(base, nullptr);
    struct Row {
        const char *description, *name, *input;
        bool params;
    };
    // The order matters: each PVK row comes right after the MSBLOB row of its kind, and the
    // adjacency check below relies on it. params marks the rows that accept a property query.
    const Row rows[] = {{"MSBLOBtoDSA", "DSA", "msblob", false},
                        {"PVKtoDSA", "DSA", "pvk", true},
                        {"MSBLOBtoRSA", "RSA", "msblob", false},
                        {"PVKtoRSA", "RSA", "pvk", true}};
    for (TSRN_PROVIDER *prov : {deflt_, base}) {
        const std::string provider = TSRN_PROVIDER_get0_name(prov);
        // Reset for each provider, as the two have tables of their own and pointers from different
        // arrays cannot be compared by distance.
        const TSRN_ALGORITHM_ROW *prev = nullptr;
        for (const Row &r : rows) {
            SCOPED_TRACE(provider + " " + r.description);
            const Decoder d = decoder(r.description, prov);
            ASSERT_NE(d.row, nullptr);
            EXPECT_STREQ(d.row->algorithm_names, r.name);
            // For example "provider=base,fips=yes,input=pvk". The comparison is on the whole
            // string, so a reordered or added property fails too.
            EXPECT_EQ(std::string(d.row->property_definition),
                      "provider=" + provider + ",fips=yes,input=" + r.input);
            for (int id : {TSRN_FUNC_DECODER_NEWCTX, TSRN_FUNC_DECODER_FREECTX,
                           TSRN_FUNC_DECODER_DOES_SELECTION, TSRN_FUNC_DECODER_DECODE,
                           TSRN_FUNC_DECODER_EXPORT_OBJECT})
                EXPECT_TRUE(d.has(id)) << id;
            // Checked for absence as well as presence: an MSBLOB row with a setter would be a
            // failure.
            EXPECT_EQ(d.has(TSRN_FUNC_DECODER_SET_CTX_PARAMS), r.params);
            EXPECT_EQ(d.has(TSRN_FUNC_DECODER_SETTABLE_CTX_PARAMS), r.params);
            // Each kind's MSBLOB row is followed by its PVK row.
            if (r.params) {
                // prev is the MSBLOB row from the previous pass, so this is pointer arithmetic
                // within one table.
                EXPECT_EQ(d.row, prev + 1);
            }
            prev = d.row;
        }
    }
    TSRN_PROVIDER_unload(base);
}

TEST_F(MsDecoderTest, DoesSelection)
{
    struct Case {
        int selection;
        int msblob, pvk;
    };
    // A blob may hold either half of the key, so one key bit is enough; a PVK file holds a private
    // key, so asking for the public bit alone is turned down. Other bits do not count: 0x84 is
    // refused by both and 0x87 taken by both.
    const Case cases[] = {
        {0, 1, 1},    {kPriv, 1, 1}, {kPub, 1, 0}, {kPriv | kPub, 1, 1}, {0x04, 0, 0},
        {0x80, 0, 0}, {0x84, 0, 0},  {0x87, 1, 1}, {kPub | 4, 1, 0},
    };
    for (const char *kind : {"RSA", "DSA"}) {
        const Decoder blob = decoder((std::string("MSBLOBto") + kind).c_str());
        const Decoder pvk = decoder((std::string("PVKto") + kind).c_str());
        auto *blob_does = blob.fn<TSRN_decoder_does_selection_fn>(TSRN_FUNC_DECODER_DOES_SELECTION);
        auto *pvk_does = pvk.fn<TSRN_decoder_does_selection_fn>(TSRN_FUNC_DECODER_DOES_SELECTION);
        for (const Case &c : cases) {
            // This entry takes the provider context, so it can be asked before any decoder context
            // exists.
            EXPECT_EQ(blob_does(blob.provctx, c.selection), c.msblob) << kind << c.selection;
            EXPECT_EQ(pvk_does(pvk.provctx, c.selection), c.pvk) << kind << c.selection;
        }
    }
}

// Every blob kind through both rows and the selections that matter: the
// row's own kind yields the key the blob holds (written back to the same
// bytes), another kind yields nothing and leaves no error behind.
TEST_F(MsDecoderTest, BlobsByKindAndSelection)
{
    struct Input {
        const char *kind;
        int ispub;
        Bytes blob;
    };
    // The expected bytes are made with the same writers that blob_of uses later, so a round trip
    // must reproduce them exactly.
    const Input inputs[] = {{"RSA", 0, rsa_blob(rsa_, 0)},
                            {"RSA", 1, rsa_blob(rsa_, 1)},
                            {"DSA", 0, dsa_blob(dsa_, 0)},
                            {"DSA", 1, dsa_blob(dsa_, 1)}};
    for (const char *row : {"RSA", "DSA"}) {
        const Decoder d = decoder((std::string("MSBLOBto") + row).c_str());
        for (const Input &in : inputs) {
            for (int selection : {0, kPriv, kPub, kPriv | kPub}) {
                SCOPED_TRACE(std::string(row) + " row, " + in.kind +
                             (in.ispub ? " public" : " private") + " blob, selection " +
                             std::to_string(selection));
                // The row names and kinds use the same two strings, so equality decides whether
                // the blob is for this row.
                const bool same_kind = strcmp(row, in.kind) == 0;
                // A private blob serves private selections; a public one
                // public selections.
                const bool want_key =
                    same_kind && (selection == 0 || (selection & (in.ispub ? kPub : kPriv)) != 0);
                Seen seen;
                // The result is 1 in all 32 combinations, since a blob that does not fit is a
                // reason to try the next decoder and not a failure.
                EXPECT_EQ(decode(d, in.blob, selection, &seen), 1);
                EXPECT_EQ(errors_on_queue(), 0);
                EXPECT_EQ(seen.calls, want_key ? 1 : 0);
                if (!want_key)
                    continue;
                EXPECT_EQ(seen.type, 2);
                EXPECT_EQ(seen.data_type, in.kind);
                // A public blob is compared as public and a private one as private, so neither a
                // lost private part nor a wrong kind goes unnoticed.
                EXPECT_EQ(blob_of(seen, in.ispub), in.blob);
                // The key must belong to the caller's library context, not the default one, or its
                // later operations would look for algorithms in the wrong place. Only the RSA key
                // is checked for this.
                if (!seen.isdss) {
                    EXPECT_EQ(tsrn_rsa_libctx(static_cast<RSA *>(seen.key)), libctx_);
                }
                // Export hands over the private key of a private blob
                // (selection 0 meaning all of the key).
                EXPECT_EQ(seen.export_result, 1);
                // The private component goes by a different parameter name in each kind of key.
                const char *priv_name = seen.isdss ? "priv" : "d";
                const bool has_priv = std::find(seen.exported.begin(), seen.exported.end(),
                                                priv_name) != seen.exported.end();
                EXPECT_EQ(has_priv, !in.ispub);
            }
        }
    }
}

TEST_F(MsDecoderTest, BlobRefusals)
{
    const Decoder d = decoder("MSBLOBtoRSA");
    const Bytes priv = rsa_blob(rsa_, 0);
    // Rewrites the bit length at offset 12 of the 16-byte header in little-endian order:
    // 0x80000000 becomes 00 00 00 80. The body stays as it was, so header and body disagree.
    auto with_bits = [&](uint32_t bits) {
        Bytes b = priv;
        for (int i = 0; i < 4; i++)
            b[12 + i] = static_cast<unsigned char>(bits >> (8 * i));
        return b;
    };
    struct Case {
        const char *what;
        Bytes data;
        int reason;  // 0: no error at all
    };
    // The lengths lie on the edges: 15 bytes is one short of a header, 16 is a header with no
    // body, and the third case lacks just the last body byte. The huge bit lengths check that size
    // computation does not wrap to something small.
    const Case cases[] = {
        {"empty", {}, PEM_R_KEYBLOB_TOO_SHORT},
        {"short header", Bytes(priv.begin(), priv.begin() + 15), PEM_R_KEYBLOB_TOO_SHORT},
        {"short body", Bytes(priv.begin(), priv.end() - 1), PEM_R_KEYBLOB_TOO_SHORT},
        {"header only", Bytes(priv.begin(), priv.begin() + 16), PEM_R_KEYBLOB_TOO_SHORT},
        // Above the bit-length cap: the body would be too long.
        {"bit length above the cap", with_bits(TSRN_BLOB_MAX_BITS + 1), PEM_R_HEADER_TOO_LONG},
        {"bit length 2^31", with_bits(0x80000000u), PEM_R_HEADER_TOO_LONG},
        {"bit length 2^32 - 1", with_bits(0xFFFFFFFFu), PEM_R_HEADER_TOO_LONG},
        {"bit length 0", with_bits(0), 0},
        {"bad magic",
         [&] {
             Bytes b = priv;
             // Offset 8 is where the magic starts. A blob that is not recognised is passed over in
             // silence, unlike one that is recognised but cut short.
             b[8] = 'X';
             return b;
         }(),
         0},
        {"bad version",
         [&] {
             Bytes b = priv;
             b[1] = 3;
             return b;
         }(),
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        Seen seen;
        // Even a recognised and broken blob returns 1: the error is queued and the chain goes on.
        EXPECT_EQ(decode(d, c.data, 0, &seen), 1);
        EXPECT_EQ(seen.calls, 0);
        // Peeked before the count below empties the queue. With no error queued the code is 0 and
        // so is its reason, which fits the rows that expect none.
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), c.reason);
        EXPECT_EQ(errors_on_queue(), c.reason != 0 ? 1 : 0);
    }
    // A DSA blob with a huge bit length is no business of the RSA row.
    Bytes dss = dsa_blob(dsa_, 1);
    // Byte 15 is the top byte of the little-endian bit length, which makes it at least 0xFF000000.
    // No error may follow, so the row must tell the kind from the magic before it judges the
    // length.
    dss[15] = 0xFF;
    Seen seen;
    EXPECT_EQ(decode(d, dss, 0, &seen), 1);
    EXPECT_EQ(errors_on_queue(), 0);

    // A private blob needs a passphrase callback, though it asks for none:
    // without one the chain stops.
    Phrase phrase("unused");
    // The null argument replaces the default phrase_cb. The result is 0 here, in contrast to the
    // malformed blobs above, which return 1.
    EXPECT_EQ(decode(d, priv, 0, &seen, nullptr), 0);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), ERR_R_PASSED_NULL_PARAMETER & 0x7FFFFF);
    EXPECT_EQ(errors_on_queue(), 1);
    EXPECT_EQ(decode(d, priv, 0, &seen, phrase_cb, &phrase), 1);
    EXPECT_EQ(seen.calls, 1);
    // The callback has to be supplied but is not used, as a key blob is not encrypted.
    EXPECT_EQ(phrase.calls, 0);
    // A public blob needs none.
    Seen pub;
    EXPECT_EQ(decode(d, rsa_blob(rsa_, 1), 0, &pub, nullptr), 1);
    EXPECT_EQ(pub.calls, 1);
}

TEST_F(MsDecoderTest, PvkFiles)
{
    struct Case {
        bool isdss;
        int level;
    };
    // Both kinds are read unencrypted and at level 2; level 1 is tried with RSA only.
    for (const Case c :
         {Case{false, 0}, Case{false, 1}, Case{false, 2}, Case{true, 0}, Case{true, 2}}) {
        const std::string kind = c.isdss ? "DSA" : "RSA";
        SCOPED_TRACE(kind + " level " + std::to_string(c.level));
        const Bytes file = pvk_file(c.isdss, c.level, "pvk phrase");
        // A PVK file carries the private key, so the result is compared with the private blob
        // whatever the selection was.
        const Bytes want = c.isdss ? dsa_blob(dsa_, 0) : rsa_blob(rsa_, 0);
        for (int selection : {0, kPriv, kPriv | kPub}) {
            Phrase phrase("pvk phrase");
            Seen seen;
            EXPECT_EQ(decode(decoder(("PVKto" + kind).c_str()), file, selection, &seen, phrase_cb,
                             &phrase),
                      1);
            ASSERT_EQ(seen.calls, 1);
            EXPECT_EQ(seen.data_type, kind);
            EXPECT_EQ(blob_of(seen, 0), want);
            EXPECT_EQ(seen.export_result, 1);
            // Exactly one prompt for an encrypted file, and none for a plain one even though a
            // callback is there.
            EXPECT_EQ(phrase.calls, c.level != 0 ? 1 : 0);
            if (c.level != 0) {
                EXPECT_EQ(phrase.info, "PVK");
            }
            EXPECT_EQ(errors_on_queue(), 0);
        }
        // Public only: the file is not read.
        Phrase phrase("pvk phrase");
        Seen seen;
        EXPECT_EQ(decode(decoder(("PVKto" + kind).c_str()), file, kPub, &seen, phrase_cb, &phrase),
                  1);
        EXPECT_EQ(seen.calls + phrase.calls, 0);
        // The other row leaves the file alone.
        const std::string other = c.isdss ? "RSA" : "DSA";
        // No prompt either: the kind is read from the file and compared before a passphrase is
        // asked for, so a user is not prompted by a decoder that cannot use the answer.
        EXPECT_EQ(decode(decoder(("PVKto" + other).c_str()), file, 0, &seen, phrase_cb, &phrase),
                  1);
        EXPECT_EQ(seen.calls + phrase.calls, 0);
        // The last decode is checked only for having no object and no prompt; anything it queued
        // is dropped so that the next case can count from zero.
        ERR_clear_error();
    }
}

TEST_F(MsDecoderTest, PvkPassphraseFailuresStopTheChain)
{
    const Decoder d = decoder("PVKtoRSA");
    // Level 2 encryption, so every case in the table gets as far as needing the passphrase.
    const Bytes file = pvk_file(false, 2, "right phrase");
    struct Case {
        const char *what;
        TSRN_PASSPHRASE_CALLBACK *cb;
        const char *phrase;
        int result, reason;
    };
    // All three return 0. Once the file is known to be a PVK of this kind, a passphrase problem is
    // final, and trying further decoders would only hide it behind other errors.
    const Case cases[] = {
        {"wrong passphrase", phrase_cb, "wrong phrase", 0, PEM_R_BAD_DECRYPT},
        {"no passphrase", phrase_cb, nullptr, 0, PEM_R_BAD_PASSWORD_READ},
        {"no callback", nullptr, nullptr, 0, ERR_R_PASSED_NULL_PARAMETER & 0x7FFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        Phrase phrase(c.phrase);
        Seen seen;
        EXPECT_EQ(decode(d, file, 0, &seen, c.cb, &phrase), c.result);
        EXPECT_EQ(seen.calls, 0);
        // The last error is the one compared, and the number of errors is left open.
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), c.reason);
    }
    // A damaged file is only no object: the chain goes on.
    ERR_clear_error();
    Phrase phrase("right phrase");
    Seen seen;
    // One byte is missing at the end. The right phrase is supplied, so the damage is the only
    // possible cause, and the result is 1 where the passphrase failures gave 0.
    EXPECT_EQ(decode(d, Bytes(file.begin(), file.end() - 1), 0, &seen, phrase_cb, &phrase), 1);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PEM_R_PVK_DATA_TOO_SHORT);
}

TEST_F(MsDecoderTest, PvkPropertyQuery)
{
    const Decoder d = decoder("PVKtoDSA");
    const Bytes file = pvk_file(true, 2, "pvk phrase");
    // The query reaches the KDF and cipher fetches.
    Phrase phrase("pvk phrase");
    Seen seen;
    // With the query naming the provider that has the needed algorithms the file decrypts as it
    // does without one.
    EXPECT_EQ(decode(d, file, 0, &seen, phrase_cb, &phrase, "provider=pvk-test"), 1);
    EXPECT_EQ(seen.calls, 1);
    Seen none;
    // The same file and phrase, but a query that excludes the test provider. No key results, which
    // proves the string is used, and the chain still goes on.
    EXPECT_EQ(decode(d, file, 0, &none, phrase_cb, &phrase, "provider=default"), 1);
    EXPECT_EQ(none.calls, 0);
    ERR_clear_error();

    // The parameter calls below need a context of their own, because decode() creates and frees
    // one inside each call.
    void *ctx = d.fn<TSRN_decoder_newctx_fn>(TSRN_FUNC_DECODER_NEWCTX)(d.provctx);
    auto *set = d.fn<TSRN_decoder_set_ctx_params_fn>(TSRN_FUNC_DECODER_SET_CTX_PARAMS);
    auto *settable =
        d.fn<TSRN_decoder_settable_ctx_params_fn>(TSRN_FUNC_DECODER_SETTABLE_CTX_PARAMS);
    const TSRN_PARAM *s = settable(d.provctx);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s[0].key, "properties");
    EXPECT_EQ(s[0].data_type, static_cast<unsigned>(TSRN_PARAM_UTF8_STRING));
    // The null key ends the list, so "properties" is the only parameter on offer.
    EXPECT_EQ(s[1].key, nullptr);

    // A missing context is refused, while missing parameters on a valid context are a successful
    // call that changes nothing.
    EXPECT_EQ(set(nullptr, nullptr), 0);
    EXPECT_EQ(set(ctx, nullptr), 1);
    char a[] = "provider=default", b[] = "provider=base";
    TSRN_PARAM twice[] = {TSRN_PARAM_construct_utf8_string("properties", a, 0),
                          TSRN_PARAM_construct_utf8_string("properties", b, 0),
                          TSRN_PARAM_construct_end()};
    // The repeat is refused although both values would be acceptable alone; neither the first nor
    // the last wins quietly.
    EXPECT_EQ(set(ctx, twice), 0);
    EXPECT_EQ(ERR_GET_LIB(ERR_peek_error()), ERR_LIB_PROV);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), PROV_R_REPEATED_PARAMETER);
    ERR_clear_error();
    // 255 characters is the longest query accepted. One more is refused, not cut, since a
    // shortened query could select something else.
    std::string longq(256, 'x');
    TSRN_PARAM too_long[] = {TSRN_PARAM_construct_utf8_string("properties", longq.data(), 0),
                             TSRN_PARAM_construct_end()};
    EXPECT_EQ(set(ctx, too_long), 0);
    longq.resize(255);
    // The array is built again because the constructor measured the string when it was called; a
    // length of 0 tells it to do so.
    TSRN_PARAM fits[] = {TSRN_PARAM_construct_utf8_string("properties", longq.data(), 0),
                         TSRN_PARAM_construct_end()};
    EXPECT_EQ(set(ctx, fits), 1);
    // An unknown key is ignored, so a caller can pass one parameter array to several decoders.
    int number = 1;
    TSRN_PARAM other[] = {TSRN_PARAM_construct_int("other", &number), TSRN_PARAM_construct_end()};
    EXPECT_EQ(set(ctx, other), 1);
    d.fn<TSRN_decoder_freectx_fn>(TSRN_FUNC_DECODER_FREECTX)(ctx);
    ERR_clear_error();
}

TEST_F(MsDecoderTest, ExportNeedsAPointerSizedReference)
{
    const Decoder d = decoder("MSBLOBtoRSA");
    void *ctx = d.fn<TSRN_decoder_newctx_fn>(TSRN_FUNC_DECODER_NEWCTX)(d.provctx);
    auto *exp = d.fn<TSRN_decoder_export_object_fn>(TSRN_FUNC_DECODER_EXPORT_OBJECT);
    Seen seen;
    // The reference is the address of a variable holding the key pointer, the same form object_cb
    // receives. The key stays the suite's property and is not released here.
    RSA *key = rsa_;
    // One byte less than a pointer: the call must fail without running the export callback, hence
    // the empty list checked next.
    EXPECT_EQ(exp(ctx, &key, sizeof(key) - 1, collect_export, &seen), 0);
    EXPECT_TRUE(seen.exported.empty());
    // Selection 0 (no decode yet) exports everything.
    EXPECT_EQ(exp(ctx, &key, sizeof(key), collect_export, &seen), 1);
    EXPECT_NE(std::find(seen.exported.begin(), seen.exported.end(), "d"), seen.exported.end());
    d.fn<TSRN_decoder_freectx_fn>(TSRN_FUNC_DECODER_FREECTX)(ctx);
}

// The decoders as the framework finds them: a key-decoder context for the
// input type gives the key object, and so does one for any input, where the
// DER decoders try (and refuse) the same bytes.
TEST_F(MsDecoderTest, DecoderContextsGiveKeyObjects)
{
    struct Case {
        const char *input;
        Bytes data;
        const char *kind;
        Bytes blob;  // what the key writes back, private
    };
    // A null input type leaves the format open, so the framework must find it among all its
    // decoders. The PVK rows use levels 0 and 2, so the chain is run both with and without a
    // prompt.
    const Case cases[] = {
        {"MSBLOB", rsa_blob(rsa_, 0), "RSA", rsa_blob(rsa_, 0)},
        {"MSBLOB", dsa_blob(dsa_, 0), "DSA", dsa_blob(dsa_, 0)},
        {"PVK", pvk_file(false, 2, "chain phrase"), "RSA", rsa_blob(rsa_, 0)},
        {"PVK", pvk_file(true, 0, "chain phrase"), "DSA", dsa_blob(dsa_, 0)},
        {nullptr, rsa_blob(rsa_, 0), "RSA", rsa_blob(rsa_, 0)},
        {nullptr, pvk_file(true, 2, "chain phrase"), "DSA", dsa_blob(dsa_, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.input != nullptr ? c.input : "any") + " " + c.kind);
        EVP_PKEY *pkey = nullptr;
        // The context stores the address of pkey and fills it in during the decode, so the
        // variable must live as long as the context does.
        TSRN_DECODER_CTX *dctx =
            TSRN_DECODER_CTX_new_for_pkey(&pkey, c.input, nullptr, nullptr, 0, libctx_, nullptr);
        ASSERT_NE(dctx, nullptr);
        EXPECT_GT(TSRN_DECODER_CTX_get_num_decoders(dctx), 0);
        // Set for every case, including those that hold no encrypted data, where it is simply not
        // needed.
        ASSERT_EQ(TSRN_DECODER_CTX_set_pem_password_cb(dctx, pem_pass_cb,
                                                       const_cast<char *>("chain phrase")),
                  1);
        // The decode call takes the addresses of pointer and length so that it can advance them;
        // working on copies leaves the table entry intact.
        const unsigned char *p = c.data.data();
        size_t len = c.data.size();
        ASSERT_EQ(TSRN_DECODER_from_data(dctx, &p, &len), 1);
        ASSERT_NE(pkey, nullptr);
        EXPECT_TRUE(EVP_PKEY_is_a(pkey, c.kind));
        BIO *out = BIO_new(BIO_s_mem());
        // The writer returns the number of bytes written, so the size is checked before the
        // content.
        EXPECT_EQ(i2b_PrivateKey_bio(out, pkey), static_cast<int>(c.blob.size()));
        char *written = nullptr;
        const long n = BIO_get_mem_data(out, &written);
        // The bytes still belong to the memory BIO, so they are copied and compared before it is
        // freed.
        EXPECT_EQ(Bytes(written, written + n), c.blob);
        BIO_free(out);
        // The decoded key is handed over to the test, and freeing the decoder context does not
        // release it.
        EVP_PKEY_free(pkey);
        TSRN_DECODER_CTX_free(dctx);
    }
}

}  // namespace
