// The provider's ECDSA signature: the DER-form Wycheproof files, RFC 6979
// with nonce type 1, digest rules and locking, AlgorithmIdentifiers, size
// queries, message entries and call order, duplication, and signatures
// checked by Nettle, libgcrypt and Botan 2 both ways.
#include <botan/auto_rng.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>

#include <dirent.h>

#include <algorithm>

#include "../../../crypto/ec/ecdsa/ecdsa_test_util.h"
#include "../classic_sig_test_util.h"
#include "tessarn/ecerr.h"
#include "tessarn/rand.h"

namespace {

using namespace sigtest;
using ecdsatest::Bn;
using ecdsatest::Key;
using ecdsatest::Sig;
using kmtest::keys_of;

// Writes a number big-endian at a fixed width, with zeros in front: 1 at length 4 gives 00 00 00
// 01. A number too large for len does not return len and fails the expectation.
Bytes bn_bytes(const BIGNUM *b, size_t len)
{
    Bytes out(len);
    EXPECT_EQ(BN_to_bytes_be_padded(b, out.data(), (int)len), (int)len);
    return out;
}

// The raw parts of a key in the form the key import and the peer libraries take. flen is the byte
// length of one coordinate and is needed to split point into x and y.
struct KeyBytes {
    Bytes d, point;  // private scalar (may be empty), uncompressed public point
    size_t flen;
};

// Reads the parts out of an EC key. The key must have a public point, since that is encoded in
// every case, while a missing private scalar just leaves d empty.
KeyBytes key_bytes(const EC_KEY *key)
{
    const EC_GROUP *g = EC_KEY_get0_group(key);
    KeyBytes kb;
    // Bits are rounded up to whole bytes: for P-521 that is (521 + 7) / 8 = 66, so the point takes
    // 1 + 2 * 66 = 133 bytes.
    kb.flen = (size_t)(EC_GROUP_get_degree(g) + 7) / 8;
    // The scalar is padded to the length of the group order, not of the field, because it is a
    // number below the order. The padding keeps its length the same whatever its value.
    if (EC_KEY_get0_private_key(key) != nullptr)
        kb.d = bn_bytes(EC_KEY_get0_private_key(key),
                        (size_t)(BN_bit_length(EC_GROUP_get0_order(g)) + 7) / 8);
    kb.point.resize(1 + 2 * kb.flen);
    EXPECT_EQ(EC_POINT_point2oct(g, EC_KEY_get0_public_key(key), EC_FORM_UNCOMPRESSED,
                                 kb.point.data(), kb.point.size(), nullptr),
              kb.point.size());
    return kb;
}

// The signature object takes over the numbers it is given, so copies go in and the caller keeps r
// and s.
Bytes der_of(const BIGNUM *r, const BIGNUM *s)
{
    Sig sig(ECDSA_SIG_new());
    ECDSA_SIG_set0(sig.get(), BN_clone(r), BN_clone(s));
    return ecdsatest::sig_der(sig.get());
}

// Fixture with two ways to the same code: the raw provider calls take the EC_KEY itself as their
// key data, while sign_msg and verify_msg first turn it into an EVP key through to_pkey.
class EcdsaSig : public SigTest {
  protected:
    // A key of the named curve: from the point (and scalar) when given,
    // else generated.
    Key ec_key(const std::string &curve, const Bytes &point = {}, const Bytes &priv = {})
    {
        // An unsupported curve gives a null key, which is passed back for the caller to check.
        Key k(EC_KEY_new_by_curve_name_ex(libctx, nullptr, ecdsatest::curve_nid(curve)));
        if (k == nullptr)
            return k;
        if (point.empty() && priv.empty()) {
            EXPECT_EQ(EC_KEY_generate_key(k.get()), 1);
            return k;
        }
        // Scalar and point are set independently. A scalar alone can sign through the raw provider
        // calls, and a point alone is enough to verify.
        if (!priv.empty()) {
            Bn d(BN_from_bytes_be(priv.data(), (int)priv.size(), nullptr));
            EXPECT_EQ(EC_KEY_set_private_key(k.get(), d.get()), 1);
        }
        if (!point.empty()) {
            EXPECT_EQ(EC_KEY_oct2key(k.get(), point.data(), point.size(), nullptr), 1);
        }
        return k;
    }

    // The key as the EC key manager holds it, built from its parameters.
    Pkey to_pkey(const EC_KEY *key)
    {
        // The conversion goes through encoded parameters, so the new key is separate from the
        // EC_KEY. Because key_bytes encodes the point, a key made from a scalar alone is not meant
        // for this route.
        const KeyBytes kb = key_bytes(key);
        Params p;
        p.str("group", OBJ_nid2sn(EC_GROUP_get_curve_name(EC_KEY_get0_group(key))))
            .oct("pub", kb.point);
        if (!kb.d.empty())
            p.bn("priv", hex(kb.d));
        // The selection follows what the key holds: 0x87 with a scalar and 0x86 without, the same
        // pair as for DSA keys.
        return fromdata("EC", p, kb.d.empty() ? 0x86 : 0x87);
    }

    // Digest-sign and digest-verify with the plain row, through the
    // high-level calls.
    Bytes sign_msg(EC_KEY *key, const char *md, const Bytes &msg, const TSRN_PARAM *params = nullptr)
    {
        // The EVP key is rebuilt on each call, so no state carries over between signatures. If it
        // cannot be built the result is empty, which callers see as a failed signature.
        Pkey pkey = to_pkey(key);
        return pkey == nullptr ? Bytes{} : digest_sign(pkey.get(), md, msg, params);
    }
    int verify_msg(EC_KEY *key, const char *md, const Bytes &msg, const Bytes &sig)
    {
        Pkey pkey = to_pkey(key);
        // -101 marks a key that could not be built. It differs from the -100 that digest_verify
        // gives when the digest is refused at set-up, so the two failures can be told apart.
        return pkey == nullptr ? -101 : digest_verify(pkey.get(), md, msg, sig);
    }
};

std::vector<std::string> der_files()
{
    std::vector<std::string> out;
    DIR *d = opendir(TESSARN_TEST_VECTORS_DIR "/wycheproof");
    EXPECT_NE(d, nullptr);
    if (d == nullptr)
        return out;
    while (const dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        // The _p1363_ files hold r and s at fixed width instead of DER and are left out. The size
        // test must come before the substr: for a name of 6 characters, 6 - 10 would wrap round
        // and substr would throw.
        if (n.rfind("ecdsa_", 0) == 0 && n.find("_p1363_") == std::string::npos
            && n.size() > 10 && n.substr(n.size() - 10) == "_test.json")
            out.push_back(n);
    }
    closedir(d);
    // readdir gives no particular order, so sorting makes the sequence of files the same on each
    // machine.
    std::sort(out.begin(), out.end());
    return out;
}

// Every DER-form Wycheproof ECDSA file: valid accepted, invalid refused;
// the SHAKE files are refused when the digest is set up.
TEST_F(EcdsaSig, Wycheproof)
{
    const std::vector<std::string> files = der_files();
    // A lower bound on the files found, because an empty or half-filled directory would otherwise
    // let the loop pass unnoticed.
    EXPECT_GE(files.size(), 40u);
    for (const std::string &file : files) {
        const nlohmann::json doc = load_json("wycheproof/" + file);
        size_t valid = 0, invalid = 0;
        for (const auto &g : doc.at("testGroups")) {
            const auto &pk = g.at("publicKey");
            // Only the point is given, so these keys can verify but not sign.
            Key key = ec_key(pk.at("curve"), unhex(pk.at("uncompressed")));
            ASSERT_NE(key, nullptr) << file;
            const std::string mdn = md_name(g.at("sha"));
            // The refusal belongs to the digest and not to a vector, so one call with empty input
            // settles the whole group and its tests are skipped.
            if (mdn.rfind("SHAKE", 0) == 0) {
                EXPECT_EQ(verify_msg(key.get(), mdn.c_str(), {}, {}), -100) << file;
                EXPECT_EQ(take_error().reason, PROV_R_XOF_DIGESTS_NOT_ALLOWED) << file;
                continue;
            }
            for (const auto &t : g.at("tests")) {
                SCOPED_TRACE(file + " tcId " + std::to_string(t.at("tcId").get<int>()));
                const int r = verify_msg(key.get(), mdn.c_str(), unhex(t.at("msg")),
                                         unhex(t.at("sig")));
                // The queue is emptied before the verdict is looked at, because refused signatures
                // are expected here and their errors must not reach a later take_error.
                ERR_clear_error();
                if (t.at("result") == "valid") {
                    EXPECT_EQ(r, 1);
                    valid++;
                } else if (t.at("result") == "invalid") {
                    // Broken DER may give a negative result and a wrong signature 0; both are
                    // refusals, so only 1 is ruled out.
                    EXPECT_NE(r, 1);
                    invalid++;
                }
            }
        }
        // Groups with SHAKE skip their vectors and leave both counters at 0. For the other files
        // each counter must have moved, which shows that both verdicts were really exercised.
        if (file.find("shake") == std::string::npos) {
            EXPECT_GT(valid, 0u) << file;
            EXPECT_GT(invalid, 0u) << file;
        }
    }
}

// RFC 6979 A.2.5 (P-256, SHA-256, "sample") byte-exact with nonce type 1
// on the sigalg row's message entries; on the other curves and digests
// the deterministic signatures equal libgcrypt's RFC 6979 ones.
TEST_F(EcdsaSig, Rfc6979)
{
    // Only the scalar is set here. The key is passed straight to the provider as key data, without
    // the conversion that needs a public point.
    Key key = ec_key("prime256v1", {},
                     unhex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"));
    Params p;
    p.u("nonce-type", 1);
    ProvSig ps(libctx, "ECDSA-SHA2-256");
    EVP_SIGNATURE *s = ps.sig();
    ASSERT_EQ(s->sign_message_init(ps.ctx(), key.get(), p.build().get()), 1);
    const Bytes msg = bytes("sample");
    Bytes sig(80);
    size_t len = sig.size();
    // The one-shot entry hashes the message itself, so the plain text "sample" goes in and not its
    // digest.
    ASSERT_EQ(s->sign(ps.ctx(), sig.data(), &len, sig.size(), msg.data(), msg.size()), 1);
    sig.resize(len);
    // The decoder advances the pointer it is given, so it gets a copy and sig.data() is left
    // alone.
    const unsigned char *q = sig.data();
    Sig rs(d2i_ECDSA_SIG(nullptr, &q, (long)sig.size()));
    ASSERT_NE(rs, nullptr);
    const BIGNUM *r = nullptr, *sv = nullptr;
    ECDSA_SIG_get0(rs.get(), &r, &sv);
    EXPECT_EQ(kmtest::bn_hex(r), "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716");
    EXPECT_EQ(kmtest::bn_hex(sv),
              "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");

    gcry_check_version(nullptr);
    // Each digest here is no longer than the curve's order. Shorter ones are included on purpose,
    // such as 20 bytes on P-256 and 32 bytes on P-521, because the derivation then has to pad the
    // value.
    struct Case {
        const char *curve, *gcurve, *md, *gmd;
    } cases[] = {
        {"secp224r1", "NIST P-224", "SHA2-224", "sha224"},
        {"prime256v1", "NIST P-256", "SHA2-256", "sha256"},
        {"prime256v1", "NIST P-256", "SHA1", "sha1"},
        {"secp384r1", "NIST P-384", "SHA2-384", "sha384"},
        {"secp521r1", "NIST P-521", "SHA2-512", "sha512"},
        {"secp521r1", "NIST P-521", "SHA2-256", "sha256"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.curve) + " " + c.md);
        // The key is random, so there are no fixed values to compare with; libgcrypt's answer for
        // the same key and digest takes their place.
        Key k = ec_key(c.curve);
        const KeyBytes kb = key_bytes(k.get());
        const Bytes m = bytes("test"), dig = md(c.md, m);
        Params det;
        det.u("nonce-type", 1);
        // sign_msg hashes m itself, while libgcrypt below is given the finished digest.
        const Bytes ours = sign_msg(k.get(), c.md, m, det.build().get());
        gcry_sexp_t gk = nullptr, data = nullptr, gsig = nullptr;
        ASSERT_EQ(gcry_sexp_build(&gk, nullptr, "(private-key (ecc (curve %s) (q %b) (d %b)))",
                                  c.gcurve, (int)kb.point.size(), kb.point.data(),
                                  (int)kb.d.size(), kb.d.data()),
                  0u);
        ASSERT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags rfc6979) (hash %s %b))", c.gmd,
                                  (int)dig.size(), dig.data()),
                  0u);
        ASSERT_EQ(gcry_pk_sign(&gsig, data, gk), 0u);
        // Reads one number out of gsig. The BIGNUM holds its own copy of the bytes, so item can be
        // released at once, but the lambda must run before gsig itself is released.
        auto num = [&](const char *name) {
            gcry_sexp_t item = gcry_sexp_find_token(gsig, name, 0);
            size_t n = 0;
            const char *d = gcry_sexp_nth_data(item, 1, &n);
            Bn b(BN_from_bytes_be(reinterpret_cast<const unsigned char *>(d), (int)n, nullptr));
            gcry_sexp_release(item);
            return b;
        };
        Bn gr = num("r"), gs = num("s");
        // DER allows one encoding for each pair of numbers, so equal bytes mean equal r and s.
        EXPECT_EQ(hex(ours), hex(der_of(gr.get(), gs.get())));
        gcry_sexp_release(gk);
        gcry_sexp_release(data);
        gcry_sexp_release(gsig);
    }
}

TEST_F(EcdsaSig, DigestRulesAndAlgorithmIds)
{
    Key key = ec_key("prime256v1");
    // Unlike the DSA rows, MD5 and SM3 are accepted here. They sign and verify like the others and
    // only lack a stored AlgorithmIdentifier.
    struct Case {
        const char *digest;
        const char *algid;  // hex; empty: none stored
    } cases[] = {
        {"SHA1", "300906072A8648CE3D0401"},
        {"SHA2-224", "300A06082A8648CE3D040301"},
        {"SHA2-256", "300A06082A8648CE3D040302"},
        {"SHA2-384", "300A06082A8648CE3D040303"},
        {"SHA2-512", "300A06082A8648CE3D040304"},
        {"SHA3-224", "300B0609608648016503040309"},
        {"SHA3-256", "300B060960864801650304030A"},
        {"SHA3-384", "300B060960864801650304030B"},
        {"SHA3-512", "300B060960864801650304030C"},
        {"SHA2-512/224", ""},
        {"MD5", ""},
        {"SM3", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.digest);
        ProvSig ps(libctx, "ECDSA");
        EVP_SIGNATURE *s = ps.sig();
        ASSERT_EQ(s->digest_sign_init(ps.ctx(), c.digest, key.get(), nullptr), 1);
        unsigned char buf[64];
        TSRN_PARAM gp[] = {TSRN_PARAM_construct_octet_string("algorithm-id", buf, sizeof(buf)),
                           TSRN_PARAM_construct_end()};
        const int got = s->get_ctx_params(ps.ctx(), gp);
        // Without a stored identifier the whole get call fails with 0. That is why the buffer is
        // looked at only after a 1.
        EXPECT_EQ(got, c.algid[0] != '\0' ? 1 : 0);
        if (got == 1) {
            // return_size is the length actually written; the rest of the 64-byte buffer is not
            // initialised and must not be compared.
            EXPECT_EQ(hex(Bytes(buf, buf + gp[0].return_size)), c.algid);
        }
        // Signing works with every accepted digest.
        const Bytes msg = bytes("digest rules");
        const Bytes sig = sign_msg(key.get(), c.digest, msg);
        EXPECT_EQ(verify_msg(key.get(), c.digest, msg, sig), 1);
        ERR_clear_error();
    }
    // The alphabet name has 26 + 24 = 50 characters and is refused for its length. The DSA test
    // expects a fetch failure for a name of 55, so the two implementations report long names
    // differently.
    struct Bad {
        const char *digest;
        int reason;
        std::string detail;
    } bad[] = {
        {"SHAKE256", PROV_R_XOF_DIGESTS_NOT_ALLOWED, ""},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWX", PROV_R_INVALID_DIGEST,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWX exceeds name buffer length"},
        {"NoSuchDigest", PROV_R_INVALID_DIGEST, "NoSuchDigest could not be fetched"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.digest);
        ProvSig ps(libctx, "ECDSA");
        // Init succeeds without a digest, so the refusal checked below comes from setting the
        // parameter alone.
        ASSERT_EQ(ps.sig()->sign_init(ps.ctx(), key.get(), nullptr), 1);
        Params p;
        p.str("digest", b.digest);
        EXPECT_EQ(ps.sig()->set_ctx_params(ps.ctx(), p.build().get()), 0);
        const LastError e = take_error();
        EXPECT_EQ(e.lib, ERR_LIB_PROV);
        EXPECT_EQ(e.reason, b.reason);
        EXPECT_EQ(e.data, b.detail);
    }
}

// The nine sigalg rows through the high-level calls, fetched by name, by
// alias and by object identifier: each binds its digest and its
// AlgorithmIdentifier, signs a digest of that size and no other.
TEST_F(EcdsaSig, SigalgRowsThroughHighLevelCalls)
{
    // The order of P-384 has 48 bytes, so the rows cover digests below it, such as 20 bytes, equal
    // to it, and above it with 64 bytes.
    Key key = ec_key("secp384r1");
    Pkey pkey = to_pkey(key.get());
    ASSERT_NE(pkey, nullptr);
    // The name column mixes provider names, aliases and dotted identifiers, so each row also tests
    // one way to fetch it. The md column is the digest the row must turn out to be bound to.
    struct Row {
        const char *name, *md, *algid;
    } rows[] = {
        {"ECDSA-SHA1", "SHA1", "300906072A8648CE3D0401"},
        {"ECDSA-SHA224", "SHA2-224", "300A06082A8648CE3D040301"},
        {"ecdsa-with-SHA256", "SHA2-256", "300A06082A8648CE3D040302"},
        {"1.2.840.10045.4.3.3", "SHA2-384", "300A06082A8648CE3D040303"},
        {"ECDSA-SHA2-512", "SHA2-512", "300A06082A8648CE3D040304"},
        {"ECDSA-SHA3-224", "SHA3-224", "300B0609608648016503040309"},
        {"ecdsa_with_SHA3-256", "SHA3-256", "300B060960864801650304030A"},
        {"id-ecdsa-with-sha3-384", "SHA3-384", "300B060960864801650304030B"},
        {"2.16.840.1.101.3.4.3.12", "SHA3-512", "300B060960864801650304030C"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        PkeyCtx sctx = sig_init(pkey.get(), r.name, true);
        ASSERT_NE(sctx, nullptr);
        EXPECT_EQ(hex(algorithm_id(sctx.get())), r.algid);
        const Bytes dig = md(r.md, bytes("sigalg rows"));
        const Bytes sig = pkey_sign(sctx.get(), dig);
        ASSERT_FALSE(sig.empty());
        // One extra byte is enough to show that the length is compared exactly; the input is not
        // simply cut to the digest size.
        Bytes longer = dig;
        longer.push_back(0);
        EXPECT_TRUE(pkey_sign(sctx.get(), longer).empty());
        ERR_clear_error();
        PkeyCtx vctx = sig_init(pkey.get(), r.name, false);
        EXPECT_EQ(EVP_PKEY_verify(vctx.get(), sig.data(), sig.size(), dig.data(), dig.size()), 1);
        // The plain row verifies the same signature from the message, which shows that the sigalg
        // row used the digest named in md.
        EXPECT_EQ(digest_verify(pkey.get(), r.md, bytes("sigalg rows"), sig), 1);
        // The sigalg rows have no digest-sign entries.
        EXPECT_EQ(EVP_PKEY_CTX_settable_params(sctx.get()), nullptr);
    }
}

TEST_F(EcdsaSig, LockingSizesAndParameters)
{
    Key key = ec_key("prime256v1");
    ProvSig ps(libctx, "ECDSA");
    EVP_SIGNATURE *s = ps.sig();
    void *c = ps.ctx();
    ASSERT_EQ(s->digest_sign_init(c, "SHA2-256", key.get(), nullptr), 1);
    Params other, alias, size33, size32;
    // The four parameter sets are one digest change, one alias of the current digest, and one
    // wrong and one right size for its 32 bytes.
    other.str("digest", "SHA2-384");
    alias.str("digest", "SHA256");
    size33.u("digest-size", 33);
    size32.u("digest-size", 32);
    EXPECT_EQ(s->set_ctx_params(c, other.build().get()), 0);
    LastError e = take_error();
    EXPECT_EQ(e.reason, PROV_R_DIGEST_NOT_ALLOWED);
    EXPECT_EQ(e.data, "digest SHA2-384 != SHA2-256");
    EXPECT_EQ(s->set_ctx_params(c, alias.build().get()), 1);
    EXPECT_EQ(s->set_ctx_params(c, size33.build().get()), 0);
    // A wrong size is refused without an error, in contrast to a wrong digest. The check works
    // because take_error above has already dealt with the earlier one.
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(s->set_ctx_params(c, size32.build().get()), 1);
    // The final unlocks: another digest may then be chosen.
    size_t len = 0;
    // The size query alone counts as the final and lifts the lock, as the change to SHA2-384 two
    // lines below shows.
    ASSERT_EQ(s->digest_sign_final(c, nullptr, &len, 0), 1);
    EXPECT_EQ(len, (size_t)ECDSA_size(key.get()));
    EXPECT_EQ(s->set_ctx_params(c, other.build().get()), 1);

    // "digest" reads back as the fetched digest's name; the lists.
    char name[64] = "";
    size_t dsize = 0;
    // The start value 7 is not the default, so the 0 checked below must have come from the getter.
    unsigned nonce = 7;
    TSRN_PARAM gp[] = {TSRN_PARAM_construct_utf8_string("digest", name, sizeof(name)),
                       TSRN_PARAM_construct_size_t("digest-size", &dsize),
                       TSRN_PARAM_construct_uint("nonce-type", &nonce),
                       TSRN_PARAM_construct_end()};
    // The context was just switched to SHA2-384. It is set back through the alias, so reading
    // "SHA2-256" shows that the stored name is the digest's own and not the caller's spelling.
    ASSERT_EQ(s->set_ctx_params(c, alias.build().get()), 1);
    ASSERT_EQ(s->get_ctx_params(c, gp), 1);
    EXPECT_STREQ(name, "SHA2-256");
    EXPECT_EQ(dsize, 32u);
    EXPECT_EQ(nonce, 0u);
    EXPECT_EQ(keys_of(s->gettable_ctx_params(c, nullptr)),
              (std::vector<std::string>{"algorithm-id", "digest", "digest-size", "nonce-type"}));
    EXPECT_EQ(keys_of(s->settable_ctx_params(c, nullptr)),
              (std::vector<std::string>{"digest", "digest-size", "nonce-type", "properties"}));

    // A repeated key changes nothing, not even the nonce type beside it.
    Params rep;
    // Both digest values are the same, so it is the repetition that is refused and not a conflict.
    // The nonce type comes first, where applying the list in order would already have changed it.
    rep.u("nonce-type", 1).str("digest", "SHA2-256").str("digest", "SHA2-256");
    EXPECT_EQ(s->set_ctx_params(c, rep.build().get()), 0);
    e = take_error();
    EXPECT_EQ(e.reason, PROV_R_REPEATED_PARAMETER);
    EXPECT_EQ(e.data, "param digest is repeated");
    ASSERT_EQ(s->get_ctx_params(c, gp), 1);
    EXPECT_EQ(nonce, 0u);

    // After sign_init of a sigalg row the input is a digest of its size.
    ProvSig sa(libctx, "ECDSA-SHA2-256");
    ASSERT_EQ(sa.sig()->sign_init(sa.ctx(), key.get(), nullptr), 1);
    Bytes sig(80);
    len = sig.size();
    // 32 bytes fit SHA2-256 and 33 do not. The content does not matter, since a digest is signed
    // as it stands.
    const Bytes d32(32, 5), d33(33, 5);
    EXPECT_EQ(sa.sig()->sign(sa.ctx(), sig.data(), &len, sig.size(), d32.data(), 32), 1);
    EXPECT_EQ(sa.sig()->sign(sa.ctx(), sig.data(), &len, sig.size(), d33.data(), 33), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // A buffer below the maximum size fails quietly.
    len = 10;
    // The limit is the largest possible signature size and is checked against the capacity
    // argument, so a caller has to provide ECDSA_size bytes even when the result turns out
    // shorter.
    EXPECT_EQ(sa.sig()->sign(sa.ctx(), sig.data(), &len, 10, d32.data(), 32), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);

    // Nonce type 1 with no digest ever set fails in the EC library.
    ProvSig plain(libctx, "ECDSA");
    Params det;
    det.u("nonce-type", 1);
    // Init accepts nonce type 1 with no digest, because one may still be set later. The lack shows
    // only when a signature is made.
    ASSERT_EQ(plain.sig()->sign_init(plain.ctx(), key.get(), det.build().get()), 1);
    len = sig.size();
    EXPECT_EQ(plain.sig()->sign(plain.ctx(), sig.data(), &len, sig.size(), d32.data(), 32), 0);
    e = take_error();
    // This error is raised below the provider, whereas the length refusals above queue none at
    // all.
    EXPECT_EQ(e.lib, ERR_LIB_EC);
    EXPECT_EQ(e.reason, EC_R_INVALID_DIGEST);
    // No key at the first init.
    ProvSig fresh(libctx, "ECDSA");
    EXPECT_EQ(fresh.sig()->verify_init(fresh.ctx(), nullptr, nullptr), 0);
    EXPECT_EQ(take_error().reason, PROV_R_NO_KEY_SET);
}

// The message entries of a sigalg row: the size query consumes nothing,
// the call order holds, "signature" counts only while verifying a message,
// and a signature that is no DER gives -1.
TEST_F(EcdsaSig, MessageEntries)
{
    Key key = ec_key("secp384r1");
    ProvSig ps(libctx, "ECDSA-SHA2-384");
    EVP_SIGNATURE *s = ps.sig();
    void *c = ps.ctx();
    const Bytes msg = bytes("message entries");
    ASSERT_EQ(s->sign_message_init(c, key.get(), nullptr), 1);
    size_t len = 0;
    // The query must leave the context as it was, or the next call would be refused or would hash
    // the message twice.
    ASSERT_EQ(s->sign(c, nullptr, &len, 0, msg.data(), msg.size()), 1);
    // The reported size is the maximum for the key. The real signature is often shorter, so sig is
    // resized after the signing call.
    EXPECT_EQ(len, (size_t)ECDSA_size(key.get()));
    Bytes sig(len);
    ASSERT_EQ(s->sign(c, sig.data(), &len, sig.size(), msg.data(), msg.size()), 1);
    sig.resize(len);
    EXPECT_EQ(verify_msg(key.get(), "SHA2-384", msg, sig), 1);
    auto upd = reinterpret_cast<UpdateFn *>(s->sign_message_update);
    EXPECT_EQ(upd(c, msg.data(), 1), 0);
    EXPECT_EQ(take_error().reason, PROV_R_UPDATE_CALL_OUT_OF_ORDER);

    Params empty;
    empty.oct("signature", {});
    // The same empty signature is tried in three states: accepted and ignored while signing a
    // message and after verify_init, and refused only once verify_message_init has made the
    // parameter count.
    EXPECT_EQ(s->set_ctx_params(c, empty.build().get()), 1);
    ASSERT_EQ(s->verify_init(c, key.get(), nullptr), 1);
    EXPECT_EQ(s->set_ctx_params(c, empty.build().get()), 1);
    // After verify_init the caller passes a digest, so there is nothing to set on this row, and
    // the list is a null pointer.
    EXPECT_EQ(s->settable_ctx_params(c, nullptr), nullptr);
    ASSERT_EQ(s->verify_message_init(c, key.get(), nullptr), 1);
    EXPECT_EQ(s->set_ctx_params(c, empty.build().get()), 0);
    const Bytes junk = bytes("not a DER signature");
    struct Case {
        Bytes sig, msg;
        int want;
    } cases[] = {{sig, msg, 1}, {sig, bytes("other"), 0}, {junk, msg, -1}};
    // The three results have to stay apart: 1 for a good signature, 0 for a well-formed one that
    // does not match, and -1 for bytes that cannot be parsed.
    for (const Case &v : cases) {
        // A one-shot verify ends the operation, so each case needs its own init.
        ASSERT_EQ(s->verify_message_init(c, key.get(), nullptr), 1);
        EXPECT_EQ(s->verify(c, v.sig.data(), v.sig.size(), v.msg.data(), v.msg.size()), v.want);
        ERR_clear_error();
    }
}

// Duplicating halfway through a stream.
TEST_F(EcdsaSig, DuplicateMidStream)
{
    Key key = ec_key("prime256v1");
    const Bytes head = bytes("first half, "), tail = bytes("second half");
    Bytes whole = head;
    whole.insert(whole.end(), tail.begin(), tail.end());
    for (unsigned nonce : {0u, 1u}) {
        ProvSig ps(libctx, "ECDSA");
        EVP_SIGNATURE *s = ps.sig();
        Params p;
        p.u("nonce-type", nonce);
        ASSERT_EQ(s->digest_sign_init(ps.ctx(), "SHA2-256", key.get(), p.build().get()), 1);
        ASSERT_EQ(s->digest_sign_update(ps.ctx(), head.data(), head.size()), 1);
        // The copy is made by the provider and belongs to the test, which frees it below. The
        // original context stays with ps.
        void *dup = s->dupctx(ps.ctx());
        ASSERT_NE(dup, nullptr);
        Bytes sa(80), sb(80);
        // The provider's final takes the capacity as a separate argument, so the lengths may start
        // at 0 here. The high-level call in the DSA test reads them as input.
        size_t la = 0, lb = 0;
        // Both contexts are fed before either one is finished, so a hash state shared by mistake
        // would take in tail twice and spoil the signatures.
        for (void *c : {ps.ctx(), dup})
            ASSERT_EQ(s->digest_sign_update(c, tail.data(), tail.size()), 1);
        ASSERT_EQ(s->digest_sign_final(ps.ctx(), sa.data(), &la, sa.size()), 1);
        ASSERT_EQ(s->digest_sign_final(dup, sb.data(), &lb, sb.size()), 1);
        s->freectx(dup);
        sa.resize(la);
        sb.resize(lb);
        // Equal signatures with nonce type 1 also show that the setting went over to the copy;
        // with type 0 each context draws its own nonce.
        EXPECT_EQ(sa == sb, nonce == 1);
        EXPECT_EQ(verify_msg(key.get(), "SHA2-256", whole, sa), 1);
        EXPECT_EQ(verify_msg(key.get(), "SHA2-256", whole, sb), 1);
    }
}

// ---- Peers ----

void nettle_random(void *, size_t n, uint8_t *out)
{
    // Fits the callback form Nettle expects for randomness, where the first argument is a caller's
    // context. It is unused here and passed as null by the test.
    RAND_bytes(out, (int)n);
}

// One curve under the name each library uses for it. A null gcry or nettle field skips that peer
// for the curve, while Botan is used on each row. The digest needs two names because Botan spells
// it differently.
struct Peer {
    const char *curve, *gcry, *botan;
    const struct ecc_curve *(*nettle)(void);
    const char *md, *botan_md;
};

// Our signatures verify in the peers and theirs here, on random keys and
// messages: Nettle, libgcrypt and Botan 2 on the NIST curves, Botan 2 also
// on brainpool and secp256k1.
TEST_F(EcdsaSig, PeersBothWays)
{
    gcry_check_version(nullptr);
    Botan::AutoSeeded_RNG brng;
    // The seed fixes the messages and their lengths, while keys and nonces differ from run to run.
    std::mt19937 rng(6979);
    const Peer peers[] = {
        {"prime256v1", "NIST P-256", "secp256r1", nettle_get_secp_256r1, "SHA2-256", "SHA-256"},
        {"secp384r1", "NIST P-384", "secp384r1", nettle_get_secp_384r1, "SHA2-384", "SHA-384"},
        {"secp521r1", "NIST P-521", "secp521r1", nettle_get_secp_521r1, "SHA2-512", "SHA-512"},
        {"secp256k1", nullptr, "secp256k1", nullptr, "SHA2-256", "SHA-256"},
        {"brainpoolP256r1", nullptr, "brainpool256r1", nullptr, "SHA2-256", "SHA-256"},
        {"brainpoolP384r1", nullptr, "brainpool384r1", nullptr, "SHA2-384", "SHA-384"},
        {"brainpoolP512r1", nullptr, "brainpool512r1", nullptr, "SHA2-512", "SHA-512"},
    };
    for (const Peer &p : peers) {
        SCOPED_TRACE(p.curve);
        Key key = ec_key(p.curve);
        ASSERT_NE(key, nullptr);
        const KeyBytes kb = key_bytes(key.get());
        const Botan::EC_Group grp(p.botan);
        // Botan works out the public point from the scalar, so agreement below also confirms that
        // our scalar and point belong together.
        const Botan::ECDSA_PrivateKey bk(brng, grp, Botan::BigInt(kb.d.data(), kb.d.size()));
        for (int i = 0; i < 3; i++) {
            const Bytes msg = random_bytes(rng, 1 + rng() % 300);
            const Bytes dig = md(p.md, msg);
            const Bytes ours = sign_msg(key.get(), p.md, msg);
            ASSERT_FALSE(ours.empty());

            // EMSA1 makes Botan hash the message itself, so it is given msg. The other two peers
            // below are given the digest.
            const std::string emsa = std::string("EMSA1(") + p.botan_md + ")";
            Botan::PK_Verifier bv(bk, emsa, Botan::DER_SEQUENCE);
            EXPECT_TRUE(bv.verify_message(msg.data(), msg.size(), ours.data(), ours.size()));
            Botan::PK_Signer bs(bk, brng, emsa, Botan::DER_SEQUENCE);
            const std::vector<uint8_t> theirs = bs.sign_message(msg.data(), msg.size(), brng);
            EXPECT_EQ(verify_msg(key.get(), p.md, msg, Bytes(theirs.begin(), theirs.end())), 1);

            if (p.gcry != nullptr) {
                gcry_sexp_t gk = nullptr, data = nullptr, gsig = nullptr;
                // One private-key expression serves both the check of our signature and the
                // signing, since it contains the public point as well.
                ASSERT_EQ(gcry_sexp_build(&gk, nullptr,
                                          "(private-key (ecc (curve %s) (q %b) (d %b)))", p.gcry,
                                          (int)kb.point.size(), kb.point.data(), (int)kb.d.size(),
                                          kb.d.data()),
                          0u);
                ASSERT_EQ(gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))",
                                          (int)dig.size(), dig.data()),
                          0u);
                const unsigned char *q = ours.data();
                Sig os(d2i_ECDSA_SIG(nullptr, &q, (long)ours.size()));
                const BIGNUM *r = nullptr, *sv = nullptr;
                ECDSA_SIG_get0(os.get(), &r, &sv);
                // Dividing by 8 and adding 1 leaves at least one zero bit on top: 256 bits give 33
                // bytes and 255 bits give 32. A reader that takes the top bit as a sign then
                // cannot see a negative number.
                const Bytes rb = bn_bytes(r, (size_t)BN_bit_length(r) / 8 + 1),
                            sb = bn_bytes(sv, (size_t)BN_bit_length(sv) / 8 + 1);
                ASSERT_EQ(gcry_sexp_build(&gsig, nullptr, "(sig-val (ecdsa (r %b) (s %b)))",
                                          (int)rb.size(), rb.data(), (int)sb.size(), sb.data()),
                          0u);
                EXPECT_EQ(gcry_pk_verify(gsig, data, gk), 0u);
                // gsig is used again for libgcrypt's own signature, and signing overwrites the
                // pointer, so the old expression has to be released first.
                gcry_sexp_release(gsig);
                ASSERT_EQ(gcry_pk_sign(&gsig, data, gk), 0u);
                // The lambda captures gsig by reference and so reads the signature just made, not
                // the one built from ours.
                auto num = [&](const char *name) {
                    gcry_sexp_t item = gcry_sexp_find_token(gsig, name, 0);
                    size_t n = 0;
                    const char *d = gcry_sexp_nth_data(item, 1, &n);
                    Bn b(BN_from_bytes_be(reinterpret_cast<const unsigned char *>(d), (int)n,
                                          nullptr));
                    gcry_sexp_release(item);
                    return b;
                };
                Bn gr = num("r"), gs = num("s");
                EXPECT_EQ(verify_msg(key.get(), p.md, msg, der_of(gr.get(), gs.get())), 1);
                gcry_sexp_release(gk);
                gcry_sexp_release(data);
                gcry_sexp_release(gsig);
            }
            if (p.nettle != nullptr) {
                // Nettle: the digest, ours verified and theirs made.
                struct ecc_point pub;
                ecc_point_init(&pub, p.nettle());
                mpz_t x, y, d;
                mpz_init(x);
                mpz_init(y);
                mpz_init(d);
                // Imports big-endian bytes one at a time. Byte 0 of the point is the format marker
                // and is skipped; on P-256, x is bytes 1 to 32 and y is bytes 33 to 64.
                mpz_import(x, kb.flen, 1, 1, 1, 0, kb.point.data() + 1);
                mpz_import(y, kb.flen, 1, 1, 1, 0, kb.point.data() + 1 + kb.flen);
                mpz_import(d, kb.d.size(), 1, 1, 1, 0, kb.d.data());
                // Nettle returns 1 only if the coordinates satisfy the curve equation, so this
                // also checks how the point was split.
                ASSERT_EQ(ecc_point_set(&pub, x, y), 1);
                const unsigned char *q = ours.data();
                Sig os(d2i_ECDSA_SIG(nullptr, &q, (long)ours.size()));
                const BIGNUM *r = nullptr, *sv = nullptr;
                ECDSA_SIG_get0(os.get(), &r, &sv);
                const Bytes rb = bn_bytes(r, (size_t)BN_bit_length(r) / 8 + 1),
                            sb = bn_bytes(sv, (size_t)BN_bit_length(sv) / 8 + 1);
                struct dsa_signature ns;
                dsa_signature_init(&ns);
                mpz_import(ns.r, rb.size(), 1, 1, 1, 0, rb.data());
                mpz_import(ns.s, sb.size(), 1, 1, 1, 0, sb.data());
                EXPECT_EQ(ecdsa_verify(&pub, dig.size(), dig.data(), &ns), 1);
                struct ecc_scalar nk;
                ecc_scalar_init(&nk, p.nettle());
                ASSERT_EQ(ecc_scalar_set(&nk, d), 1);
                // ns is used again: signing replaces our r and s with Nettle's, so our signature
                // has to be verified before this call.
                ecdsa_sign(&nk, nullptr, nettle_random, dig.size(), dig.data(), &ns);
                auto to_bn = [](const mpz_t v) {
                    // The size in bits is rounded up to bytes, so 255 bits give 32. mpz_export
                    // reports in n how many bytes it really wrote, and only those are read back.
                    Bytes b((mpz_sizeinbase(v, 2) + 7) / 8);
                    size_t n = 0;
                    mpz_export(b.data(), &n, 1, 1, 1, 0, v);
                    return Bn(BN_from_bytes_be(b.data(), (int)n, nullptr));
                };
                Bn nr = to_bn(ns.r), nsv = to_bn(ns.s);
                EXPECT_EQ(verify_msg(key.get(), p.md, msg, der_of(nr.get(), nsv.get())), 1);
                // The signature, scalar and point hold memory of their own, as do the three mpz
                // numbers, so each is cleared in every round.
                dsa_signature_clear(&ns);
                ecc_scalar_clear(&nk);
                ecc_point_clear(&pub);
                mpz_clear(x);
                mpz_clear(y);
                mpz_clear(d);
            }
        }
    }
}

}  // namespace
