// The control translation table over a provider that echoes parameters:
// every row in each direction it serves (numeric control to parameter,
// text control to parameter, parameter set and get through controls), the
// value conversions, and the mended cases of the table.
#include <gtest/gtest.h>

#include <string>

#include "ctrl_params_local.h"
#include "echo_provider.h"
#include "legacy_test_util.h"
#include "tessarn/dh.h"
#include "tessarn/ffc.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"
#include "tessarn/rsa.h"
#include "tessarn/rsaerr.h"

using namespace legacy_test;
using tsrn_ctrl::Row;

namespace {

// Runs rows of the control translation table against the echo provider, which keeps the parameters
// it receives in echo_store(). start() builds a context a row applies to, sample_for() gives one
// value in its numeric, text and stored forms, and expect_stored() compares what arrived. Two
// sweeps walk the whole table and count the rows they serve; the other tests pick rows by fixed
// index or look them up by name. start() overwrites ctx and okey without freeing them, so a test
// that calls it again must release the old pair first.
const char *type_name_of(int nid)
{
    switch (nid) {
    case 6:
        return "RSA";
    case 912:
        return "RSA-PSS";
    case 28:
        return "DH";
    case 920:
        return "DHX";
    case 116:
        return "DSA";
    case 408:
        return "EC";
    case 1172:
        return "SM2";
    case 1035:
        return "X448";
    default:
        // Rows for any key type are served on a key type no specific row
        // names.
        return "X25519";
    }
}

// The expected text where a digest passes through the table as an object: the library's own name
// for it, which may be spelled differently from the lookup name.
const char *digest_name()
{
    return EVP_MD_get0_name(EVP_get_digest_by_name("SHA256"));
}

// Looked up by the same number 1 that sample_for() passes as p1, so the expected name follows the
// group table.
const char *group1_name()
{
    return tsrn_ffc_named_group_name(tsrn_ffc_named_group_by_uid(1));
}

}  // namespace

class CtrlTranslateTest : public ::testing::Test {
protected:
    // The library context and provider serve the whole suite; only the key, the operation context
    // and the store are renewed for a test.
    static inline TSRN_LIB_CTX *lib = nullptr;
    static inline TSRN_PROVIDER *prov = nullptr;

    static void SetUpTestSuite()
    {
        lib = TSRN_LIB_CTX_new();
        // The provider must be registered under its name before the load below can find it.
        ASSERT_TRUE(TSRN_PROVIDER_add_builtin(lib, "echo", echo_provider_init));
        prov = TSRN_PROVIDER_load(lib, "echo");
        ASSERT_NE(prov, nullptr);
    }
    static void TearDownTestSuite()
    {
        // Unloaded while the library context it was loaded into still exists.
        TSRN_PROVIDER_unload(prov);
        TSRN_LIB_CTX_free(lib);
    }
    void SetUp() override
    {
        ERR_clear_error();
        // The store is shared between tests, so entries of an earlier test could otherwise satisfy
        // a lookup in this one.
        echo_store().clear();
    }
    void TearDown() override
    {
        // Frees whatever the last start() left behind. Tests that release the pair themselves set
        // the pointers to null, otherwise they would be freed a second time here.
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(okey);
        ERR_clear_error();
    }

    // A context of the row's key type, started for one of its operations.
    EVP_PKEY_CTX *start(const Row &row)
    {
        const char *name = type_name_of(row.keytype1);
        const int ops = row.ops;
        // These operations need a key, so one is made first; generation needs only the key type's
        // name. A row that allows several operations gets just one, tried in the order signature,
        // derive, encrypt, then key generation, then parameter generation.
        if ((ops & (EVP_PKEY_OP_TYPE_SIG | EVP_PKEY_OP_DERIVE | EVP_PKEY_OP_TYPE_CRYPT)) != 0) {
            EVP_PKEY_CTX *fctx = EVP_PKEY_CTX_new_from_name(lib, name, nullptr);
            EXPECT_EQ(EVP_PKEY_fromdata_init(fctx), 1);
            // The key is made from an empty parameter list: the tests need a key object to start
            // an operation, not key material.
            TSRN_PARAM none[] = {TSRN_PARAM_construct_end()};
            EXPECT_EQ(EVP_PKEY_fromdata(fctx, &okey, 0x87, none), 1);
            EVP_PKEY_CTX_free(fctx);
            ctx = EVP_PKEY_CTX_new_from_pkey(lib, okey, nullptr);
            // The streamed expression runs only when the check fails; it prints the error queue
            // and adds an empty string to the message.
            if ((ops & EVP_PKEY_OP_TYPE_SIG) != 0)
                EXPECT_EQ(EVP_PKEY_sign_init(ctx), 1) << (ERR_print_errors_fp(stderr), "");
            else if ((ops & EVP_PKEY_OP_DERIVE) != 0)
                EXPECT_EQ(EVP_PKEY_derive_init(ctx), 1);
            else
                EXPECT_EQ(EVP_PKEY_encrypt_init(ctx), 1);
        } else {
            ctx = EVP_PKEY_CTX_new_from_name(lib, name, nullptr);
            if ((ops & EVP_PKEY_OP_KEYGEN) != 0)
                EXPECT_EQ(EVP_PKEY_keygen_init(ctx), 1);
            else
                EXPECT_EQ(EVP_PKEY_paramgen_init(ctx), 1);
        }
        // Drops anything that making the key or starting the operation stored, so that later
        // checks see only what the control sent.
        echo_store().clear();
        return ctx;
    }

    // Stays null when start() took the generation branch.
    EVP_PKEY *okey = nullptr;
    EVP_PKEY_CTX *ctx = nullptr;
};

// The value each kind of row carries in each form: the control's p1/p2,
// the text, the parameter, and what the provider receives.
struct Sample {
    int p1 = 0;
    const void *p2 = nullptr;
    std::string text;        // value text of the text control
    std::string stored;      // what the provider keeps (text or bytes)
    // A value of 0 or more makes expect_stored() compare numbers; -1 makes it compare the stored
    // text, so a negative number cannot be expected this way.
    long long number = -1;   // or the number it keeps
};

// Picks the value by parameter type for rows without a fixup and by parameter key for the others.
// A fixup row whose key is not listed gets the default sample, which expects an empty text.
Sample sample_for(const Row &row)
{
    Sample s;
    const auto fix = row.fixup;
    const std::string key = row.param_key;
    if (fix == nullptr) {
        switch (row.param_type) {
        case TSRN_PARAM_INTEGER:
            s = {7, nullptr, "7", "", 7};
            break;
        case TSRN_PARAM_UNSIGNED_INTEGER:
            s = {9, nullptr, "9", "", 9};
            break;
        default:
            // For strings p1 is the length of p2, here 3 for "abc".
            s = {3, "abc", "abc", "abc", -1};
            break;
        }
        return s;
    }
    // The control takes the digest object and the text control its lookup name; both must reach
    // the provider as the library's name for the digest.
    if (key == "digest" || key == "kdf-digest" || key == "mgf1-digest")
        return {0, EVP_get_digest_by_name("SHA256"), "SHA256", digest_name(), -1};
    if (key == "cipher")
        return {0, EVP_aes_128_cbc(), "AES-128-CBC", EVP_CIPHER_get0_name(EVP_aes_128_cbc()), -1};
    // The number reaches the provider unchanged as 6, while the text control carries "pss"; the
    // sweep has a separate check for that difference.
    if (key == "pad-mode")
        return {6, nullptr, "pss", "", 6};
    // A negative salt length is a symbolic one: -3 is stored as "max".
    if (key == "saltlen")
        return {-3, nullptr, "max", "max", -1};
    // The same number 2 stands for a different KDF name depending on the key type, so the expected
    // text follows the row.
    if (key == "kdf-type")
        return {2, nullptr, "", row.keytype1 == 920 ? "X942KDF-ASN1" : "X963KDF", -1};
    if (key == "cekalg")
        return {0, OBJ_nid2obj(788), "", OBJ_nid2sn(788), -1};
    if (key == "type")
        return {2, nullptr, "2", "fips186_4", -1};
    // The rows for "group" differ in what their number means. The two special control numbers must
    // be tested before the general case, which would otherwise give them the curve sample.
    if (key == "group" && row.ctrl_num == 4111)
        return {1126, nullptr, "ffdhe2048", "ffdhe2048", -1};
    if (key == "group" && row.ctrl_num == 4099)
        return {1, nullptr, "1", group1_name(), -1};
    if (key == "group")
        return {415, nullptr, "prime256v1", "prime256v1", -1};
    if (key == "encoding")
        return {1, nullptr, "named_curve", "named_curve", -1};
    if (key == "ecdh-cofactor-mode")
        return {1, nullptr, "1", "", 1};
    if (key == "mode")
        return {1, nullptr, "EXTRACT_ONLY", "EXTRACT_ONLY", -1};
    return s;
}

void expect_stored(const std::string &key, const Sample &s)
{
    // find() is used because operator[] would create the missing entry. The assertion then leaves
    // this helper before the end iterator is dereferenced, but the calling test goes on.
    auto it = echo_store().find(key);
    ASSERT_NE(it, echo_store().end()) << key;
    if (s.number >= 0)
        EXPECT_EQ(it->second.number(), s.number) << key;
    else
        EXPECT_EQ(it->second.text(), s.stored) << key;
}

// Sets: every row that takes a value, by number and by text, and back from
// a parameter through the control.
TEST_F(CtrlTranslateTest, SetRowsInThreeDirections)
{
    size_t count = 0;
    const Row *table = tsrn_ctrl::context_table(&count);
    // Other tests use fixed row indices, so a change in the table's size also means their indices
    // need checking.
    ASSERT_EQ(count, 86u);
    int served = 0;
    for (size_t i = 0; i < count; i++) {
        const Row &row = table[i];
        // Leaves out pure gets and rows without a numeric control. Rows with action NONE pass here
        // and in the get sweep, so the two totals, 64 and 23, add up to more than the 86 rows.
        if (row.action == tsrn_ctrl::GET || row.ctrl_num == -1)
            continue;
        SCOPED_TRACE("row " + std::to_string(i) + " " + row.param_key);
        const Sample s = sample_for(row);
        start(row);

        // Numeric control.
        // Callers name the operations a control is for.
        EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, row.ops, row.ctrl_num, s.p1, const_cast<void *>(s.p2)), 1);
        expect_stored(row.param_key, s);

        // Text control, when the row has a name and is the first row with it.
        const char *name = row.ctrl_name != nullptr ? row.ctrl_name : row.ctrl_hexname;
        // The same kind of query as a text control makes: the key type and operation of the
        // started context, with the name in both name fields so that it can match a plain or a hex
        // name.
        Row tmpl{};
        tmpl.action = tsrn_ctrl::SET;
        tmpl.keytype1 = tmpl.keytype2 = ctx->legacy_keytype;
        tmpl.ops = ctx->operation;
        tmpl.ctrl_name = tmpl.ctrl_hexname = name;
        // Names can be shared between rows and the lookup returns one of them. A row it does not
        // return cannot be reached by this name here, so only its text check is skipped.
        if (name != nullptr && tsrn_ctrl::find_translation(&tmpl, table, count) == &row) {
            std::string text = s.text;
            if (row.ctrl_name == nullptr) {
                // Hex names take the value in hexadecimal.
                static const char digits[] = "0123456789abcdef";
                std::string h;
                // Two digits for each byte: "abc" becomes "616263", and an empty sample is
                // replaced by the single byte 01.
                for (unsigned char c : text.empty() ? std::string("\x01") : text) {
                    h += digits[c >> 4];
                    h += digits[c & 15];
                }
                text = h;
            }
            echo_store().clear();
            EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx, name, text.c_str()), 1);
            // A text control may leave text where the numeric one left a number, as with "pss"
            // against 6, and then the text itself is compared. ctrl_name is tested first, so for
            // hex rows operator[] never creates the entry that the last branch counts.
            if (row.ctrl_name != nullptr && echo_store()[row.param_key].type == TSRN_PARAM_UTF8_STRING
                && s.number >= 0)
                EXPECT_EQ(echo_store()[row.param_key].text(), s.text);
            else if (row.ctrl_name != nullptr)
                expect_stored(row.param_key, s);
            else
                EXPECT_EQ(echo_store().count(row.param_key), 1u);
        }

        // A parameter set through the control, where the control's number
        // and the parameter hold the same value.
        if (row.fixup == nullptr || std::string(row.param_key) != "type") {
            echo_store().clear();
            unsigned int u = static_cast<unsigned int>(s.p1);
            int iv = s.p1;
            char text[64];
            // Prefers the form the provider keeps, such as "fips186_4" over "2"; samples that
            // expect a number have no stored text and fall back to the control's text.
            snprintf(text, sizeof(text), "%s", s.stored.empty() ? s.text.c_str() : s.stored.c_str());
            // Both elements start as end markers, so the list stays terminated once the first is
            // replaced.
            TSRN_PARAM params[2] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
            switch (row.param_type) {
            case TSRN_PARAM_INTEGER:
                params[0] = TSRN_PARAM_construct_int(row.param_key, &iv);
                break;
            case TSRN_PARAM_UNSIGNED_INTEGER:
                params[0] = TSRN_PARAM_construct_uint(row.param_key, &u);
                break;
            case TSRN_PARAM_OCTET_STRING:
                params[0] = TSRN_PARAM_construct_octet_string(row.param_key, text, 3);
                break;
            default:
                if (std::string(row.param_key) == "pad-mode")
                    snprintf(text, sizeof(text), "pss");
                params[0] = TSRN_PARAM_construct_utf8_string(row.param_key, text, 0);
                break;
            }
            // A "group" parameter is sent this way only for key types 408 and 1172; other group
            // rows are covered by their controls alone.
            const bool lossy = std::string(row.param_key) == "group" && row.keytype1 != 408
                               && row.keytype1 != 1172;
            if (!lossy) {
                EXPECT_EQ(evp_pkey_ctx_params_to_ctrl(ctx, tsrn_ctrl::SET, params), 1);
                expect_stored(row.param_key, s);
            }
        }
        // Releases the pair before the next start() overwrites the pointers. The nulls also keep
        // TearDown correct after the last row.
        EVP_PKEY_CTX_free(ctx);
        ctx = nullptr;
        EVP_PKEY_free(okey);
        okey = nullptr;
        served++;
    }
    // Guards the filter above: a row skipped by mistake would lower the count although every check
    // passed.
    EXPECT_EQ(served, 64);
}

// Gets: every get row through its numeric control and through a parameter
// get that goes through the control.
TEST_F(CtrlTranslateTest, GetRowsInBothDirections)
{
    size_t count = 0;
    const Row *table = tsrn_ctrl::context_table(&count);
    int served = 0;
    for (size_t i = 0; i < count; i++) {
        const Row &row = table[i];
        const std::string key = row.param_key;
        // Rows with action NONE both set and get through one control number. Their get is asked
        // for with a special p1, and the parameter get below is left out for them.
        const bool kind_or_mode = row.action == tsrn_ctrl::NONE;
        if (row.action == tsrn_ctrl::SET)
            continue;
        SCOPED_TRACE("row " + std::to_string(i) + " " + key);
        start(row);
        const void *obj = nullptr;
        // None of the expected numbers is -99, so a get that reports success without writing its
        // result is noticed.
        int number = -99;
        size_t len = 0;
        int ret = 0;
        // Preload the provider, then ask.
        if (key == "digest" || key == "kdf-digest" || key == "mgf1-digest") {
            echo_put_text(key, "SHA256");
            ret = EVP_PKEY_CTX_ctrl(ctx, -1, -1, row.ctrl_num, 0, &obj);
            EXPECT_EQ(ret, 1);
            EXPECT_EQ(obj, EVP_get_digest_by_name("SHA256"));
        } else if (key == "pad-mode") {
            // Both spellings of this padding name are in play: "oeap" in the store reads as 4, and
            // the parameter get below turns 4 into "oaep".
            echo_put_text(key, "oeap");
            EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, row.ctrl_num, 0, &number), 1);
            EXPECT_EQ(number, 4);
        } else if (key == "saltlen") {
            echo_put_text(key, "auto");
            EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, row.ctrl_num, 0, &number), 1);
            EXPECT_EQ(number, -2);
        } else if (key == "cekalg") {
            echo_put_text(key, OBJ_nid2sn(788));
            ASN1_OBJECT *o = nullptr;
            EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, row.ctrl_num, 0, &o), 1);
            EXPECT_EQ(OBJ_obj2nid(o), 788);
            // The object handed out by this get is released by the caller.
            ASN1_OBJECT_free(o);
        } else if (key == "kdf-type") {
            echo_put_text(key, row.keytype1 == 920 ? "X942KDF-ASN1" : "X963KDF");
            // With p1 set to -2 the control reports the current KDF as its return value; 2 is the
            // number sample_for() uses to set the same names.
            EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, row.ctrl_num, -2, nullptr), 2);
        } else if (key == "ecdh-cofactor-mode") {
            echo_put_int(key, 1);
            EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, row.ctrl_num, -2, nullptr), 1);
        } else if (row.ctrl_num == 17) {
            echo_put_bytes(key, "abcd");
            // This control writes only the length of the stored bytes through a size_t pointer, 4
            // for "abcd".
            EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 17, 0, &len), 1);
            EXPECT_EQ(len, 4u);
        } else if (row.param_type == TSRN_PARAM_OCTET_PTR) {
            echo_put_bytes(key, "xyz");
            // The return value is the length and obj receives a pointer to the bytes. They need
            // not end in a zero, so the comparison below passes the length 3.
            EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, row.ctrl_num, 0, &obj), 3);
            ASSERT_NE(obj, nullptr);
            EXPECT_EQ(std::string(static_cast<const char *>(obj), 3), "xyz");
        } else {
            // Unsigned numbers travel in p1, which the control's result
            // replaces: the get only reports success.
            echo_put_int(key, 9);
            EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, row.ctrl_num, 0, nullptr), 1);
        }

        // The same through a parameter get.
        if (!kind_or_mode && row.ctrl_num != 17) {
            char text[64] = {};
            unsigned int u = 0;
            const void *ptr = nullptr;
            TSRN_PARAM params[2] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
            if (row.param_type == TSRN_PARAM_UTF8_STRING)
                params[0] = TSRN_PARAM_construct_utf8_string(row.param_key, text, sizeof(text));
            else if (row.param_type == TSRN_PARAM_OCTET_PTR)
                params[0] = TSRN_PARAM_construct_octet_ptr(row.param_key, const_cast<void **>(&ptr), 0);
            else
                params[0] = TSRN_PARAM_construct_uint(row.param_key, &u);
            // The store still holds the preloaded value, so this get must read it through the
            // control and convert it back to the parameter's type.
            EXPECT_EQ(evp_pkey_ctx_params_to_ctrl(ctx, tsrn_ctrl::GET, params), 1);
            if (key == "pad-mode") {
                EXPECT_STREQ(text, "oaep");
            } else if (key == "saltlen") {
                EXPECT_STREQ(text, "auto");
            } else if (key == "cekalg") {
                EXPECT_STREQ(text, OBJ_nid2sn(788));
            } else if (row.param_type == TSRN_PARAM_UTF8_STRING) {
                // "SHA256" was preloaded, but the value passes through a digest object on its way
                // and comes back under the library's name.
                EXPECT_STREQ(text, digest_name());
            } else if (row.param_type == TSRN_PARAM_OCTET_PTR) {
                ASSERT_NE(ptr, nullptr);
                EXPECT_EQ(std::string(static_cast<const char *>(ptr), 3), "xyz");
            }
        }
        EVP_PKEY_CTX_free(ctx);
        ctx = nullptr;
        EVP_PKEY_free(okey);
        okey = nullptr;
        served++;
    }
    EXPECT_EQ(served, 23);
}

// Lookup order and pass-through of the text path.
TEST_F(CtrlTranslateTest, TextLookupAndPassThrough)
{
    size_t count = 0;
    const Row *table = tsrn_ctrl::context_table(&count);
    // Returns the index of the row found, or -1 for none, so that the expectations can name table
    // positions.
    auto lookup = [&](const char *name, int keytype, int ops) {
        Row tmpl{};
        tmpl.action = tsrn_ctrl::SET;
        tmpl.keytype1 = tmpl.keytype2 = keytype;
        tmpl.ops = ops;
        tmpl.ctrl_name = tmpl.ctrl_hexname = name;
        const Row *r = tsrn_ctrl::find_translation(&tmpl, table, count);
        return r != nullptr ? static_cast<int>(r - table) : -1;
    };
    EXPECT_EQ(lookup("md", 1034, EVP_PKEY_OP_DERIVE), 64);
    EXPECT_EQ(lookup("salt", 1034, EVP_PKEY_OP_DERIVE), 68);
    // One name can lead to different rows: "key" finds row 69 for derivation and row 79 for key
    // generation. With -1 for the operations nothing tells them apart and row 69, the earlier one,
    // is returned.
    EXPECT_EQ(lookup("key", 1034, EVP_PKEY_OP_DERIVE), 69);
    EXPECT_EQ(lookup("key", 1034, EVP_PKEY_OP_KEYGEN), 79);
    EXPECT_EQ(lookup("key", 1034, -1), 69);
    // Names match without regard to case. The last lookup below asks for the same name with key
    // type 116 and finds nothing, so the key type still counts.
    EXPECT_EQ(lookup("RSA_PADDING_MODE", 6, EVP_PKEY_OP_SIGN), 46);
    EXPECT_EQ(lookup("hexsecret", 1034, EVP_PKEY_OP_DERIVE), 65);
    EXPECT_EQ(lookup("rsa_padding_mode", 116, EVP_PKEY_OP_SIGN), -1);

    // start() reads only keytype1 and ops, so a row with just these two is enough; 1034 falls to
    // the default key type, X25519.
    Row derive{};
    derive.keytype1 = 1034;
    derive.ops = EVP_PKEY_OP_DERIVE;
    start(derive);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx, "hexsecret", "00ff10"), 1);
    EXPECT_EQ(echo_store()["secret"].bytes, (std::vector<unsigned char>{0x00, 0xff, 0x10}));
    // An odd number of hex digits is refused. Only a result of 0 or less is required, not a
    // particular code.
    EXPECT_LE(EVP_PKEY_CTX_ctrl_str(ctx, "hexsecret", "0ff"), 0);
    ERR_clear_error();
    // A name no row holds is passed through when the provider takes it.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx, "maxmem_bytes", "1024"), 1);
    EXPECT_EQ(echo_store()["maxmem_bytes"].number(), 1024);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx, "algorithm-id", "x"), 1);
    // A name that neither the table nor the provider knows gives -2 and an error, unlike the two
    // passed through above.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx, "no-such-name", "x"), -2);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED));
}

// Value conversions and refusals: numbers without names, bad text, the
// cofactor range, padding names outside the table, and the mended rows.
TEST_F(CtrlTranslateTest, ConversionsAndRefusals)
{
    size_t count = 0;
    const Row *table = tsrn_ctrl::context_table(&count);
    start(table[50]);  // RSA salt length on a signing context
    // Lengths from 0 up are stored as decimal text, 20 as "20", while -1 is stored as the word
    // "digest".
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4098, 20, nullptr), 1);
    EXPECT_EQ(echo_store()["saltlen"].text(), "20");
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4098, -1, nullptr), 1);
    EXPECT_EQ(echo_store()["saltlen"].text(), "digest");
    int number = 0;
    echo_put_text("saltlen", "17");
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4103, 0, &number), 1);
    EXPECT_EQ(number, 17);
    echo_put_text("saltlen", "1x");
    // The whole text must be a number: "17" is read as 17, but "1x" fails with 0 instead of
    // yielding 1.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4103, 0, &number), 0);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_VALUE));
    echo_put_text("pad-mode", "x931");
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4102, 0, &number), 1);
    EXPECT_EQ(number, 5);
    echo_put_text("pad-mode", "pkcs2");
    // An unknown padding name gives -2 with an error of the RSA library, whereas the bad salt
    // length above gave 0 with an EVP error.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4102, 0, &number), -2);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE));
    // A control no row has, and a digest number that names nothing.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 9999, 0, nullptr), -2);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED));
    echo_store().clear();
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 1, 99999, nullptr), -2);
    // The refusal must come before anything is sent, so the cleared store has no digest entry.
    EXPECT_EQ(echo_store().count("digest"), 0u);
    ERR_clear_error();
    EVP_PKEY_CTX_free(ctx);
    ctx = nullptr;
    EVP_PKEY_free(okey);
    okey = nullptr;

    // The cofactor mode accepts -1..1; 2 is refused without an error.
    start(table[28]);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4099, 2, nullptr), -2);
    // The return value alone reports this refusal; the queue was emptied above, so an error raised
    // here would show.
    EXPECT_EQ(ERR_peek_error(), 0u);
    EVP_PKEY_CTX_free(ctx);
    ctx = nullptr;
    EVP_PKEY_free(okey);
    okey = nullptr;

    // DH generation: the numeric type goes through the type table and a
    // numeric group through the group table; unknown ones are refused.
    start(table[16]);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4101, 3, nullptr), 1);
    EXPECT_EQ(echo_store()["type"].text(), "group");
    // Type 3 maps to "group", but 9 has no entry. The number is refused with -2 and the text "x"
    // below with 0, each with its own reason.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4101, 9, nullptr), -2);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED));
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx, "dh_paramgen_type", "x"), 0);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_VALUE));
    // Generation contexts get no key from start(), so okey is still null and only ctx has to be
    // released.
    EVP_PKEY_CTX_free(ctx);
    ctx = nullptr;
    start(table[14]);  // X9.42 DH "dh_param" by number
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4111, 1127, nullptr), 1);
    EXPECT_EQ(echo_store()["group"].text(), "ffdhe3072");
    // 1127 names a group and 5 does not; here the refusal is 0, not the -2 of an unknown type
    // number.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4111, 5, nullptr), 0);
    EXPECT_EQ(take_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_VALUE));
    EVP_PKEY_CTX_free(ctx);
    ctx = nullptr;
    start(table[27]);  // an EC curve number without a name
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 4097, 99999, nullptr), -2);
    EXPECT_EQ(echo_store().count("group"), 0u);
    ERR_clear_error();
    EVP_PKEY_CTX_free(ctx);
    ctx = nullptr;

    // X25519 generation: "group" must name the key type.
    start(table[82]);
    // The lower-case spelling must be accepted for an X25519 context, so the comparison ignores
    // case; "X448" is a valid name but belongs to another key type.
    char name[] = "x25519", other[] = "X448";
    TSRN_PARAM ok[] = {TSRN_PARAM_construct_utf8_string("group", name, 0), TSRN_PARAM_construct_end()};
    TSRN_PARAM bad[] = {TSRN_PARAM_construct_utf8_string("group", other, 0), TSRN_PARAM_construct_end()};
    EXPECT_EQ(evp_pkey_ctx_params_to_ctrl(ctx, tsrn_ctrl::SET, ok), 1);
    EXPECT_EQ(evp_pkey_ctx_params_to_ctrl(ctx, tsrn_ctrl::SET, bad), 0);
    EXPECT_EQ(take_error().second, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
}

// The RSA context controls and a distinguishing identifier given before the
// operation starts reach the provider as parameters.
TEST_F(CtrlTranslateTest, RsaControlsAndCachedIdentifier)
{
    size_t count = 0;
    const Row *table = tsrn_ctrl::context_table(&count);
    start(table[46]);  // an RSA signing context
    ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_padding(ctx, 6), 1);
    // Padding set by number is kept as a number, while the salt length set next is kept as text.
    EXPECT_EQ(echo_store()["pad-mode"].number(), 6);
    ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_pss_saltlen(ctx, -1), 1);
    EXPECT_EQ(echo_store()["saltlen"].text(), "digest");
    ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_mgf1_md(ctx, EVP_get_digest_by_name("SHA256")), 1);
    EXPECT_EQ(echo_store()["mgf1-digest"].text(), digest_name());
    int pad = 0, salt = 0;
    const EVP_MD *md = nullptr;
    // Replaces the number stored above with text, so the query has to convert it: "pss" gives 6
    // and, on the next line, "max" gives -3.
    echo_put_text("pad-mode", "pss");
    echo_put_text("saltlen", "max");
    EXPECT_EQ(EVP_PKEY_CTX_query_rsa_padding(ctx, &pad), 1);
    EXPECT_EQ(pad, 6);
    EXPECT_EQ(EVP_PKEY_CTX_query_rsa_pss_saltlen(ctx, &salt), 1);
    EXPECT_EQ(salt, -3);
    EXPECT_EQ(EVP_PKEY_CTX_query_rsa_mgf1_md(ctx, &md), 1);
    EXPECT_EQ(md, EVP_get_digest_by_name("SHA256"));
    // Only the context is released; okey is kept because the next context is built over the same
    // key.
    EVP_PKEY_CTX_free(ctx);

    // The identifier is kept by the context and handed over at init.
    ctx = EVP_PKEY_CTX_new_from_pkey(lib, okey, nullptr);
    ASSERT_EQ(EVP_PKEY_CTX_set1_dist_id(ctx, "alice", 5), 1);
    // Cleared between setting the identifier and starting the operation, so the "alice" found
    // afterwards can only have been sent by the init call.
    echo_store().clear();
    ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
    EXPECT_EQ(echo_store()["distid"].text(), "alice");
    size_t len = 0;
    // Reads the length of the identifier back through the started operation, 5 for "alice".
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx, -1, -1, 17, 0, &len), 1);
    EXPECT_EQ(len, 5u);
}
