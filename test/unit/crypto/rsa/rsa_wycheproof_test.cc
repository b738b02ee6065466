// Wycheproof decryption vectors: RSAES-OAEP (two and three primes, every
// label and MGF1 digest pair) and RSAES-PKCS1-v1_5, with keys taken from the
// groups' raw private-key fields.
#include "rsa_test_util.h"
#include "wycheproof_json.h"
#include "wycheproof_rsa.h"

namespace {

using namespace rsatest;
using nlohmann::json;

// All eight named fields must be present, since operator[] on a const object cannot add a missing
// one.
Rsa key_of(const json &pk)
{
    // The braces fill KeyParts by position, in the order n, e, d, p, q, dp, dq, qinv, so
    // reordering that struct would silently mix up the parts. The last {} leaves extra empty, as a
    // two-prime key needs.
    KeyParts k{pk["modulus"], pk["publicExponent"], pk["privateExponent"], pk["prime1"],
               pk["prime2"], pk["exponent1"], pk["exponent2"], pk["coefficient"], {}};
    if (pk.contains("otherPrimeInfos"))
        for (const auto &x : pk["otherPrimeInfos"])
            k.extra.push_back({x[0], x[1], x[2]});
    return make_key(k);
}

using wycheproof_rsa::kOaepFiles;

// The raw private operation, then the OAEP check with the group's digests;
// an "acceptable" case may go either way.
TEST(RsaWycheproof, OaepDecryption)
{
    for (const char *file : kOaepFiles) {
        SCOPED_TRACE(file);
        const json doc = load_wycheproof(file);
        int checked = 0;
        for (const auto &g : doc["testGroups"]) {
            Rsa rsa = key_of(g["privateKey"]);
            Md md(EVP_MD_fetch(nullptr, g["sha"].get<std::string>().c_str(), nullptr));
            Md mgf(EVP_MD_fetch(nullptr, g["mgfSha"].get<std::string>().c_str(), nullptr));
            ASSERT_TRUE(md && mgf) << g["sha"] << " " << g["mgfSha"];
            const int num = RSA_modulus_bytes(rsa.get());
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                const Bytes ct = unhex(t["ct"]), label = unhex(t["label"]), msg = unhex(t["msg"]);
                const std::string result = t["result"];
                Bytes em(num), out(num);
                // Without padding the result is the whole block of num bytes, leading zeros
                // included. Any other r skips the OAEP check and is judged below as it stands.
                int r = RSA_decrypt_private((int)ct.size(), ct.data(), em.data(), rsa.get(),
                                            RSA_PAD_NONE);
                if (r == num)
                    r = RSA_padding_check_PKCS1_OAEP_mgf1(out.data(), num, em.data(), num, num,
                                                          label.data(), (int)label.size(), md.get(),
                                                          mgf.get());
                if (result == "valid") {
                    // This must be fatal: with r at -1 the range built next would end before it
                    // begins.
                    ASSERT_EQ(r, (int)msg.size());
                    EXPECT_EQ(Bytes(out.begin(), out.begin() + r), msg);
                } else if (result == "invalid") {
                    EXPECT_EQ(r, -1);
                }
                // Every refusal says why.
                if (r < 0) {
                    EXPECT_NE(ERR_peek_error(), 0u);
                }
                // Without this, an error from one case would satisfy the next case's check for a
                // reason.
                ERR_clear_error();
                checked++;
            }
        }
        EXPECT_GT(checked, 0);
    }
}

// With explicit padding (8) every case has its verdict; with implicit
// rejection (1) a bad padding gives the same answer on each call and no
// error, while a malformed ciphertext still fails.
TEST(RsaWycheproof, Pkcs1Decryption)
{
    for (const char *file :
         {"rsa_pkcs1_2048_test.json", "rsa_pkcs1_3072_test.json", "rsa_pkcs1_4096_test.json"}) {
        SCOPED_TRACE(file);
        const json doc = load_wycheproof(file);
        int implicit = 0;
        for (const auto &g : doc["testGroups"]) {
            Rsa rsa = key_of(g["privateKey"]);
            const int num = RSA_modulus_bytes(rsa.get());
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                const Bytes ct = unhex(t["ct"]), msg = unhex(t["msg"]);
                const std::string result = t["result"];
                const auto &flags = t["flags"];
                const bool malformed =
                    std::find(flags.begin(), flags.end(), "InvalidCiphertextFormat") != flags.end();
                Bytes out(num);
                // Drops whatever was queued earlier, so a reason found after the call comes from
                // the call itself.
                ERR_clear_error();
                const int r = RSA_decrypt_private((int)ct.size(), ct.data(), out.data(), rsa.get(),
                                                  RSA_PAD_PKCS1_NO_IMPLICIT_REJECT);
                if (result == "valid") {
                    ASSERT_EQ(r, (int)msg.size());
                    EXPECT_EQ(Bytes(out.begin(), out.begin() + r), msg);
                } else {
                    EXPECT_EQ(r, -1);
                    EXPECT_NE(ERR_peek_error(), 0u);
                }
                ERR_clear_error();

                // Both buffers start as zeros, so comparing them whole also covers the bytes after
                // the message.
                Bytes a(num), b(num);
                const int ra = RSA_decrypt_private((int)ct.size(), ct.data(), a.data(), rsa.get(),
                                                   RSA_PAD_PKCS1);
                const int rb = RSA_decrypt_private((int)ct.size(), ct.data(), b.data(), rsa.get(),
                                                   RSA_PAD_PKCS1);
                // The flag alone does not mean a refusal. With a 256-byte modulus, a flagged
                // ciphertext of 0 or 256 bytes must fail, while a flagged one of 255 bytes goes to
                // the last branch and must give a repeatable message.
                if (result == "valid") {
                    ASSERT_EQ(ra, (int)msg.size());
                    EXPECT_EQ(Bytes(a.begin(), a.begin() + ra), msg);
                } else if (malformed && (ct.empty() || ct.size() >= (size_t)num)) {
                    // Too long, empty, or not below n: refused with a reason.
                    EXPECT_EQ(ra, -1);
                    EXPECT_NE(ERR_peek_error(), 0u);
                } else {
                    ASSERT_GE(ra, 0);
                    // PKCS #1 v1.5 padding takes at least 11 bytes: two leading bytes, eight of
                    // filler and a zero separator. For a 256-byte modulus the substitute message
                    // is thus at most 245 bytes long.
                    EXPECT_LE(ra, num - 11);
                    ASSERT_EQ(ra, rb);
                    EXPECT_EQ(a, b);
                    // The queue was emptied before the two calls, so an entry here would reveal
                    // that one of them reported the bad padding.
                    EXPECT_EQ(ERR_peek_error(), 0u);
                    implicit++;
                }
                ERR_clear_error();
            }
        }
        // At least one case per file must reach the substitute-message branch, or the file has not
        // exercised it.
        EXPECT_GT(implicit, 0);
    }
}

}  // namespace
