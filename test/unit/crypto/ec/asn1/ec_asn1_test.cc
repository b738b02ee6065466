// EC domain parameters and private keys in DER: keys and parameters written
// by GnuTLS certtool and Botan 2 (test/vectors/ec), hand-built X9.62
// structures for the refusals, and the rule that a refused private key
// leaves the caller's key as it was.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../ec_test_util.h"
#include "crypto/ec_asn1.h"
#include "ec_key_ptr.h"
#include "der_writer.h"
#include "i2d_forms.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

using namespace ec_test;

// The file is taken as raw octets, so binary mode matters for the DER vectors. A file that cannot
// be opened records a non-fatal failure under its name and yields an empty buffer, which the
// caller then tries to decode.
Bytes read_vector(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/ec/") + name, std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The hex block under a heading of certtool's key text ("private key:",
// "x:", "y:"), leading zeros dropped.
std::string certtool_field(const std::string &name, const std::string &heading)
{
    // The text is scanned in two states: lines are skipped until one equals the heading exactly,
    // then the tab-indented lines are gathered until a line is empty or lacks the tab. A heading
    // that does not occur gives an empty string, which a non-empty key value cannot equal.
    const Bytes raw = read_vector(name);
    std::istringstream in(std::string(raw.begin(), raw.end()));
    std::string line, hex;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line == heading;
            continue;
        }
        if (line.empty() || line[0] != '\t')
            break;
        // Keeping just the hex digits drops the tab and the separators between octets: a line of
        // tab, "0a:1B:" adds "0a1b".
        for (char c : line)
            if (std::isxdigit((unsigned char)c))
                hex += (char)std::tolower((unsigned char)c);
    }
    // One digit is left standing, so a value of zero reads "0" and not an empty string.
    while (hex.size() > 1 && hex[0] == '0')
        hex.erase(0, 1);
    return hex;
}

// Brings a hex string to the form certtool_field returns, so the two can be compared as text
// although the writers pad differently: "00E9" becomes "e9", and "00" becomes "0".
std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)std::tolower((unsigned char)c);
    while (s.size() > 1 && s[0] == '0')
        s.erase(0, 1);
    return s;
}

// Reads one affine coordinate of the key's public point in the normal form of lower(). The key
// must already have a group and a public point, so callers check the decoded key for null first.
std::string pub_hex(const EC_KEY *k, bool want_y)
{
    Bn x(BN_create()), y(BN_create());
    EXPECT_TRUE(EC_POINT_get_affine_coordinates(EC_KEY_get0_group(k), EC_KEY_get0_public_key(k),
                                                x.get(), y.get(), nullptr));
    return lower(to_hex(want_y ? y.get() : x.get()));
}

// A null output pointer makes the i2d function allocate the buffer, which is copied and then
// released here. A length of zero or less becomes an empty result, so a failed encoding shows up
// as a mismatch in the caller's comparison.
template <typename T>
Bytes encoded(const T *v, int (*enc)(const T *, unsigned char **))
{
    unsigned char *out = nullptr;
    const int len = enc(v, &out);
    Bytes b(out, out + (len > 0 ? len : 0));
    CRYPTO_free(out, __FILE__, __LINE__);
    return b;
}

Bytes der_of(const EC_KEY *k)
{
    return encoded<EC_KEY>(k, i2d_ECPrivateKey);
}

Bytes der_of(const EC_GROUP *g)
{
    return encoded<EC_GROUP>(g, i2d_ECPKParameters);
}

// With no target key, the decoder makes a new one and the returned Key owns it; a success must
// also have consumed the input to its last octet. With a target, the caller already owns the
// object, so an empty Key is returned in place of a second owner that would free it twice.
Key decode_key(const Bytes &der, EC_KEY *into = nullptr)
{
    const unsigned char *p = der.data();
    EC_KEY *k = into;
    EC_KEY *r = d2i_ECPrivateKey(&k, &p, (long)der.size());
    if (r == nullptr || into != nullptr)
        return Key(nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    return Key(r);
}

// Returns an empty Group on refusal. How far the input pointer moved is not checked here, so a
// test that cares about trailing octets compares the encoding again.
Group decode_group(const Bytes &der)
{
    const unsigned char *p = der.data();
    return Group(d2i_ECPKParameters(nullptr, &p, (long)der.size()));
}

// Looks at the newest error without removing it. An entry from another library gives -1, because
// reason numbers are meaningful only together with their library and could coincide with an EC
// one.
int last_reason()
{
    const unsigned long e = ERR_peek_last_error();
    return ERR_GET_LIB(e) == ERR_LIB_EC ? ERR_GET_REASON(e) : -1;
}

// ---- A small DER writer for hand-made structures ----

Bytes tlv(unsigned char tag, const Bytes &body)
{
    return der_writer::der(tag, body);
}

// Joins the parts in order without adding a header; the enclosing tag and length come from a tlv()
// call around the result.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An odd number of digits gets a leading "0" so that they pair into octets. A zero octet goes in
// front when the top bit is set, because DER INTEGERs are signed: "a3" (163) becomes 02 02 00 a3,
// while "0" becomes 02 01 00. Leading zeros already in the argument are kept, so callers pass
// values without them.
Bytes integer(const std::string &hex_value)
{
    Bytes v = unhex(hex_value.size() % 2 ? "0" + hex_value : hex_value);
    if (v.empty() || (v[0] & 0x80))
        v.insert(v.begin(), 0);
    return tlv(0x02, v);
}

// Formats through hex so that integer() does the padding: 662 is "296", then "0296", and is
// written 02 02 02 96.
Bytes small_int(unsigned v)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%x", v);
    return integer(buf);
}

// 1.2.840.10045.1.1, .1.2 and the basis arcs .1.2.3.{1,2,3}.
const Bytes kPrimeField = unhex("06072a8648ce3d0101");
const Bytes kChar2Field = unhex("06072a8648ce3d0102");
const Bytes kOnBasis = unhex("06092a8648ce3d01020301");
const Bytes kTpBasis = unhex("06092a8648ce3d01020302");
const Bytes kPpBasis = unhex("06092a8648ce3d01020303");
// The prime256v1 seed of SEC 2 (and X9.62).
const char kP256Seed[] = "c49d360886e704936a6678e1139d26b7819f7e90";

// The defaults describe P-256 with its cofactor and no seed, and a test changes just the field it
// wants to spoil. The values are hex text, and a null cofactor or seed leaves that optional
// element out of the structure.
struct ExplicitParts {
    std::string p = kP256.p, a = kP256.a, b = kP256.b;
    std::string base = std::string("04") + kP256.x + kP256.y;
    std::string order = kP256.order;
    const char *cofactor = "1";
    const char *seed = nullptr;
};

// The uncompressed encoding of 2G on P-256: a point of the curve that is
// not its generator.
std::string p256_double_generator()
{
    // The doubling is done by the library on the named curve, and the octets are turned back into
    // hex because ExplicitParts holds its base point as text.
    Group g(EC_GROUP_new_by_curve_name(NID_prime256v1));
    Point two = new_point(g.get());
    EC_POINT_dbl(g.get(), two.get(), EC_GROUP_get0_generator(g.get()), nullptr);
    std::string out;
    char buf[3];
    for (unsigned char c : encode(g.get(), two.get())) {
        snprintf(buf, sizeof(buf), "%02x", c);
        out += buf;
    }
    return out;
}

// Assembles an X9.62 ECParameters from its parts: version 1, the field with its prime, the curve
// coefficients, the base point, the order and the optional cofactor. Nothing is checked here, so
// inconsistent values pass straight through to the decoder under test.
Bytes explicit_p256(const ExplicitParts &e)
{
    Bytes curve = cat({tlv(0x04, unhex(e.a)), tlv(0x04, unhex(e.b))});
    // The seed is a BIT STRING inside the curve's SEQUENCE, after a and b. Its first octet counts
    // the unused bits at the end, which is 0 for whole octets.
    if (e.seed != nullptr)
        curve = cat({curve, tlv(0x03, cat({Bytes{0}, unhex(e.seed)}))});
    Bytes body = cat({small_int(1), tlv(0x30, cat({kPrimeField, integer(e.p)})), tlv(0x30, curve),
                      tlv(0x04, unhex(e.base)), integer(e.order)});
    if (e.cofactor != nullptr)
        body = cat({body, integer(e.cofactor)});
    return tlv(0x30, body);
}

// Explicit binary-field parameters around a given characteristic-two
// record; the refusals tested happen before the curve values matter.
Bytes explicit_binary(const Bytes &char_two)
{
    // The filler has the sizes a 163-bit field calls for: an element takes 21 octets (163 / 8
    // rounded up), and an uncompressed point takes 1 + 2 * 21 = 43. Only the characteristic-two
    // record varies between the cases.
    Bytes body = cat({small_int(1), tlv(0x30, cat({kChar2Field, tlv(0x30, char_two)})),
                      tlv(0x30, cat({tlv(0x04, Bytes(21, 1)), tlv(0x04, Bytes(21, 1))})),
                      tlv(0x04, cat({Bytes{4}, Bytes(42, 1)})), integer("04000000000000000000020108a2e0cc0d99f8a5ef"),
                      small_int(2)});
    return tlv(0x30, body);
}

// ---- Keys and parameters from the independent writers ----

TEST(EcAsn1, PeerPrivateKeysDecodeAndEncodeAgain)
{
    // certtool writes the private value at its own length (a leading zero
    // octet when the top bit is set, fewer octets when the top one is
    // zero); RFC 5915 asks for the order's length. Where the two agree (the
    // P-256 key) the encoding comes back byte for byte.
    struct Case {
        const char *stem;
        int nid;
        bool same_width;
    } cases[] = {{"secp256r1", NID_prime256v1, true},
                 {"secp384r1", NID_secp384r1, false},
                 {"secp521r1", NID_secp521r1, false}};
    // Each key is checked against certtool's text dump of the same key, so the decoder is compared
    // with another program's reading and not just with its own encoder.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stem);
        const std::string stem = std::string("sec1_") + c.stem;
        const Bytes der = read_vector(stem + ".der");
        Key k = decode_key(der);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(k.get())), c.nid);
        EXPECT_EQ(EC_GROUP_get_asn1_flag(EC_KEY_get0_group(k.get())), EC_ENCODING_NAMED_CURVE);
        EXPECT_EQ(lower(to_hex(EC_KEY_get0_private_key(k.get()))),
                  certtool_field(stem + ".txt", "private key:"));
        EXPECT_EQ(pub_hex(k.get(), false), certtool_field(stem + ".txt", "x:"));
        EXPECT_EQ(pub_hex(k.get(), true), certtool_field(stem + ".txt", "y:"));
        // Matching coordinates show that the point was read correctly; this check also ties it to
        // the curve and to the private value.
        EXPECT_EQ(EC_KEY_check_key(k.get()), 1);
        const Bytes again = der_of(k.get());
        if (c.same_width) {
            EXPECT_EQ(again, der);
        }
        // privateKey holds exactly the order's length.
        const size_t width = (size_t)(EC_GROUP_order_bits(EC_KEY_get0_group(k.get())) + 7) / 8;
        // Finds where the contents start. The P-256 encoding has a one-octet length, so they begin
        // at 2; the longer P-384 and P-521 ones use 0x81 and a length octet, so they begin at 3.
        // The version takes three octets (02 01 01), which puts the OCTET STRING tag at at + 3 and
        // its length at at + 4: 32, 48 or 66.
        const size_t at = again[1] == 0x81 ? 3 : 2;
        EXPECT_EQ(again[at + 3], 0x04);
        EXPECT_EQ(again[at + 4], width);
        // Where the widths differ the bytes cannot be compared with the peer's, so a second decode
        // shows that padding or trimming did not alter the number.
        Key back = decode_key(again);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(BN_compare(EC_KEY_get0_private_key(back.get()),
                             EC_KEY_get0_private_key(k.get())),
                  0);
    }
}

// Covers the PrivateKeyInfo route, where the curve comes from the AlgorithmIdentifier. Explicit
// parameters must end up as the matching built-in curve while the key still remembers how they
// were written.
TEST(EcAsn1, PeerPkcs8KeysNamedAndExplicit)
{
    struct Case {
        const char *file;
        int nid;
        bool explicit_params;
        std::string priv;
    } cases[] = {
        {"p8_secp256r1.der", NID_prime256v1, false,
         certtool_field("p8_secp256r1.txt", "private key:")},
        {"p8_secp384r1.der", NID_secp384r1, false,
         certtool_field("p8_secp384r1.txt", "private key:")},
        {"p8_secp521r1.der", NID_secp521r1, false,
         certtool_field("p8_secp521r1.txt", "private key:")},
        // Private values as botan_keys.txt records them.
        {"p8_explicit_secp256r1.der", NID_prime256v1, true,
         "e9e16d67a04bfb8c54ab3fcda7fe5dd57d136c2c06186d6f07280d8b6e0310f8"},
        {"p8_explicit_brainpool256r1.der", NID_brainpoolP256r1, true,
         "3b900a9986035a26dd256601c37a76a7a78332ca0810ce19259da6b1d1158c18"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes der = read_vector(c.file);
        const unsigned char *p = der.data();
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, (long)der.size());
        ASSERT_NE(p8, nullptr);
        Key k(tsrn_ec_key_from_pkcs8(p8, nullptr, nullptr));
        // Released before the null check so that a failed conversion does not leak it. The checks
        // below therefore also rely on the key not borrowing anything from the PKCS#8 structure.
        PKCS8_PRIV_KEY_INFO_free(p8);
        ASSERT_NE(k, nullptr);
        const EC_GROUP *g = EC_KEY_get0_group(k.get());
        EXPECT_EQ(EC_GROUP_get_curve_name(g), c.nid);
        // The curve number is the same for both forms; the encoding flag and the
        // decoded-from-explicit mark are what tell them apart.
        EXPECT_EQ(EC_GROUP_get_asn1_flag(g),
                  c.explicit_params ? EC_ENCODING_EXPLICIT : EC_ENCODING_NAMED_CURVE);
        EXPECT_EQ(tsrn_ec_key_decoded_from_explicit_params(k.get()), c.explicit_params ? 1 : 0);
        EXPECT_EQ(lower(to_hex(EC_KEY_get0_private_key(k.get()))), c.priv);
        EXPECT_EQ(EC_KEY_check_key(k.get()), 1);
    }
}

// Each curve comes in two files written by a peer, one by name and one by values. Both must decode
// to the same curve number, and each must be written back in the form it arrived in.
TEST(EcAsn1, PeerParametersNamedAndExplicit)
{
    struct Case {
        const char *stem;
        int nid;
    } cases[] = {{"secp256r1", NID_prime256v1},
                 {"secp384r1", NID_secp384r1},
                 {"brainpool256r1", NID_brainpoolP256r1},
                 {"secp256k1", NID_secp256k1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stem);
        const Bytes named = read_vector(std::string("named_") + c.stem + ".der");
        const Bytes expl = read_vector(std::string("explicit_") + c.stem + ".der");
        Group g = decode_group(named);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(EC_GROUP_get_curve_name(g.get()), c.nid);
        EXPECT_EQ(der_of(g.get()), named);

        Group e = decode_group(expl);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(EC_GROUP_get_curve_name(e.get()), c.nid);
        EXPECT_EQ(EC_GROUP_get_asn1_flag(e.get()), EC_ENCODING_EXPLICIT);
        EXPECT_EQ(e->decoded_from_explicit_params, 1);
        // The peer writes no seed, so none is kept, and the explicit form
        // comes back byte for byte.
        EXPECT_EQ(EC_GROUP_get_seed_len(e.get()), 0u);
        EXPECT_EQ(der_of(e.get()), expl);
        // The group kept its curve number through the explicit decode, so changing this flag is
        // enough to get the named encoding.
        EC_GROUP_set_asn1_flag(e.get(), EC_ENCODING_NAMED_CURVE);
        EXPECT_EQ(der_of(e.get()), named);
    }
}

// ---- Explicit parameters: the built-in curve or nothing ----

// Every built-in curve, written by name and explicitly, decodes to a group
// with the same values (a curve that repeats another's values is matched
// to the first of them).
TEST(EcAsn1, EveryBuiltInCurveRoundTrips)
{
    // The index runs until the table answers 0, and count records how many curves were really
    // visited. A group made by number is encoded by name until its flag is changed, so the first
    // half of the loop needs no setup.
    int count = 0;
    for (size_t i = 0; tsrn_ec_builtin_curve_nid(i) != 0; i++, count++) {
        const int nid = tsrn_ec_builtin_curve_nid(i);
        SCOPED_TRACE(OBJ_nid2sn(nid));
        Group g(EC_GROUP_new_by_curve_name(nid));
        ASSERT_NE(g, nullptr);
        const Bytes named = der_of(g.get());
        Group by_name = decode_group(named);
        ASSERT_NE(by_name, nullptr);
        EXPECT_EQ(EC_GROUP_get_curve_name(by_name.get()), nid);

        EC_GROUP_set_asn1_flag(g.get(), EC_ENCODING_EXPLICIT);
        const Bytes expl = der_of(g.get());
        // The curve number of this group is deliberately not compared with nid, since two table
        // entries can share their values. Equal encodings are what is required instead.
        Group back = decode_group(expl);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->decoded_from_explicit_params, 1);
        EXPECT_EQ(der_of(back.get()), expl);

        // A key takes the group, and SM2's range flag with it.
        const unsigned char *p = expl.data();
        Key k(d2i_ECParameters(nullptr, &p, (long)expl.size()));
        ASSERT_NE(k, nullptr);
        // Tested in both directions: the flag must be set for SM2 and clear for the other curves.
        EXPECT_EQ((EC_KEY_get_flags(k.get()) & EC_KEY_FLAG_SM2_RANGE) != 0, nid == NID_SM2);
    }
    // Pins the size of the built-in table, so that a loop ending early cannot pass. Adding or
    // removing a curve means changing this number.
    EXPECT_EQ(count, 82);
}

// The seed and the cofactor are optional in X9.62, so leaving them out or putting them in must not
// prevent the match with the built-in curve.
TEST(EcAsn1, ExplicitPrime256v1BecomesTheBuiltInCurve)
{
    ExplicitParts with_seed;
    with_seed.seed = kP256Seed;
    ExplicitParts no_cofactor;
    no_cofactor.cofactor = nullptr;
    const ExplicitParts plain;
    for (const ExplicitParts *e : std::vector<const ExplicitParts *>{&plain, &with_seed, &no_cofactor}) {
        const Bytes der = explicit_p256(*e);
        Group g = decode_group(der);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(EC_GROUP_get_curve_name(g.get()), NID_prime256v1);
        EXPECT_EQ(EC_GROUP_get_asn1_flag(g.get()), EC_ENCODING_EXPLICIT);
        EXPECT_EQ(g->decoded_from_explicit_params, 1);
        Group named(EC_GROUP_new_by_curve_name(NID_prime256v1));
        // Comparing method pointers shows that the decoder hands back the built-in curve's own
        // implementation and not a generic prime-field group that merely has equal values.
        EXPECT_EQ(g->meth, named->meth) << "the P-256 method is used";
        // The seed constant has 40 hex digits, hence 20 octets. When the input has no seed the
        // group must report none, even though the curve has a published one.
        EXPECT_EQ(EC_GROUP_get_seed_len(g.get()), e->seed != nullptr ? 20u : 0u);
        // Written out again it is explicit, the cofactor always present.
        ExplicitParts expect = *e;
        // For the input without a cofactor the expected output differs from what was read: the
        // group knows the value 1 and writes it.
        expect.cofactor = "1";
        EXPECT_EQ(der_of(g.get()), explicit_p256(expect));
    }
}

TEST(EcAsn1, ExplicitRefusals)
{
    struct Case {
        const char *what;
        Bytes der;
        int reason;
    };
    // One bit of b changed: the generator is no longer on the curve.
    ExplicitParts b_changed;
    // The flip acts on the character code of the last of 64 digits, so the result must still be a
    // hex digit. The published b ends in "4b", and "b" (0x62) becomes "c" (0x63); flipping an "a"
    // or an "f" this way would leave the hex alphabet.
    b_changed.b[63] ^= 1;
    ExplicitParts other_generator;
    // 2G lies on the curve, so the on-curve check passes it and the refusal has to come from the
    // comparison with the built-in generator.
    other_generator.base = p256_double_generator();
    ExplicitParts empty_seed;
    empty_seed.seed = "";
    ExplicitParts big_order;
    // Two extra digits around the 64 of p give 65 * 4 + 1 = 261 bits, too long for an order over a
    // 256-bit field.
    big_order.order = "1" + std::string(kP256.p) + "1";
    ExplicitParts off_curve;
    // Characters 0 and 1 are the "04" prefix, so index 5 falls in x. The published x begins 6b17,
    // and its fourth digit goes from 7 to 6.
    off_curve.base[5] ^= 1;
    ExplicitParts zero_p;
    zero_p.p = "0";
    // The basis cases break the exponent rules one at a time. A pentanomial needs k1 < k2 < k3
    // below m, and here k1 = k2 = 3; a trinomial needs k below m, and here both are 163. The
    // 662-bit field has a valid k = 5, so its size is the sole ground for refusal.
    const Case cases[] = {
        {"b changed", explicit_p256(b_changed), EC_R_POINT_IS_NOT_ON_CURVE},
        {"another generator", explicit_p256(other_generator), EC_R_UNKNOWN_GROUP},
        {"empty seed", explicit_p256(empty_seed), EC_R_ASN1_ERROR},
        {"order too long", explicit_p256(big_order), EC_R_INVALID_GROUP_ORDER},
        {"base not on the curve", explicit_p256(off_curve), EC_R_POINT_IS_NOT_ON_CURVE},
        {"zero prime", explicit_p256(zero_p), EC_R_INVALID_FIELD},
        {"pentanomial k1 = k2",
         explicit_binary(cat({small_int(163), kPpBasis,
                              tlv(0x30, cat({small_int(3), small_int(3), small_int(7)}))})),
         EC_R_INVALID_PENTANOMIAL_BASIS},
        {"trinomial k = m", explicit_binary(cat({small_int(163), kTpBasis, small_int(163)})),
         EC_R_INVALID_TRINOMIAL_BASIS},
        {"normal basis", explicit_binary(cat({small_int(163), kOnBasis, tlv(0x05, {})})),
         EC_R_NOT_IMPLEMENTED},
        {"field too large", explicit_binary(cat({small_int(662), kTpBasis, small_int(5)})),
         EC_R_FIELD_TOO_LARGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with an empty queue; otherwise the oldest entry read below could belong
        // to the case before.
        ERR_clear_error();
        EXPECT_EQ(decode_group(c.der), nullptr);
        // The first EC reason recorded names the fault.
        unsigned long e;
        int first = -1;
        // Entries come out oldest first, and the loop keeps the first one from the EC library
        // while still draining the rest. last_reason() would not serve here, because it sees the
        // newest entry.
        while ((e = ERR_get_error()) != 0)
            if (first < 0 && ERR_GET_LIB(e) == ERR_LIB_EC)
                first = ERR_GET_REASON(e);
        EXPECT_EQ(first, c.reason);
    }
}

// The DER NULL is the implicitlyCA choice of X9.62, meaning that the parameters are inherited from
// elsewhere. A null group is therefore not proof that an error was queued, and callers of the
// decoder have to allow for that.
TEST(EcAsn1, ImplicitlyCaGivesNoGroupAndNoError)
{
    const Bytes der = {0x05, 0x00};
    ERR_clear_error();
    EXPECT_EQ(decode_group(der), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(EcAsn1, BinaryCurveParametersRoundTrip)
{
    // sect163k1: x^163 + x^7 + x^6 + x^3 + 1 (SEC 2), written as a
    // pentanomial; sect233k1: x^233 + x^74 + 1, a trinomial.
    struct Case {
        int nid;
        int basis;
        // The trinomial row fills one exponent and leaves the other two zero; the basis field
        // decides how many of them are compared.
        int k[3];
    } cases[] = {{NID_sect163k1, NID_ppBasis, {3, 6, 7}}, {NID_sect233k1, NID_tpBasis, {74}}};
    for (const Case &c : cases) {
        Group g(EC_GROUP_new_by_curve_name(c.nid));
        ASSERT_NE(g, nullptr);
        EC_GROUP_set_asn1_flag(g.get(), EC_ENCODING_EXPLICIT);
        ECPARAMETERS *params = EC_GROUP_get_ecparameters(g.get(), nullptr);
        ASSERT_NE(params, nullptr);
        // Points into params, so it must not be used after ECPARAMETERS_free below.
        const X9_62_CHARACTERISTIC_TWO *c2 = params->fieldID->p.char_two;
        EXPECT_EQ(c2->m, EC_GROUP_get_degree(g.get()));
        EXPECT_EQ(OBJ_obj2nid(c2->type), c.basis);
        if (c.basis == NID_ppBasis) {
            EXPECT_EQ(c2->p.ppBasis->k1, c.k[0]);
            EXPECT_EQ(c2->p.ppBasis->k2, c.k[1]);
            EXPECT_EQ(c2->p.ppBasis->k3, c.k[2]);
        } else {
            // The single trinomial exponent is held as an ASN1_INTEGER, unlike the three plain
            // numbers of the pentanomial record, and so needs the accessor.
            EXPECT_EQ(ASN1_INTEGER_get(c2->p.tpBasis), c.k[0]);
        }
        ECPARAMETERS_free(params);
        const Bytes der = der_of(g.get());
        Group back = decode_group(der);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(EC_GROUP_get_curve_name(back.get()), c.nid);
        EXPECT_EQ(der_of(back.get()), der);
    }
}

TEST(EcAsn1, CofactorZeroIsWritten)
{
    // A group whose cofactor is unknown (too small an order for the bound
    // to give one) still writes the INTEGER.
    Bn p = hex(kP256.p), a = hex(kP256.a), b = hex(kP256.b);
    // The curve is built from bare values, so it has no number and no built-in cofactor to fall
    // back on.
    Group g(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), nullptr));
    ASSERT_NE(g, nullptr);
    Point gen = new_point(g.get());
    ASSERT_TRUE(EC_POINT_set_affine_coordinates(g.get(), gen.get(), hex(kP256.x).get(),
                                                hex(kP256.y).get(), nullptr));
    // 7 is not the real order of this point, and the call is expected to take it all the same. The
    // null cofactor asks the library to work one out, which it cannot do from so small an order.
    ASSERT_TRUE(EC_GROUP_set_generator(g.get(), gen.get(), word(7).get(), nullptr));
    ASSERT_NE(EC_GROUP_get0_cofactor(g.get()), nullptr);
    ASSERT_TRUE(BN_test_zero(EC_GROUP_get0_cofactor(g.get())));
    ECPARAMETERS *params = EC_GROUP_get_ecparameters(g.get(), nullptr);
    ASSERT_NE(params, nullptr);
    // In ECParameters the cofactor is optional, and a null pointer here would mean that it is left
    // out. The test wants the element present with the value 0.
    ASSERT_NE(params->cofactor, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(params->cofactor), 0);
    ECPARAMETERS_free(params);
}

// ---- Private keys ----

TEST(EcAsn1, PrivateKeyWithoutPublicKeyOrParameters)
{
    const Bytes full = read_vector("sec1_secp256r1.der");
    Key ref = decode_key(full);
    ASSERT_NE(ref, nullptr);
    // version, privateKey and parameters of the peer's key, without [1].
    const Bytes body(full.begin() + 2, full.begin() + 2 + 3 + 34 + 12);
    // The slice skips the two-octet outer header and keeps 3 octets of version, 34 of privateKey
    // (04 20 and 32 octets) and 12 of parameters (a0 0a 06 08 and 8 octets). That makes 49 octets
    // of contents, so a new SEQUENCE header is needed.
    const Bytes no_pub = tlv(0x30, body);
    Key k = decode_key(no_pub);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(pub_hex(k.get(), false), pub_hex(ref.get(), false));
    EXPECT_EQ(pub_hex(k.get(), true), pub_hex(ref.get(), true));
    // The decoder computed the missing public point but noted its absence in the encoding flags.
    // That note is why the next line gets the same bytes back without [1].
    EXPECT_TRUE(EC_KEY_get_enc_flags(k.get()) & EC_KEY_ENC_NO_PUBKEY);
    EXPECT_EQ(der_of(k.get()), no_pub);

    // Without parameters only a key that has a group takes it.
    const Bytes bare = tlv(0x30, Bytes(full.begin() + 2, full.begin() + 2 + 3 + 34));
    EXPECT_EQ(decode_key(bare), nullptr);
    Key into(EC_KEY_new_by_curve_name(NID_prime256v1));
    EC_KEY *raw = into.get();
    const unsigned char *p = bare.data();
    // The decoder fills the key it was given and returns that same pointer. The unique_ptr remains
    // the owner, and raw is just the handle that the d2i convention asks for.
    ASSERT_EQ(d2i_ECPrivateKey(&raw, &p, (long)bare.size()), into.get());
    EXPECT_EQ(BN_compare(EC_KEY_get0_private_key(into.get()),
                         EC_KEY_get0_private_key(ref.get())),
              0);
}

// The elements of a DER SEQUENCE, each with its tag and length octets.
std::vector<Bytes> elements_of(const Bytes &seq)
{
    // Reads a DER length at i and leaves i on the first octet of contents. Below 0x80 the octet is
    // the length itself; otherwise its low seven bits count the octets that follow, so 81 a4 gives
    // 164.
    auto length_at = [&](size_t &i) {
        size_t n = seq[i++];
        if (n & 0x80) {
            const size_t k = n & 0x7f;
            n = 0;
            for (size_t j = 0; j < k; j++)
                n = (n << 8) | seq[i++];
        }
        return n;
    };
    std::vector<Bytes> out;
    // Skips the outer tag. The input must be a complete SEQUENCE whose elements have one-octet
    // tags, because the walk takes the lengths as they stand.
    size_t i = 1;
    const size_t n = length_at(i);  // i is now past the outer header
    const size_t end = i + n;
    while (i < end) {
        const size_t start = i++;
        const size_t n = length_at(i);
        out.emplace_back(seq.begin() + start, seq.begin() + i + n);
        i += n;
    }
    return out;
}

// The ECPrivateKey that PrivateKeyInfo holds leaves out [0] (and [1] when
// asked): the peer's keys with those elements removed and the private
// octets at RFC 5915's width of the order (the peer writes them at the
// value's own length), allocated, measured and written in place.
TEST(EcAsn1, PrivateKeyWithoutParametersIsThePeersLessTheirElement)
{
    for (const char *file : {"sec1_secp256r1.der", "sec1_secp384r1.der", "sec1_secp521r1.der"}) {
        SCOPED_TRACE(file);
        const Bytes full = read_vector(file);
        std::vector<Bytes> parts = elements_of(full);
        // The four elements are version, privateKey, [0] with the parameters and [1] with the
        // public key; the tag checks make sure that the right ones are dropped later.
        ASSERT_EQ(parts.size(), 4u);
        ASSERT_EQ(parts[2][0], 0xA0);
        ASSERT_EQ(parts[3][0], 0xA1);
        Key k = decode_key(full);
        ASSERT_NE(k, nullptr);
        const size_t width = (EC_GROUP_order_bits(EC_KEY_get0_group(k.get())) + 7) / 8;
        // Drops the OCTET STRING's tag and length. Two octets are enough because private values on
        // these curves are well under 128 octets long.
        Bytes d(parts[1].begin() + 2, parts[1].end());
        // Brings the value to the order's width from either side: surplus leading zeros are
        // removed first, then missing ones are added. The trimming has to come first, or the
        // subtraction in the insert could wrap around. For P-521 the width is 66, so a 65-octet
        // value gains one zero.
        while (d.size() > width && d[0] == 0)
            d.erase(d.begin());
        d.insert(d.begin(), width - d.size(), 0);
        parts[1] = tlv(0x04, d);
        for (bool with_pub : {true, false}) {
            SCOPED_TRACE(with_pub);
            // Sets the flags as a whole on each round, so the second round does not depend on what
            // the first one left behind.
            EC_KEY_set_enc_flags(k.get(), EC_KEY_ENC_NO_PARAMETERS
                                              | (with_pub ? 0 : EC_KEY_ENC_NO_PUBKEY));
            const Bytes want =
                tlv(0x30, with_pub ? cat({parts[0], parts[1], parts[3]}) : cat({parts[0], parts[1]}));
            expect_i2d_forms<EC_KEY>(i2d_ECPrivateKey, k.get(), want);
        }
    }
}

TEST(EcAsn1, SmallPrivateValueKeepsTheOrderWidth)
{
    Key k(EC_KEY_new_by_curve_name(NID_prime256v1));
    // With private value 1 the public point is the generator itself, so a consistent key can be
    // set up without a multiplication. It is also the value that needs the most padding.
    ASSERT_TRUE(EC_KEY_set_private_key(k.get(), word(1).get()));
    ASSERT_TRUE(EC_KEY_set_public_key(k.get(), EC_GROUP_get0_generator(EC_KEY_get0_group(k.get()))));
    const Bytes der = der_of(k.get());
    ASSERT_GT(der.size(), 40u);
    // SEQUENCE, version 1, then OCTET STRING of 32 bytes ending in 01.
    EXPECT_EQ(Bytes(der.begin() + 2, der.begin() + 7), Bytes({0x02, 0x01, 0x01, 0x04, 0x20}));
    // The 32 octets occupy positions 7 to 38, so the last one is at 7 + 31. The size check above
    // keeps these indexes in range.
    EXPECT_EQ(der[7 + 31], 0x01);
    EXPECT_EQ(Bytes(der.begin() + 7, der.begin() + 7 + 31), Bytes(31, 0));
    Key back = decode_key(der);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(BN_test_one(EC_KEY_get0_private_key(back.get())));
}

// A refused encoding leaves the caller's key byte for byte as it was: its
// group, private value, public point and flags.
TEST(EcAsn1, RefusedPrivateKeyLeavesTheCallersKey)
{
    const Bytes p256 = read_vector("sec1_secp256r1.der");
    const Bytes p384 = read_vector("sec1_secp384r1.der");
    Bytes bad_point = p384;
    bad_point[bad_point.size() - 1] ^= 1;  // y no longer on the curve
    // An unknown named curve: the last arc of secp384r1 changed.
    Bytes unknown_curve = p384;
    // Looks for the OID 06 05 2b .. .. .. 22 and changes its last octet from 0x22 (34) to 0x7f
    // (127). The length stays the same, so the structure remains well formed and the curve lookup
    // is what fails. The loop bound keeps i + 6 inside the buffer.
    for (size_t i = 0; i + 7 < unknown_curve.size(); i++)
        if (unknown_curve[i] == 0x06 && unknown_curve[i + 1] == 0x05 &&
            unknown_curve[i + 2] == 0x2b && unknown_curve[i + 6] == 0x22)
            unknown_curve[i + 6] = 0x7f;
    ExplicitParts other_generator;
    other_generator.base = p256_double_generator();
    // The version and privateKey elements of the P-256 key, reused so that explicit_bad has a good
    // private value and can be refused for its parameters alone.
    const Bytes priv = Bytes(p256.begin() + 2, p256.begin() + 2 + 3 + 34);
    const Bytes explicit_bad = tlv(0x30, cat({priv, tlv(0xa0, explicit_p256(other_generator))}));
    // Goes straight from the version to the parameters, with the required privateKey missing.
    const Bytes no_priv = tlv(0x30, cat({small_int(1), tlv(0xa0, read_vector("named_secp384r1.der"))}));
    // Three octets are cut from the end, so the outer length promises more than the buffer holds.
    const Bytes truncated(p384.begin(), p384.end() - 3);

    const Bytes *bad[] = {&bad_point, &unknown_curve, &explicit_bad, &no_priv, &truncated};
    for (const Bytes *der : bad) {
        // A fresh key for each refusal, so that damage done by one case cannot hide or cause a
        // failure in the next.
        Key k = decode_key(p256);
        ASSERT_NE(k, nullptr);
        const Bytes before = der_of(k.get());
        const int flags = EC_KEY_get_flags(k.get());
        const unsigned enc = EC_KEY_get_enc_flags(k.get());
        EC_KEY *raw = k.get();
        const unsigned char *p = der->data();
        EXPECT_EQ(d2i_ECPrivateKey(&raw, &p, (long)der->size()), nullptr);
        // The caller's pointer must still refer to the same key, and the input pointer must not
        // have advanced. Code that retries with another decoder depends on both.
        EXPECT_EQ(raw, k.get());
        EXPECT_EQ(p, der->data());
        EXPECT_NE(ERR_peek_error(), 0u);
        ERR_clear_error();
        // Most of the refused inputs carry P-384 data, so a decoder that installed the group
        // before checking the rest would be caught here.
        EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(k.get())), NID_prime256v1);
        EXPECT_EQ(der_of(k.get()), before);
        EXPECT_EQ(EC_KEY_get_flags(k.get()), flags);
        EXPECT_EQ(EC_KEY_get_enc_flags(k.get()), enc);
        EXPECT_EQ(EC_KEY_check_key(k.get()), 1);
    }

    // A good encoding replaces everything.
    Key k = decode_key(p256);
    EC_KEY *raw = k.get();
    const unsigned char *p = p384.data();
    ASSERT_EQ(d2i_ECPrivateKey(&raw, &p, (long)p384.size()), k.get());
    // Comparing with a freshly decoded key shows that nothing of the P-256 key, such as its width
    // or encoding flags, survives in the new encoding.
    EXPECT_EQ(der_of(k.get()), der_of(decode_key(p384).get()));
    EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(k.get())), NID_secp384r1);
}

// EC parameters decoded into an existing key change its group as one step: a refusal keeps P-384,
// and a success switches to P-256.
TEST(EcAsn1, EcParametersReplaceOnlyOnSuccess)
{
    Key k(EC_KEY_new_by_curve_name(NID_secp384r1));
    EC_KEY *raw = k.get();
    ExplicitParts other_generator;
    other_generator.base = p256_double_generator();
    const Bytes bad = explicit_p256(other_generator);
    const unsigned char *p = bad.data();
    EXPECT_EQ(d2i_ECParameters(&raw, &p, (long)bad.size()), nullptr);
    EXPECT_EQ(last_reason(), EC_R_UNKNOWN_GROUP);
    ERR_clear_error();
    EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(k.get())), NID_secp384r1);

    const Bytes good = read_vector("explicit_secp256r1.der");
    // The input pointer still refers to the refused buffer and has to be set to the new one before
    // the next call.
    p = good.data();
    ASSERT_EQ(d2i_ECParameters(&raw, &p, (long)good.size()), k.get());
    EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(k.get())), NID_prime256v1);
    // The key was given its group by explicit values, so it writes them again in that form.
    EXPECT_EQ(encoded<EC_KEY>(k.get(), i2d_ECParameters), good);
    EXPECT_EQ(i2d_ECParameters(nullptr, nullptr), 0);
}

// The explicit parameters of Wycheproof's ECDH public keys: those of a
// modified curve (prime, coefficient, generator or order changed) are
// refused on the way from the AlgorithmIdentifier to a key, and the rest
// name the curve of the file.
TEST(EcAsn1, WycheproofExplicitParameters)
{
    const char *const files[] = {"ecdh_secp224r1_test.json", "ecdh_secp256r1_test.json",
                                 "ecdh_secp384r1_test.json", "ecdh_secp521r1_test.json",
                                 "ecdh_secp256k1_test.json", "ecdh_brainpoolP256r1_test.json",
                                 "ecdh_brainpoolP512r1_test.json"};
    // Counts of the two outcomes, checked at the end so that the test cannot pass by skipping
    // every entry.
    int refused = 0, accepted = 0;
    for (const char *file : files) {
        SCOPED_TRACE(file);
        std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + file);
        ASSERT_TRUE(f.good());
        const auto doc = nlohmann::json::parse(f);
        for (const auto &grp : doc["testGroups"]) {
            std::string curve = grp["curve"];
            // The vector files use the SEC 2 name for P-256, while the lookup is made with
            // prime256v1; the other names go through unchanged.
            const int nid = tsrn_ec_curve_name2nid(curve == "secp256r1" ? "prime256v1"
                                                                        : curve.c_str());
            for (const auto &t : grp["tests"]) {
                const Bytes spki = unhex(t["public"]);
                // Shorter values are too small to hold a key, and the header octets read below
                // have to exist.
                if (spki.size() < 8)
                    continue;
                // The AlgorithmIdentifier follows the outer SEQUENCE's header
                // (some keys are malformed on purpose: they are skipped).
                const size_t at = spki[1] == 0x82 ? 4 : spki[1] == 0x81 ? 3 : 2;
                // The offset steps over the outer tag and length: two octets for a short length,
                // three after 0x81, four after 0x82. Decoding then starts at the
                // AlgorithmIdentifier.
                const unsigned char *p = spki.data() + at;
                X509_ALGOR *alg = d2i_X509_ALGOR(nullptr, &p, long(spki.size() - at));
                ERR_clear_error();
                // Explicit parameters are a SEQUENCE. Entries that name their curve by OID, or
                // whose algorithm does not decode, are outside this test.
                if (alg == nullptr || alg->parameter == nullptr ||
                    alg->parameter->type != V_ASN1_SEQUENCE) {
                    X509_ALGOR_free(alg);
                    continue;
                }
                SCOPED_TRACE(t["tcId"].get<int>());
                bool modified = false;
                // One of these four flags is enough to mark the parameters as altered. Flags about
                // other properties of the entry do not count towards a refusal.
                for (const auto &flag : t["flags"])
                    modified |= flag == "ModifiedPrime" || flag == "ModifiedGenerator" ||
                                flag == "ModifiedCurveParameter" || flag == "WrongOrder";
                // Only the algorithm's parameters are handed over, so the public point in the same
                // entry plays no part in the outcome.
                Key k(tsrn_ec_key_param_from_x509_algor(alg, nullptr, nullptr));
                X509_ALGOR_free(alg);
                ERR_clear_error();
                if (modified) {
                    EXPECT_EQ(k, nullptr);
                    refused++;
                } else if (k != nullptr) {
                    EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(k.get())), nid);
                    EXPECT_EQ(tsrn_ec_key_decoded_from_explicit_params(k.get()), 1);
                    accepted++;
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

}  // namespace
