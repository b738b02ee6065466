// The provider's EdDSA signature: RFC 8032 sections 7.1 to 7.5 through the
// five rows, the Wycheproof files, the instance and context rules, the
// refusals with their reasons, and signatures checked by libsodium, Nettle
// and libgcrypt both ways.
#include <gcrypt.h>
#include <nettle/eddsa.h>
#include <sodium.h>

#include "../classic_sig_test_util.h"
#include "crypto/ecx.h"
#include "ecx_vectors.h"

namespace {

using namespace sigtest;
using kmtest::keys_of;

// Keys are reference counted, so this deleter gives up one reference. A signature context
// initialised with the key holds its own, and the key lives on until that one goes too.
struct EcxFree {
    void operator()(ECX_KEY *k) const { tsrn_ecx_key_free(k); }
};
using Ecx = std::unique_ptr<ECX_KEY, EcxFree>;

// Lower-case hex, because the published vectors are written that way and are compared as strings.
// The algorithm-identifier checks use hex() instead, which gives upper case.
std::string lower(const Bytes &b)
{
    return ecx_test::tohex(b);
}

// Fixture that drives the provider's signature functions directly with bare ECX_KEY objects. Each
// sign_with or verify_with call builds its own context, so no instance, context string or key
// carries over from one call to the next.
class EddsaSig : public SigTest {
  protected:
    // Copies priv.size() bytes without comparing them with the key length, so callers must pass
    // exactly 32 bytes for Ed25519 or 57 for Ed448. The checks are EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    Ecx priv_key(ECX_KEY_KIND kind, const Bytes &priv)
    {
        Ecx k(tsrn_ecx_key_new(libctx, kind, 1, nullptr));
        uint8_t *p = tsrn_ecx_key_allocate_privkey(k.get());
        EXPECT_NE(p, nullptr);
        std::memcpy(p, priv.data(), priv.size());
        // EdDSA hashes the public key into the signature, so the public half has to be filled in
        // before the key is used for signing.
        EXPECT_EQ(tsrn_ecx_public_from_private(k.get()), 1);
        return k;
    }
    // Makes a key with no private half. It can verify, and the refusal tests use it to show what
    // signing does without a private key.
    Ecx pub_key(ECX_KEY_KIND kind, const Bytes &pub)
    {
        Ecx k(tsrn_ecx_key_new(libctx, kind, 1, nullptr));
        // The bytes are copied only when their length matches the curve: 32 for Ed25519, 57 for
        // Ed448.
        if (pub.size() == k->key_length)
            std::memcpy(k->public_key, pub.data(), pub.size());
        return k;
    }
    Bytes pub_of(const ECX_KEY *k) { return Bytes(k->public_key, k->public_key + k->key_length); }

    // Signs with the row after the chosen init; empty on failure.
    Bytes sign_with(const char *row, bool message_init, ECX_KEY *key, const Bytes &tbs,
                    const TSRN_PARAM *params = nullptr)
    {
        // message_init selects what tbs means: after sign_message_init it is the message, and
        // after sign_init on a ph row it is the caller's 64-byte prehash.
        ProvSig ps(libctx, row);
        EVP_SIGNATURE *s = ps.sig();
        int ok = message_init ? s->sign_message_init(ps.ctx(), key, params)
                              : s->sign_init(ps.ctx(), key, params);
        size_t len = 0;
        // A null output buffer asks only for the length. The || keeps sign from being called at
        // all when the init was refused.
        if (ok != 1 || s->sign(ps.ctx(), nullptr, &len, 0, tbs.data(), tbs.size()) != 1)
            return {};
        Bytes sig(len);
        if (s->sign(ps.ctx(), sig.data(), &len, sig.size(), tbs.data(), tbs.size()) != 1)
            return {};
        // The second call rewrites len with the number of bytes produced, so the result is cut to
        // that rather than to the size first announced.
        sig.resize(len);
        return sig;
    }
    int verify_with(const char *row, bool message_init, ECX_KEY *key, const Bytes &tbs,
                    const Bytes &sig, const TSRN_PARAM *params = nullptr)
    {
        ProvSig ps(libctx, row);
        EVP_SIGNATURE *s = ps.sig();
        int ok = message_init ? s->verify_message_init(ps.ctx(), key, params)
                              : s->verify_init(ps.ctx(), key, params);
        // A refused init gets a value of its own, so a test that expects 0 proves that
        // verification ran and rejected the signature, and cannot pass because the init failed.
        if (ok != 1)
            return -100;
        return s->verify(ps.ctx(), sig.data(), sig.size(), tbs.data(), tbs.size());
    }
};

// Even an empty c yields a "context-string" entry, of length zero. At the call sites that write
// context(...).get() inline, the temporary owner lives until the end of the full expression, which
// covers the provider call.
ParamsPtr context(const Bytes &c)
{
    Params p;
    p.oct("context-string", c);
    return p.build();
}

// RFC 8032 section 7: each instance through its row, signature bytes as
// published, and verification of them.
TEST_F(EddsaSig, Rfc8032)
{
    const Bytes abc = bytes("abc");
    const Bytes foo = bytes("foo");
    // ctx stays empty for the instances run without a context. sig is the full R and S pair in
    // hex: 64 bytes for the Ed25519 rows, 114 for Ed448.
    struct Case {
        const char *row;
        ECX_KEY_KIND kind;
        const char *priv, *pub, *msg;
        Bytes ctx;
        const char *sig;
    } cases[] = {
        // 7.1, tests 1 and 2
        {"ED25519", ECX_KIND_ED25519,
         "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "", {},
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701c"
         "f9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"ED25519", ECX_KIND_ED25519,
         "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72", {},
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0"
         "f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        // 7.2, context "foo"
        {"ED25519ctx", ECX_KIND_ED25519,
         "0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6",
         "dfc9425e4f968f7f0c29f0259cf5f9aed6851c2bb4ad8bfb860cfee0ab248292",
         "f726936d19c800494e3fdaff20b276a8", foo,
         "55a4cc2f70a54e04288c5f4cd1e45a7bb520b36292911876cada7323198dd87a8b36950b95130022907a7fb7c4"
         "e9b2d5f6cca685a587b4b21f4b888e4e7edb0d"},
        // 7.3, "abc"
        {"ED25519ph", ECX_KIND_ED25519,
         "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
         "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf", "616263", {},
         "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae4131f85042463c2a355a2003d062"
         "adf5aaa10b8c61e636062aaad11c2a26083406"},
        // 7.4, the blank message
        {"ED448", ECX_KIND_ED448,
         "6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3fcc2f044e39a3fc5b94"
         "492f8f032e7549a20098f95b",
         "5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778edf124769b46c7061bd6783df1"
         "e50f6cd1fa1abeafe8256180",
         "", {},
         "533a37f6bbe457251f023c0d88f976ae2dfb504a843e34d2074fd823d41a591f2b233f034f628281f2fd7a22dd"
         "d47d7828c59bd0a21bfd3980ff0d2028d4b18a9df63e006c5d1c2d345b925d8dc00b4104852db99ac5c7cdda85"
         "30a113a0f4dbb61149f05a7363268c71d95808ff2e652600"},
    };
    // EdDSA signing is deterministic, which is why the output can be compared byte for byte with
    // the published signature.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.msg);
        Ecx key = priv_key(c.kind, unhex(c.priv));
        // Checked apart from the signature, so that a fault in deriving the public key is not
        // mistaken for one in signing.
        EXPECT_EQ(lower(pub_of(key.get())), c.pub);
        const Bytes msg = unhex(c.msg);
        const ParamsPtr ctx = context(c.ctx);
        const Bytes sig = sign_with(c.row, true, key.get(), msg, ctx.get());
        EXPECT_EQ(lower(sig), c.sig);
        // Verification uses a key built from the published public bytes and the published
        // signature, not the values just computed, so signing and verifying are tested
        // independently of each other.
        Ecx pub = pub_key(c.kind, unhex(c.pub));
        EXPECT_EQ(verify_with(c.row, true, pub.get(), msg, unhex(c.sig), ctx.get()), 1);
        Bytes bad = unhex(c.sig);
        // Flips one bit in the R half. In the first case the bytes start e5 56 43 00, so the
        // fourth becomes 01. The expected result is 0, a rejected signature, not -100.
        bad[3] ^= 1;
        EXPECT_EQ(verify_with(c.row, true, pub.get(), msg, bad, ctx.get()), 0);
    }

    // 7.3 and 7.5 again with the caller's prehash (sign_init of the ph
    // rows), and Ed448 with a context and Ed448ph checked by libgcrypt.
    Ecx ph = priv_key(ECX_KIND_ED25519,
                      unhex("833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42"));
    EXPECT_EQ(sign_with("ED25519ph", false, ph.get(), md("SHA2-512", abc)),
              sign_with("ED25519ph", true, ph.get(), abc));
    // libgcrypt requires this call before its other functions, since it also initialises the
    // library.
    ASSERT_EQ(gcry_check_version(nullptr) != nullptr, true);
    std::mt19937 rng(448);
    Ecx k448 = priv_key(ECX_KIND_ED448, random_bytes(rng, 57));
    const Bytes m = bytes("Ed448 message");
    // Ed448ph signs 64 bytes of SHAKE256 output, computed here with libgcrypt so that the prehash
    // does not come from the code under test.
    Bytes shake(64);
    gcry_md_hd_t h;
    ASSERT_EQ(gcry_md_open(&h, GCRY_MD_SHAKE256, 0), 0u);
    gcry_md_write(h, m.data(), m.size());
    // SHAKE256 has no fixed digest length, so the output is drawn with gcry_md_extract, which
    // takes the wanted size.
    gcry_md_extract(h, GCRY_MD_SHAKE256, shake.data(), shake.size());
    gcry_md_close(h);
    // The first pass is pure Ed448 with the context "foo", the second is Ed448ph with an empty
    // context.
    for (bool prehash : {false, true}) {
        const Bytes ctx = prehash ? Bytes{} : foo;
        const Bytes mine = sign_with(prehash ? "ED448ph" : "ED448", true, k448.get(), m,
                                     context(ctx).get());
        // Only the prehash pass makes a second signature, from the ready SHAKE256 output through
        // sign_init. In the pure pass bycaller is simply mine.
        const Bytes bycaller = prehash ? sign_with("ED448ph", false, k448.get(), shake) : mine;
        EXPECT_EQ(mine, bycaller);
        gcry_sexp_t key = nullptr, data = nullptr, sig = nullptr;
        const Bytes priv(k448->private_key, k448->private_key + 57);
        // Each %b consumes an int length followed by a pointer, hence the casts; a size_t there
        // would be read wrongly from the variable arguments.
        ASSERT_EQ(gcry_sexp_build(&key, nullptr,
                                  "(private-key (ecc (curve Ed448) (flags eddsa) (d %b)))",
                                  (int)priv.size(), priv.data()),
                  0u);
        // With the prehash flag libgcrypt hashes the value itself, so it is given the message m
        // and not the shake bytes. In the pure branch the label carries the context string.
        if (prehash) {
            gcry_sexp_build(&data, nullptr, "(data (flags prehash) (value %b))", (int)m.size(),
                            m.data());
        } else {
            gcry_sexp_build(&data, nullptr, "(data (label %b) (value %b))", (int)ctx.size(),
                            ctx.data(), (int)m.size(), m.data());
        }
        ASSERT_EQ(gcry_pk_sign(&sig, data, key), 0u);
        Bytes theirs;
        // libgcrypt returns r and s as separate tokens. Joined in this order they form the raw
        // signature: 57 + 57 = 114 bytes.
        for (const char *part : {"r", "s"}) {
            gcry_sexp_t t = gcry_sexp_find_token(sig, part, 0);
            size_t n = 0;
            // d points into t, so the bytes must be copied out before t is released.
            const char *d = gcry_sexp_nth_data(t, 1, &n);
            theirs.insert(theirs.end(), d, d + n);
            gcry_sexp_release(t);
        }
        EXPECT_EQ(lower(mine), lower(theirs)) << prehash;
        gcry_sexp_release(sig);
        gcry_sexp_release(data);
        gcry_sexp_release(key);
    }
}

// The five instances through the high-level calls with keys of the X-curve
// key managers: digest-sign on the pure rows (the instance also chosen by
// parameter), sign_init of the ctx and ph rows; RFC 8032 bytes.
TEST_F(EddsaSig, HighLevelCalls)
{
    // These are the private keys of the vectors in the Rfc8032 test, which lets the same published
    // signatures be expected here.
    const Bytes seed1 = unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const Bytes seed2 = unhex("0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6");
    const Bytes seed3 = unhex("833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42");
    const Bytes seed4 = unhex(
        "6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3fcc2f044e39a3fc5b94"
        "492f8f032e7549a20098f95b");
    // The ctx and ph variants are signature rows and not key types, so k1, k2 and k3 are all plain
    // "ED25519" keys and the variant is picked later, at init.
    auto key = [&](const char *type, const Bytes &seed) {
        return Pkey(EVP_PKEY_new_raw_private(libctx, type, nullptr, seed.data(), seed.size()));
    };
    Pkey k1 = key("ED25519", seed1), k2 = key("ED25519", seed2), k3 = key("ED25519", seed3),
         k4 = key("ED448", seed4);
    ASSERT_TRUE(k1 && k2 && k3 && k4);

    // 7.1 test 1 and 7.4 (blank) through digest-sign and digest-verify.
    const std::string t1 = "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb88215"
                           "90a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b";
    const std::string t4 = "533a37f6bbe457251f023c0d88f976ae2dfb504a843e34d2074fd823d41a591f2b233f03"
                           "4f628281f2fd7a22ddd47d7828c59bd0a21bfd3980ff0d2028d4b18a9df63e006c5d1c2d"
                           "345b925d8dc00b4104852db99ac5c7cdda8530a113a0f4dbb61149f05a7363268c71d958"
                           "08ff2e652600";
    // No digest name is passed, since EdDSA fixes its own hash, and {} is the empty message of
    // both vectors.
    EXPECT_EQ(lower(digest_sign(k1.get(), nullptr, {})), t1);
    EXPECT_EQ(digest_verify(k1.get(), nullptr, {}, unhex(t1)), 1);
    EXPECT_EQ(lower(digest_sign(k4.get(), nullptr, {})), t4);
    EXPECT_EQ(digest_verify(k4.get(), nullptr, {}, unhex(t4)), 1);
    // An explicit digest is refused.
    MdCtx mctx(EVP_MD_CTX_new());
    EXPECT_NE(EVP_DigestSignInit_ex(mctx.get(), nullptr, "SHA512", libctx, nullptr, k1.get(),
                                    nullptr),
              1);
    // The refusal leaves errors queued; they are dropped so that later error checks do not see
    // them.
    ERR_clear_error();

    // 7.2 through sign_init of "ED25519ctx" with the context "foo".
    const Bytes m2 = unhex("f726936d19c800494e3fdaff20b276a8");
    // This row has no prehash, so although it goes through sign_init the bytes handed to pkey_sign
    // are the message itself.
    PkeyCtx c2 = sig_init(k2.get(), "ED25519ctx", true, context(bytes("foo")).get());
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(lower(pkey_sign(c2.get(), m2)),
              "55a4cc2f70a54e04288c5f4cd1e45a7bb520b36292911876cada7323198dd87a8b36950b951300"
              "22907a7fb7c4e9b2d5f6cca685a587b4b21f4b888e4e7edb0d");

    // 7.3: the ph row takes the caller's prehash; the pure row after the
    // "instance" parameter hashes the message itself.
    const std::string t3 = "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae4131f85042"
                           "463c2a355a2003d062adf5aaa10b8c61e636062aaad11c2a26083406";
    PkeyCtx c3 = sig_init(k3.get(), "ED25519ph", true);
    ASSERT_NE(c3, nullptr);
    // The input is the 64-byte SHA2-512 of "abc", while the digest_sign call below gets the three
    // message bytes. Both must reach the same signature.
    EXPECT_EQ(lower(pkey_sign(c3.get(), md("SHA2-512", bytes("abc")))), t3);
    Params ph;
    ph.str("instance", "Ed25519ph");
    EXPECT_EQ(lower(digest_sign(k3.get(), nullptr, bytes("abc"), ph.build().get())), t3);
    EXPECT_EQ(digest_verify(k3.get(), nullptr, bytes("abc"), unhex(t3), ph.build().get()), 1);
    // Without the parameter the key verifies as pure Ed25519, which neither prehashes nor adds the
    // ph domain prefix, so the same signature is rejected.
    EXPECT_EQ(digest_verify(k3.get(), nullptr, bytes("abc"), unhex(t3)), 0);
    // "algorithm-id" of a ph context is the Ed25519 identifier.
    EXPECT_EQ(hex(algorithm_id(c3.get())), "300506032B6570");

    // Ed448ph through its row, the caller's SHAKE256 prehash equal to the
    // message entry's own.
    PkeyCtx c4 = sig_init(k4.get(), "ED448ph", true);
    ASSERT_NE(c4, nullptr);
    Params ph448;
    ph448.str("instance", "Ed448ph");
    const Bytes m4 = bytes("Ed448ph through the high-level calls");
    const Bytes viadigest = digest_sign(k4.get(), nullptr, m4, ph448.build().get());
    // Without the size check, two failed calls that both returned empty bytes would satisfy the
    // comparison below.
    EXPECT_EQ(viadigest.size(), 114u);
    // keydata hands out the ECX_KEY inside k4, so both routes sign with the same key object. The
    // pointer is borrowed: k4 still owns the key and it must not be wrapped in an Ecx.
    EXPECT_EQ(sign_with("ED448ph", true, static_cast<ECX_KEY *>(ProvSig::keydata(k4.get())), m4),
              viadigest);
}

// Each group supplies one public key for its tests. "valid" must verify with 1, and "invalid" may
// give anything else, whether 0 or an error code. A test with another result is run and counted
// but has no expected outcome.
TEST_F(EddsaSig, Wycheproof)
{
    struct File {
        const char *name, *row;
        ECX_KEY_KIND kind;
    } files[] = {{"ed25519_test.json", "ED25519", ECX_KIND_ED25519},
                 {"ed448_test.json", "ED448", ECX_KIND_ED448}};
    for (const File &f : files) {
        const nlohmann::json doc = load_json(std::string("wycheproof/") + f.name);
        size_t run = 0;
        for (const auto &g : doc.at("testGroups")) {
            const Bytes pk = unhex(g.at("publicKey").at("pk"));
            // The row name serves as the key type too. A public key that cannot be loaded is not a
            // test failure by itself: r becomes 0 below, which counts as a rejection.
            Pkey key(EVP_PKEY_new_raw_public(libctx, f.row, nullptr, pk.data(), pk.size()));
            ERR_clear_error();
            for (const auto &t : g.at("tests")) {
                SCOPED_TRACE(std::string(f.name) + " tcId " + std::to_string(t.at("tcId").get<int>()));
                const int r = key != nullptr
                                  ? digest_verify(key.get(), nullptr, unhex(t.at("msg")),
                                                  unhex(t.at("sig")))
                                  : 0;
                if (t.at("result") == "valid") {
                    EXPECT_EQ(r, 1);
                } else if (t.at("result") == "invalid") {
                    EXPECT_NE(r, 1);
                }
                ERR_clear_error();
                run++;
            }
        }
        // Guards against a file that loads but holds few or no tests, where the loops would pass
        // without checking anything.
        EXPECT_GT(run, 80u) << f.name;
    }
}

// The instance matrix and its refusals.
TEST_F(EddsaSig, InstancesAndRefusals)
{
    std::mt19937 rng(8032);
    Ecx key = priv_key(ECX_KIND_ED25519, random_bytes(rng, 32));
    Ecx k448 = priv_key(ECX_KIND_ED448, random_bytes(rng, 57));
    const Bytes msg = bytes("instances"), prehash = md("SHA2-512", msg);

    // sign_init of "ED25519": the input would be a prehash, the instance has
    // none; "Ed25519ph" in any letter case makes it one.
    ProvSig ps(libctx, "ED25519");
    EVP_SIGNATURE *s = ps.sig();
    void *c = ps.ctx();
    Bytes sig(64);
    size_t len = 0;
    // The init itself succeeds, because the instance may still be changed by parameter. The
    // refusal comes only when sign is called.
    ASSERT_EQ(s->sign_init(c, key.get(), nullptr), 1);
    EXPECT_EQ(s->sign(c, sig.data(), &len, 64, msg.data(), msg.size()), 0);
    EXPECT_EQ(take_error().reason, PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION);
    Params inst;
    inst.str("instance", "ED25519PH");
    ASSERT_EQ(s->set_ctx_params(c, inst.build().get()), 1);
    ASSERT_EQ(s->sign(c, sig.data(), &len, 64, prehash.data(), 64), 1);
    EXPECT_EQ(sig, sign_with("ED25519ph", true, key.get(), msg));
    // The ph instance accepts only a full SHA-512 digest, so 64 bytes sign and 63 are refused.
    EXPECT_EQ(s->sign(c, sig.data(), &len, 64, prehash.data(), 63), 0);
    EXPECT_EQ(take_error().reason, PROV_R_INVALID_DIGEST_LENGTH);

    // The reason is the same as for the refused sign call above, so the detail text is what shows
    // that the name was not recognised.
    struct Bad {
        const char *name;
        int reason;
        std::string detail;
    } bad[] = {{"Ed25519-ph", PROV_R_INVALID_EDDSA_INSTANCE_FOR_ATTEMPTED_OPERATION,
                "unknown INSTANCE name: Ed25519-ph"}};
    for (const Bad &b : bad) {
        Params p;
        p.str("instance", b.name);
        EXPECT_EQ(s->set_ctx_params(c, p.build().get()), 0);
        const LastError e = take_error();
        EXPECT_EQ(e.reason, b.reason);
        EXPECT_EQ(e.data, b.detail);
    }
    // Another curve's instance changes nothing and succeeds.
    Params ed448;
    ed448.str("instance", "Ed448");
    EXPECT_EQ(s->set_ctx_params(c, ed448.build().get()), 1);
    // The context is still in the ph instance chosen earlier: the 64-byte prehash signs, which it
    // would not under pure Ed25519.
    ASSERT_EQ(s->sign(c, sig.data(), &len, 64, prehash.data(), 64), 1);

    // The instance is preset after sign_message_init and on the ph rows.
    ASSERT_EQ(s->sign_message_init(c, key.get(), nullptr), 1);
    EXPECT_EQ(s->set_ctx_params(c, inst.build().get()), 0);
    LastError e = take_error();
    EXPECT_EQ(e.reason, PROV_R_NO_INSTANCE_ALLOWED);
    EXPECT_EQ(e.data, "the EdDSA instance is preset, you may not try to specify it");
    ProvSig ph(libctx, "ED25519ph");
    // The ph row refuses "instance" when it arrives with the init, yet the later set_ctx_params
    // call returns 1, because there the key is not among the row's settable parameters and is
    // passed over.
    EXPECT_EQ(ph.sig()->sign_init(ph.ctx(), key.get(), inst.build().get()), 0);
    EXPECT_EQ(take_error().reason, PROV_R_NO_INSTANCE_ALLOWED);
    ASSERT_EQ(ph.sig()->sign_init(ph.ctx(), key.get(), nullptr), 1);
    EXPECT_EQ(ph.sig()->set_ctx_params(ph.ctx(), inst.build().get()), 1);  // unknown key here
    EXPECT_EQ(keys_of(ph.sig()->settable_ctx_params(ph.ctx(), nullptr)),
              std::vector<std::string>{"context-string"});
    EXPECT_EQ(keys_of(s->settable_ctx_params(c, nullptr)),
              (std::vector<std::string>{"context-string", "instance"}));

    // Context strings: Ed25519ctx needs one, pure Ed25519 takes none, 255
    // bytes fit and 256 do not.
    const Bytes c255(255, 7), c256(256, 7);
    // The missing context is noticed at signing and not at init, as is the unwanted one given to
    // pure Ed25519 below, hence PROV_R_FAILED_TO_SIGN.
    EXPECT_TRUE(sign_with("ED25519ctx", true, key.get(), msg).empty());
    EXPECT_EQ(take_error().reason, PROV_R_FAILED_TO_SIGN);
    EXPECT_TRUE(sign_with("ED25519", true, key.get(), msg, context(c255).get()).empty());
    EXPECT_EQ(take_error().reason, PROV_R_FAILED_TO_SIGN);
    const Bytes with255 = sign_with("ED25519ctx", true, key.get(), msg, context(c255).get());
    EXPECT_EQ(with255.size(), 64u);
    EXPECT_EQ(verify_with("ED25519ctx", true, key.get(), msg, with255, context(c255).get()), 1);
    // The result is 0 and not -100: a verify init without a context is accepted, and the
    // verification then fails.
    EXPECT_EQ(verify_with("ED25519ctx", true, key.get(), msg, with255), 0);
    // Unlike the two cases above, an overlong context is already refused by the init.
    EXPECT_EQ(s->sign_message_init(c, key.get(), context(c256).get()), 0);
    ERR_clear_error();
    // Ed448 signs with or without a context; another context does not verify.
    const Bytes a = sign_with("ED448", true, k448.get(), msg, context(bytes("a")).get());
    EXPECT_EQ(verify_with("ED448", true, k448.get(), msg, a, context(bytes("a")).get()), 1);
    EXPECT_EQ(verify_with("ED448", true, k448.get(), msg, a, context(bytes("b")).get()), 0);
    // Leaving the context out means an empty one, which is hashed in as well and so differs from
    // "a".
    EXPECT_EQ(verify_with("ED448", true, k448.get(), msg, a), 0);

    // Signature lengths, buffers, keys and digests.
    const Bytes good = sign_with("ED25519", true, key.get(), msg);
    for (size_t n : {63u, 65u}) {
        // resize drops the last byte for 63 and appends a zero for 65, so the rest of the
        // signature is still correct and only the length can be the cause of the rejection.
        Bytes odd = good;
        odd.resize(n);
        EXPECT_EQ(verify_with("ED25519", true, key.get(), msg, odd), 0);
    }
    // A wrong length is an ordinary verification failure and queues no error. The check also
    // covers the context mismatches above, since the queue was last cleared before them.
    EXPECT_EQ(ERR_peek_error(), 0u);
    const Bytes g448 = sign_with("ED448", true, k448.get(), msg);
    EXPECT_EQ(verify_with("ED448", true, k448.get(), msg, Bytes(g448.begin(), g448.end() - 1)), 0);
    // A new init is needed to get c back to pure Ed25519 with the full key. The buffer is then
    // announced as 63 bytes, one short of the signature.
    ASSERT_EQ(s->sign_message_init(c, key.get(), nullptr), 1);
    EXPECT_EQ(s->sign(c, sig.data(), &len, 63, msg.data(), msg.size()), 0);
    EXPECT_EQ(take_error().reason, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    Ecx pubonly = pub_key(ECX_KIND_ED25519, pub_of(key.get()));
    // A public-only key passes both the init and the length query; the private half is first
    // demanded when a signature is really to be written.
    ASSERT_EQ(s->sign_message_init(c, pubonly.get(), nullptr), 1);
    EXPECT_EQ(s->sign(c, nullptr, &len, 0, msg.data(), msg.size()), 1);
    EXPECT_EQ(len, 64u);
    EXPECT_EQ(s->sign(c, sig.data(), &len, 64, msg.data(), msg.size()), 0);
    EXPECT_EQ(take_error().reason, PROV_R_NOT_A_PRIVATE_KEY);
    ProvSig p448(libctx, "ED448");
    ASSERT_EQ(p448.sig()->sign_message_init(p448.ctx(), k448.get(), nullptr), 1);
    EXPECT_EQ(p448.sig()->sign(p448.ctx(), nullptr, &len, 0, msg.data(), msg.size()), 1);
    EXPECT_EQ(len, 114u);
    EXPECT_EQ(s->digest_sign_init(c, "SHA512", key.get(), nullptr), 0);
    e = take_error();
    EXPECT_EQ(e.reason, PROV_R_INVALID_DIGEST);
    EXPECT_EQ(e.data, "Explicit digest not allowed with EdDSA operations");
    // An empty digest name counts as no digest. This init also stores the key that the next call
    // depends on.
    EXPECT_EQ(s->digest_sign_init(c, "", key.get(), nullptr), 1);
    // A null key means keep the one already in the context. It works here because c has a key; the
    // fresh context below has none and fails with PROV_R_NO_KEY_SET.
    EXPECT_EQ(s->digest_sign_init(c, nullptr, nullptr, nullptr), 1);
    // A key of the other curve is refused quietly; no key at all is not.
    EXPECT_EQ(s->sign_init(c, k448.get(), nullptr), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    ProvSig fresh(libctx, "ED25519");
    EXPECT_EQ(fresh.sig()->sign_init(fresh.ctx(), nullptr, nullptr), 0);
    EXPECT_EQ(take_error().reason, PROV_R_NO_KEY_SET);
}

TEST_F(EddsaSig, AlgorithmIdsAndDuplication)
{
    std::mt19937 rng(1);
    Ecx k25519 = priv_key(ECX_KIND_ED25519, random_bytes(rng, 32));
    Ecx k448 = priv_key(ECX_KIND_ED448, random_bytes(rng, 57));
    struct Case {
        const char *row;
        ECX_KEY *key;
        const char *algid;
    } cases[] = {{"ED25519", k25519.get(), "300506032B6570"},
                 {"ED25519ph", k25519.get(), "300506032B6570"},
                 {"ED25519ctx", k25519.get(), "300506032B6570"},
                 {"ED448", k448.get(), "300506032B6571"},
                 {"ED448ph", k448.get(), "300506032B6571"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        ProvSig ps(libctx, c.row);
        EVP_SIGNATURE *s = ps.sig();
        unsigned char buf[32];
        TSRN_PARAM gp[] = {TSRN_PARAM_construct_octet_string("algorithm-id", buf, sizeof(buf)),
                           TSRN_PARAM_construct_end()};
        EXPECT_EQ(s->get_ctx_params(ps.ctx(), gp), 0);  // nothing stored before an init
        ERR_clear_error();
        // The context "x" is accepted by the init of each row, including "ED25519", which refuses
        // it only when signing.
        ASSERT_EQ(s->sign_message_init(ps.ctx(), c.key, context(bytes("x")).get()), 1);
        ASSERT_EQ(s->get_ctx_params(ps.ctx(), gp), 1);
        EXPECT_EQ(hex(Bytes(buf, buf + gp[0].return_size)), c.algid);
        // A copy signs as its source does (contexts and instance copied).
        void *dup = s->dupctx(ps.ctx());
        ASSERT_NE(dup, nullptr);
        const Bytes msg = bytes("dup");
        // 114 bytes hold either curve's signature. An Ed25519 row fills the first 64 and leaves
        // zeros after them in both buffers, so the whole vectors can be compared.
        Bytes a(114), b(114);
        size_t la = 0, lb = 0;
        // The two return values are compared with each other and not with 1, because on the
        // "ED25519" row the context makes both calls fail. The copy must then fail as its source
        // does, and the queued errors are cleared below.
        EXPECT_EQ(s->sign(ps.ctx(), a.data(), &la, a.size(), msg.data(), msg.size()),
                  s->sign(dup, b.data(), &lb, b.size(), msg.data(), msg.size()));
        EXPECT_EQ(a, b);
        // ps owns only its own context, so the copy has to be freed by hand.
        s->freectx(dup);
        ERR_clear_error();
    }
    // Two inits with two keys leave one reference, on the second key.
    const int before = k25519->refcount;
    {
        ProvSig ps(libctx, "ED25519");
        // Declared after ps, so it is destroyed first. The context's own reference keeps the key
        // alive until ps is gone.
        Ecx other = priv_key(ECX_KIND_ED25519, random_bytes(rng, 32));
        ASSERT_EQ(ps.sig()->sign_init(ps.ctx(), k25519.get(), nullptr), 1);
        EXPECT_EQ(k25519->refcount, before + 1);
        ASSERT_EQ(ps.sig()->sign_init(ps.ctx(), other.get(), nullptr), 1);
        EXPECT_EQ(k25519->refcount, before);
        // One reference belongs to the Ecx and one to the context.
        EXPECT_EQ(other->refcount, 2);
    }
}

// Ed25519 with libsodium and Nettle, Ed448 with Nettle, both ways, on
// random keys and messages.
TEST_F(EddsaSig, PeersBothWays)
{
    // sodium_init returns 0 the first time, 1 if the library was already initialised and -1 on
    // failure, so any non-negative value will do.
    ASSERT_GE(sodium_init(), 0);
    std::mt19937 rng(25519);
    for (int i = 0; i < 16; i++) {
        // Message lengths run from 0 to 299, so the empty message can occur too.
        const Bytes seed = random_bytes(rng, 32), msg = random_bytes(rng, rng() % 300);
        Ecx key = priv_key(ECX_KIND_ED25519, seed);
        const Bytes ours = sign_with("ED25519", true, key.get(), msg);
        // libsodium's secret key is 64 bytes, the 32-byte seed followed by the public key, while
        // the provider and Nettle take the seed alone.
        Bytes spk(32), ssk(64), ssig(64);
        crypto_sign_seed_keypair(spk.data(), ssk.data(), seed.data());
        EXPECT_EQ(spk, pub_of(key.get()));
        // The peers report success differently: libsodium returns 0 for a good signature, Nettle
        // returns 1.
        EXPECT_EQ(crypto_sign_verify_detached(ours.data(), msg.data(), msg.size(), spk.data()), 0);
        crypto_sign_detached(ssig.data(), nullptr, msg.data(), msg.size(), ssk.data());
        EXPECT_EQ(verify_with("ED25519", true, key.get(), msg, ssig), 1);
        EXPECT_EQ(nettle_ed25519_sha512_verify(spk.data(), msg.size(), msg.data(), ours.data()), 1);
        Bytes nsig(64);
        // Nettle does not derive the public key here; it must be given the one that belongs to the
        // seed, or the signature will not verify.
        nettle_ed25519_sha512_sign(spk.data(), seed.data(), msg.size(), msg.data(), nsig.data());
        EXPECT_EQ(verify_with("ED25519", true, key.get(), msg, nsig), 1);

        // The same message is signed again under Ed448, with a fresh 57-byte private key in each
        // round.
        const Bytes priv = random_bytes(rng, 57);
        Ecx k448 = priv_key(ECX_KIND_ED448, priv);
        const Bytes ours448 = sign_with("ED448", true, k448.get(), msg);
        Bytes npub(57), n448(114);
        nettle_ed448_shake256_public_key(npub.data(), priv.data());
        EXPECT_EQ(npub, pub_of(k448.get()));
        EXPECT_EQ(nettle_ed448_shake256_verify(npub.data(), msg.size(), msg.data(),
                                               ours448.data()),
                  1);
        nettle_ed448_shake256_sign(npub.data(), priv.data(), msg.size(), msg.data(), n448.data());
        EXPECT_EQ(verify_with("ED448", true, k448.get(), msg, n448), 1);
    }
}

}  // namespace
