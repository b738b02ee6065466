// Writes the seeds of the default-provider key path of the decoder chain
// fuzz target (fuzz/corpus/decoder_chain_fuzz/real_*): for every key type a
// fresh key, its PrivateKeyInfo and SubjectPublicKeyInfo (and the type's own
// private structure where it has one), each behind the selector byte 0x60
// (key pair) or 0xE0 (public key).
//   scripts/der2key_seeds/regenerate.sh [build folder]
#include <fstream>
#include <string>
#include <vector>

#include "../../test/unit/providers/encode_decode/der2key/der2key_util.h"
#include "tessarn/dsa.h"
#include "tessarn/ec.h"
#include "tessarn/rsa.h"

using namespace der2key_test;

namespace {

// Returns a fresh key that the caller must free, or null when a generation step fails. A null
// group or a bits value of 0 skips that setting and leaves the choice to the key type.
EVP_PKEY *keygen(const char *type, const char *group, size_t bits, bool dsa_params)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *params = nullptr, *pkey = nullptr;
    // DSA takes two stages: domain parameters are generated first (1024-bit p, 160-bit q), then
    // the context is replaced by one built on them, from which the key itself is generated.
    if (dsa_params) {
        size_t pbits = 1024, qbits = 160;
        TSRN_PARAM p[] = {TSRN_PARAM_construct_size_t("pbits", &pbits),
                          TSRN_PARAM_construct_size_t("qbits", &qbits),
                          TSRN_PARAM_construct_end()};
        if (EVP_PKEY_paramgen_init(ctx) > 0 && EVP_PKEY_CTX_set_params(ctx, p) > 0)
            EVP_PKEY_generate(ctx, &params);
        EVP_PKEY_CTX_free(ctx);
        ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr);
    }
    if (EVP_PKEY_keygen_init(ctx) > 0
        && (group == nullptr || EVP_PKEY_CTX_set_group_name(ctx, group) > 0)) {
        TSRN_PARAM p[] = {TSRN_PARAM_construct_size_t("bits", &bits), TSRN_PARAM_construct_end()};
        if (bits == 0 || EVP_PKEY_CTX_set_params(ctx, p) > 0)
            EVP_PKEY_generate(ctx, &pkey);
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(params);
    return pkey;
}

// Writes one seed as the selector byte followed by the DER, so "rsa_p8" becomes real_rsa_p8
// starting with 0x60. Empty DER throws a std::string, which main catches, so no seed consists of
// the selector alone.
void write(const std::string &dir, const std::string &name, unsigned char sel, const Bytes &der)
{
    if (der.empty())
        throw std::string("nothing to write for " + name);
    std::ofstream out(dir + "/real_" + name, std::ios::binary);
    out.put(static_cast<char>(sel));
    out.write(reinterpret_cast<const char *>(der.data()), static_cast<std::streamsize>(der.size()));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    // Each row supplies the arguments of keygen; name becomes the stem of the two file names, so
    // it must stay unique.
    struct Classical {
        const char *name, *type, *group;
        size_t bits;
        bool dsa;
    } classical[] = {
        {"rsa", "RSA", nullptr, 1024, false},     {"rsapss", "RSA-PSS", nullptr, 1024, false},
        {"dsa", "DSA", nullptr, 0, true},         {"dh", "DH", "ffdhe2048", 0, false},
        {"ec", "EC", "P-256", 0, false},          {"sm2", "SM2", nullptr, 0, false},
        {"x25519", "X25519", nullptr, 0, false},  {"x448", "X448", nullptr, 0, false},
        {"ed25519", "ED25519", nullptr, 0, false}, {"ed448", "ED448", nullptr, 0, false},
    };
    try {
        for (const auto &c : classical) {
            EVP_PKEY *k = keygen(c.type, c.group, c.bits, c.dsa);
            write(dir, std::string(c.name) + "_p8", 0x60, pkcs8_of(k));
            write(dir, std::string(c.name) + "_spki", 0xE0, spki_of(k));
            EVP_PKEY_free(k);
        }
        // family and arc go to nist_oid to form the algorithm identifier: 3 and 0x11 for
        // ML-DSA-44, whose registered OID ends in 3.17.
        struct Pq {
            const char *name, *type;
            unsigned char family, arc;
        } pq[] = {{"mldsa44", "ML-DSA-44", 3, 0x11},
                  {"mlkem512", "ML-KEM-512", 4, 0x01},
                  {"slhdsa_sha2_128f", "SLH-DSA-SHA2-128f", 3, 0x15}};
        for (const auto &q : pq) {
            EVP_PKEY *k = keygen(q.type, nullptr, 0, false);
            const Bytes oid = nist_oid(q.family, q.arc);
            // Unlike the classical types, these encodings are assembled by hand from the key's raw
            // "priv" and "pub" octets and the OID, so the OID must match the type.
            write(dir, std::string(q.name) + "_p8", 0x60, raw_pkcs8(oid, octets(k, "priv")));
            write(dir, std::string(q.name) + "_spki", 0xE0, raw_spki(oid, octets(k, "pub")));
            EVP_PKEY_free(k);
        }
        // The types' own private structures.
        EVP_PKEY *rsa = downgraded(keygen("RSA", nullptr, 1024, false));
        // A null out asks the encoder to allocate the buffer, which is then released with
        // TSRN_free; n is its length.
        unsigned char *out = nullptr;
        int n = RSA_private_key_to_der(static_cast<RSA *>(evp_pkey_get0_RSA_int(rsa)), &out);
        write(dir, "rsa_ts", 0x60, Bytes(out, out + n));
        TSRN_free(out);
        EVP_PKEY *ec = downgraded(keygen("EC", "P-384", 0, false));
        // Reset to null because a non-null pointer would make i2d_ECPrivateKey write into the
        // buffer just freed.
        out = nullptr;
        n = i2d_ECPrivateKey(static_cast<EC_KEY *>(evp_pkey_get0_EC_KEY_int(ec)), &out);
        write(dir, "ec_ts", 0x60, Bytes(out, out + n));
        TSRN_free(out);
        EVP_PKEY_free(rsa);
        EVP_PKEY_free(ec);
    } catch (const std::string &e) {
        // Seeds written before the failure stay on disk, so exit status 1 can leave a partly
        // refreshed set.
        fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    return 0;
}
