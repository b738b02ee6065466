// EMSA-PSS salt rules and block checks, the PSS restriction with its
// parameter arrays and DER parameters, and PKCS#1 v1.5 DigestInfo
// signatures at their edges. Keys come from GMP.
#include "crypto/rsa.h"
#include "crypto/x509_algor.h"
#include "rsa_test_util.h"
#include "tessarn/objects.h"
#include "tessarn/param_build.h"
#include "tessarn/params_util.h"
#include "tessarn/proverr.h"

namespace {

using namespace rsatest;

// Checks the RSA signature code from the block level up to whole signatures, looking at return
// values, lengths written back and the error reason left behind. The PSS block tests work in
// pairs: encode() builds a block over a constant digest and verify() checks it over the same
// digest, so a test varies just the salt code or the bytes of the block. The restriction tests
// turn parameter arrays and DER into a five-field record and back, comparing whole records. The
// last tests sign and verify with real keys. Keys are function-local statics shared between tests,
// so a test must leave them unchanged and must not free them.
Md sha(const char *name)
{
    return Md(EVP_MD_fetch(nullptr, name, nullptr));
}

// Keys shared by the tests of this file, made once.
RSA *key2048()
{
    // Built on the first call and kept until the program ends. Callers borrow the raw pointer.
    static Rsa k = make_key(gmp_key(2048, 2, 11));
    return k.get();
}

RSA *key2049()
{
    // 2049 = 8 * 256 + 1, so the modulus takes 257 bytes while the PSS block, which covers one bit
    // less than the modulus, fills just 256 of them.
    static Rsa k = make_key(gmp_key(2049, 2, 12));
    return k.get();
}

Bytes mhash(int len, unsigned char fill = 0x5a)
{
    // PSS works on a finished digest, so no message has to be hashed: the length must match the
    // digest in use, the content is free. The parentheses matter, since braces would make a list
    // of the two values instead of len copies of fill.
    return Bytes(len, fill);
}

// Encodes with salt code `code` and returns the salt length used (-100
// on failure).
int encode(RSA *rsa, const EVP_MD *md, int code, Bytes &em)
{
    // The encoder is given no buffer length, so the block must have the full modulus size before
    // the call.
    em.assign(RSA_modulus_bytes(rsa), 0);
    const Bytes h = mhash(EVP_MD_get_size(md));
    // In and out: the salt code goes in, the length really used comes back. A local copy takes the
    // change.
    int slen = code;
    // The null pointer is the mask digest. MGF1 then runs with md itself, which
    // EmptySaltBlockLayout relies on when it unmasks a block with SHA-256.
    if (!tsrn_rsa_padding_add_PKCS1_PSS_mgf1(rsa, em.data(), h.data(), md, nullptr, &slen))
        return -100;
    return slen;
}

int verify(RSA *rsa, const EVP_MD *md, int code, const Bytes &em, int *found = nullptr)
{
    // Must be the same digest bytes that encode() used, otherwise a sound block would be refused
    // as a bad signature.
    const Bytes h = mhash(EVP_MD_get_size(md));
    int slen = code;
    const int r = tsrn_rsa_verify_PKCS1_PSS_mgf1(rsa, h.data(), md, nullptr, em.data(), &slen);
    // Copied whatever the result, but callers read it after a success, where it holds the salt
    // length found in the block.
    if (found != nullptr)
        *found = slen;
    return r;
}

TEST(RsaPss, SaltCodesOnEncoding)
{
    // With a 32-byte digest and a 256-byte block, the codes lead to clearly different lengths: 32
    // for the digest rules and 222 for the maximum.
    Md md = sha("SHA2-256");
    struct Case {
        int code, used;
    };
    // 2048 bits with SHA-256: the maximum salt is 256 - 32 - 2 = 222 bytes.
    const Case cases[] = {{RSA_PSS_SALT_DIGEST, 32},
                          {RSA_PSS_SALT_AUTO, 222},
                          {RSA_PSS_SALT_MAX, 222},
                          {RSA_PSS_SALT_AUTO_DIGEST_MAX, 32},
                          {0, 0},
                          {222, 222},
                          {223, -100},
                          {-5, -100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Bytes em;
        EXPECT_EQ(encode(key2048(), md.get(), c.code, em), c.used);
        // A negative used marks a case that must fail. 223 is one byte over the maximum of 222 and
        // is refused as too large for the key, while -5 is no known code and is refused as a bad
        // salt length.
        if (c.used < 0) {
            const Err e = take_error();
            EXPECT_EQ(e.reason, c.code == 223 ? RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE
                                              : RSA_R_SALT_LENGTH_CHECK_FAILED);
            continue;
        }
        // The last byte of an EMSA-PSS block is the fixed trailer 0xbc.
        EXPECT_EQ(em.back(), 0xbc);
        int found = -9;
        // Verifies with the length from the table, not with the code. For RSA_PSS_SALT_AUTO this
        // demands a salt of exactly 222 bytes, where the code itself would accept any length it
        // can recover.
        EXPECT_EQ(verify(key2048(), md.get(), c.used, em, &found), 1);
        EXPECT_EQ(found, c.used);
    }
}

// A block made with a 20-byte salt over SHA-256 under each verification
// code.
TEST(RsaPss, SaltCodesOnVerification)
{
    Md md = sha("SHA2-256");
    Bytes em;
    // 20 is neither the digest length (32) nor the maximum (222), so a code that stands for a
    // fixed length must fail on this block and one that recovers the length must succeed.
    ASSERT_EQ(encode(key2048(), md.get(), 20, em), 20);
    struct Case {
        int code, result, reason;
        const char *data;
    };
    // The text attached to the error tells two failures with the same reason apart: a real
    // mismatch gives both lengths, an unknown code such as -5 gives none. 223 cannot fit the block
    // at all, so it has its own reason and no lengths either.
    const Case cases[] = {
        {20, 1, 0, ""},
        {RSA_PSS_SALT_AUTO, 1, 0, ""},
        {RSA_PSS_SALT_AUTO_DIGEST_MAX, 1, 0, ""},
        {RSA_PSS_SALT_DIGEST, 0, RSA_R_SALT_LENGTH_CHECK_FAILED, "expected: 32 retrieved: 20"},
        {RSA_PSS_SALT_MAX, 0, RSA_R_SALT_LENGTH_CHECK_FAILED, "expected: 222 retrieved: 20"},
        {21, 0, RSA_R_SALT_LENGTH_CHECK_FAILED, "expected: 21 retrieved: 20"},
        {223, 0, RSA_R_DATA_TOO_LARGE, ""},
        {-5, 0, RSA_R_SALT_LENGTH_CHECK_FAILED, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        int found = -9;
        EXPECT_EQ(verify(key2048(), md.get(), c.code, em, &found), c.result);
        if (c.result == 1) {
            // For the two automatic codes this shows that the recovered length replaces the code
            // that was passed in.
            EXPECT_EQ(found, 20);
            // Peeking leaves the queue as it is. A success must add no error, even when the salt
            // length had to be searched for.
            EXPECT_EQ(ERR_peek_error(), 0u);
        } else {
            const Err e = take_error();
            EXPECT_EQ(e.lib, ERR_LIB_RSA);
            EXPECT_EQ(e.reason, c.reason);
            EXPECT_EQ(e.data, c.data);
        }
    }
}

// Damaged blocks fail in the order of the checks.
TEST(RsaPss, DamagedBlocks)
{
    Md md = sha("SHA2-256");
    Bytes good;
    // The same length, 32, is asked for below, so the undamaged block would verify and each
    // refusal comes from the damage.
    ASSERT_EQ(encode(key2048(), md.get(), 32, good), 32);
    struct Case {
        const char *what;
        size_t at;
        unsigned char x;
        int reason;
        int also = 0;  // a second reason the same damage may give
    };
    // In a 256-byte block with SHA-256 the masked data block is bytes 0 to 222, the hash 223 to
    // 254 and the trailer 255. So last - 5 = 250 hits the hash. The 32-byte salt ends the data
    // block at bytes 191 to 222, so 250 - 40 = 210 hits the salt.
    const size_t last = good.size() - 1;
    // A damaged hash unmasks the data block with the wrong mask: the
    // garbage fails the zero run, or (when its first non-zero byte happens
    // to be 0x01, one salt in 256) the salt length.
    const Case cases[] = {
        {"top bit of a 2048-bit block", 0, 0x80, RSA_R_FIRST_OCTET_INVALID},
        {"trailer 0xbd", last, 0x01, RSA_R_LAST_OCTET_INVALID},
        {"top bit and trailer: first octet wins", 0, 0x80, RSA_R_FIRST_OCTET_INVALID},
        {"hash", last - 5, 0x01, RSA_R_SLEN_RECOVERY_FAILED, RSA_R_SALT_LENGTH_CHECK_FAILED},
        {"salt", 250 - 40, 0x01, RSA_R_BAD_SIGNATURE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that damage does not add up.
        Bytes em = good;
        // The mask is an XOR, so a bit flipped in the masked salt flips the same bit of the salt.
        // The zero run and the 0x01 stay intact, and the damage shows up when the hash is computed
        // again. In the trailer, 0xbc ^ 0x01 gives 0xbd.
        em[c.at] ^= c.x;
        // The label steers the test: one containing "trailer:" with the colon gets a second
        // damaged byte. "trailer 0xbd" has no such colon and is damaged once, through its own at
        // and x. Rewording the combined label would silently drop the second flip.
        if (std::string(c.what).find("trailer:") != std::string::npos)
            em[last] ^= 1;
        EXPECT_EQ(verify(key2048(), md.get(), 32, em), 0);
        const int reason = take_error().reason;
        // The salt is random, so the rare second reason must be accepted or the test would fail
        // now and then. Cases with also at 0 need the exact reason.
        if (c.also != 0 && reason == c.also)
            continue;
        EXPECT_EQ(reason, c.reason);
    }
}

// A modulus of 8k + 1 bits: the block starts with a zero byte, and a
// non-zero first byte is refused.
TEST(RsaPss, LeadingZeroByteWhenMsbitsIsZero)
{
    Md md = sha("SHA2-256");
    RSA *rsa = key2049();
    // Guards the premise: the encoded message has one bit less than the modulus, 2048 here, a
    // multiple of 8, so no top bits of the block need clearing and a whole zero byte goes in
    // front.
    ASSERT_EQ(RSA_modulus_bits(rsa) % 8, 1);
    Bytes em;
    // 257 bytes, one of them the leading zero: the maximum salt is 222.
    ASSERT_EQ(encode(rsa, md.get(), RSA_PSS_SALT_MAX, em), 222);
    EXPECT_EQ(em[0], 0);
    EXPECT_EQ(verify(rsa, md.get(), RSA_PSS_SALT_MAX, em), 1);
    // The rest of the block stays sound, so the refusal can come from this byte alone.
    em[0] = 1;
    EXPECT_EQ(verify(rsa, md.get(), RSA_PSS_SALT_MAX, em), 0);
    EXPECT_EQ(take_error().reason, RSA_R_FIRST_OCTET_INVALID);
}

// Through the raw operations: a zero-length salt gives DB = zeros || 0x01,
// seen after unmasking with an independent MGF1 of the block's hash.
TEST(RsaPss, EmptySaltBlockLayout)
{
    Md md = sha("SHA2-256");
    Bytes em;
    ASSERT_EQ(encode(key2048(), md.get(), 0, em), 0);
    // 256 - 32 - 1 = 223: what is left of the block after the hash and the trailer.
    const int dblen = (int)em.size() - 32 - 1;
    Bytes mask(dblen);
    // The mask function returns 0 on success, unlike the encoding and verifying calls, which
    // return 1. Its seed is the 32-byte hash right after the masked data block.
    ASSERT_EQ(RSA_mask_generate_mgf1(mask.data(), dblen, em.data() + dblen, 32, md.get()), 0);
    for (int i = 0; i < dblen; i++)
        mask[i] ^= em[i];
    // The encoder clears the top bit after masking, because a 2048-bit modulus leaves 2047 bits
    // for the block. XOR with the full mask brings the mask's own top bit back here, so it has to
    // be cleared again before counting.
    mask[0] &= 0x7f;
    // With no salt, 222 zero bytes are followed by 0x01 as the last of the 223 bytes.
    EXPECT_EQ(std::count(mask.begin(), mask.end() - 1, 0), dblen - 1);
    EXPECT_EQ(mask.back(), 1);
}

// ---- Restriction record and parameter arrays ----

TEST(RsaPssRestriction, DefaultsAndNames)
{
    // The getters take a null record and answer with the defaults: SHA-1, MGF1 over SHA-1, a salt
    // of 20 and trailer 1.
    EXPECT_EQ(tsrn_rsa_pss_restriction_hash_nid(nullptr), TSRN_NID_SHA1);
    EXPECT_EQ(tsrn_rsa_pss_restriction_mgf_nid(nullptr), TSRN_NID_MGF1);
    EXPECT_EQ(tsrn_rsa_pss_restriction_mgf1_hash_nid(nullptr), TSRN_NID_SHA1);
    EXPECT_EQ(tsrn_rsa_pss_restriction_salt_length(nullptr), 20);
    EXPECT_EQ(tsrn_rsa_pss_restriction_trailer(nullptr), 1);
    EXPECT_TRUE(tsrn_rsa_pss_restriction_is_unset(nullptr));
    // An all-zero record means no restriction. Reset writes the defaults and so makes it a
    // restriction: a key limited to the defaults is not the same as an unrestricted key.
    RSA_PSS_RESTRICTION rec{};
    EXPECT_TRUE(tsrn_rsa_pss_restriction_is_unset(&rec));
    ASSERT_EQ(tsrn_rsa_pss_restriction_reset(&rec), 1);
    EXPECT_FALSE(tsrn_rsa_pss_restriction_is_unset(&rec));
    // The setter has no record to write to and reports failure, where the getters fall back to
    // defaults.
    EXPECT_EQ(tsrn_rsa_pss_restriction_put_salt_length(nullptr, 3), 0);

    const struct {
        int nid;
        const char *name;
    } rows[] = {{64, "SHA1"},     {675, "SHA2-224"},      {672, "SHA2-256"},
                {673, "SHA2-384"}, {674, "SHA2-512"},     {1094, "SHA2-512/224"},
                {1095, "SHA2-512/256"}};
    for (const auto &r : rows) {
        // Both directions are checked, so the table of names and the table of numbers cannot drift
        // apart unnoticed.
        EXPECT_STREQ(tsrn_rsa_digest_name_from_nid(r.nid), r.name);
        Md md = sha(r.name);
        EXPECT_EQ(tsrn_rsa_digest_nid_of(md.get()), r.nid);
    }
    Md sha3 = sha("SHA3-256");
    // Outside the seven digests the lookups answer with 0 and with a null name. SHA3-256 is a
    // working digest that simply has no place in a restriction.
    EXPECT_EQ(tsrn_rsa_digest_nid_of(sha3.get()), 0);
    EXPECT_EQ(tsrn_rsa_digest_name_from_nid(TSRN_NID_SHA3_256), nullptr);
    EXPECT_STREQ(tsrn_rsa_mgf_name_from_nid(TSRN_NID_MGF1), "MGF1");
    EXPECT_EQ(tsrn_rsa_mgf_name_from_nid(TSRN_NID_SHA1), nullptr);
}

// Parameters by name, as a key manager locates them.
struct PssParams {
    // Owns the text that the entries in params point to, so it must outlive them.
    std::vector<std::string> strings;
    std::vector<TSRN_PARAM> params;
    // The entry made by salt() points at this member, so the object must stay where it is after
    // that call.
    int saltlen = 0;
    PssParams &str(const char *key, const char *value)
    {
        // Reserved before the first string is added. If the vector had to grow, the strings would
        // move and earlier entries would point at freed memory. The room is for eight strings, so
        // a builder needing more must raise this number.
        strings.reserve(8);
        strings.emplace_back(value);
        params.push_back(TSRN_PARAM_construct_utf8_string(key, strings.back().data(), 0));
        return *this;
    }
    PssParams &salt(int v)
    {
        saltlen = v;
        params.push_back(TSRN_PARAM_construct_int("saltlen", &saltlen));
        return *this;
    }
    TSRN_RSA_PSS_LOCATED locate()
    {
        // The end marker closes the array, so locate() comes last: an entry added afterwards would
        // sit behind the marker and not be found.
        params.push_back(TSRN_PARAM_construct_end());
        TSRN_RSA_PSS_LOCATED l{};
        // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
        EXPECT_EQ(rsa_pss_todata_decoder(params.data(), &l), 1);
        return l;
    }
};

TEST(RsaPssRestriction, ImportFromParameters)
{
    struct Case {
        const char *what;
        const char *digest, *mgf, *mgf1;
        bool has_salt;
        int salt;
        bool ok;
        // Values are in record order: digest, mask function, mask digest, salt, trailer. With 64
        // for SHA-1, 672 for SHA-256 and 911 for MGF1, a salt of 0 given alone leads to {64, 911,
        // 64, 0, 1}: one given value, the rest defaults.
        RSA_PSS_RESTRICTION want;
    };
    const Case cases[] = {
        {"saltlen only", nullptr, nullptr, nullptr, true, 0, true, {64, 911, 64, 0, 1}},
        {"sha-256 everywhere", "SHA2-256", "MGF1", "SHA256", true, 32, true, {672, 911, 672, 32, 1}},
        {"mgf in lower case", nullptr, "mgf1", nullptr, false, 0, true, {64, 911, 64, 20, 1}},
        {"another mask function", nullptr, "MGF2", nullptr, false, 0, false, {}},
        // A digest outside the seven is refused rather than kept as 0.
        {"sha3-256", "SHA3-256", nullptr, nullptr, false, 0, false, {}},
        {"mgf1 over sha3-256", nullptr, nullptr, "SHA3-256", false, 0, false, {}},
        {"unknown digest", "NO-SUCH-DIGEST", nullptr, nullptr, false, 0, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PssParams pp;
        // A null name leaves the parameter out altogether, which is how the cases reach the
        // default for that field.
        if (c.digest != nullptr)
            pp.str("digest", c.digest);
        if (c.mgf != nullptr)
            pp.str("mgf", c.mgf);
        if (c.mgf1 != nullptr)
            pp.str("mgf1-digest", c.mgf1);
        if (c.has_salt)
            pp.salt(c.salt);
        const TSRN_RSA_PSS_LOCATED l = pp.locate();
        RSA_PSS_RESTRICTION rec{};
        // Starts at 0 and must be 1 after a successful import, the sign that the defaults were
        // filled in under the given values.
        int reset = 0;
        ASSERT_EQ(tsrn_rsa_pss_restriction_from_params(&rec, &reset, &l, nullptr), c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(reset, 1);
            // Compares the fields without a given parameter too, so a missing default would show.
            EXPECT_EQ(std::memcmp(&rec, &c.want, sizeof(rec)), 0);
        } else {
            EXPECT_NE(ERR_peek_error(), 0u);
            EXPECT_TRUE(tsrn_rsa_pss_restriction_is_unset(&rec)) << "nothing written on failure";
        }
        // Refused cases leave errors queued. Without this, the check for a queued error in a later
        // case could pass on an old one.
        ERR_clear_error();
    }
}

TEST(RsaPssRestriction, ExportToParameters)
{
    struct Case {
        const char *what;
        RSA_PSS_RESTRICTION rec;
        std::vector<std::string> keys;
    };
    // Values equal to the defaults are left out, such as the mask function in all of these cases.
    // The salt length is written even at its default of 20, which keeps a key limited to the
    // defaults apart from an unrestricted one, whose array is empty.
    const Case cases[] = {
        {"sha-256", {672, 911, 672, 32, 1}, {"digest", "mgf1-digest", "saltlen"}},
        {"defaults", {64, 911, 64, 20, 1}, {"saltlen"}},
        {"unrestricted", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
        ASSERT_EQ(tsrn_rsa_pss_restriction_to_params(&c.rec, bld, nullptr), 1);
        TSRN_PARAM *out = TSRN_PARAM_BLD_to_param(bld);
        std::vector<std::string> keys;
        for (TSRN_PARAM *p = out; p->key != nullptr; p++)
            keys.push_back(p->key);
        // Compares the order as well as the set of keys.
        EXPECT_EQ(keys, c.keys);
        // An unrestricted record has no saltlen entry to read.
        if (!c.keys.empty()) {
            int salt = -1;
            ASSERT_TRUE(TSRN_PARAM_get_int(TSRN_PARAM_locate(out, "saltlen"), &salt));
            EXPECT_EQ(salt, c.rec.salt_len);
        }
        if (c.keys.size() == 3) {
            // Will point at text held by the array, so it must be used before out is freed.
            const char *name = nullptr;
            ASSERT_TRUE(TSRN_PARAM_get_utf8_string_ptr(TSRN_PARAM_locate(out, "digest"), &name));
            EXPECT_STREQ(name, "SHA2-256");
        }
        TSRN_PARAM_free(out);
        TSRN_PARAM_BLD_free(bld);
    }
    // Into a caller's array: what has no entry is skipped.
    int salt = 0;
    TSRN_PARAM arr[] = {TSRN_PARAM_construct_int("saltlen", &salt), TSRN_PARAM_construct_end()};
    const RSA_PSS_RESTRICTION rec = {672, 911, 672, 32, 1};
    // A null builder selects the other target: the value is written through the pointer in the
    // caller's entry. The digests of the record have no entry here and are not an error.
    ASSERT_EQ(tsrn_rsa_pss_restriction_to_params(&rec, nullptr, arr), 1);
    EXPECT_EQ(salt, 32);
}

TEST(RsaPssRestriction, RepeatedParameter)
{
    int a = 1, b = 2;
    TSRN_PARAM arr[] = {TSRN_PARAM_construct_int("saltlen", &a),
                        TSRN_PARAM_construct_int("saltlen", &b), TSRN_PARAM_construct_end()};
    TSRN_RSA_PSS_LOCATED l;
    // Repetition itself is refused, so neither 1 nor 2 is silently chosen.
    EXPECT_EQ(rsa_pss_todata_decoder(arr, &l), 0);
    const Err e = take_error();
    EXPECT_EQ(e.lib, ERR_LIB_PROV);
    EXPECT_EQ(e.reason, PROV_R_REPEATED_PARAMETER);
    EXPECT_EQ(e.data, "param saltlen is repeated");
}

// ---- PSS parameters in an AlgorithmIdentifier ----

X509_ALGOR *pss_algorithm(int ptype, void *pval)
{
    return tsrn_X509_ALGOR_from_nid(TSRN_NID_RSASSA_PSS, ptype, pval);
}

TEST(RsaPssParams, DecodeIntoKey)
{
    // SHA-256, MGF1 with SHA-256, salt 32 (RFC 4055 style).
    const Bytes der = unhex("3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108"
                            "300d06096086480165030402010500a203020120");
    struct Case {
        const char *what;
        int ptype;
        Bytes body;
        int result;
        RSA_PSS_RESTRICTION want;
    };
    // A missing parameter and an empty sequence both succeed but mean different things: the first
    // leaves the key unrestricted, the second restricts it to the defaults. A refused case must
    // leave the record all zero. The sequence bodies include their own tag and length, as in 3000.
    const Case cases[] = {
        {"no parameter", V_ASN1_UNDEF, {}, 1, {}},
        {"empty sequence: the defaults", V_ASN1_SEQUENCE, unhex("3000"), 1, {64, 911, 64, 20, 1}},
        {"sha-256", V_ASN1_SEQUENCE, der, 1, {672, 911, 672, 32, 1}},
        {"octet string", V_ASN1_OCTET_STRING, unhex("0400"), 0, {}},
        // SHA3-256 as the digest: outside the seven, refused.
        {"sha3-256", V_ASN1_SEQUENCE,
         unhex("3011a00f300d06096086480165030402080500"), 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASN1_STRING *s = nullptr;
        if (c.ptype != V_ASN1_UNDEF) {
            s = ASN1_STRING_type_new(c.ptype);
            ASSERT_EQ(ASN1_STRING_set1_data(s, c.body.data(), c.body.size()), 1);
        }
        // The string goes to the algorithm along with the call, so it is not freed on its own
        // below.
        X509_ALGOR *alg = pss_algorithm(c.ptype, s);
        ASSERT_NE(alg, nullptr);
        // An empty key is enough, since decoding sets the restriction and needs no modulus.
        Rsa rsa(RSA_create());
        EXPECT_EQ(tsrn_rsa_param_decode(rsa.get(), alg), c.result);
        const RSA_PSS_RESTRICTION *rec = tsrn_rsa_pss_restriction_of_key(rsa.get());
        EXPECT_EQ(std::memcmp(rec, &c.want, sizeof(*rec)), 0);
        if (c.result == 0) {
            const Err e = take_error();
            EXPECT_EQ(e.lib, ERR_LIB_RSA);
            EXPECT_EQ(e.reason, RSA_R_INVALID_PSS_PARAMETERS);
        }
        if (c.ptype == V_ASN1_SEQUENCE && c.result == 1) {
            // Takes the second route, through the decoded structure and its unpacked digests,
            // which must agree with the record put into the key.
            RSA_PSS_PARAMS *pss = tsrn_rsa_pss_decode_algorithm(alg);
            ASSERT_NE(pss, nullptr);
            const EVP_MD *md = nullptr, *mgf1 = nullptr;
            int salt = 0, trailer = 0;
            ASSERT_EQ(tsrn_rsa_pss_params_unpack(pss, &md, &mgf1, &salt, &trailer), 1);
            EXPECT_EQ(tsrn_rsa_digest_nid_of(md), c.want.hash_nid);
            EXPECT_EQ(tsrn_rsa_digest_nid_of(mgf1), c.want.mgf1_hash_nid);
            EXPECT_EQ(salt, c.want.salt_len);
            EXPECT_EQ(trailer, 1);
            // Encoding the copy rather than the original checks the clone and the encoder in one
            // step. For the empty sequence the result must again be 3000, so defaults are not
            // written out.
            RSA_PSS_PARAMS *copy = RSA_PSS_PARAMS_clone(pss);
            unsigned char *out = nullptr;
            const int len = i2d_RSA_PSS_PARAMS(copy, &out);
            // A failed encoding gives a negative length. The clamp to 0 turns it into an empty
            // range, so the comparison fails instead of reading in front of out.
            EXPECT_EQ(Bytes(out, out + std::max(len, 0)), c.body);
            TSRN_free(out);
            RSA_PSS_PARAMS_release(copy);
            RSA_PSS_PARAMS_release(pss);
        }
        X509_ALGOR_free(alg);
    }
}

// ---- PKCS#1 v1.5 with DigestInfo ----

RSA *key512()
{
    // A 64-byte modulus leaves 64 - 11 = 53 bytes for the DigestInfo once the padding has its
    // minimum.
    static Rsa k = make_key(gmp_key(512, 2, 13));
    return k.get();
}

TEST(RsaDigestInfo, SignAndVerifyEdges)
{
    struct Case {
        const char *what;
        // A function rather than a key, so a key is made when the first case that needs it runs.
        RSA *(*key)();
        int nid;
        unsigned int len;
        int reason;
    };
    // For SHA-256 the DigestInfo takes 19 + 32 = 51 bytes and fits the 53 of the small key. For
    // SHA-512 it takes 19 + 64 = 83 and does not. The combined MD5 and SHA-1 digest must be 16 +
    // 20 = 36 bytes. A reason of 0 marks a case that must succeed.
    const Case cases[] = {
        {"sha-256 fits a 512-bit key", key512, TSRN_NID_SHA256, 32, 0},
        {"sha-512 does not", key512, TSRN_NID_SHA512, 64, RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY},
        {"md5+sha1, 36 bytes", key2048, TSRN_NID_MD5_SHA1, 36, 0},
        {"md5+sha1, 35 bytes", key2048, TSRN_NID_MD5_SHA1, 35, RSA_R_INVALID_MESSAGE_LENGTH},
        {"sha-256 digest of 31 bytes", key2048, TSRN_NID_SHA256, 31, RSA_R_INVALID_MESSAGE_LENGTH},
        {"sha-1 digest of 32 bytes", key2048, TSRN_NID_SHA1, 32, RSA_R_INVALID_MESSAGE_LENGTH},
        {"sm3", key2048, TSRN_NID_SM3, 32, 0},
        {"sha3-512", key2048, TSRN_NID_SHA3_512, 64, 0},
        {"no digest", key2048, 0, 32, RSA_R_UNKNOWN_ALGORITHM_TYPE},
        {"md2 has no prefix", key2048, TSRN_NID_MD2, 16, RSA_R_UNKNOWN_ASN1_OBJECT_ID},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RSA *rsa = c.key();
        const Bytes m = mhash(c.len, 0x33);
        Bytes sig(RSA_modulus_bytes(rsa), 0xee);
        unsigned int siglen = 0;
        const int r = RSA_sign(c.nid, m.data(), c.len, sig.data(), &siglen, rsa);
        if (c.reason != 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(take_error().reason, c.reason);
            // A refused signature must leave the length at the 0 it started with.
            EXPECT_EQ(siglen, 0u);
            continue;
        }
        ASSERT_EQ(r, 1);
        ASSERT_EQ(siglen, sig.size());
        EXPECT_EQ(RSA_verify_digest(c.nid, m.data(), c.len, sig.data(), siglen, rsa), 1);
        // Another digest of the right length, then a wrong length.
        Bytes other = m;
        other[0] ^= 1;
        EXPECT_EQ(RSA_verify_digest(c.nid, other.data(), c.len, sig.data(), siglen, rsa), 0);
        EXPECT_EQ(take_error().reason, RSA_R_BAD_SIGNATURE);
        // The signature is sound, so this refusal is about the digest length alone.
        EXPECT_EQ(RSA_verify_digest(c.nid, m.data(), c.len - 1, sig.data(), siglen, rsa), 0);
        EXPECT_EQ(take_error().reason, RSA_R_INVALID_MESSAGE_LENGTH);
        // One byte short: refused before any decryption.
        EXPECT_EQ(RSA_verify_digest(c.nid, m.data(), c.len, sig.data(), siglen - 1, rsa), 0);
        EXPECT_EQ(take_error().reason, RSA_R_WRONG_SIGNATURE_LENGTH);
        // Extraction returns the digest, except for SM3.
        Bytes rm(64);
        size_t rmlen = 0;
        // A null digest of length 0 with an output buffer asks for the digest inside the signature
        // instead of a comparison. 64 bytes hold the largest digest in the table.
        const int x = tsrn_rsa_verify(c.nid, nullptr, 0, rm.data(), &rmlen, sig.data(), siglen, rsa);
        if (c.nid == TSRN_NID_SM3) {
            EXPECT_EQ(x, 0);
        } else {
            ASSERT_EQ(x, 1);
            EXPECT_EQ(Bytes(rm.begin(), rm.begin() + rmlen), m);
        }
        // Drops what the refused SM3 extraction left, so that the next case reads its own error.
        ERR_clear_error();
    }
}

// MDC-2 signatures over a bare OCTET STRING verify and extract; a signature
// of arbitrary data is the DER OCTET STRING signed with block type 1.
TEST(RsaDigestInfo, OctetStringForms)
{
    RSA *rsa = key2048();
    const Bytes m = mhash(16, 0x44);
    Bytes sig(RSA_modulus_bytes(rsa));
    unsigned int siglen = 0;
    ASSERT_EQ(RSA_sign_ASN1_OCTET_STRING(0, m.data(), 16, sig.data(), &siglen, rsa), 1);
    // Signed with type 0 but verified as MDC-2: what is signed is 04 10 and then the 16 bytes,
    // without a DigestInfo.
    EXPECT_EQ(RSA_verify_digest(TSRN_NID_MDC2, m.data(), 16, sig.data(), siglen, rsa), 1);
    Bytes rm(16);
    size_t rmlen = 0;
    ASSERT_EQ(tsrn_rsa_verify(TSRN_NID_MDC2, nullptr, 0, rm.data(), &rmlen, sig.data(), siglen,
                              rsa),
              1);
    EXPECT_EQ(rm, m);

    // Lengths around the short and long DER length forms.
    for (unsigned int len : {0u, 127u, 128u, 200u, 245u - 3u, 245u - 2u}) {
        SCOPED_TRACE(len);
        const Bytes data = mhash((int)len, 0x21);
        const int r = RSA_sign_ASN1_OCTET_STRING(0, data.data(), len, sig.data(), &siglen, rsa);
        // Tag and one length byte up to 127, and one more length byte from 128 on: 127 becomes 129
        // bytes and 128 becomes 131.
        const size_t der_len = len + (len < 128 ? 2 : 3);
        if (der_len > 245) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(take_error().reason, RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY);
            continue;
        }
        ASSERT_EQ(r, 1);
        Bytes opened(sig.size());
        // Opening the signature with the public key shows the signed bytes themselves, independent
        // of the verifying code.
        ASSERT_EQ(RSA_decrypt_public((int)siglen, sig.data(), opened.data(), rsa, RSA_PAD_PKCS1),
                  (int)der_len);
        EXPECT_EQ(opened[0], 0x04);
        // Skips the 2 or 3 header bytes. For empty data both sides are empty.
        EXPECT_EQ(Bytes(opened.begin() + (der_len - len), opened.begin() + der_len), data);
    }
}

}  // namespace
