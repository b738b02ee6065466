// The explicit domain parameters that key generation writes for each prime
// curve (as probe_ec_generation writes them) carry exactly the built-in
// curve table's p, a, b, G, n and h, and, for the curves whose published
// parameters the tests keep, those published values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ec_curves.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/ec.h"
#include "tessarn/encoder.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/objects.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One DER element: its tag and content.
struct Tlv {
    unsigned tag = 0;
    Bytes content;
};

// The elements of a SEQUENCE's content, in order (definite lengths only).
bool split(const Bytes &in, std::vector<Tlv> *out)
{
    // Each pass consumes one whole element, so the loop ends exactly at the end of the input or
    // fails. After a failure, out still holds the elements read before it.
    size_t off = 0;
    while (off < in.size()) {
        if (in.size() - off < 2)
            return false;
        Tlv t;
        t.tag = in[off++];
        size_t len = in[off++];
        // Long form: the low seven bits count the length bytes that follow, so 82 01 4B gives n =
        // 2 and len = 0x14B = 331. A count of 0 is the indefinite form and is refused; the cap of
        // 3 keeps len below 2^24.
        if (len & 0x80) {
            const size_t n = len & 0x7f;
            if (n == 0 || n > 3 || in.size() - off < n)
                return false;
            len = 0;
            for (size_t i = 0; i < n; i++)
                len = len << 8 | in[off++];
        }
        // Comparing with the bytes left, rather than off + len with the size, cannot wrap, since
        // off never passes in.size().
        if (in.size() - off < len)
            return false;
        t.content.assign(in.begin() + static_cast<long>(off),
                         in.begin() + static_cast<long>(off + len));
        off += len;
        out->push_back(t);
    }
    return true;
}

// Big-endian magnitude without leading zeros.
Bytes strip(Bytes b)
{
    size_t i = 0;
    // The last byte is always kept, so zero stays as a single 00 and an empty input stays empty.
    while (i + 1 < b.size() && b[i] == 0)
        i++;
    return Bytes(b.begin() + static_cast<long>(i), b.end());
}

Bytes bn_bytes(const BIGNUM *bn)
{
    // The extra byte keeps the buffer non-empty even for zero; a 256-bit number gets 33 bytes and
    // is then cut to the length written.
    Bytes b(static_cast<size_t>(BN_bit_length(bn) + 7) / 8 + 1);
    b.resize(static_cast<size_t>(BN_to_bytes_be(bn, b.data())));
    // Zero becomes one 00 byte, the same form strip leaves for an encoded zero, so the two compare
    // equal.
    return b.empty() ? Bytes{0} : strip(b);
}

Bytes hex_bytes(const char *hex)
{
    Bytes b;
    const size_t n = strlen(hex);
    // An odd digit count gets a leading zero so that pairs line up from the right: "ABC" is read
    // as 0A BC.
    std::string h = (n % 2 ? "0" : "") + std::string(hex);
    for (size_t i = 0; i < h.size(); i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return strip(b);
}

struct Explicit {
    // All are stripped magnitudes except base, which keeps the point's octets whole because its
    // format byte and coordinate widths matter.
    Bytes p, a, b, base, order, cofactor;
};

bool parse_explicit(const Bytes &der, Explicit *e)
{
    std::vector<Tlv> top, outer, field, curve;
    // The order matters: each index is used only after the size check before it has passed. The
    // cofactor is required here (six elements), while the curve may carry a third element, its
    // optional seed.
    if (!split(der, &outer) || outer.size() != 1 || outer[0].tag != 0x30
        || !split(outer[0].content, &top) || top.size() != 6 || top[1].tag != 0x30
        || !split(top[1].content, &field) || field.size() != 2 || top[2].tag != 0x30
        || !split(top[2].content, &curve) || curve.size() < 2)
        return false;
    // Stripping also drops the 00 that DER puts before an INTEGER whose top bit is set, as for
    // P-256's p, which starts with FF.
    e->p = strip(field[1].content);
    e->a = strip(curve[0].content);
    e->b = strip(curve[1].content);
    e->base = top[3].content;
    e->order = strip(top[4].content);
    e->cofactor = strip(top[5].content);
    return top[0].tag == 0x02 && field[1].tag == 0x02 && curve[0].tag == 0x04
           && curve[1].tag == 0x04 && top[3].tag == 0x04 && top[4].tag == 0x02
           && top[5].tag == 0x02;
}

// Returns empty bytes if a step fails; parse_explicit then finds no outer element and returns
// false, so the caller's assertion reports it.
Bytes generated_explicit_der(const char *curve)
{
    Bytes out;
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    if (ctx != nullptr && EVP_PKEY_paramgen_init(ctx) > 0
        && EVP_PKEY_CTX_ctrl_str(ctx, "ec_paramgen_curve", curve) > 0
        && EVP_PKEY_CTX_ctrl_str(ctx, "ec_param_enc", "explicit") > 0
        && EVP_PKEY_generate(ctx, &pkey) > 0) {
        TSRN_ENCODER_CTX *ectx =
            TSRN_ENCODER_CTX_new_for_pkey(pkey, 132, "DER", "type-specific", nullptr);
        BIO *mem = BIO_new(BIO_s_mem());
        char *data = nullptr;
        if (ectx != nullptr && mem != nullptr && TSRN_ENCODER_to_bio(ectx, mem)) {
            // data points into the BIO's own memory, so the bytes are copied out before the BIO is
            // freed.
            const long n = BIO_get_mem_data(mem, &data);
            if (n > 0)
                out.assign(data, data + n);
        }
        BIO_free(mem);
        TSRN_ENCODER_CTX_free(ectx);
    }
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(ctx);
    return out;
}

TEST(EcExplicitTable, GeneratedParametersCarryTheCurveTable)
{
    BN_CTX *bnctx = BN_CTX_create();
    ASSERT_NE(bnctx, nullptr);
    int checked = 0;
    int nid;
    // A nid of 0 marks the end of the table.
    for (size_t i = 0; (nid = tsrn_ec_builtin_curve_nid(i)) != 0; i++) {
        EC_GROUP *group = EC_GROUP_new_by_curve_name(nid);
        ASSERT_NE(group, nullptr) << nid;
        if (EC_GROUP_get_field_type(group) != NID_prime_field) {
            EC_GROUP_free(group);
            continue;
        }
        const char *name = OBJ_nid2sn(nid);
        SCOPED_TRACE(name);
        BIGNUM *p = BN_create(), *a = BN_create(), *b = BN_create();
        ASSERT_TRUE(EC_GROUP_get_curve(group, p, a, b, bnctx));
        // One format byte and two coordinates of the field's width: for a 521-bit p that is 2 * 66
        // + 1 = 133 bytes.
        Bytes g(2 * ((static_cast<size_t>(BN_bit_length(p)) + 7) / 8) + 1);
        ASSERT_EQ(EC_POINT_point2oct(group, EC_GROUP_get0_generator(group),
                                     EC_FORM_UNCOMPRESSED, g.data(), g.size(), bnctx),
                  g.size());
        Explicit e;
        const Bytes der = generated_explicit_der(name);
        ASSERT_TRUE(parse_explicit(der, &e));
        EXPECT_EQ(e.p, bn_bytes(p));
        EXPECT_EQ(e.a, bn_bytes(a));
        EXPECT_EQ(e.b, bn_bytes(b));
        EXPECT_EQ(e.base, g);
        EXPECT_EQ(e.order, bn_bytes(EC_GROUP_get0_order(group)));
        EXPECT_EQ(e.cofactor, bn_bytes(EC_GROUP_get0_cofactor(group)));
        BN_release(p);
        BN_release(a);
        BN_release(b);
        EC_GROUP_free(group);
        checked++;
    }
    BN_CTX_release(bnctx);
    // Without this, an empty table or one with every curve skipped would pass unnoticed.
    EXPECT_GT(checked, 0);
}

TEST(EcExplicitTable, GeneratedParametersCarryThePublishedValues)
{
    using namespace ec_curves;
    for (const CurveParams *c : {&kP224, &kP256, &kP384, &kP521, &kSecp256k1, &kBrainpoolP256r1}) {
        SCOPED_TRACE(c->name);
        Explicit e;
        ASSERT_TRUE(parse_explicit(generated_explicit_der(OBJ_nid2sn(c->nid)), &e));
        EXPECT_EQ(e.p, hex_bytes(c->p));
        EXPECT_EQ(e.a, hex_bytes(c->a));
        EXPECT_EQ(e.b, hex_bytes(c->b));
        Bytes g = {4};
        const Bytes x = hex_bytes(c->x), y = hex_bytes(c->y);
        // The width comes from the encoded point: 65 bytes give 32 per coordinate.
        const size_t width = (e.base.size() - 1) / 2;
        // hex_bytes dropped leading zeros, so each coordinate is padded back to full width; a
        // 31-byte x in a 32-byte field gets one 00.
        g.insert(g.end(), width - x.size(), 0);
        g.insert(g.end(), x.begin(), x.end());
        g.insert(g.end(), width - y.size(), 0);
        g.insert(g.end(), y.begin(), y.end());
        EXPECT_EQ(e.base, g);
        EXPECT_EQ(e.order, hex_bytes(c->order));
        EXPECT_EQ(e.cofactor, hex_bytes(c->cofactor));
    }
}

}  // namespace
