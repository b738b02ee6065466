// ML-DSA and ML-KEM key codecs: the six PKCS#8 layouts read and written
// byte for byte around the NIST key-generation answers, the format
// preference strings, the SubjectPublicKeyInfo prefix and the text printers.
#include <cstring>
#include <functional>

#include "../../../../../providers/encode_decode/ml_codecs.h"
#include "../../keymgmt/pq/pq_test_util.h"

namespace {

using namespace pqtest;
using kmtest::take_error;

// DER of a PrivateKeyInfo { 0, { oid [, NULL] }, OCTET STRING octets }.
Bytes der_len(size_t n)
{
    // DER length octets take the shortest form: one byte below 128, 0x81 plus one byte below 256,
    // and 0x82 plus two bytes beyond that. 1312 becomes 82 05 20. Only two length bytes are
    // written, so n must stay at or below 65535.
    if (n < 0x80)
        return {(unsigned char)n};
    if (n < 0x100)
        return {0x81, (unsigned char)n};
    return {0x82, (unsigned char)(n >> 8), (unsigned char)n};
}

// Computes the length from the finished body, so nested structures have to be built from the
// inside out, as p8 does.
Bytes tlv(unsigned char tag, const Bytes &body)
{
    Bytes out = {tag};
    Bytes l = der_len(body.size());
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The OID is 2.16.840.1.101.3.4.family.arc, where family 3 holds the signature algorithms and 4
// the KEMs. octets goes into the OCTET STRING as is, so an inner tag, if the layout has one, must
// already be part of it.
Bytes p8(unsigned char family, unsigned char arc, const Bytes &octets, bool null_param = false)
{
    Bytes alg = tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, family, arc});
    // 05 00 is a DER NULL. It has to be added before alg is wrapped, so that the SEQUENCE length
    // counts it.
    if (null_param)
        alg.insert(alg.end(), {0x05, 0x00});
    Bytes body = {0x02, 0x01, 0x00};
    Bytes a = tlv(0x30, alg), o = tlv(0x04, octets);
    body.insert(body.end(), a.begin(), a.end());
    body.insert(body.end(), o.begin(), o.end());
    return tlv(0x30, body);
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Supplies the two length bytes that follow a literal 0x82 in the layouts.
Bytes be16(size_t n)
{
    return {(unsigned char)(n >> 8), (unsigned char)n};
}

// The six private-key layouts, built from their parts.
std::vector<std::pair<const char *, Bytes>> layouts(const Bytes &seed, const Bytes &priv,
                                                    const Bytes &pub)
{
    // The body of the seed-priv SEQUENCE: two OCTET STRINGs, the seed with a one-byte length and
    // the private key with a two-byte one. For ML-DSA-44 that is 2 + 32 + 4 + 2560 = 2598 bytes.
    const Bytes seed_priv = cat({{0x04, (unsigned char)seed.size()}, seed, {0x04, 0x82},
                                 be16(priv.size()), priv});
    // The names double as the format strings handed to the writers, so they must match the codec's
    // own spelling. The two bare layouts have no inner tag, which leaves their length as what
    // tells them apart; oqskeypair puts private and public key in one OCTET STRING.
    return {{"seed-priv", cat({{0x30, 0x82}, be16(seed_priv.size()), seed_priv})},
            {"priv-only", cat({{0x04, 0x82}, be16(priv.size()), priv})},
            {"oqskeypair", cat({{0x04, 0x82}, be16(priv.size() + pub.size()), priv, pub})},
            {"seed-only", cat({{0x80, (unsigned char)seed.size()}, seed})},
            {"bare-priv", priv},
            {"bare-seed", seed}};
}

class MlCodecsTest : public DefaultProviderTest {
  protected:
    // Turns a decoded key into a loaded one through the keymgmt LOAD entry of the named parameter
    // set. The reference passed is the address of a pointer, with the size of a pointer. The tests
    // free only the key returned here and do not touch prekey afterwards.
    void *load(const char *set, void *prekey)
    {
        using LoadFn = void *(const void *, size_t);
        void *ref = prekey;
        return entry<LoadFn>(dispatch_of(prov, TSRN_OP_KEYMGMT, set), TSRN_FUNC_KEYMGMT_LOAD)(
            &ref, sizeof(ref));
    }
};

TEST_F(MlCodecsTest, MlDsaLayoutsReadAndWriteByteExact)
{
    auto j = load_json("acvp/ML-DSA-keyGen-FIPS204.json");
    ConfigProvCtx cfg(libctx);
    for (const auto &g : j["testGroups"]) {
        const std::string set = g["parameterSet"];
        // The three type numbers are consecutive, and the OID arc is derived from that: ML-DSA-65
        // is 1458, which gives 0x11 + 1 = 0x12.
        const int type = set == "ML-DSA-44" ? 1457 : set == "ML-DSA-65" ? 1458 : 1459;
        const auto &t = g["tests"][0];
        const Bytes seed = hex(t["seed"]), sk = hex(t["sk"]), pk = hex(t["pk"]);
        for (const auto &[name, octets] : layouts(seed, sk, pk)) {
            const Bytes der = p8(0x03, (unsigned char)(0x11 + type - 1457), octets);
            ML_DSA_KEY *pre = tsrn_ml_dsa_d2i_PKCS8(der.data(), der.size(), type, cfg.provctx(),
                                                    nullptr);
            ASSERT_NE(pre, nullptr) << set << " " << name;
            auto *key = static_cast<ML_DSA_KEY *>(load(set.c_str(), pre));
            ASSERT_NE(key, nullptr) << set << " " << name;
            // Whatever the layout carried, the loaded key must hold both halves: seed-only input
            // has to be expanded, and bare-priv input has to have its public key recomputed.
            EXPECT_EQ(Bytes(tsrn_ml_dsa_key_get_priv(key), tsrn_ml_dsa_key_get_priv(key) + sk.size()),
                      sk);
            EXPECT_EQ(Bytes(tsrn_ml_dsa_key_get_pub(key), tsrn_ml_dsa_key_get_pub(key) + pk.size()),
                      pk);
            // Written back in the same layout.
            unsigned char *out = nullptr;
            // The last argument forces the output layout. The result is the content of the PKCS#8
            // OCTET STRING without the outer wrapping, so it is compared with octets and not with
            // der.
            const int len = tsrn_ml_dsa_i2d_prvkey(key, &out, cfg.provctx(), name);
            ASSERT_GT(len, 0) << name;
            EXPECT_EQ(Bytes(out, out + len), octets) << set << " " << name;
            // The buffer holds private key material, so it is wiped as it is freed; the length
            // must be the one the writer returned.
            TSRN_secure_clear_free(out, (size_t)len);
            tsrn_ml_dsa_key_free(key);
        }
    }
}

TEST_F(MlCodecsTest, MlKemLayoutsReadAndWriteByteExact)
{
    auto j = load_json("acvp/ML-KEM-keyGen-FIPS203.json");
    ConfigProvCtx cfg(libctx);
    for (const auto &g : j["testGroups"]) {
        const std::string set = g["parameterSet"];
        const int type = set == "ML-KEM-512"   ? ML_KEM_512_TYPE
                         : set == "ML-KEM-768" ? ML_KEM_768_TYPE
                                               : ML_KEM_1024_TYPE;
        const auto &t = g["tests"][0];
        // An ML-KEM seed is d followed by z, 64 bytes in all, so its length byte in the layouts is
        // 0x40 rather than 0x20.
        const Bytes seed = cat({hex(t["d"]), hex(t["z"])}), dk = hex(t["dk"]), ek = hex(t["ek"]);
        for (const auto &[name, octets] : layouts(seed, dk, ek)) {
            // Arcs 1, 2 and 3 stand for ML-KEM-512, 768 and 1024, which relies on the three type
            // constants being consecutive.
            const Bytes der = p8(0x04, (unsigned char)(1 + type - ML_KEM_512_TYPE), octets);
            ML_KEM_KEY *pre = tsrn_ml_kem_d2i_PKCS8(der.data(), der.size(), type, cfg.provctx(),
                                                    nullptr);
            ASSERT_NE(pre, nullptr) << set << " " << name;
            auto *key = static_cast<ML_KEM_KEY *>(load(set.c_str(), pre));
            ASSERT_NE(key, nullptr) << set << " " << name;
            unsigned char *out = nullptr;
            const int len = tsrn_ml_kem_i2d_prvkey(key, &out, cfg.provctx(), name);
            ASSERT_GT(len, 0) << name;
            EXPECT_EQ(Bytes(out, out + len), octets) << set << " " << name;
            TSRN_secure_clear_free(out, (size_t)len);
            unsigned char *pub = nullptr;
            // Writing seed-only or bare-seed back would only prove that the seed survived.
            // Comparing the public key shows that the seed was also expanded.
            ASSERT_EQ(tsrn_ml_kem_i2d_pubkey(key, &pub), (int)ek.size());
            EXPECT_EQ(Bytes(pub, pub + ek.size()), ek);
            TSRN_free(pub);
            tsrn_ml_kem_key_free(key);
        }
    }
}

TEST_F(MlCodecsTest, SeedOnlyExampleKey)
{
    // The seed-only ML-DSA-44 example key: seed 00 01 ... 1f.
    Bytes seed(32);
    for (size_t i = 0; i < seed.size(); i++)
        seed[i] = (unsigned char)i;
    // The 22 header bytes end in 04 22 80 20: an OCTET STRING of 34 bytes that holds tag 80,
    // length 32 and the seed. 22 + 32 gives the 54 bytes checked next.
    const Bytes der = cat({hex("3034020100300b060960864801650304031104228020"), seed});
    ASSERT_EQ(der.size(), 54u);
    ConfigProvCtx cfg(libctx);
    ML_DSA_KEY *pre = tsrn_ml_dsa_d2i_PKCS8(der.data(), der.size(), 1457, cfg.provctx(), nullptr);
    ASSERT_NE(pre, nullptr);
    auto *key = static_cast<ML_DSA_KEY *>(load("ML-DSA-44", pre));
    ASSERT_NE(key, nullptr);
    unsigned char *out = nullptr;
    const int len = tsrn_ml_dsa_i2d_prvkey(key, &out, cfg.provctx(), "seed-only");
    ASSERT_EQ(len, 34);
    // Skipping 20 bytes passes the outer header, version, algorithm and OCTET STRING header, and
    // leaves 80 20 and the seed.
    EXPECT_EQ(Bytes(out, out + len), Bytes(der.begin() + 20, der.end()));
    TSRN_secure_clear_free(out, 34);
    tsrn_ml_dsa_key_free(key);
}

TEST_F(MlCodecsTest, FormatPreferences)
{
    ML_COMMON_PKCS8_FMT formats[kMlCommonFormats];
    tsrn_ml_common_pkcs8_formats(formats, 32, 2560, 1312);
    // The seed-priv entry for these sizes: 2598 bytes of content plus a 4-byte SEQUENCE header
    // make 2602, and 2598 is 0x0a26, the low half of the magic.
    EXPECT_EQ(formats[0].total, 2602u);
    EXPECT_EQ(formats[0].magic, 0x30820a26u);
    // The result follows the order of the preference string, not of the table. SEED matches
    // without regard to case and as the start of a name, yet adds seed-priv alone and not
    // seed-only. An entry with a null fmt ends the list, which the caller frees.
    ML_COMMON_PKCS8_FMT_PREF *l =
        tsrn_ml_common_pkcs8_fmt_order("ML-DSA-44", formats, "input", "bare-seed, SEED");
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l[0].fmt->name, "bare-seed");
    EXPECT_STREQ(l[1].fmt->name, "seed-priv");
    EXPECT_EQ(l[2].fmt, nullptr);
    TSRN_free(l);
    // A string of separators and a string of unknown names both select nothing, which is an error
    // and not a fall back to the defaults.
    for (const char *pref : {" ,\t", "nothing, at-all"}) {
        EXPECT_EQ(tsrn_ml_common_pkcs8_fmt_order("ML-DSA-44", formats, "input", pref), nullptr);
        auto e = take_error();
        EXPECT_EQ(e.reason, PROV_R_ML_DSA_NO_FORMAT);
        EXPECT_EQ(e.data, "no ML-DSA-44 private key input formats are enabled");
    }
    // The table still has ML-DSA sizes; the algorithm name alone decides which reason code is
    // raised.
    EXPECT_EQ(tsrn_ml_common_pkcs8_fmt_order("ML-KEM-768", formats, "output", ""), nullptr);
    EXPECT_EQ(take_error().reason, PROV_R_ML_KEM_NO_FORMAT);

    // Input restricted to the seed layouts: a bare private key is refused.
    ConfigProvCtx cfg(libctx);
    cfg.values["ml-dsa.input_formats"] = "bare-seed, SEED";
    // 2560 bytes is the bare-priv length for ML-DSA-44, so the input would fit a known layout, but
    // the configuration leaves only bare-seed and seed-priv enabled.
    const Bytes der = p8(0x03, 0x11, Bytes(2560, 1));
    EXPECT_EQ(tsrn_ml_dsa_d2i_PKCS8(der.data(), der.size(), 1457, cfg.provctx(), nullptr),
              nullptr);
    auto e = take_error();
    EXPECT_EQ(e.reason, PROV_R_ML_DSA_NO_FORMAT);
    // The reason code is the same as for an empty format list; only the text tells "none enabled"
    // from "none matching".
    EXPECT_EQ(e.data, "no matching enabled ML-DSA-44 private key input formats");
    // The 34 bytes have the seed-only length, and the key is refused for the NULL in its algorithm
    // parameters.
    const Bytes with_null = p8(0x03, 0x11, Bytes(34, 0), true);
    EXPECT_EQ(tsrn_ml_dsa_d2i_PKCS8(with_null.data(), with_null.size(), 1457, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(take_error().reason, PROV_R_UNEXPECTED_KEY_PARAMETERS);
}

TEST_F(MlCodecsTest, WriterSkipsSeedLayoutsWithoutSeed)
{
    ParamsPtr p = Params().oct("seed", Bytes(32, 4)).build();
    Pkey full = keygen(libctx, "ML-DSA-44", p.get());
    ASSERT_NE(full, nullptr);
    // Importing the private key alone gives a key that has no seed, although it came from one that
    // did.
    ParamsPtr priv = Params().oct("priv", octets(full.get(), "priv")).build();
    Pkey noseed = fromdata(libctx, "ML-DSA-44", EVP_PKEY_KEYPAIR, priv.get());
    ASSERT_NE(noseed, nullptr);
    const auto *key = static_cast<const ML_DSA_KEY *>(noseed->keydata);
    // With a null output pointer the writer only returns the length. With no format named, the key
    // without a seed falls to priv-only, 4 + 2560 = 2564, while the full key below gets seed-priv,
    // 2602.
    EXPECT_EQ(tsrn_ml_dsa_i2d_prvkey(key, nullptr, nullptr, nullptr), 2564);
    EXPECT_EQ(tsrn_ml_dsa_i2d_prvkey(key, nullptr, nullptr, "seed-only"), 0);
    EXPECT_EQ(take_error().reason, PROV_R_ML_DSA_NO_FORMAT);
    EXPECT_EQ(tsrn_ml_dsa_i2d_prvkey(static_cast<const ML_DSA_KEY *>(full->keydata), nullptr,
                                     nullptr, nullptr),
              2602);
}

TEST_F(MlCodecsTest, SubjectPublicKeyInfo)
{
    Pkey k = keygen(libctx, "ML-KEM-768");
    ASSERT_NE(k, nullptr);
    unsigned char prefix[22];
    ASSERT_EQ(tsrn_ml_common_spki_prefix(ML_KEM_768_TYPE, prefix), 1);
    // The prefix is everything ahead of the raw key: a 4-byte SEQUENCE header, 13 bytes of
    // algorithm and 5 bytes of BIT STRING header with its unused-bits byte. 22 + 1184 = 1206.
    const Bytes spki = cat({Bytes(prefix, prefix + 22), octets(k.get(), "pub")});
    ASSERT_EQ(spki.size(), 1206u);
    ML_KEM_KEY *pub = tsrn_ml_kem_d2i_PUBKEY(spki.data(), spki.size(), ML_KEM_768_TYPE, nullptr,
                                             nullptr);
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(tsrn_ml_kem_pubkey_equal(pub, static_cast<ML_KEM_KEY *>(k->keydata)), 1);
    tsrn_ml_kem_key_free(pub);
    // One byte short or long is refused, and without leaving an error on the queue.
    for (size_t len : {1205u, 1207u}) {
        Bytes b = spki;
        b.resize(len);
        EXPECT_EQ(tsrn_ml_kem_d2i_PUBKEY(b.data(), b.size(), ML_KEM_768_TYPE, nullptr, nullptr),
                  nullptr);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    // Wycheproof's DER public keys carry the same prefix as the raw keys.
    for (int bits : {44, 65, 87}) {
        auto j = load_json("wycheproof/mldsa_" + std::to_string(bits) + "_verify_test.json");
        const int type = bits == 44 ? 1457 : bits == 65 ? 1458 : 1459;
        for (const auto &g : j["testGroups"]) {
            const Bytes der = hex(g["publicKeyDer"]), raw = hex(g["publicKey"]);
            ML_DSA_KEY *key =
                tsrn_ml_dsa_d2i_PUBKEY(der.data(), der.size(), type, nullptr, nullptr);
            ERR_clear_error();
            // A vector may fail to decode only when its raw key has the wrong length for the
            // parameter set; a failure at the right length fails the test.
            if (key == nullptr) {
                EXPECT_NE(raw.size(), tsrn_ml_dsa_params_by_type(type)->pk_len);
                continue;
            }
            EXPECT_EQ(Bytes(tsrn_ml_dsa_key_get_pub(key), tsrn_ml_dsa_key_get_pub(key) + raw.size()),
                      raw);
            tsrn_ml_dsa_key_free(key);
        }
    }
}

std::string text_of(const std::function<int(BIO *)> &print, int *ret)
{
    BIO *b = BIO_new(BIO_s_mem());
    *ret = print(b);
    char *data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    // BIO_get_mem_data points into the BIO's own buffer, so the text has to be copied before the
    // BIO is freed.
    std::string s(data, n > 0 ? (size_t)n : 0);
    BIO_free(b);
    return s;
}

TEST_F(MlCodecsTest, TextPrinters)
{
    ParamsPtr p = Params().oct("seed", Bytes(32, 4)).build();
    Pkey dsa = keygen(libctx, "ML-DSA-44", p.get());
    Pkey kem = keygen(libctx, "ML-KEM-512");
    ASSERT_NE(dsa, nullptr);
    ASSERT_NE(kem, nullptr);
    const auto *dk = static_cast<const ML_DSA_KEY *>(dsa->keydata);
    const auto *kk = static_cast<const ML_KEM_KEY *>(kem->keydata);
    int r = 0;
    // rfind with position 0 tests for a prefix. For selection 0 the ML-DSA printer starts straight
    // at pub: with no title line, whereas the ML-KEM printer below writes a Public-Key title.
    std::string s = text_of([&](BIO *b) { return tsrn_ml_dsa_key_to_text(b, dk, 0); }, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(s.rfind("pub:", 0), 0u);
    s = text_of([&](BIO *b) { return tsrn_ml_dsa_key_to_text(b, dk, 3); }, &r);
    EXPECT_EQ(s.rfind("ML-DSA-44 Private-Key:\nseed:", 0), 0u);
    EXPECT_NE(s.find("\npriv:"), std::string::npos);
    s = text_of([&](BIO *b) { return tsrn_ml_kem_key_to_text(b, kk, 0); }, &r);
    EXPECT_EQ(s.rfind("ML-KEM-512 Public-Key:\nek:", 0), 0u);
    // Selection 1 still prints ek after the private parts, but under the one Private-Key title.
    s = text_of([&](BIO *b) { return tsrn_ml_kem_key_to_text(b, kk, 1); }, &r);
    EXPECT_EQ(s.rfind("ML-KEM-512 Private-Key:\nseed:", 0), 0u);
    EXPECT_NE(s.find("\ndk:"), std::string::npos);
    EXPECT_NE(s.find("\nek:"), std::string::npos);
    EXPECT_EQ(s.find("Public-Key"), std::string::npos);
    // A newly created key has no material yet, so printing must return 0 and raise an error that
    // names the parameter set.
    ML_KEM_KEY *empty = tsrn_ml_kem_key_new(libctx, nullptr, ML_KEM_512_TYPE);
    text_of([&](BIO *b) { return tsrn_ml_kem_key_to_text(b, empty, 3); }, &r);
    EXPECT_EQ(r, 0);
    auto e = take_error();
    EXPECT_EQ(e.reason, PROV_R_MISSING_KEY);
    EXPECT_EQ(e.data, "no ML-KEM-512 key material available");
    tsrn_ml_kem_key_free(empty);
}

}  // namespace
