// The HPKE tables and look-ups, the suite text parser and the labelled
// extract and expand: the RFC 9180 Appendix A key schedules and exports
// built from their shared secrets, and both steps against Nettle's HKDF.
#include <gtest/gtest.h>
#include <nettle/hkdf.h>
#include <nettle/hmac.h>

#include <set>
#include <string>
#include <vector>

#include "hpke_vectors.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/hpke.h"
#include "tessarn/proverr.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Converts two digits at a time, so "a0a1" becomes {0xa0, 0xa1}. A trailing odd digit is dropped,
// an empty string gives an empty vector, and a pair with no hex digit makes std::stoi throw.
Bytes unhex(const std::string &h)
{
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

// Writes the high nibble first and in lower case, 0xA5 as "a5", so a printed value it is compared
// with must be lower case too.
std::string hex(const Bytes &b)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Reads the newest error before clearing the queue, so the next check starts with no leftovers. A
// result of 0 stands for no error, which the suite cases use as their "none".
int last_reason()
{
    const unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    return e == 0 ? 0 : ERR_GET_REASON(e);
}

TEST(HpkeTables, LookupsAndRandomPicks)
{
    const TSRN_HPKE_KEM_INFO *k = tsrn_HPKE_KEM_INFO_find_id(0x12);
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(k->groupname, "P-521");
    // 521 bits fill 65 bytes and leave one bit over: hence 66 bytes, and a mask of 0x01 for the
    // top byte.
    EXPECT_EQ(k->Nsk, 66u);
    EXPECT_EQ(k->Nskmask, 0x01);
    // Comparing pointers shows that the search by name, whatever its letter case, ends at the same
    // table entry as the search by id.
    EXPECT_EQ(tsrn_HPKE_KEM_INFO_find_curve("p-384"), tsrn_HPKE_KEM_INFO_find_id(0x11));
    EXPECT_EQ(tsrn_HPKE_KEM_INFO_find_curve("x448"), tsrn_HPKE_KEM_INFO_find_id(0x21));
    const TSRN_HPKE_AEAD_INFO *exporter = tsrn_HPKE_AEAD_INFO_find_id(0xFFFF);
    ASSERT_NE(exporter, nullptr);
    // One sum checks three sizes at once: the export-only entry has no tag, key or nonce.
    EXPECT_EQ(exporter->taglen + exporter->Nk + exporter->Nn, 0u);
    EXPECT_EQ(tsrn_HPKE_KDF_INFO_find_id(3)->Nh, 64u);

    ERR_clear_error();
    struct Refusal {
        bool found;
        int reason;
    } refusals[] = {
        {tsrn_HPKE_KEM_INFO_find_id(0) != nullptr, PROV_R_INVALID_CURVE},
        {tsrn_HPKE_KEM_INFO_find_curve("P-224") != nullptr, PROV_R_INVALID_CURVE},
        {tsrn_HPKE_KDF_INFO_find_id(4) != nullptr, PROV_R_INVALID_KDF},
        {tsrn_HPKE_AEAD_INFO_find_id(4) != nullptr, PROV_R_INVALID_AEAD},
    };
    // The four look-ups already ran while the array was being initialised, so the error queue can
    // no longer tie a reason to one of them here.
    for (const Refusal &r : refusals)
        EXPECT_FALSE(r.found);
    // Each look-up recorded its own reason; re-run them one by one.
    tsrn_HPKE_KEM_INFO_find_id(0);
    EXPECT_EQ(last_reason(), PROV_R_INVALID_CURVE);
    tsrn_HPKE_KDF_INFO_find_id(4);
    EXPECT_EQ(last_reason(), PROV_R_INVALID_KDF);
    tsrn_HPKE_AEAD_INFO_find_id(4);
    EXPECT_EQ(last_reason(), PROV_R_INVALID_AEAD);

    // Sets drop repeats, so their sizes count the distinct ids drawn. If the picks are even, the
    // chance that 400 draws miss a given one of the five KEMs is 0.8^400, below 1e-38.
    std::set<uint16_t> kems, kdfs, aeads;
    for (int i = 0; i < 400; i++) {
        kems.insert(tsrn_HPKE_KEM_INFO_pick_random(nullptr)->kem_id);
        kdfs.insert(tsrn_HPKE_KDF_INFO_pick_random(nullptr)->kdf_id);
        aeads.insert(tsrn_HPKE_AEAD_INFO_pick_random(nullptr)->aead_id);
    }
    EXPECT_EQ(kems.size(), 5u);
    EXPECT_EQ(kdfs.size(), 3u);
    // Compared by content and not just by size, because the export-only id 0xFFFF must not come
    // out of a random pick.
    EXPECT_EQ(aeads, (std::set<uint16_t>{1, 2, 3}));
}

TEST(HpkeSuites, TextForms)
{
    // Each part may be a name in either case, a decimal number or a hex number: "18,0x02,255"
    // gives KEM 0x12, KDF 2 and AEAD 0xFFFF. Several malformed texts are refused with no error
    // recorded, so a caller has to test the return value and not the queue.
    struct Case {
        const char *text;
        int ok;
        TSRN_HPKE_CIPHERSUITE want;
        int reason;  // recorded error reason, 0 for none
    } cases[] = {
        {"X25519,hkdf-sha256,aes-128-gcm", 1, {0x20, 1, 1}, 0},
        {"0x10,1,0x03", 1, {0x10, 1, 3}, 0},
        {"x448,HKDF-SHA512,exporter", 1, {0x21, 3, 0xFFFF}, 0},
        {"p-256,HKDF-SHA256,AES-128-GCM", 1, {0x10, 1, 1}, 0},
        {"18,0x02,255", 1, {0x12, 2, 0xFFFF}, 0},
        {"X25519,hkdf-sha512,chacha20-poly1305", 1, {0x20, 3, 3}, 0},
        // 37 characters pass the length check (the AEAD is unknown); 38 do not.
        {"P-521,hkdf-sha512,chacha20-poly1305XY", 0, {}, 0},
        {"P-521,hkdf-sha512,chacha20-poly1305XYZ", 0, {}, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT)},
        {"X25519,hkdf-sha256,", 0, {}, 0},
        {"X25519,hkdf-sha256", 0, {}, 0},
        {"X25519,,aes-128-gcm", 0, {}, 0},
        {" P-256,1,1", 0, {}, 0},
        {"P-256,1,1,1", 0, {}, 0},
        {"", 0, {}, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, an error left by earlier code would be taken for the reason of a case that
        // expects 0.
        ERR_clear_error();
        // The sevens are a marker that matches none of the expected suites. After a refusal they
        // must still be there, which shows that a failed parse leaves the output as it was.
        TSRN_HPKE_CIPHERSUITE got{7, 7, 7};
        EXPECT_EQ(tsrn_hpke_str2suite(c.text, &got), c.ok);
        const TSRN_HPKE_CIPHERSUITE want = c.ok ? c.want : TSRN_HPKE_CIPHERSUITE{7, 7, 7};
        EXPECT_EQ(got.kem_id, want.kem_id);
        EXPECT_EQ(got.kdf_id, want.kdf_id);
        EXPECT_EQ(got.aead_id, want.aead_id);
        EXPECT_EQ(last_reason(), c.reason);
    }
    TSRN_HPKE_CIPHERSUITE s{};
    // The trailing numbers are the text lengths. Both use the longest AEAD name and must stay
    // within the length limit.
    EXPECT_EQ(tsrn_hpke_str2suite("p-256,hkdf-sha256,chacha20-poly1305", &s), 1);  // 35
    EXPECT_EQ(tsrn_hpke_str2suite("X25519,hkdf-sha256,chacha20-poly1305", &s), 1);  // 36
    EXPECT_EQ(tsrn_hpke_str2suite(nullptr, &s), 0);
    EXPECT_EQ(last_reason(), ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));
}

// HKDF-Extract and -Expand with HMAC-SHA256 from Nettle.
Bytes nettle_extract(const Bytes &salt, const Bytes &ikm)
{
    // 32 bytes is the SHA-256 digest size, the fixed length of an extracted key.
    Bytes prk(32);
    hmac_sha256_ctx c;
    // In the extract step the salt is the HMAC key and the input keying material is the message;
    // an empty salt is simply a zero-length key.
    hmac_sha256_set_key(&c, salt.size(), salt.data());
    // Nettle's HKDF works on an untyped context through generic callbacks, so the SHA-256
    // functions have to be cast to those types.
    hkdf_extract(&c, (nettle_hash_update_func *)hmac_sha256_update,
                 (nettle_hash_digest_func *)hmac_sha256_digest, 32, ikm.size(), ikm.data(),
                 prk.data());
    return prk;
}

Bytes nettle_expand(const Bytes &prk, const Bytes &info, size_t n)
{
    Bytes out(n);
    hmac_sha256_ctx c;
    // Here the extracted key becomes the HMAC key, and the info is hashed into every output block.
    hmac_sha256_set_key(&c, prk.size(), prk.data());
    hkdf_expand(&c, (nettle_hash_update_func *)hmac_sha256_update,
                (nettle_hash_digest_func *)hmac_sha256_digest, 32, info.size(), info.data(), n,
                out.data());
    return out;
}

Bytes text(const std::string &s)
{
    // Copies the characters without the terminating zero, which must not enter the hashed labels.
    return Bytes(s.begin(), s.end());
}

// Gives each test its own KDF context, shared by all extract and expand calls within that test.
// Both helpers check the return value with EXPECT, so after a failure they still return their
// buffer and the caller's comparison runs.
class HpkeLabeled : public ::testing::Test {
  protected:
    void SetUp() override { kctx = tsrn_kdf_ctx_create("HKDF", "sha256", nullptr, nullptr); }
    void TearDown() override { EVP_KDF_CTX_free(kctx); }
    // The salt is a pointer so that a test can pass no salt at all, which reaches the library as a
    // null pointer with length 0.
    Bytes extract(const Bytes *salt, const char *label, const Bytes &ikm)
    {
        Bytes prk(32);
        EXPECT_EQ(tsrn_hpke_labeled_extract(kctx, prk.data(), prk.size(),
                                            salt == nullptr ? nullptr : salt->data(),
                                            salt == nullptr ? 0 : salt->size(), "HPKE",
                                            suite.data(), suite.size(), label, ikm.data(),
                                            ikm.size()),
                  1);
        return prk;
    }
    Bytes expand(const Bytes &prk, const char *label, const Bytes &info, size_t n)
    {
        Bytes out(n);
        EXPECT_EQ(tsrn_hpke_labeled_expand(kctx, out.data(), n, prk.data(), prk.size(), "HPKE",
                                           suite.data(), suite.size(), label, info.data(),
                                           info.size()),
                  1);
        return out;
    }
    EVP_KDF_CTX *kctx = nullptr;
    // The suite of DHKEM(X25519), HKDF-SHA256, AES-128-GCM; "HPKE" goes as
    // the protocol label beside it.
    const Bytes suite = {0x00, 0x20, 0x00, 0x01, 0x00, 0x01};
};

TEST_F(HpkeLabeled, AgreesWithNettleHkdf)
{
    // SetUp does not check the creation, so the test has to stop here before a null context is
    // used.
    ASSERT_NE(kctx, nullptr);
    // The version label "HPKE-v1" followed by the protocol label "HPKE" that the helpers pass as
    // an argument.
    const Bytes prefix = text("HPKE-v1HPKE");
    // Rebuilds by hand the bytes the labelled steps must hash: prefix, suite ids, label, then
    // data. A change in this order changes every result.
    auto labeled = [&](const char *label, const Bytes &data) {
        Bytes b = prefix;
        b.insert(b.end(), suite.begin(), suite.end());
        const Bytes l = text(label);
        b.insert(b.end(), l.begin(), l.end());
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    const Bytes salt = unhex("0011223344"), ikm = unhex("a0a1a2a3");
    // An empty IKM and no salt: HKDF-Extract over the labels alone.
    EXPECT_EQ(extract(nullptr, "psk_id_hash", {}), nettle_extract({}, labeled("psk_id_hash", {})));
    EXPECT_EQ(extract(&salt, "secret", ikm), nettle_extract(salt, labeled("secret", ikm)));
    // A salt of an earlier call does not stay.
    EXPECT_EQ(extract(nullptr, "x", ikm), nettle_extract({}, labeled("x", ikm)));
    const Bytes prk = extract(&salt, "secret", ikm);
    // The lengths cover part of one 32-byte block, exactly one block, 45 = 32 + 13 ending in the
    // second, and 255 = 7 * 32 + 31 ending in the eighth.
    for (size_t n : {1u, 32u, 45u, 255u}) {
        // The labelled expand puts the output length first, as two big-endian bytes: 45 gives 00
        // 2D. A short output is therefore not a prefix of a longer one.
        Bytes info = {(unsigned char)(n >> 8), (unsigned char)n};
        const Bytes rest = labeled("key", ikm);
        info.insert(info.end(), rest.begin(), rest.end());
        EXPECT_EQ(expand(prk, "key", ikm, n), nettle_expand(prk, info, n)) << n;
    }
}

// RFC 9180 Appendix A, every setup (7 suites, 4 modes): the key schedule of
// section 5.1 built from the printed shared secret, info, PSK and PSK id
// with the labelled steps gives the printed context, secret, key, base
// nonce and exporter secret, and every export of section 5.3 its value.
TEST(HpkeKeySchedule, Rfc9180AppendixA)
{
    const nlohmann::json setups = tsrn_test::rfc9180_setups();
    for (const auto &v : setups) {
        SCOPED_TRACE(v["section"].get<std::string>());
        const int kem = v["kem_id"], kdf = v["kdf_id"], aead = v["aead_id"], mode = v["mode"];
        // The choices of digest and size below treat anything but 1 as SHA-512, so another KDF id
        // must stop the test here.
        ASSERT_TRUE(kdf == 1 || kdf == 3) << kdf;
        const size_t nh = kdf == 1 ? 32 : 64;
        // AEAD 1 has a 16-byte key and the export-only id has none; the remaining ids take 32
        // bytes.
        const size_t nk = aead == 1 ? 16 : aead == 0xffff ? 0 : 32;
        const size_t nn = aead == 0xffff ? 0 : 12;
        EVP_KDF_CTX *kctx = tsrn_kdf_ctx_create("HKDF", kdf == 1 ? "sha256" : "sha512", nullptr,
                                                nullptr);
        ASSERT_NE(kctx, nullptr);
        // Three two-byte big-endian ids. The KEM and KDF ids fit in the low byte, but the AEAD
        // needs both for 0xFFFF.
        const Bytes suite = {0x00, static_cast<unsigned char>(kem), 0x00,
                             static_cast<unsigned char>(kdf),
                             static_cast<unsigned char>(aead >> 8),
                             static_cast<unsigned char>(aead)};
        auto extract = [&](const Bytes &salt, const char *label, const Bytes &ikm) {
            Bytes prk(nh);
            EXPECT_EQ(tsrn_hpke_labeled_extract(kctx, prk.data(), nh, salt.data(), salt.size(),
                                                "HPKE", suite.data(), suite.size(), label,
                                                ikm.data(), ikm.size()),
                      1);
            return prk;
        };
        auto expand = [&](const Bytes &prk, const char *label, const Bytes &info, size_t n) {
            Bytes out(n);
            // An export-only suite has nk and nn of 0; the library is then not called and the
            // result is an empty vector.
            if (n > 0) {
                EXPECT_EQ(tsrn_hpke_labeled_expand(kctx, out.data(), n, prk.data(), prk.size(),
                                                   "HPKE", suite.data(), suite.size(), label,
                                                   info.data(), info.size()),
                          1);
            }
            return out;
        };
        // Setups without a PSK lack these fields; empty values then go through the same steps.
        const Bytes psk = v.contains("psk") ? unhex(v["psk"]) : Bytes{};
        const Bytes psk_id = v.contains("psk_id") ? unhex(v["psk_id"]) : Bytes{};
        // The context is the mode byte, the PSK id hash and the info hash, in that order: 1 + 2 *
        // 32 = 65 bytes with SHA-256, 129 with SHA-512.
        Bytes context = {static_cast<unsigned char>(mode)};
        for (const Bytes &h : {extract({}, "psk_id_hash", psk_id),
                               extract({}, "info_hash", unhex(v["info"]))})
            context.insert(context.end(), h.begin(), h.end());
        EXPECT_EQ(hex(context), v["key_schedule_context"].get<std::string>());
        // The shared secret goes in as the salt and the PSK as the keying material; swapping them
        // gives another secret.
        const Bytes secret = extract(unhex(v["shared_secret"]), "secret", psk);
        EXPECT_EQ(hex(secret), v["secret"].get<std::string>());
        EXPECT_EQ(hex(expand(secret, "key", context, nk)), v["key"].get<std::string>());
        EXPECT_EQ(hex(expand(secret, "base_nonce", context, nn)),
                  v["base_nonce"].get<std::string>());
        // This secret is as long as the digest and serves in turn as the key for the exports
        // below.
        const Bytes exporter = expand(secret, "exp", context, nh);
        EXPECT_EQ(hex(exporter), v["exporter_secret"].get<std::string>());
        for (const auto &e : v["exports"])
            EXPECT_EQ(hex(expand(exporter, "sec", unhex(e["exporter_context"]), e["L"])),
                      e["exported_value"].get<std::string>());
        EVP_KDF_CTX_free(kctx);
    }
}

}  // namespace
