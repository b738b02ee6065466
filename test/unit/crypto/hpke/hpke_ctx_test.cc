// HPKE sender and receiver contexts: the base-mode setups of RFC 9180
// Appendix A byte for byte (key pairs, enc, every encryption opened and
// sealed, every export), round trips for the suites without vectors, the
// refusals and limits of the calls, and secrets wiped on release.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alloc_hooks.h"
#include "crypto/hpke_ctx.h"
#include "hpke_vectors.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/hpke.h"

namespace {

using CtxBytes = std::vector<unsigned char>;

// Reads two digits per byte, so "0aff" gives 0x0a and 0xff. Empty input gives an empty vector and
// a trailing single digit is ignored.
CtxBytes from_hex(const std::string &h)
{
    CtxBytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

// The reason of the last error, clearing the queue.
int take_reason()
{
    // Peeks at the newest entry and then empties the whole queue, so that older entries cannot be
    // taken for the reason of a later call. Returns 0 if nothing was queued.
    const unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    return e == 0 ? 0 : ERR_GET_REASON(e);
}

struct CtxFree {
    void operator()(TSRN_HPKE_CTX *c) const { TSRN_HPKE_CTX_free(c); }
};
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using HpkeCtx = std::unique_ptr<TSRN_HPKE_CTX, CtxFree>;
using HpkePkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Suite of the edge cases: enc and public key are 32 bytes, and sealing adds a 16-byte tag.
constexpr TSRN_HPKE_CIPHERSUITE kX25519Gcm = {TSRN_HPKE_KEM_ID_X25519,
                                              TSRN_HPKE_KDF_ID_HKDF_SHA256,
                                              TSRN_HPKE_AEAD_ID_AES_GCM_128};

// The public key is kept as encoded bytes, the form encapsulation takes; the private key is an
// owned object, the form decapsulation takes.
struct KeyPair {
    CtxBytes pub;
    HpkePkey priv;
};

// Without ikm the pair is random; with it the pair is derived and repeatable, which the vectors
// need. A failure is recorded as a test failure and the caller still gets a KeyPair, possibly with
// a null private key.
KeyPair make_keys(const TSRN_HPKE_CIPHERSUITE &suite, const CtxBytes *ikm = nullptr)
{
    KeyPair kp;
    // 200 bytes exceed the longest encoding used here, 133 bytes for P-521. publen carries the
    // capacity in and the real length out, and the vector is then cut to it.
    kp.pub.resize(200);
    size_t publen = kp.pub.size();
    EVP_PKEY *priv = nullptr;
    EXPECT_EQ(TSRN_HPKE_keygen(suite, kp.pub.data(), &publen, &priv,
                               ikm == nullptr ? nullptr : ikm->data(),
                               ikm == nullptr ? 0 : ikm->size(), nullptr, nullptr),
              1);
    kp.pub.resize(publen);
    kp.priv.reset(priv);
    return kp;
}

// A sender that has encapsulated to kp (deterministically with ikme), and
// the enc it produced.
HpkeCtx make_sender(const TSRN_HPKE_CIPHERSUITE &suite, const KeyPair &kp, CtxBytes *enc,
                    const CtxBytes &info = {}, const CtxBytes *ikme = nullptr)
{
    HpkeCtx s(TSRN_HPKE_CTX_new(TSRN_HPKE_MODE_BASE, suite, TSRN_HPKE_ROLE_SENDER, nullptr,
                                nullptr));
    EXPECT_NE(s, nullptr);
    // The recorded failure does not end the helper, so it has to leave before the calls below use
    // a null context.
    if (s == nullptr)
        return s;
    // Has to come before encapsulation, which makes the ephemeral key from this material;
    // otherwise enc would be random and could not match a vector.
    if (ikme != nullptr) {
        EXPECT_EQ(TSRN_HPKE_CTX_set1_ikme(s.get(), ikme->data(), ikme->size()), 1);
    }
    enc->assign(200, 0);
    size_t enclen = enc->size();
    EXPECT_EQ(TSRN_HPKE_encap(s.get(), enc->data(), &enclen, kp.pub.data(), kp.pub.size(),
                              info.data(), info.size()),
              1);
    enc->resize(enclen);
    return s;
}

// enc and info must be the ones the sender used. Both enter the key schedule, so a different info
// would decapsulate but give keys that open nothing from that sender.
HpkeCtx make_receiver(const TSRN_HPKE_CIPHERSUITE &suite, const KeyPair &kp,
                      const CtxBytes &enc, const CtxBytes &info = {})
{
    HpkeCtx r(TSRN_HPKE_CTX_new(TSRN_HPKE_MODE_BASE, suite, TSRN_HPKE_ROLE_RECEIVER, nullptr,
                                nullptr));
    EXPECT_NE(r, nullptr);
    if (r != nullptr) {
        EXPECT_EQ(TSRN_HPKE_decap(r.get(), enc.data(), enc.size(), kp.priv.get(), info.data(),
                                  info.size()),
                  1);
    }
    return r;
}

// Returns the ciphertext, or an empty vector on failure. The two cannot be confused, as even an
// empty plaintext gives a 16-byte tag. rc, if given, receives the raw result.
CtxBytes seal_msg(TSRN_HPKE_CTX *s, const CtxBytes &aad, const CtxBytes &pt, int *rc = nullptr)
{
    CtxBytes ct(pt.size() + 16);
    size_t ctlen = ct.size();
    const int r = TSRN_HPKE_seal(s, ct.data(), &ctlen, aad.data(), aad.size(), pt.data(),
                                 pt.size());
    if (rc != nullptr)
        *rc = r;
    ct.resize(r == 1 ? ctlen : 0);
    return ct;
}

// An empty result means either a failure or an empty plaintext, so a caller that must tell them
// apart passes rc.
CtxBytes open_msg(TSRN_HPKE_CTX *r, const CtxBytes &aad, const CtxBytes &ct, int *rc = nullptr)
{
    // The extra byte gives even an empty ciphertext an output buffer with an address.
    CtxBytes pt(ct.size() + 1);
    size_t ptlen = pt.size();
    const int res = TSRN_HPKE_open(r, pt.data(), &ptlen, aad.data(), aad.size(), ct.data(),
                                   ct.size());
    if (rc != nullptr)
        *rc = res;
    pt.resize(res == 1 ? ptlen : 0);
    return pt;
}

// Every setup of RFC 9180 Appendix A in base mode: the recipient key pair
// from ikmR, enc from ikmE, the shared secret, key, base nonce and exporter
// secret on both sides, every ciphertext sealed (the sender walks the
// sequence up to each listed number) and opened (the receiver jumps to it),
// every export on both sides. The PSK, Auth and AuthPSK setups (21 of the
// 28) need setters this library does not offer and are left out.
TEST(HpkeContexts, Rfc9180BaseModeSetups)
{
    int run = 0, skipped_modes = 0;
    for (const auto &v : tsrn_test::rfc9180_setups()) {
        // Mode 0 is base mode. The others are counted rather than silently passed over, so the
        // totals at the end account for the whole vector set.
        if (v["mode"] != 0) {
            skipped_modes++;
            continue;
        }
        SCOPED_TRACE(v["section"].get<std::string>());
        const TSRN_HPKE_CIPHERSUITE suite = {v["kem_id"].get<uint16_t>(),
                                             v["kdf_id"].get<uint16_t>(),
                                             v["aead_id"].get<uint16_t>()};
        ASSERT_EQ(TSRN_HPKE_suite_supported(suite), 1);
        const CtxBytes ikmR = from_hex(v["ikmR"]), ikmE = from_hex(v["ikmE"]);
        const CtxBytes info = from_hex(v["info"]);
        KeyPair kp = make_keys(suite, &ikmR);
        // Stops the test here if derivation is off, since all later values depend on this key
        // pair.
        ASSERT_EQ(kp.pub, from_hex(v["pkRm"]));
        CtxBytes enc;
        HpkeCtx s = make_sender(suite, kp, &enc, info, &ikmE);
        ASSERT_EQ(enc, from_hex(v["enc"]));
        EXPECT_EQ(enc.size(), TSRN_HPKE_get_public_encap_size(suite));
        HpkeCtx r = make_receiver(suite, kp, enc, info);
        // Both sides hold the schedule's outputs of the setup.
        for (TSRN_HPKE_CTX *c : {s.get(), r.get()}) {
            // The structure receives pointers into the context, so nothing is freed here and the
            // context must outlive the comparisons.
            TsrnHpkeSchedule k{};
            tsrn_hpke_ctx_get0_schedule(c, &k);
            // A null pointer counts as an empty value, so a suite without a message key or nonce
            // can be compared in the same way.
            auto bytes = [](const unsigned char *p, size_t n) {
                return p == nullptr ? CtxBytes() : CtxBytes(p, p + n);
            };
            EXPECT_EQ(bytes(k.shared_secret, k.shared_secretlen), from_hex(v["shared_secret"]));
            EXPECT_EQ(bytes(k.key, k.keylen), from_hex(v["key"]));
            EXPECT_EQ(bytes(k.base_nonce, k.noncelen), from_hex(v["base_nonce"]));
            EXPECT_EQ(bytes(k.exporter_secret, k.exporter_secretlen),
                      from_hex(v["exporter_secret"]));
        }

        // Sequence number that the sender's next seal will use.
        uint64_t next = 0;
        for (const auto &e : v["encryptions"]) {
            const uint64_t seq = e["sequence_number"].get<uint64_t>();
            const CtxBytes pt = from_hex(e["pt"]), aad = from_hex(e["aad"]);
            const CtxBytes ct = from_hex(e["ct"]);
            // The sender's number moves only by sealing. If entry 2 is followed by entry 4, one
            // message is sealed and dropped for 3, and the next one is compared as 4.
            for (; next < seq; next++)
                ASSERT_FALSE(seal_msg(s.get(), aad, pt).empty());
            EXPECT_EQ(seal_msg(s.get(), aad, pt), ct) << "seq " << seq;
            next++;
            // The receiver skips the gaps by setting its number, so it opens just the listed
            // messages.
            ASSERT_EQ(TSRN_HPKE_CTX_set_seq(r.get(), seq), 1);
            EXPECT_EQ(open_msg(r.get(), aad, ct), pt) << "seq " << seq;
            EXPECT_EQ(TSRN_HPKE_get_ciphertext_size(suite, pt.size()), ct.size());
        }
        for (const auto &x : v["exports"]) {
            const CtxBytes label = from_hex(x["exporter_context"]);
            const CtxBytes want = from_hex(x["exported_value"]);
            // Exports do not depend on the message sequence, so they still match after all the
            // messages above.
            for (TSRN_HPKE_CTX *c : {s.get(), r.get()}) {
                CtxBytes got(x["L"].get<size_t>());
                ASSERT_EQ(TSRN_HPKE_export(c, got.data(), got.size(), label.data(),
                                           label.size()),
                          1);
                EXPECT_EQ(got, want);
            }
        }
        run++;
    }
    // Fixed totals catch a vector set that is empty or cut short, with which the loop would pass
    // without checking anything.
    EXPECT_EQ(run, 7);
    EXPECT_EQ(skipped_modes, 21);
}

// X448 and P-384 have no setup in the RFC's appendix: a sender and a
// receiver agree, and a key pair from the same keying material repeats.
TEST(HpkeContexts, RoundTripWithoutVectors)
{
    const TSRN_HPKE_CIPHERSUITE suites[] = {
        {TSRN_HPKE_KEM_ID_X448, TSRN_HPKE_KDF_ID_HKDF_SHA512, TSRN_HPKE_AEAD_ID_CHACHA_POLY1305},
        {TSRN_HPKE_KEM_ID_P384, TSRN_HPKE_KDF_ID_HKDF_SHA384, TSRN_HPKE_AEAD_ID_AES_GCM_256},
    };
    for (const auto &suite : suites) {
        SCOPED_TRACE(suite.kem_id);
        KeyPair kp = make_keys(suite);
        CtxBytes enc;
        const CtxBytes info = {'i', 'n', 'f', 'o'}, aad = {1, 2, 3};
        HpkeCtx s = make_sender(suite, kp, &enc, info);
        EXPECT_EQ(enc.size(), TSRN_HPKE_get_public_encap_size(suite));
        HpkeCtx r = make_receiver(suite, kp, enc, info);
        // No number is set here: the two sides stay in step because a successful seal and a
        // successful open both advance by one.
        for (int i = 0; i < 3; i++) {
            const CtxBytes pt(100 + i, (unsigned char)i);
            EXPECT_EQ(open_msg(r.get(), aad, seal_msg(s.get(), aad, pt)), pt);
        }
        CtxBytes a(32), b(32);
        // A null label of length 0 is accepted and must give both sides the same secret.
        ASSERT_EQ(TSRN_HPKE_export(s.get(), a.data(), a.size(), nullptr, 0), 1);
        ASSERT_EQ(TSRN_HPKE_export(r.get(), b.data(), b.size(), nullptr, 0), 1);
        EXPECT_EQ(a, b);
    }
}

// The refusals and limits, one row each: what is done, whether it must
// succeed, and the reason of a failure.
TEST(HpkeContexts, EdgeCases)
{
    const KeyPair kp = make_keys(kX25519Gcm);
    const CtxBytes aad = {9};
    // run returns the result of the call under test. The reason is compared only when want is 0,
    // so rows that succeed carry 0 there.
    struct Case {
        const char *name;
        std::function<int()> run;
        int want;    // 1 or 0
        int reason;  // of a failure
    };
    // Makes a fresh receiver per call. The sender is needed just for its enc and is gone when the
    // lambda returns.
    auto receiver = [&] {
        CtxBytes enc;
        HpkeCtx s = make_sender(kX25519Gcm, kp, &enc);
        return make_receiver(kX25519Gcm, kp, enc);
    };
    // A new sender each time, because a context accepts one encapsulation. The length of info is
    // then the sole difference between the calls.
    auto encap_info = [&](size_t n) {
        HpkeCtx s(TSRN_HPKE_CTX_new(0, kX25519Gcm, TSRN_HPKE_ROLE_SENDER, nullptr, nullptr));
        CtxBytes info(n, 'x'), enc(32);
        size_t enclen = enc.size();
        return TSRN_HPKE_encap(s.get(), enc.data(), &enclen, kp.pub.data(), kp.pub.size(),
                               info.data(), info.size());
    };
    auto ikm_keygen = [&](size_t n) {
        const CtxBytes ikm(n, 7);
        CtxBytes pub(32);
        size_t publen = pub.size();
        EVP_PKEY *priv = nullptr;
        const int rc = TSRN_HPKE_keygen(kX25519Gcm, pub.data(), &publen, &priv, ikm.data(),
                                        ikm.size(), nullptr, nullptr);
        // priv starts as null, so this is also right when the key generation was refused.
        EVP_PKEY_free(priv);
        return rc;
    };
    // ctlen is the size of the made-up ciphertext. It has to exceed the 16-byte tag, so 17 is the
    // smallest length that works.
    auto grease = [&](size_t ctlen) {
        TSRN_HPKE_CIPHERSUITE out{};
        CtxBytes enc(32), ct(ctlen);
        size_t enclen = enc.size();
        const int rc = TSRN_HPKE_get_grease_value(&kX25519Gcm, &out, enc.data(), &enclen,
                                                  ct.data(), ct.size(), nullptr, nullptr);
        // A GREASE enc is a usable X25519 public key.
        if (rc == 1) {
            // Importing the bytes as a raw key shows that they have the form a real enc would
            // have.
            EVP_PKEY *k = EVP_PKEY_new_raw_public(nullptr, "X25519", nullptr, enc.data(),
                                                  enclen);
            EXPECT_NE(k, nullptr);
            EVP_PKEY_free(k);
            EXPECT_EQ(enclen, 32u);
        }
        return rc;
    };
    const Case cases[] = {
        {"seal on a receiver",
         [&] { return seal_msg(receiver().get(), aad, {1}).empty() ? 0 : 1; }, 0,
         ERR_R_PASSED_INVALID_ARGUMENT},
        {"open on a sender",
         [&] {
             CtxBytes enc;
             HpkeCtx s = make_sender(kX25519Gcm, kp, &enc);
             int rc = 0;
             // 17 bytes are a tag and one byte of text, a plausible length, so the refusal comes
             // from the role and not from the size.
             open_msg(s.get(), aad, CtxBytes(17, 0), &rc);
             return rc;
         },
         0, ERR_R_PASSED_INVALID_ARGUMENT},
        {"set_seq on a sender",
         [&] {
             HpkeCtx s(TSRN_HPKE_CTX_new(0, kX25519Gcm, 0, nullptr, nullptr));
             return TSRN_HPKE_CTX_set_seq(s.get(), 1);
         },
         0, ERR_R_PASSED_INVALID_ARGUMENT},
        {"info of 1024 bytes", [&] { return encap_info(1024); }, 1, 0},
        {"info of 1025 bytes", [&] { return encap_info(1025); }, 0,
         ERR_R_PASSED_INVALID_ARGUMENT},
        {"second encapsulation",
         [&] {
             CtxBytes enc;
             HpkeCtx s = make_sender(kX25519Gcm, kp, &enc);
             // The buffer has the right size and the key is valid, which leaves the repeated call
             // as the reason to fail.
             size_t enclen = enc.size();
             return TSRN_HPKE_encap(s.get(), enc.data(), &enclen, kp.pub.data(), kp.pub.size(),
                                    nullptr, 0);
         },
         0, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED},
        {"open at sequence 2^64-1",
         [&] {
             HpkeCtx r = receiver();
             // Setting the highest number is allowed, but using it is not: the counter could not
             // advance past it without wrapping round to nonces already used.
             EXPECT_EQ(TSRN_HPKE_CTX_set_seq(r.get(), UINT64_MAX), 1);
             int rc = 0;
             open_msg(r.get(), aad, CtxBytes(17, 0), &rc);
             return rc;
         },
         0, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED},
        {"seal before encapsulation",
         [&] {
             HpkeCtx s(TSRN_HPKE_CTX_new(0, kX25519Gcm, 0, nullptr, nullptr));
             int rc = 0;
             seal_msg(s.get(), aad, {1}, &rc);
             return rc;
         },
         0, ERR_R_PASSED_INVALID_ARGUMENT},
        {"ciphertext buffer one byte short",
         [&] {
             CtxBytes enc;
             HpkeCtx s = make_sender(kX25519Gcm, kp, &enc);
             // 10 bytes of text and the 16-byte tag need 26, so 25 is one too few.
             CtxBytes pt(10), ct(25);
             size_t ctlen = ct.size();
             return TSRN_HPKE_seal(s.get(), ct.data(), &ctlen, nullptr, 0, pt.data(),
                                   pt.size());
         },
         0, ERR_R_PASSED_INVALID_ARGUMENT},
        {"keygen with a 66-byte IKM", [&] { return ikm_keygen(66); }, 1, 0},
        {"keygen with a 67-byte IKM", [&] { return ikm_keygen(67); }, 0,
         ERR_R_PASSED_INVALID_ARGUMENT},
        {"GREASE ctlen 16", [&] { return grease(16); }, 0, ERR_R_INTERNAL_ERROR},
        {"GREASE ctlen 17", [&] { return grease(17); }, 1, 0},
        {"mode 4", [&] { return TSRN_HPKE_CTX_new(4, kX25519Gcm, 0, nullptr, nullptr) ? 1 : 0; },
         0, ERR_R_PASSED_INVALID_ARGUMENT},
        {"role 2", [&] { return TSRN_HPKE_CTX_new(0, kX25519Gcm, 2, nullptr, nullptr) ? 1 : 0; },
         0, ERR_R_PASSED_INVALID_ARGUMENT},
        {"size query of an unknown KEM",
         [&] { return (int)TSRN_HPKE_get_public_encap_size({0x99, 1, 1}); }, 0,
         ERR_R_PASSED_INVALID_ARGUMENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what an earlier row or its setup left, so that the reason read below belongs to
        // this row.
        ERR_clear_error();
        EXPECT_EQ(c.run(), c.want);
        const int reason = take_reason();
        if (c.want == 0) {
            // Both sides go through the same macro, so that they are compared in the same reduced
            // form.
            EXPECT_EQ(reason, ERR_GET_REASON((unsigned long)c.reason));
        }
    }
    // 100 bytes of plaintext and a 16-byte tag.
    EXPECT_EQ(TSRN_HPKE_get_ciphertext_size(kX25519Gcm, 100), 116u);
    EXPECT_EQ(TSRN_HPKE_get_public_encap_size({0x20, 1, 1}), 32u);
    // An uncompressed P-256 point: one prefix byte and two 32-byte coordinates. The P-521 size
    // below follows in the same way, 1 + 2 * 66 = 133.
    EXPECT_EQ(TSRN_HPKE_get_public_encap_size({0x10, 1, 1}), 65u);
    EXPECT_EQ(TSRN_HPKE_get_public_encap_size({0x12, 3, 2}), 133u);
    // The same keying material gives the same key pair.
    const CtxBytes ikm(66, 3);
    // Compares the public halves of two separate derivations; 66 bytes is the longest keying
    // material accepted above.
    EXPECT_EQ(make_keys(kX25519Gcm, &ikm).pub, make_keys(kX25519Gcm, &ikm).pub);
}

// Messages through one pair: an empty plaintext seals to the tag alone; a
// corrupted tag fails, zeroes the output and leaves the sequence, so the
// intact ciphertext still opens; the export-only suite has no messages.
TEST(HpkeContexts, MessagesAndExportOnly)
{
    for (uint16_t aead : {TSRN_HPKE_AEAD_ID_AES_GCM_128, TSRN_HPKE_AEAD_ID_AES_GCM_256,
                          TSRN_HPKE_AEAD_ID_CHACHA_POLY1305}) {
        const TSRN_HPKE_CIPHERSUITE suite = {TSRN_HPKE_KEM_ID_X25519,
                                             TSRN_HPKE_KDF_ID_HKDF_SHA256, aead};
        const KeyPair kp = make_keys(suite);
        CtxBytes enc;
        HpkeCtx s = make_sender(suite, kp, &enc);
        HpkeCtx r = make_receiver(suite, kp, enc);
        // Uses sequence number 0 on both sides, so the message below is number 1.
        const CtxBytes empty_ct = seal_msg(s.get(), {}, {});
        EXPECT_EQ(empty_ct.size(), 16u);
        EXPECT_TRUE(open_msg(r.get(), {}, empty_ct).empty());

        const CtxBytes pt(40, 0x5a);
        CtxBytes ct = seal_msg(s.get(), {}, pt);
        CtxBytes bad = ct;
        // The tag is at the end, so this changes one bit of the tag and leaves the encrypted text
        // intact.
        bad.back() ^= 1;
        // Larger than the 40-byte plaintext and filled with a nonzero value, so the check below
        // shows that the whole buffer is cleared, not just the message's part.
        CtxBytes out(64, 0xee);
        size_t outlen = out.size();
        EXPECT_EQ(TSRN_HPKE_open(r.get(), out.data(), &outlen, nullptr, 0, bad.data(),
                                 bad.size()),
                  0);
        EXPECT_EQ(out, CtxBytes(64, 0));
        uint64_t seq = 0;
        ASSERT_EQ(TSRN_HPKE_CTX_get_seq(r.get(), &seq), 1);
        // The value 1 shows two things: the empty message was really opened and counted, which its
        // empty result alone could not prove, and the failed open did not advance the number.
        EXPECT_EQ(seq, 1u);
        EXPECT_EQ(open_msg(r.get(), {}, ct), pt);
        ERR_clear_error();
    }
    const TSRN_HPKE_CIPHERSUITE exporter = {TSRN_HPKE_KEM_ID_X25519,
                                            TSRN_HPKE_KDF_ID_HKDF_SHA256,
                                            TSRN_HPKE_AEAD_ID_EXPORTONLY};
    const KeyPair kp = make_keys(exporter);
    CtxBytes enc;
    HpkeCtx s = make_sender(exporter, kp, &enc);
    HpkeCtx r = make_receiver(exporter, kp, enc);
    // Starts at the success value, so the 0 expected below has to come from the call.
    int rc = 1;
    seal_msg(s.get(), {}, {1}, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(take_reason(), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    open_msg(r.get(), {}, CtxBytes(16, 0), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(take_reason(), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
}

// Freeing a context wipes the shared secret, key, nonce, exporter secret
// and IKM: the setup A.6.1 (P-521, HKDF-SHA512, AES-256-GCM) gives them
// sizes 64, 32, 12, 64 and 66; each must come back zeroed.
TEST(HpkeContexts, SecretsWipedOnRelease)
{
    // Without the hooks no released block would be recorded and the counts below would mean
    // nothing.
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    const TSRN_HPKE_CIPHERSUITE suite = {TSRN_HPKE_KEM_ID_P521, TSRN_HPKE_KDF_ID_HKDF_SHA512,
                                         TSRN_HPKE_AEAD_ID_AES_GCM_256};
    // Made before tracking starts, so that buffers wiped during this key generation are not
    // counted for the context.
    const KeyPair kp = make_keys(suite);
    const CtxBytes ikme(66, 0x42);
    CtxBytes enc;
    // Throws away blocks recorded earlier, so that the list read later starts empty.
    tsrn_test::alloc_released_take();
    tsrn_test::alloc_track(true);
    {
        // The context is freed at the end of this block, while tracking is still on; a longer life
        // would leave its buffers out of the list.
        HpkeCtx s = make_sender(suite, kp, &enc, {}, &ikme);
        seal_msg(s.get(), {}, {1, 2, 3});
    }
    tsrn_test::alloc_track(false);
    // Zeroed blocks counted by size. Looking up a size that never occurred gives 0, so a missing
    // wipe fails the checks below.
    std::map<size_t, int> zeroed;
    for (const auto &b : tsrn_test::alloc_released_take())
        if (b.zero)
            zeroed[b.size]++;
    // Sender: shared secret and exporter secret (64), key (32), nonce (12),
    // IKM (66).
    EXPECT_GE(zeroed[64], 2);
    EXPECT_GE(zeroed[32], 1);
    EXPECT_GE(zeroed[12], 1);
    EXPECT_GE(zeroed[66], 1);
}

}  // namespace
