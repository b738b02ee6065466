// DER forms of DH parameters: PKCS#3 with and without the private-value
// length, X9.42 with and without validation parameters, named-group
// recognition on decoding and refusals of malformed input.
#include <iterator>

#include "../ffc/ffc_test_util.h"
#include "../../../support/der_writer.h"

namespace {

using namespace ffctest;

// Encodes and decodes DH parameters and compares the bytes and the resulting objects. The tests
// get input from vector files loaded here, from hand-built DER, or from a domain made by custom,
// and pass it through to_der and from_der. Those two helpers also check the buffer and pointer
// conventions of the encoders and decoders, so each round trip covers them too. A decoding failure
// comes back as a null Dh, which the malformed-input cases rely on.
Bytes dh_vector(const std::string &rel)
{
    std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    EXPECT_TRUE(in.good()) << rel;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Exercises the three ways to call an encoder: a null output only returns the size, a pointer to a
// buffer writes there and moves the pointer past the data, and a pointer holding null receives an
// allocated buffer. All three must report the same length.
Bytes to_der(int (*enc)(const DH *, unsigned char **), const DH *dh)
{
    const int n = enc(dh, nullptr);
    EXPECT_GT(n, 0);
    Bytes out((size_t)(n > 0 ? n : 0));
    unsigned char *p = out.data();
    EXPECT_EQ(enc(dh, &p), n);
    EXPECT_EQ(p, out.data() + out.size());
    // The allocating form gives the same bytes.
    unsigned char *alloc = nullptr;
    EXPECT_EQ(enc(dh, &alloc), n);
    if (alloc != nullptr) {
        EXPECT_EQ(Bytes(alloc, alloc + n), out);
    }
    // The buffer came from the encoder, so the caller frees it with the library's own function.
    TSRN_free(alloc);
    return out;
}

// Passing null as the place makes the decoder return a new object, which Dh then owns. On success
// the input pointer must have reached the end of the data; on failure null is returned to the
// caller to judge.
Dh from_der(DH *(*dec)(DH **, const unsigned char **, long), const Bytes &der)
{
    const unsigned char *p = der.data();
    Dh dh(dec(nullptr, &p, (long)der.size()));
    if (dh != nullptr) {
        EXPECT_EQ(p, der.data() + der.size());
    }
    return dh;
}

// Builds parameters that the decoder cannot take for a named group, with or without q. The numbers
// are cloned because the domain takes them over, while the group table keeps its own.
Dh custom(const FFC_NAMED_GROUP *g, bool with_q)
{
    Dh dh(DH_create());
    // p + 2 keeps the numbers away from every table row.
    BIGNUM *p = BN_clone(g->p);
    BN_increase_by_word(p, 2);
    EXPECT_TRUE(DH_adopt_domain(dh.get(), p, with_q ? BN_clone(g->q) : nullptr, BN_clone(g->g)));
    return dh;
}

TEST(DhAsn1, Pkcs3)
{
    const FFC_NAMED_GROUP *ffdhe = tsrn_ffc_named_group_by_name("ffdhe2048");
    Dh dh = custom(ffdhe, false);
    const Bytes plain = to_der(DH_params_to_der, dh.get());
    Dh back = from_der(DH_params_from_der, plain);
    ASSERT_NE(back, nullptr);
    // A missing private-value length reads as 0.
    EXPECT_EQ(DH_private_length(back.get()), 0);
    EXPECT_EQ(DH_query_flags(back.get(), DH_FLAG_TYPE_MASK), DH_FLAG_TYPE_DH);
    EXPECT_EQ(to_der(DH_params_to_der, back.get()), plain);

    ASSERT_TRUE(DH_set_private_length(dh.get(), 225));
    const Bytes with_len = to_der(DH_params_to_der, dh.get());
    // 225 is 0xE1, whose top bit is set, so a positive INTEGER needs a leading zero byte: 02 02 00
    // E1, four bytes in all.
    EXPECT_EQ(with_len.size(), plain.size() + 4);
    back = from_der(DH_params_from_der, with_len);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(DH_private_length(back.get()), 225);

    // The numbers of ffdhe2048 become that group, q included.
    Dh named(DH_create());
    // No q is supplied and PKCS#3 has no field for it, so the q found after decoding can only come
    // from the recognised group.
    ASSERT_TRUE(DH_adopt_domain(named.get(), BN_clone(ffdhe->p), nullptr, BN_clone(ffdhe->g)));
    back = from_der(DH_params_from_der, to_der(DH_params_to_der, named.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(DH_group_uid(back.get()), 1126);
    const BIGNUM *q = nullptr;
    DH_peek_domain(back.get(), nullptr, &q, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(BN_compare(q, ffdhe->q), 0);
}

TEST(DhAsn1, X942)
{
    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_name("dh_2048_256");
    Dh dh = custom(g, true);
    const Bytes bare = to_der(DH_x942_params_to_der, dh.get());
    Dh back = from_der(DH_x942_params_from_der, bare);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(DH_query_flags(back.get(), DH_FLAG_TYPE_MASK), DH_FLAG_TYPE_DHX);
    EXPECT_EQ(to_der(DH_x942_params_to_der, back.get()), bare);

    // A seed with counter -1 is not written; with a counter it round-trips.
    const unsigned char seed[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    FFC_PARAMETERS *f = tsrn_dh_params_of(dh.get());
    // f points into dh, so what is stored through it shows up in the next encoding of dh.
    ASSERT_TRUE(tsrn_ffc_params_put_seed_and_counter(f, seed, sizeof(seed), -1));
    EXPECT_EQ(to_der(DH_x942_params_to_der, dh.get()), bare);
    // The seed is already stored; setting the counter alone is enough to have both written.
    tsrn_ffc_params_put_pcounter(f, 300);
    const Bytes full = to_der(DH_x942_params_to_der, dh.get());
    EXPECT_GT(full.size(), bare.size());
    back = from_der(DH_x942_params_from_der, full);
    ASSERT_NE(back, nullptr);
    FFC_PARAMETERS *bf = tsrn_dh_params_of(back.get());
    ASSERT_EQ(bf->seed_length, sizeof(seed));
    EXPECT_EQ(Bytes(bf->seed, bf->seed + bf->seed_length), Bytes(seed, seed + sizeof(seed)));
    EXPECT_EQ(bf->pcounter, 300);
    EXPECT_EQ(to_der(DH_x942_params_to_der, back.get()), full);

    // The place is replaced only after a successful decode.
    DH *place = DH_create();
    Bytes bad = full;
    bad.push_back(0);
    // The outer length of parameters this size is in long form, 82 and two length bytes. Raising
    // 82 to 83 makes the next tag byte part of the length, which then claims far more data than
    // the buffer holds.
    bad[1]++;
    const unsigned char *p = bad.data();
    EXPECT_EQ(DH_x942_params_from_der(&place, &p, (long)bad.size()), nullptr);
    EXPECT_EQ(last_reason(), DH_R_DECODE_ERROR);
    // A failed decode must not advance the input pointer.
    EXPECT_EQ(p, bad.data());
    // Kept only for comparing addresses after the successful decode; it is not dereferenced.
    DH *kept = place;
    p = full.data();
    ASSERT_NE(DH_x942_params_from_der(&place, &p, (long)full.size()), nullptr);
    EXPECT_NE(place, kept);
    DH_release(place);
}

// PKCS#3 parameters written by certtool read back and are written again
// byte for byte, the private-value length included; its copy of ffdhe2048
// becomes the named group.
TEST(DhAsn1, CerttoolParametersRoundTrip)
{
    const struct {
        const char *file;
        // 0 stands for parameters that match no named group.
        int group_uid;
    } files[] = {
        {"gnutls/dh_params_2048.der", 0},
        {"gnutls/dh_ffdhe2048.der", 1126},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.file);
        const Bytes der = dh_vector(f.file);
        Dh dh = from_der(DH_params_from_der, der);
        ASSERT_NE(dh, nullptr);
        EXPECT_EQ(DH_private_length(dh.get()), 256);
        EXPECT_EQ(DH_prime_bits(dh.get()), 2048);
        EXPECT_EQ(DH_group_uid(dh.get()), f.group_uid);
        EXPECT_EQ(DH_query_flags(dh.get(), DH_FLAG_TYPE_MASK), DH_FLAG_TYPE_DH);
        EXPECT_EQ(to_der(DH_params_to_der, dh.get()), der);
    }
}

// A validation counter wider than a machine word reads as -1: the seed is
// kept, and the parameters are written again without validation values.
TEST(DhAsn1, X942WideCounter)
{
    using der_writer::der;
    const Bytes seed = {0xA5, 0x5A, 0x01, 0x80};
    // A BIT STRING begins with the number of unused bits in its last byte, 0 here because the seed
    // is whole bytes.
    Bytes bits = {0x00};
    bits.insert(bits.end(), seed.begin(), seed.end());
    Bytes vp = der(0x03, bits);
    // Nine bytes, a one followed by eight zeros, are 2^64, the smallest value that does not fit in
    // 64 bits.
    const Bytes counter = der(0x02, {0x01, 0, 0, 0, 0, 0, 0, 0, 0});
    vp.insert(vp.end(), counter.begin(), counter.end());
    Bytes body;
    for (unsigned char v : {0x17, 0x02, 0x0B}) {  // p, g, q
        const Bytes i = der(0x02, {v});
        body.insert(body.end(), i.begin(), i.end());
    }
    // Taken before the validation sequence is appended to body, so it is the exact encoding
    // expected once the counter has been lost.
    const Bytes bare = der(0x30, body);
    const Bytes vseq = der(0x30, vp);
    body.insert(body.end(), vseq.begin(), vseq.end());
    Dh dh = from_der(DH_x942_params_from_der, der(0x30, body));
    ASSERT_NE(dh, nullptr);
    const FFC_PARAMETERS *f = tsrn_dh_params_of(dh.get());
    EXPECT_EQ(f->pcounter, -1);
    EXPECT_EQ(Bytes(f->seed, f->seed + f->seed_length), seed);
    EXPECT_EQ(to_der(DH_x942_params_to_der, dh.get()), bare);
}

TEST(DhAsn1, MalformedInput)
{
    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_name("dh_2048_256");
    Dh dh = custom(g, true);
    const Bytes pkcs3 = to_der(DH_params_to_der, dh.get());
    const Bytes x942 = to_der(DH_x942_params_to_der, dh.get());
    Bytes trailing = pkcs3;
    // The header is 30 82 and two length bytes, so index 3 is the low length byte. The appended
    // zero then lies inside the SEQUENCE, after g, and the outer length still agrees with the
    // buffer.
    trailing[3]++;  // the SEQUENCE claims one byte more
    trailing.push_back(0);
    // The short cases use p = 23 (0x17). In the negative case the single content byte FE is -2 in
    // two's complement. The last two cases give each reader the other format, so q is either
    // absent or stands where the private-value length would be.
    const struct {
        const char *what;
        Bytes der;
        bool x942;
    } cases[] = {
        {"empty", {}, false},
        {"not a SEQUENCE", {0x31, 0x00}, false},
        {"negative g", {0x30, 0x06, 0x02, 0x01, 0x17, 0x02, 0x01, 0xFE}, false},
        {"empty INTEGER", {0x30, 0x05, 0x02, 0x01, 0x17, 0x02, 0x00}, false},
        {"PKCS#3 without g", {0x30, 0x03, 0x02, 0x01, 0x17}, false},
        {"stray byte inside", trailing, false},
        {"X9.42 without q", pkcs3, true},
        {"PKCS#3 reader on X9.42", x942, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(from_der(c.x942 ? DH_x942_params_from_der : DH_params_from_der, c.der), nullptr);
        EXPECT_EQ(last_reason(), DH_R_DECODE_ERROR);
    }
}

}  // namespace
