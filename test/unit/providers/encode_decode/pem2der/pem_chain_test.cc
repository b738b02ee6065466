// Keys through the whole PEM chain of the default provider: the PEM, PKCS#8
// and SubjectPublicKeyInfo steps in front of the key decoders, reached
// through the PEM key readers and the DER decoder set-up with a passphrase.
// Answers come from the Wycheproof files and from Botan 2, which wrote the
// keys under test/vectors/botan_pem and checks what our keys sign and
// derive.
#include <gtest/gtest.h>

#include <botan/auto_rng.h>
#include <botan/data_src.h>
#include <botan/pk_algs.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/x509_key.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../../default_provider_fixture.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string vectors(const std::string &rel)
{
    return std::string(TESSARN_TEST_VECTORS_DIR "/") + rel;
}

Bytes read_file(const std::string &rel)
{
    std::ifstream f(vectors(rel), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

nlohmann::json wycheproof(const std::string &name)
{
    std::ifstream f(vectors("wycheproof/" + name));
    return nlohmann::json::parse(f);
}

Bytes unhex(const std::string &s)
{
    Bytes out(s.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = static_cast<uint8_t>(std::stoi(s.substr(2 * i, 2), nullptr, 16));
    return out;
}

struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Gives the passphrase in u, or refuses when there is none (never a prompt).
int passphrase_cb(char *buf, int size, int, void *u)
{
    if (u == nullptr)
        return -1;
    const auto *pass = static_cast<const std::string *>(u);
    if (pass->size() > static_cast<size_t>(size))
        return -1;
    std::memcpy(buf, pass->data(), pass->size());
    return static_cast<int>(pass->size());
}

class PemChain : public DefaultProviderTest {
  protected:
    Pkey read_private(const std::string &pem, const std::string *pass = nullptr)
    {
        BIO *b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        EVP_PKEY *k = PEM_read_bio_PrivateKey_ex(b, nullptr, passphrase_cb,
                                                 const_cast<std::string *>(pass), libctx, nullptr);
        BIO_free(b);
        return Pkey(k);
    }
    Pkey read_public(const std::string &pem)
    {
        BIO *b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        EVP_PKEY *k = PEM_read_bio_PUBKEY_ex(b, nullptr, passphrase_cb, nullptr, libctx, nullptr);
        BIO_free(b);
        return Pkey(k);
    }
    // A private key from DER (plain or encrypted PKCS#8) through the key
    // decoder set-up with a passphrase.
    Pkey read_private_der(const Bytes &der, const std::string &pass)
    {
        EVP_PKEY *k = nullptr;
        TSRN_DECODER_CTX *dctx = TSRN_DECODER_CTX_new_for_pkey(&k, "DER", nullptr, nullptr,
                                                               EVP_PKEY_KEYPAIR, libctx, nullptr);
        if (dctx == nullptr)
            return nullptr;
        TSRN_DECODER_CTX_set_pem_password_cb(dctx, passphrase_cb, const_cast<std::string *>(&pass));
        const unsigned char *p = der.data();
        size_t left = der.size();
        TSRN_DECODER_from_data(dctx, &p, &left);
        TSRN_DECODER_CTX_free(dctx);
        return Pkey(k);
    }
    Pkey read_public_der(const Bytes &der)
    {
        const unsigned char *p = der.data();
        return Pkey(d2i_PUBKEY_ex(nullptr, &p, static_cast<long>(der.size()), libctx, nullptr));
    }

    // The shared secret of a key agreement, empty on refusal.
    Bytes derive(EVP_PKEY *priv, EVP_PKEY *peer)
    {
        Bytes out;
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, priv, nullptr);
        size_t len = 0;
        if (ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 &&
            EVP_PKEY_derive_set_peer(ctx, peer) == 1 && EVP_PKEY_derive(ctx, nullptr, &len) == 1) {
            out.resize(len);
            if (EVP_PKEY_derive(ctx, out.data(), &len) == 1)
                out.resize(len);
            else
                out.clear();
        }
        EVP_PKEY_CTX_free(ctx);
        return out;
    }

    Bytes sign(EVP_PKEY *key, const char *md, const Bytes &msg, bool pss)
    {
        EVP_MD_CTX *mctx = EVP_MD_CTX_new();
        EVP_PKEY_CTX *pctx = nullptr;
        Bytes sig;
        size_t len = 0;
        if (EVP_DigestSignInit_ex(mctx, &pctx, md, libctx, nullptr, key, nullptr) == 1 &&
            (!pss || set_pss(pctx)) &&
            EVP_DigestSign(mctx, nullptr, &len, msg.data(), msg.size()) == 1) {
            sig.resize(len);
            if (EVP_DigestSign(mctx, sig.data(), &len, msg.data(), msg.size()) == 1)
                sig.resize(len);
            else
                sig.clear();
        }
        EVP_MD_CTX_free(mctx);
        return sig;
    }
    int verify(EVP_PKEY *key, const char *md, const Bytes &msg, const Bytes &sig, bool pss)
    {
        EVP_MD_CTX *mctx = EVP_MD_CTX_new();
        EVP_PKEY_CTX *pctx = nullptr;
        int r = -1;
        if (EVP_DigestVerifyInit_ex(mctx, &pctx, md, libctx, nullptr, key, nullptr) == 1 &&
            (!pss || set_pss(pctx)))
            r = EVP_DigestVerify(mctx, sig.data(), sig.size(), msg.data(), msg.size());
        EVP_MD_CTX_free(mctx);
        return r;
    }
    static bool set_pss(EVP_PKEY_CTX *pctx)
    {
        char pad[] = "pss", salt[] = "digest";
        const TSRN_PARAM params[] = {TSRN_PARAM_construct_utf8_string("pad-mode", pad, 0),
                                     TSRN_PARAM_construct_utf8_string("saltlen", salt, 0),
                                     TSRN_PARAM_construct_end()};
        return EVP_PKEY_CTX_set_params(pctx, params) == 1;
    }
};

// ---- Wycheproof ----

// Private and public key in PEM, and the shared secret they give.
TEST_F(PemChain, WycheproofPemKeyAgreement)
{
    for (const char *file : {"x25519_pem_test.json", "x448_pem_test.json",
                             "ecdh_secp224r1_pem_test.json", "ecdh_secp256r1_pem_test.json",
                             "ecdh_secp384r1_pem_test.json", "ecdh_secp521r1_pem_test.json"}) {
        const auto doc = wycheproof(file);
        int valid = 0;
        for (const auto &g : doc["testGroups"]) {
            for (const auto &t : g["tests"]) {
                const std::string result = t["result"];
                const Pkey priv = read_private(t["private"]);
                const Pkey pub = read_public(t["public"]);
                const Bytes shared = priv && pub ? derive(priv.get(), pub.get()) : Bytes();
                const Bytes want = unhex(t["shared"]);
                if (result == "valid") {
                    EXPECT_EQ(shared, want) << file << " case " << t["tcId"];
                    valid++;
                } else if (result == "invalid") {
                    EXPECT_TRUE(shared.empty() || shared != want) << file << " case " << t["tcId"];
                }
                ERR_clear_error();
            }
        }
        EXPECT_GT(valid, 0) << file;
    }
}

std::string hex_upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (s.size() > 1 && s[0] == '0')
        s.erase(0, 1);
    return s;
}

std::string bn_param(EVP_PKEY *k, const char *name)
{
    BIGNUM *bn = nullptr;
    if (EVP_PKEY_get_bignum_param(k, name, &bn) != 1)
        return "";
    Bytes b(1100);
    const int n = BN_to_bytes_be(bn, b.data());
    BN_release(bn);
    static const char *d = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; i++)
        s += {d[b[i] >> 4], d[b[i] & 15]};
    return hex_upper(s);
}

Bytes octet_param(EVP_PKEY *k, const char *name)
{
    unsigned char buf[2600];
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(k, name, buf, sizeof(buf), &len) != 1)
        return {};
    return Bytes(buf, buf + len);
}

// Every publicKeyPem of the signature files gives the group's raw key; every
// privateKeyPem of the RSA decryption files gives the group's modulus.
TEST_F(PemChain, WycheproofKeysInPem)
{
    int groups = 0;
    for (const auto &entry : std::filesystem::directory_iterator(vectors("wycheproof"))) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".json")
            continue;
        const auto doc = wycheproof(name);
        for (const auto &g : doc.value("testGroups", nlohmann::json::array())) {
            if (g.contains("publicKeyPem")) {
                groups++;
                const Pkey k = read_public(g["publicKeyPem"]);
                if (!k) {
                    // A malformed key: only a group of invalid cases may carry it.
                    for (const auto &t : g["tests"])
                        EXPECT_EQ(t["result"], "invalid") << name << " case " << t["tcId"];
                    ERR_clear_error();
                    continue;
                }
                const auto &pk = g["publicKey"];
                const std::string type = pk.value("type", std::string(g["type"]));
                if (type == "EcPublicKey") {
                    EXPECT_EQ(octet_param(k.get(), "encoded-pub-key"), unhex(pk["uncompressed"]))
                        << name;
                } else if (pk.contains("pk")) {
                    EXPECT_EQ(octet_param(k.get(), "pub"), unhex(pk["pk"])) << name;
                } else if (pk.contains("modulus")) {
                    EXPECT_EQ(bn_param(k.get(), "n"), hex_upper(pk["modulus"])) << name;
                    EXPECT_EQ(bn_param(k.get(), "e"), hex_upper(pk["publicExponent"])) << name;
                } else if (pk.contains("y")) {
                    EXPECT_EQ(bn_param(k.get(), "pub"), hex_upper(pk["y"])) << name;
                    EXPECT_EQ(bn_param(k.get(), "p"), hex_upper(pk["p"])) << name;
                } else {
                    ADD_FAILURE() << name << ": public key of unknown form";
                }
            }
            if (g.contains("privateKeyPem")) {
                groups++;
                const Pkey k = read_private(g["privateKeyPem"]);
                ASSERT_TRUE(k) << name;
                EXPECT_EQ(bn_param(k.get(), "n"), hex_upper(g["privateKey"]["modulus"])) << name;
                EXPECT_EQ(bn_param(k.get(), "d"), hex_upper(g["privateKey"]["privateExponent"]))
                    << name;
            }
        }
        ERR_clear_error();
    }
    EXPECT_GT(groups, 0);
}

// ---- Keys written by Botan 2 ----

const std::string kBotanPass = "Tessarn-botan-pw";

std::string text(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

std::unique_ptr<Botan::Private_Key> botan_private(const std::string &stem)
{
    const Bytes der = read_file("botan_pem/" + stem + ".der");
    Botan::DataSource_Memory src(der);
    return Botan::PKCS8::load_key(src);
}

std::unique_ptr<Botan::Public_Key> botan_public(const Botan::Private_Key &k)
{
    return std::unique_ptr<Botan::Public_Key>(Botan::X509::load_key(Botan::X509::BER_encode(k)));
}

// The four private forms and two public forms of one Botan key, read here.
struct Forms {
    std::vector<std::pair<std::string, Pkey>> priv;
    std::vector<std::pair<std::string, Pkey>> pub;
};

class BotanKeys : public PemChain {
  protected:
    Forms load(const std::string &stem)
    {
        const std::string d = "botan_pem/" + stem;
        Forms f;
        f.priv.emplace_back("pem", read_private(text(read_file(d + ".pem"))));
        f.priv.emplace_back("encrypted pem",
                            read_private(text(read_file(d + "_enc.pem")), &kBotanPass));
        f.priv.emplace_back("der", read_private_der(read_file(d + ".der"), kBotanPass));
        f.priv.emplace_back("encrypted der",
                            read_private_der(read_file(d + "_enc.der"), kBotanPass));
        f.pub.emplace_back("pem", read_public(text(read_file(d + "_pub.pem"))));
        f.pub.emplace_back("der", read_public_der(read_file(d + "_pub.der")));
        for (const auto &[form, k] : f.priv)
            EXPECT_TRUE(k) << stem << " " << form;
        for (const auto &[form, k] : f.pub)
            EXPECT_TRUE(k) << stem << " public " << form;
        return f;
    }
};

struct SigKind {
    const char *stem;
    const char *md;     // our digest name (null: none)
    const char *botan;  // Botan's padding
    bool der_sig;       // Botan writes (r, s) as a DER SEQUENCE
    bool pss;
};

const SigKind kSigKinds[] = {
    {"rsa2048", "SHA256", "EMSA3(SHA-256)", false, false},
    {"rsa2048", "SHA256", "EMSA4(SHA-256)", false, true},
    {"dsa2048", "SHA256", "EMSA1(SHA-256)", true, false},
    {"p256", "SHA256", "EMSA1(SHA-256)", true, false},
    {"p384", "SHA384", "EMSA1(SHA-384)", true, false},
    {"ed25519", nullptr, "Pure", false, false},
};

TEST_F(BotanKeys, SignAsBotansKeysDo)
{
    Botan::AutoSeeded_RNG rng;
    const Bytes msg = {'b', 'o', 't', 'a', 'n', ' ', 'k', 'e', 'y', 's'};
    const auto format = [](bool der) { return der ? Botan::DER_SEQUENCE : Botan::IEEE_1363; };
    for (const SigKind &s : kSigKinds) {
        SCOPED_TRACE(std::string(s.stem) + " " + s.botan);
        const auto bkey = botan_private(s.stem);
        ASSERT_TRUE(bkey);
        const auto bpub = botan_public(*bkey);
        Forms f = load(s.stem);
        // Botan's signature verifies with every public form read here.
        Botan::PK_Signer bsigner(*bkey, rng, s.botan, format(s.der_sig));
        const std::vector<uint8_t> bsig = bsigner.sign_message(msg, rng);
        for (const auto &[form, k] : f.pub) {
            if (k) {
                EXPECT_EQ(verify(k.get(), s.md, msg, Bytes(bsig.begin(), bsig.end()), s.pss), 1)
                    << form;
            }
        }
        // What each private form signs verifies with Botan's key.
        Botan::PK_Verifier bverifier(*bpub, s.botan, format(s.der_sig));
        for (const auto &[form, k] : f.priv) {
            if (!k)
                continue;
            const Bytes sig = sign(k.get(), s.md, msg, s.pss);
            ASSERT_FALSE(sig.empty()) << form;
            EXPECT_TRUE(bverifier.verify_message(msg, sig)) << form;
            if (std::string(s.stem) == "ed25519") {
                EXPECT_EQ(sig, Bytes(bsig.begin(), bsig.end())) << form;
            }
        }
    }
}

TEST_F(BotanKeys, DeriveAsBotansKeysDo)
{
    Botan::AutoSeeded_RNG rng;
    const auto bkey = botan_private("x25519");
    ASSERT_TRUE(bkey);
    const auto peer = Botan::create_private_key("Curve25519", rng);
    const std::vector<uint8_t> peer_spki = Botan::X509::BER_encode(*peer);
    const Pkey peer_here = read_public_der(Bytes(peer_spki.begin(), peer_spki.end()));
    ASSERT_TRUE(peer_here);

    // Botan's answer: the peer's private key with the fixture's public key.
    Botan::PK_Key_Agreement agree(*peer, rng, "Raw");
    const auto &fixture = dynamic_cast<const Botan::PK_Key_Agreement_Key &>(*bkey);
    const auto want = agree.derive_key(0, fixture.public_value()).bits_of();
    Forms f = load("x25519");
    for (const auto &[form, k] : f.priv) {
        if (k) {
            EXPECT_EQ(derive(k.get(), peer_here.get()), Bytes(want.begin(), want.end())) << form;
        }
    }
    // And the public forms read here agree with the peer's private key.
    const Pkey peer_priv = read_private_der(
        [&] {
            const auto d = Botan::PKCS8::BER_encode(*peer);
            return Bytes(d.begin(), d.end());
        }(),
        "");
    ASSERT_TRUE(peer_priv);
    for (const auto &[form, k] : f.pub) {
        if (k) {
            EXPECT_EQ(derive(peer_priv.get(), k.get()), Bytes(want.begin(), want.end())) << form;
        }
    }
}

// ---- Refused input ----

TEST_F(BotanKeys, RefusedPemLeavesTheCallersKey)
{
    const std::string good = text(read_file("botan_pem/p256.pem"));
    const std::string enc = text(read_file("botan_pem/p256_enc.pem"));
    std::string truncated = good.substr(0, good.size() / 2);
    std::string wrong_label = good;
    wrong_label.replace(wrong_label.find("PRIVATE KEY"), 11, "PRIVATE KEX");
    wrong_label.replace(wrong_label.rfind("PRIVATE KEY"), 11, "PRIVATE KEX");
    std::string bad_base64 = good;
    bad_base64[good.find('\n') + 5] = '*';
    const std::string bad_dek =
        "-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,XYZ\n\n"
        "MHcCAQEEIA==\n-----END EC PRIVATE KEY-----\n";
    const std::string wrong_pass = "Tessarn-botan-pX";
    struct Case {
        const char *what;
        std::string pem;
        const std::string *pass;
    } cases[] = {
        {"truncated", truncated, nullptr},
        {"wrong label", wrong_label, nullptr},
        {"bad base64", bad_base64, nullptr},
        {"bad DEK-Info", bad_dek, &kBotanPass},
        {"wrong passphrase", enc, &wrong_pass},
        {"no passphrase", enc, nullptr},
        {"empty", "", nullptr},
    };
    for (const Case &c : cases) {
        ERR_clear_error();
        EVP_PKEY *mine = EVP_PKEY_new();
        EVP_PKEY *held = mine;
        BIO *b = BIO_new_mem_buf(c.pem.data(), static_cast<int>(c.pem.size()));
        EXPECT_EQ(PEM_read_bio_PrivateKey_ex(b, &held, passphrase_cb,
                                             const_cast<std::string *>(c.pass), libctx, nullptr),
                  nullptr)
            << c.what;
        BIO_free(b);
        EXPECT_EQ(held, mine) << c.what;
        EXPECT_NE(ERR_peek_error(), 0u) << c.what;
        EVP_PKEY_free(mine);
    }
    ERR_clear_error();
}

}  // namespace
