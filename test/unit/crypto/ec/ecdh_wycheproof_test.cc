// Wycheproof ECDH vectors whose public keys come as SubjectPublicKeyInfo:
// the test splits the structure itself (strict DER), takes the curve from a
// named-curve OID, and refuses explicit parameters; the point then goes
// through the decoder and ECDH_compute_key, which validates it.
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "ec_test_util.h"
#include "tessarn/objects.h"

namespace {

using namespace ec_test;

// The tag is the raw identifier octet, and the body is a copy of the contents without the header.
struct Tlv {
    int tag;
    Bytes body;
};

// One DER element from the front of `in` (definite, minimal lengths).
std::optional<Tlv> take(Bytes &in)
{
    // The shortest element is a tag and a length octet, for example 05 00.
    if (in.size() < 2)
        return std::nullopt;
    const int tag = in[0];
    size_t len = in[1], hdr = 2;
    // In the long form the low seven bits give the number of length octets: 82 01 00 means two of
    // them, a length of 256 and a header of 4 octets.
    if (len & 0x80) {
        const size_t n = len & 0x7f;
        // A count of 0 is the indefinite form, which DER forbids, and a leading zero octet is not
        // minimal. The size check stands before the read of in[2] because that octet may not
        // exist.
        if (n == 0 || n > 4 || in.size() < 2 + n || in[2] == 0)
            return std::nullopt;
        len = 0;
        for (size_t i = 0; i < n; i++)
            len = (len << 8) | in[2 + i];
        // Lengths below 128 must use the short form, so 81 7f is refused.
        if (len < 0x80)
            return std::nullopt;
        hdr += n;
    }
    // The checks above ensure that hdr is at most in.size(), so the subtraction cannot wrap,
    // whereas hdr + len might with a large length.
    if (in.size() - hdr < len)
        return std::nullopt;
    // The contents are copied before the erase, which removes them from the input. Each refusal
    // returns earlier, so a failed call leaves the input as it was.
    Tlv t{tag, Bytes(in.begin() + long(hdr), in.begin() + long(hdr + len))};
    in.erase(in.begin(), in.begin() + long(hdr + len));
    return t;
}

int oid_nid(const Bytes &body)
{
    // take() has removed the header, so it is put back for the object parser. One length octet is
    // enough for bodies of up to 127 octets.
    Bytes der = {0x06, uint8_t(body.size())};
    der.insert(der.end(), body.begin(), body.end());
    const unsigned char *p = der.data();
    ASN1_OBJECT *o = d2i_ASN1_OBJECT(nullptr, &p, long(der.size()));
    // A body that cannot be parsed gives 0, which matches no curve here because the test has
    // already required a nonzero identifier.
    const int nid = o != nullptr ? OBJ_obj2nid(o) : 0;
    ASN1_OBJECT_free(o);
    return nid;
}

// Contents octets only, without tag and length, because they are compared with a body returned by
// take().
const Bytes kEcPublicKeyOid = unhex("2a8648ce3d0201");

// The public point's octets, when the SubjectPublicKeyInfo names this curve.
std::optional<Bytes> spki_point(Bytes der, int curve_nid)
{
    // The argument is a copy, since take() consumes it. Anything left over afterwards is trailing
    // data and is refused.
    auto spki = take(der);
    if (!spki || spki->tag != 0x30 || !der.empty())
        return std::nullopt;
    // The outer sequence must hold exactly two elements, the algorithm and the key bits; the check
    // for an empty remainder rules out a third.
    auto alg = take(spki->body);
    auto bits = take(spki->body);
    if (!alg || !bits || alg->tag != 0x30 || bits->tag != 0x03 || !spki->body.empty())
        return std::nullopt;
    // The parameters must be present: if they are omitted, the second take() finds nothing and the
    // key is refused.
    auto oid = take(alg->body);
    auto params = take(alg->body);
    if (!oid || !params || oid->tag != 0x06 || oid->body != kEcPublicKeyOid || !alg->body.empty())
        return std::nullopt;
    // Explicit parameters (a SEQUENCE) are refused here: only named curves.
    if (params->tag != 0x06 || oid_nid(params->body) != curve_nid)
        return std::nullopt;
    // The first octet of a BIT STRING counts the unused bits at its end. A point consists of whole
    // octets, so the count must be 0, and the octet is dropped from the result.
    if (bits->body.empty() || bits->body[0] != 0)
        return std::nullopt;
    return Bytes(bits->body.begin() + 1, bits->body.end());
}

// File names only; the test puts the vector directory in front of them.
const char *const kFiles[] = {
    "ecdh_secp224r1_test.json",       "ecdh_secp256r1_test.json",
    "ecdh_secp384r1_test.json",       "ecdh_secp521r1_test.json",
    "ecdh_secp256k1_test.json",       "ecdh_brainpoolP224r1_test.json",
    "ecdh_brainpoolP256r1_test.json", "ecdh_brainpoolP320r1_test.json",
    "ecdh_brainpoolP384r1_test.json", "ecdh_brainpoolP512r1_test.json",
    "ecdh_sect283k1_test.json",       "ecdh_sect283r1_test.json",
    "ecdh_sect409k1_test.json",       "ecdh_sect409r1_test.json",
    "ecdh_sect571k1_test.json",       "ecdh_sect571r1_test.json"};

TEST(EcdhWycheproof, SubjectPublicKeyInfoVectors)
{
    for (const char *file : kFiles) {
        SCOPED_TRACE(file);
        std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + file);
        ASSERT_TRUE(f.good());
        const auto doc = nlohmann::json::parse(f);
        for (const auto &grp : doc["testGroups"]) {
            std::string curve = grp["curve"];
            // The curve table is asked for P-256 under its other name, while the remaining names
            // are passed on unchanged.
            if (curve == "secp256r1")
                curve = "prime256v1";
            const int nid = tsrn_ec_curve_name2nid(curve.c_str());
            ASSERT_NE(nid, 0) << curve;
            Group g(EC_GROUP_new_by_curve_name(nid));
            ASSERT_NE(g, nullptr);
            for (const auto &t : grp["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                const std::string result = t["result"];
                // This stays false if any step fails, be it splitting the structure, decoding the
                // point, setting the private key or deriving the secret.
                bool ok = false;
                Bytes secret;
                if (auto point = spki_point(unhex(t["public"]), nid)) {
                    Point peer = new_point(g.get());
                    EC_KEY *key = EC_KEY_new_by_curve_name(nid);
                    Bn d = hex(t["private"]);
                    // The private key is set only after the point has been decoded. Both outcomes
                    // reach the release of the key below.
                    if (EC_POINT_oct2point(g.get(), peer.get(), point->data(), point->size(),
                                           nullptr) &&
                        EC_KEY_set_private_key(key, d.get())) {
                        // The widest field in the list has 571 bits, or 72 octets, so 80 are
                        // enough. The vector is then cut to the length actually written, or to
                        // nothing on failure.
                        secret.resize(80);
                        const int n = ECDH_compute_key(secret.data(), secret.size(), peer.get(),
                                                       key, nullptr);
                        ok = n > 0;
                        secret.resize(n > 0 ? size_t(n) : 0);
                    }
                    EC_KEY_free(key);
                }
                // Refusals are expected for many vectors, so their errors are dropped before the
                // next one starts.
                ERR_clear_error();
                if (result == "valid") {
                    EXPECT_TRUE(ok);
                    EXPECT_EQ(secret, unhex(t["shared"]));
                } else if (result == "invalid") {
                    EXPECT_FALSE(ok);
                } else if (ok) {
                    // A vector marked neither valid nor invalid may be refused, but if it is
                    // accepted the secret must still be the right one.
                    EXPECT_EQ(secret, unhex(t["shared"]));
                }
            }
        }
    }
}

}  // namespace
