// PKCS#8 private-key information (RFC 5208, RFC 5958): the Wycheproof keys
// decode and re-encode to the same bytes, the version rules, what a refused
// input leaves behind, field access, and the wipe of the key on release.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "alloc_hooks.h"
#include "asn1_test_util.h"
#include "crypto/x509_algor.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"
#include "wycheproof_rsa.h"

namespace {

nlohmann::json load_json(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel);
    EXPECT_TRUE(f.good()) << rel;
    return nlohmann::json::parse(f);
}

std::string encode(const PKCS8_PRIV_KEY_INFO *p8)
{
    return i2d_hex(i2d_PKCS8_PRIV_KEY_INFO, p8);
}

// Decodes all of der; nullptr (with the cursor left in place) on failure.
PKCS8_PRIV_KEY_INFO *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, (long)der.size());
    EXPECT_EQ(p, p8 != nullptr ? der.data() + der.size() : der.data());
    return p8;
}

int key_nid(const PKCS8_PRIV_KEY_INFO *p8)
{
    const ASN1_OBJECT *obj = nullptr;
    EXPECT_EQ(PKCS8_pkey_get0(&obj, nullptr, nullptr, nullptr, p8), 1);
    return OBJ_obj2nid(obj);
}

// Every Wycheproof RSA key (PKCS#1 and OAEP files, group field
// privateKeyPkcs8) and X25519/X448 key (test field "private").
TEST(Pkcs8, WycheproofKeysRoundTrip)
{
    struct KeyFile {
        const char *file;
        const char *key_sn;
    };
    std::vector<KeyFile> files;
    for (const char *oaep : wycheproof_rsa::kOaepTwoPrimeFiles)
        files.push_back({oaep, "rsaEncryption"});
    for (const KeyFile &more : std::initializer_list<KeyFile>{
        {"rsa_pkcs1_2048_test.json", "rsaEncryption"},
        {"rsa_pkcs1_3072_test.json", "rsaEncryption"},
        {"rsa_pkcs1_4096_test.json", "rsaEncryption"},
        {"rsa_pkcs1_1024_sig_gen_test.json", "rsaEncryption"},
        {"rsa_pkcs1_1536_sig_gen_test.json", "rsaEncryption"},
        {"rsa_pkcs1_2048_sig_gen_test.json", "rsaEncryption"},
        {"rsa_pkcs1_3072_sig_gen_test.json", "rsaEncryption"},
        {"rsa_pkcs1_4096_sig_gen_test.json", "rsaEncryption"},
        {"x25519_asn_test.json", "X25519"},
        {"x448_asn_test.json", "X448"},
         })
        files.push_back(more);
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        const nlohmann::json doc = load_json(std::string("wycheproof/") + f.file);
        std::vector<std::string> keys;
        for (const auto &g : doc["testGroups"]) {
            if (g.contains("privateKeyPkcs8"))
                keys.push_back(g["privateKeyPkcs8"].get<std::string>());
            for (const auto &t : g["tests"])
                if (t.contains("private"))
                    keys.push_back(t["private"].get<std::string>());
        }
        ASSERT_FALSE(keys.empty());
        for (const std::string &k : keys) {
            SCOPED_TRACE(k.substr(0, 64));
            const Bytes der = hex(k);
            PKCS8_PRIV_KEY_INFO *p8 = decode(der);
            ASSERT_NE(p8, nullptr);
            EXPECT_EQ(encode(p8), tohex(der));
            EXPECT_EQ(key_nid(p8), OBJ_sn2nid(f.key_sn));
            PKCS8_PRIV_KEY_INFO_free(p8);
        }
    }
    EXPECT_EQ(ERR_peek_error(), 0UL);
}

// A small key record: version, X25519 identifier, the key octets DE AD BE EF,
// then optional attributes and public key.
#define P8_ALG "30 05 06 03 2B 65 6E 04 04 DE AD BE EF"
#define P8_ATTRS "A0 0C 30 0A 06 03 55 04 03 31 03 0C 01 61"
#define P8_KPUB "81 03 00 AA BB"

// RFC 5958: version 0 (v1) has no public key; version 1 (v2) may have one;
// other versions are refused, as are the record's structural faults.
TEST(Pkcs8, VersionRulesAndBadInput)
{
    const struct {
        const char *der;
        bool ok;
    } cases[] = {
        {"30 10 02 01 00 " P8_ALG, true},
        {"30 10 02 01 01 " P8_ALG, true},
        {"30 1E 02 01 00 " P8_ALG " " P8_ATTRS, true},
        {"30 15 02 01 01 " P8_ALG " " P8_KPUB, true},
        {"30 23 02 01 01 " P8_ALG " " P8_ATTRS " " P8_KPUB, true},
        {"30 15 02 01 00 " P8_ALG " " P8_KPUB, false},             // v1 with public key
        {"30 10 02 01 02 " P8_ALG, false},                         // version 2
        {"30 10 02 01 FF " P8_ALG, false},                         // version -1
        {"30 18 02 09 01 00 00 00 00 00 00 00 00 " P8_ALG, false}, // does not fit a long
        {"30 0A 02 01 00 30 05 06 03 2B 65 6E", false},            // no key octets
        {"30 10 02 01 00 30 05 06 03 2B 65 6E 04 05 DE AD BE EF", false},  // short content
        {"30 11 02 01 00 " P8_ALG " 00", false},                   // trailing octet inside
        {"30 15 02 01 01 " P8_ALG " 82 03 00 AA BB", false},       // unknown [2] field
        {"30 23 02 01 01 " P8_ALG " " P8_KPUB " " P8_ATTRS, false},  // fields out of order
        {"31 10 02 01 00 " P8_ALG, false},                         // SET, not SEQUENCE
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.der);
        ERR_clear_error();
        const Bytes der = hex(c.der);
        // A failure leaves the caller's value and cursor as they were.
        PKCS8_PRIV_KEY_INFO *mine = PKCS8_PRIV_KEY_INFO_new();
        PKCS8_PRIV_KEY_INFO *held = mine;
        const unsigned char *p = der.data();
        PKCS8_PRIV_KEY_INFO *got = d2i_PKCS8_PRIV_KEY_INFO(&held, &p, (long)der.size());
        EXPECT_EQ(got != nullptr, c.ok);
        if (c.ok) {
            EXPECT_EQ(held, got);
            EXPECT_EQ(p, der.data() + der.size());
            EXPECT_EQ(encode(got), tohex(der));
            EXPECT_EQ(ERR_peek_error(), 0UL);
        } else {
            EXPECT_EQ(held, mine);
            EXPECT_EQ(p, der.data());
            EXPECT_EQ(ERR_GET_LIB(ERR_peek_last_error()), ERR_LIB_ASN1);
        }
        PKCS8_PRIV_KEY_INFO_free(held);
    }
    ERR_clear_error();
}

TEST(Pkcs8, Get0AndSet0)
{
    const Bytes der = hex("30 15 02 01 01 " P8_ALG " " P8_KPUB);
    PKCS8_PRIV_KEY_INFO *p8 = decode(der);
    ASSERT_NE(p8, nullptr);
    const ASN1_OBJECT *obj = nullptr;
    const unsigned char *key = nullptr;
    int keylen = -1;
    const X509_ALGOR *alg = nullptr;
    ASSERT_EQ(PKCS8_pkey_get0(&obj, &key, &keylen, &alg, p8), 1);
    EXPECT_EQ(OBJ_obj2nid(obj), OBJ_sn2nid("X25519"));
    EXPECT_EQ(tohex(key, (size_t)keylen), "DE AD BE EF");
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg->parameter, nullptr);
    EXPECT_EQ(p8->kpub->length, 2);

    // Version 2 is refused and nothing changes (the caller keeps what it
    // passed).
    unsigned char *enc = static_cast<unsigned char *>(TSRN_malloc(3));
    ASSERT_NE(enc, nullptr);
    memcpy(enc, "\x01\x02\x03", 3);
    ASN1_OBJECT *x448 = OBJ_nid2obj(OBJ_sn2nid("X448"));
    EXPECT_EQ(PKCS8_pkey_set0(p8, x448, 2, V_ASN1_UNDEF, nullptr, enc, 3), 0);
    EXPECT_EQ(last_reason(), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    EXPECT_EQ(encode(p8), tohex(der));

    // A negative version keeps the version; the key and identifier change.
    ASSERT_EQ(PKCS8_pkey_set0(p8, x448, -1, V_ASN1_NULL, nullptr, enc, 3), 1);
    EXPECT_EQ(encode(p8),
              tohex(hex("30 16 02 01 01 30 07 06 03 2B 65 6F 05 00 04 03 01 02 03 " P8_KPUB)));
    ASSERT_EQ(PKCS8_pkey_set0(p8, x448, 0, 0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(ASN1_INTEGER_get(p8->version), 0);
    PKCS8_PRIV_KEY_INFO_free(p8);
}

// The key octets are zero when their block is released, also when a decode
// fails after they were read.
TEST(Pkcs8, KeyWipedOnRelease)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    // 37 key octets of A5; the structure is refused afterwards when it
    // claims version 0 and carries a public key.
    std::string key_hex;
    for (int i = 0; i < 37; i++)
        key_hex += i ? " A5" : "A5";
    const std::string good = "30 31 02 01 00 30 05 06 03 2B 65 6E 04 25 " + key_hex;
    const std::string bad = "30 36 02 01 00 30 05 06 03 2B 65 6E 04 25 " + key_hex + " " P8_KPUB;
    for (const std::string &h : {good, bad}) {
        SCOPED_TRACE(h.substr(0, 8));
        const Bytes der = hex(h);
        tsrn_test::alloc_track(true);
        PKCS8_PRIV_KEY_INFO *p8 = decode(der);
        EXPECT_EQ(p8 != nullptr, h == good);
        PKCS8_PRIV_KEY_INFO_free(p8);
        tsrn_test::alloc_track(false);
        int key_blocks = 0;
        for (const auto &b : tsrn_test::alloc_released_take()) {
            if (b.size == 37 || b.size == 38) {
                key_blocks++;
                EXPECT_TRUE(b.zero) << "a block of " << b.size << " octets was not wiped";
            }
        }
        EXPECT_GE(key_blocks, 1);
    }
    ERR_clear_error();
}

// A copy goes through an encoding of the whole record: that encoding holds
// the key too and is wiped before it is released.
TEST(Pkcs8, CopyWipesItsEncoding)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    std::string key_hex;
    for (int i = 0; i < 37; i++)
        key_hex += i ? " A5" : "A5";
    const Bytes der = hex("30 31 02 01 00 30 05 06 03 2B 65 6E 04 25 " + key_hex);
    PKCS8_PRIV_KEY_INFO *p8 = decode(der);
    ASSERT_NE(p8, nullptr);
    tsrn_test::alloc_track(true);
    void *copy = ASN1_item_dup(PKCS8_PRIV_KEY_INFO_it(), p8);
    tsrn_test::alloc_track(false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(encode(static_cast<PKCS8_PRIV_KEY_INFO *>(copy)), tohex(der));
    int encodings = 0;
    for (const auto &b : tsrn_test::alloc_released_take()) {
        if (b.size == der.size()) {
            encodings++;
            EXPECT_TRUE(b.zero) << "the copy's encoding was released unwiped";
        }
    }
    EXPECT_EQ(encodings, 1);
    PKCS8_PRIV_KEY_INFO_free(static_cast<PKCS8_PRIV_KEY_INFO *>(copy));
    PKCS8_PRIV_KEY_INFO_free(p8);
}

// Every allocation of a decode into a caller's value fails in turn: the
// caller's value and the cursor stay as they were and nothing is left over.
TEST(Pkcs8, AllocationFailuresLeaveCallerAlone)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    const Bytes der = hex("30 23 02 01 01 " P8_ALG " " P8_ATTRS " " P8_KPUB);
    const Bytes alg_der = hex("30 1A 06 09 2A 86 48 86 F7 0D 01 01 08 30 0D 06 09 60 86 48 01 65 "
                              "03 04 02 01 05 00");
    tsrn_test::alloc_track(true);
    PKCS8_PRIV_KEY_INFO *mine = PKCS8_PRIV_KEY_INFO_new();
    X509_ALGOR *alg = X509_ALGOR_new();
    ASSERT_TRUE(mine != nullptr && alg != nullptr);
    long runs = tsrn_test::alloc_fail_sweep([&] {
        PKCS8_PRIV_KEY_INFO *held = mine;
        const unsigned char *p = der.data();
        if (d2i_PKCS8_PRIV_KEY_INFO(&held, &p, (long)der.size()) == nullptr) {
            EXPECT_EQ(held, mine);
            EXPECT_EQ(p, der.data());
            EXPECT_NE(ERR_peek_error(), 0UL);
        }
        mine = held;
        X509_ALGOR *outer = alg;
        p = alg_der.data();
        if (d2i_X509_ALGOR(&outer, &p, (long)alg_der.size()) == nullptr) {
            EXPECT_EQ(outer, alg);
            EXPECT_EQ(p, alg_der.data());
        } else {
            X509_ALGOR_free(tsrn_x509_algor_mgf1_decode(outer));
        }
        alg = outer;
        ERR_clear_error();
    });
    EXPECT_GT(runs, 3);
    PKCS8_PRIV_KEY_INFO_free(mine);
    X509_ALGOR_free(alg);
    // Left over: only the error queue's own blocks, which carry no site.
    std::vector<std::string> left;
    for (const std::string &site : tsrn_test::alloc_tracked_live_sites())
        if (site.rfind("?:", 0) != 0)
            left.push_back(site);
    tsrn_test::alloc_track(false);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

}  // namespace

#undef P8_ALG
#undef P8_ATTRS
#undef P8_KPUB
