// Wycheproof signature vectors: RSASSA-PKCS1-v1_5 verification (2048 to
// 8192 bits, SHA-2 and SHA-3) and generation (the exact signatures),
// RSASSA-PSS verification (plain, with parameters in the key's identifier,
// and the miscellaneous salt and digest mixes). Keys are read with the DER
// readers: RSAPublicKey and PKCS#8.
#include "crypto/x509_algor.h"
#include "rsa_test_util.h"
#include "wycheproof_json.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

using namespace rsatest;
using nlohmann::json;

// Wycheproof digest names to fetch names.
std::string fetch_name(const std::string &w)
{
    // Must come before the prefix rule, which would turn SHA-1 into SHA2-1.
    if (w == "SHA-1")
        return "SHA1";
    // rfind with position 0 asks whether the name starts with the prefix. SHA-512/256 becomes
    // SHA2-512/256, while SHA3-256 has no dash after SHA and passes through unchanged.
    if (w.rfind("SHA-", 0) == 0)
        return "SHA2-" + w.substr(4);
    return w;
}

Md fetch(const std::string &w)
{
    Md md(EVP_MD_fetch(nullptr, fetch_name(w).c_str(), nullptr));
    // Names the digest that could not be fetched. EXPECT lets the function still return its value,
    // here a null one.
    EXPECT_NE(md, nullptr) << w;
    return md;
}

Bytes digest(const EVP_MD *md, const Bytes &msg)
{
    // Sized for the largest digest and cut to the real length at the end.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    // The steps must run in this order, and && stops at the first that fails. len then stays 0 and
    // the caller gets an empty digest along with the recorded failure.
    EXPECT_TRUE(EVP_DigestInit_ex(c, md, nullptr) && EVP_DigestUpdate(c, msg.data(), msg.size()) &&
                EVP_DigestFinal_ex(c, out.data(), &len));
    EVP_MD_CTX_free(c);
    out.resize(len);
    return out;
}

// The RSAPublicKey read from its DER, which must encode back to the same
// bytes.
Rsa public_key(const std::string &hex)
{
    const Bytes der = unhex(hex);
    const unsigned char *p = der.data();
    Rsa rsa(RSA_public_key_from_der(nullptr, &p, (long)der.size()));
    EXPECT_NE(rsa, nullptr);
    // EXPECT does not stop the function, so a failed read has to leave here before the key is
    // encoded. Callers check for null again.
    if (rsa == nullptr)
        return rsa;
    // The reader moves p past what it used, so p at the end means that no bytes were left over.
    EXPECT_EQ(p, der.data() + der.size());
    unsigned char *out = nullptr;
    const int len = RSA_public_key_to_der(rsa.get(), &out);
    // A failed encoding has a negative length. The clamp makes it an empty range that cannot equal
    // der.
    EXPECT_EQ(Bytes(out, out + std::max(len, 0)), der);
    TSRN_free(out);
    return rsa;
}

// Splits a DER TLV at *p; returns the whole element and moves past it.
Bytes take_tlv(const unsigned char *&p, bool enter = false)
{
    // Needs a complete element with a one-byte tag at p, since the length is taken as it stands.
    const unsigned char *start = p;
    p++;
    size_t len = *p++;
    // The long form: the low seven bits count the length bytes that follow, highest first. For 82
    // 01 0a, n is 2 and len becomes 0x010a = 266. Below 0x80 the byte is the length itself.
    if (len & 0x80) {
        const int n = len & 0x7f;
        len = 0;
        for (int i = 0; i < n; i++)
            len = (len << 8) | *p++;
    }
    const unsigned char *body = p;
    // With enter set, p stops right behind the header, so the next call reads the first element
    // inside. The returned bytes are the whole element in both cases.
    p = enter ? body : body + len;
    return Bytes(start, body + len);
}

// The AlgorithmIdentifier of a SubjectPublicKeyInfo.
X509_ALGOR *spki_algorithm(const std::string &hex)
{
    const Bytes der = unhex(hex);
    const unsigned char *p = der.data();
    // Called just to step into the outer sequence, so its result is dropped. The first element
    // inside is the AlgorithmIdentifier.
    take_tlv(p, true);
    const Bytes alg = take_tlv(p);
    const unsigned char *q = alg.data();
    // The caller owns the result and frees it.
    return d2i_X509_ALGOR(nullptr, &q, (long)alg.size());
}

// Verification as a signature scheme runs it: the signature must be as
// long as the modulus (-1 when it is not: refused before any RSA code
// runs), the raw public operation opens it, EMSA-PSS checks the block.
int pss_verify(RSA *rsa, const EVP_MD *md, const EVP_MD *mgf1, int slen, const Bytes &mhash,
               const Bytes &sig)
{
    const int num = RSA_modulus_bytes(rsa);
    // Keeps a wrong length apart from a refusal by the RSA code: the RSA code has not run, so
    // there is no error reason to look for.
    if ((int)sig.size() != num)
        return -1;
    Bytes em(num);
    // Without padding the operation gives back the full block, so anything but num is a failure.
    if (RSA_decrypt_public(num, sig.data(), em.data(), rsa, RSA_PAD_NONE) != num)
        return 0;
    // slen is this function's own copy, so the length written back does not reach the caller.
    return tsrn_rsa_verify_PKCS1_PSS_mgf1(rsa, mhash.data(), md, mgf1, em.data(), &slen);
}

// A refusal of the RSA code leaves a reason.
void expect_verdict(const json &t, int r)
{
    // Taken before the next line folds -1 into 0, after which the two kinds of refusal look alike.
    const bool screened = r < 0;
    r = std::max(r, 0);
    const std::string result = t["result"];
    // Any other result in the file leaves the verdict open, but a refusal must still give its
    // reason.
    if (result == "valid") {
        EXPECT_EQ(r, 1);
    } else if (result == "invalid") {
        EXPECT_EQ(r, 0);
    }
    if (r != 1 && !screened) {
        EXPECT_NE(ERR_peek_error(), 0u);
    }
    // Each vector starts with an empty queue. Otherwise an old error could stand in for a missing
    // one.
    ERR_clear_error();
}

const char *const kPkcs1VerifyFiles[] = {
    "rsa_signature_2048_sha224_test.json",     "rsa_signature_2048_sha256_test.json",
    "rsa_signature_2048_sha384_test.json",     "rsa_signature_2048_sha3_224_test.json",
    "rsa_signature_2048_sha3_256_test.json",   "rsa_signature_2048_sha3_384_test.json",
    "rsa_signature_2048_sha3_512_test.json",   "rsa_signature_2048_sha512_224_test.json",
    "rsa_signature_2048_sha512_256_test.json", "rsa_signature_2048_sha512_test.json",
    "rsa_signature_3072_sha256_test.json",     "rsa_signature_3072_sha384_test.json",
    "rsa_signature_3072_sha3_256_test.json",   "rsa_signature_3072_sha3_384_test.json",
    "rsa_signature_3072_sha3_512_test.json",   "rsa_signature_3072_sha512_256_test.json",
    "rsa_signature_3072_sha512_test.json",     "rsa_signature_4096_sha256_test.json",
    "rsa_signature_4096_sha384_test.json",     "rsa_signature_4096_sha512_256_test.json",
    "rsa_signature_4096_sha512_test.json",     "rsa_signature_8192_sha256_test.json",
    "rsa_signature_8192_sha384_test.json",     "rsa_signature_8192_sha512_test.json",
};

TEST(RsaSigWycheproof, Pkcs1Verification)
{
    for (const char *file : kPkcs1VerifyFiles) {
        SCOPED_TRACE(file);
        const json doc = load_wycheproof(file);
        for (const auto &g : doc["testGroups"]) {
            Rsa rsa = public_key(g["publicKeyAsn"]);
            ASSERT_NE(rsa, nullptr);
            Md md = fetch(g["sha"]);
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                const Bytes h = digest(md.get(), unhex(t["msg"])), sig = unhex(t["sig"]);
                // The type number of the digest selects the DigestInfo to expect. Signatures of a
                // wrong length go in as they are, since this call checks the length itself and
                // must leave a reason.
                const int r = RSA_verify_digest(EVP_MD_get_type(md.get()), h.data(),
                                                (unsigned int)h.size(), sig.data(),
                                                (unsigned int)sig.size(), rsa.get());
                expect_verdict(t, r);
            }
        }
    }
}

// Signing with keys read from PKCS#8 gives Wycheproof's signatures byte for
// byte; the PKCS#8 structure rebuilt from the key is the one read.
TEST(RsaSigWycheproof, Pkcs1Generation)
{
    for (const char *file :
         {"rsa_pkcs1_1024_sig_gen_test.json", "rsa_pkcs1_1536_sig_gen_test.json",
          "rsa_pkcs1_2048_sig_gen_test.json", "rsa_pkcs1_3072_sig_gen_test.json",
          "rsa_pkcs1_4096_sig_gen_test.json"}) {
        SCOPED_TRACE(file);
        const json doc = load_wycheproof(file);
        for (const auto &g : doc["testGroups"]) {
            const Bytes p8der = unhex(g["privateKeyPkcs8"]);
            const unsigned char *p = p8der.data();
            PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, (long)p8der.size());
            ASSERT_NE(p8, nullptr);
            // The key stays in use after p8 is freed below.
            Rsa rsa(tsrn_rsa_key_from_pkcs8(p8, nullptr, nullptr));
            ASSERT_NE(rsa, nullptr);
            // No type bits set means a plain RSA key, not one bound to PSS.
            EXPECT_EQ(RSA_query_flags(rsa.get(), RSA_TYPE_MASK), 0);

            unsigned char *keyder = nullptr;
            const int keylen = RSA_private_key_to_der(rsa.get(), &keyder);
            ASSERT_GT(keylen, 0);
            PKCS8_PRIV_KEY_INFO *again = PKCS8_PRIV_KEY_INFO_new();
            // Hands keyder over to the new structure, so it is freed with it and not on its own.
            // The NULL parameter and version 0 are needed for the bytes to match those read.
            ASSERT_EQ(PKCS8_pkey_set0(again, OBJ_nid2obj(TSRN_NID_RSA), 0, V_ASN1_NULL, nullptr,
                                      keyder, keylen),
                      1);
            unsigned char *p8out = nullptr;
            const int p8len = i2d_PKCS8_PRIV_KEY_INFO(again, &p8out);
            // Equal bytes show that reading the key lost nothing, including the private values
            // inside.
            EXPECT_EQ(Bytes(p8out, p8out + std::max(p8len, 0)), p8der);
            TSRN_free(p8out);
            PKCS8_PRIV_KEY_INFO_free(again);
            PKCS8_PRIV_KEY_INFO_free(p8);

            Md md = fetch(g["sha"]);
            const int nid = EVP_MD_get_type(md.get());
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                const Bytes h = digest(md.get(), unhex(t["msg"]));
                Bytes sig(RSA_modulus_bytes(rsa.get()));
                unsigned int siglen = 0;
                ASSERT_EQ(RSA_sign(nid, h.data(), (unsigned int)h.size(), sig.data(), &siglen,
                                   rsa.get()),
                          1);
                // PKCS#1 v1.5 signing uses no random input, so digest and key fix the signature
                // and it can be compared exactly.
                EXPECT_EQ(Bytes(sig.begin(), sig.begin() + siglen), unhex(t["sig"]));
                // Also runs the fresh signature through the verifier, using the public half of the
                // same key.
                EXPECT_EQ(RSA_verify_digest(nid, h.data(), (unsigned int)h.size(), sig.data(),
                                            siglen, rsa.get()),
                          1);
            }
        }
    }
}

const char *const kPssFiles[] = {
    "rsa_pss_2048_sha1_mgf1_20_test.json",       "rsa_pss_2048_sha256_mgf1_0_test.json",
    "rsa_pss_2048_sha256_mgf1_32_test.json",     "rsa_pss_2048_sha256_mgf1sha1_20_test.json",
    "rsa_pss_2048_sha384_mgf1_48_test.json",     "rsa_pss_2048_sha512_224_mgf1_28_test.json",
    "rsa_pss_2048_sha512_256_mgf1_32_test.json", "rsa_pss_3072_sha256_mgf1_32_test.json",
    "rsa_pss_4096_sha256_mgf1_32_test.json",     "rsa_pss_4096_sha384_mgf1_48_test.json",
    "rsa_pss_4096_sha512_mgf1_32_test.json",     "rsa_pss_4096_sha512_mgf1_64_test.json",
    "rsa_pss_misc_test.json",
};

const char *const kPssParamsFiles[] = {
    "rsa_pss_2048_sha1_mgf1_20_params_test.json",
    "rsa_pss_2048_sha256_mgf1_0_params_test.json",
    "rsa_pss_2048_sha256_mgf1_32_params_test.json",
    "rsa_pss_2048_sha512_mgf1sha256_32_params_test.json",
    "rsa_pss_3072_sha256_mgf1_32_params_test.json",
    "rsa_pss_4096_sha512_mgf1_32_params_test.json",
    "rsa_pss_4096_sha512_mgf1_64_params_test.json",
    "rsa_pss_misc_params_test.json",
};

void run_pss_group(const json &g, RSA *rsa)
{
    // The mask digest is fetched separately because it may differ from the message digest, as in
    // the files with SHA-256 and MGF1 over SHA-1.
    Md md = fetch(g["sha"]), mgf1 = fetch(g["mgfSha"]);
    // An exact length rather than an automatic code, so a signature with another salt length is
    // refused.
    const int slen = g["sLen"];
    for (const auto &t : g["tests"]) {
        SCOPED_TRACE(t["tcId"].get<int>());
        const Bytes h = digest(md.get(), unhex(t["msg"]));
        expect_verdict(t, pss_verify(rsa, md.get(), mgf1.get(), slen, h, unhex(t["sig"])));
    }
}

TEST(RsaSigWycheproof, PssVerification)
{
    for (const char *file : kPssFiles) {
        SCOPED_TRACE(file);
        const json doc = load_wycheproof(file);
        for (const auto &g : doc["testGroups"]) {
            Rsa rsa = public_key(g["publicKeyAsn"]);
            // ASSERT leaves the whole test, so one unreadable key also ends the remaining groups
            // and files.
            ASSERT_NE(rsa, nullptr);
            run_pss_group(g, rsa.get());
        }
    }
}

// The key's identifier carries the group's parameters: decoding them into
// the key gives its restriction, and the DER parameters re-encode to the
// bytes read. The signatures are then checked under that restriction.
TEST(RsaSigWycheproof, PssWithParameters)
{
    for (const char *file : kPssParamsFiles) {
        SCOPED_TRACE(file);
        const json doc = load_wycheproof(file);
        for (const auto &g : doc["testGroups"]) {
            Rsa rsa = public_key(g["publicKeyAsn"]);
            ASSERT_NE(rsa, nullptr);
            // The two fields hold the same kind of key in different wrappings: publicKeyAsn is the
            // bare RSAPublicKey, publicKeyDer the SubjectPublicKeyInfo that also carries the
            // identifier.
            X509_ALGOR *alg = spki_algorithm(g["publicKeyDer"]);
            ASSERT_NE(alg, nullptr);
            ASSERT_EQ(tsrn_rsa_param_decode(rsa.get(), alg), 1);
            // Decoding must succeed for any identifier, but the record is compared just for those
            // that name RSASSA-PSS.
            if (OBJ_obj2nid(alg->algorithm) == TSRN_NID_RSASSA_PSS) {
                Md md = fetch(g["sha"]), mgf1 = fetch(g["mgfSha"]);
                // Points into the key and is not freed here.
                const RSA_PSS_RESTRICTION *rec = tsrn_rsa_pss_restriction_of_key(rsa.get());
                EXPECT_EQ(rec->hash_nid, EVP_MD_get_type(md.get()));
                EXPECT_EQ(rec->mgf1_hash_nid, EVP_MD_get_type(mgf1.get()));
                EXPECT_EQ(rec->salt_len, g["sLen"].get<int>());
                EXPECT_EQ(rec->trailer_field, 1);
                EXPECT_EQ(rec->mgf_nid, TSRN_NID_MGF1);

                const ASN1_STRING *seq = alg->parameter->value.sequence;
                // The string holds the complete sequence with its tag and length, so it can go
                // straight to the decoder. The decoder moves p, which is why the comparison below
                // fetches the start again.
                const unsigned char *p = ASN1_STRING_get0_data(seq);
                RSA_PSS_PARAMS *pss =
                    d2i_RSA_PSS_PARAMS(nullptr, &p, ASN1_STRING_get_length(seq));
                ASSERT_NE(pss, nullptr);
                unsigned char *out = nullptr;
                const int len = i2d_RSA_PSS_PARAMS(pss, &out);
                EXPECT_EQ(Bytes(out, out + std::max(len, 0)),
                          Bytes(ASN1_STRING_get0_data(seq),
                                ASN1_STRING_get0_data(seq) + ASN1_STRING_get_length(seq)));
                TSRN_free(out);
                RSA_PSS_PARAMS_release(pss);
            }
            X509_ALGOR_free(alg);
            // Works after alg is freed, as the key does not depend on it. The group's digests and
            // salt length are passed explicitly; for RSASSA-PSS identifiers the checks above have
            // shown them equal to the key's restriction.
            run_pss_group(g, rsa.get());
        }
    }
}

}  // namespace
