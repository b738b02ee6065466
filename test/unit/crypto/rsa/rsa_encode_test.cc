// How an RSA key enters and leaves: parameter arrays (import with derived
// CRT values, export, the repeated-name rule), duplication by selection, and
// the DER structures with PKCS#8, round-tripped byte for byte against keys
// written by Wycheproof and GnuTLS.
#include <fstream>
#include <random>
#include <iterator>

#include "crypto/rsa.h"
#include "crypto/x509_algor.h"
#include "der_writer.h"
#include "i2d_forms.h"
#include "rsa_test_util.h"
#include "tessarn/objects.h"
#include "tessarn/param_build.h"
#include "tessarn/params_util.h"
#include "tessarn/proverr.h"
#include "tessarn/x509.h"
#include "wycheproof_json.h"

namespace {

using namespace rsatest;

// The text goes through Mpz on its way out, so the result has the same spelling as every other
// value compared here through Mpz::hex(), whatever BN_to_hex_text does with letter case or leading
// zeros. A null number gives an empty string, which is how KeyParts marks a number the key does
// not have.
std::string hex_of(const BIGNUM *b)
{
    if (b == nullptr)
        return "";
    char *h = BN_to_hex_text(b);
    Mpz v(h);
    TSRN_free(h);
    return v.hex();
}

// A parameter array of big numbers by name (hexadecimal values), plus the
// derivation switch; located the way a key manager would.
struct KeyParams {
    // Owns the name and byte buffers that the entries of params point into. Calling num() after
    // locate() may move them and leave params and the located result dangling.
    std::vector<std::pair<std::string, Bytes>> values;
    std::vector<TSRN_PARAM> params;
    // Any negative value leaves the switch out of the array altogether; 0 or 1 adds it with that
    // value.
    int derive = -1;

    // Returns the object itself so calls can be chained. An odd number of digits gets a zero in
    // front before decoding: "123" becomes "0123", the octets 01 23, and is stored reversed as 23
    // 01.
    KeyParams &num(const std::string &key, const std::string &hex)
    {
        // Native (little-endian) unsigned integers.
        Bytes be = unhex((hex.size() % 2 ? "0" : "") + hex);
        values.emplace_back(key, Bytes(be.rbegin(), be.rend()));
        return *this;
    }
    // Rebuilds params from values on each call, so it may be called again after more numbers are
    // added. The result holds a pointer into params, so this object must outlive it and stay
    // unchanged while it is in use.
    TSRN_RSA_KEY_LOCATED locate()
    {
        params.clear();
        // Bound by reference on purpose: the constructed parameters keep the addresses of key and
        // bytes, and a loop copy would be gone before the decoder runs.
        for (auto &[key, bytes] : values)
            params.push_back(TSRN_PARAM_construct_BN(key.c_str(), bytes.data(), bytes.size()));
        if (derive >= 0)
            params.push_back(TSRN_PARAM_construct_int("rsa-derive-from-pq", &derive));
        // The decoder and the lookup by name are given no length, so this end marker is what stops
        // them.
        params.push_back(TSRN_PARAM_construct_end());
        TSRN_RSA_KEY_LOCATED l;
        EXPECT_EQ(rsa_key_todata_decoder(params.data(), &l), 1);
        l.derive_from_pq = TSRN_PARAM_locate(params.data(), "rsa-derive-from-pq");
        return l;
    }
};

// Names count primes from 1, so p and q are factors 1 and 2 and extra[0] is factor 3. Without
// with_crt only the factors are added, which is the input for the derivation cases.
KeyParams params_of(const KeyParts &k, bool with_crt)
{
    KeyParams kp;
    kp.num("n", k.n).num("e", k.e).num("d", k.d).num("rsa-factor1", k.p).num("rsa-factor2", k.q);
    for (size_t i = 0; i < k.extra.size(); i++)
        kp.num("rsa-factor" + std::to_string(i + 3), k.extra[i][0]);
    if (with_crt) {
        // Coefficients run one number behind the exponents, since the first prime has none: with
        // three primes, extra[0] supplies rsa-exponent3 but rsa-coefficient2, after qinv as
        // rsa-coefficient1.
        kp.num("rsa-exponent1", k.dp).num("rsa-exponent2", k.dq).num("rsa-coefficient1", k.qinv);
        for (size_t i = 0; i < k.extra.size(); i++)
            kp.num("rsa-exponent" + std::to_string(i + 3), k.extra[i][1])
                .num("rsa-coefficient" + std::to_string(i + 2), k.extra[i][2]);
    }
    return kp;
}

// The key's numbers as hex, in the order of KeyParts.
KeyParts parts_of(RSA *rsa)
{
    // Borrowed from the key through the getters below and not freed here; a number the key lacks
    // is expected as null and becomes an empty string in hex_of.
    const BIGNUM *n, *e, *d, *p, *q, *dp, *dq, *qinv;
    RSA_peek_key(rsa, &n, &e, &d);
    RSA_peek_factors(rsa, &p, &q);
    RSA_peek_crt_params(rsa, &dp, &dq, &qinv);
    KeyParts k{hex_of(n), hex_of(e), hex_of(d), hex_of(p), hex_of(q), hex_of(dp), hex_of(dq),
               hex_of(qinv), {}};
    const int extra = RSA_extra_prime_count(rsa);
    std::vector<const BIGNUM *> r(extra), x(extra), t(extra);
    // With two primes the vectors are empty and the calls are skipped, leaving k.extra empty as in
    // a two-prime KeyParts.
    if (extra > 0) {
        RSA_peek_extra_primes(rsa, r.data());
        RSA_peek_extra_prime_crt_values(rsa, x.data(), t.data());
    }
    // Each row is prime, exponent, coefficient, the order that params_of reads by index.
    for (int i = 0; i < extra; i++)
        k.extra.push_back({hex_of(r[i]), hex_of(x[i]), hex_of(t[i])});
    return k;
}

// Compares numbers and not spellings: both sides are normalized through Mpz, while an empty string
// stays empty, so an absent number never equals a present one.
bool same(const KeyParts &a, const KeyParts &b)
{
    auto norm = [](const std::string &h) { return h.empty() ? h : Mpz(h).hex(); };
    auto row = [&](const KeyParts &k) {
        std::vector<std::string> v = {norm(k.n),  norm(k.e),  norm(k.d),  norm(k.p),
                                      norm(k.q),  norm(k.dp), norm(k.dq), norm(k.qinv)};
        // The additional primes are appended after the eight fixed entries, so keys with a
        // different number of primes give rows of different length and compare unequal.
        for (const auto &x : k.extra)
            for (const auto &y : x)
                v.push_back(norm(y));
        return v;
    };
    return row(a) == row(b);
}

// Each case goes from parameters to a located set, into a fresh key and back out through parts_of.
// The wanted parts also choose the further checks: signing when there is a d, validation when
// there is a p.
TEST(RsaImport, FromParameters)
{
    const KeyParts k2 = gmp_key(1024, 2, 31), k3 = gmp_key(2048, 3, 32);
    struct Case {
        const char *what;
        KeyParams params;
        int include_private;
        KeyParts want;
    };
    // The empty strings demand that the import leaves those numbers unset, so a stray private
    // value in a public import fails the comparison.
    KeyParts pub2{k2.n, k2.e, "", "", "", "", "", "", {}};
    KeyParts bare2{k2.n, k2.e, k2.d, "", "", "", "", "", {}};
    // Only n, e, d and the primes are given, yet the case wants all of k2: the derived exponents
    // and coefficient must equal the ones GMP computed.
    KeyParams derive2 = params_of(k2, false);
    derive2.derive = 1;
    KeyParams derive3 = params_of(k3, false);
    derive3.derive = 1;
    std::vector<Case> cases;
    cases.push_back({"n and e", KeyParams().num("n", k2.n).num("e", k2.e), 1, pub2});
    cases.push_back({"n, e and d", KeyParams().num("n", k2.n).num("e", k2.e).num("d", k2.d), 1,
                     bare2});
    // The private numbers are all in the array here; include_private of 0 alone must keep them out
    // of the key.
    cases.push_back({"public part only", params_of(k2, true), 0, pub2});
    cases.push_back({"every number", params_of(k2, true), 1, k2});
    cases.push_back({"two primes, derived", derive2, 1, k2});
    cases.push_back({"three primes, derived", derive3, 1, k3});
    cases.push_back({"three primes given", params_of(k3, true), 1, k3});
    // Taken by non-const reference because locate() rebuilds the array inside the case, and l
    // points into it until the import is done.
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rsa rsa(RSA_create());
        const TSRN_RSA_KEY_LOCATED l = c.params.locate();
        ASSERT_EQ(tsrn_rsa_fromdata_parsed(rsa.get(), &l, c.include_private), 1);
        EXPECT_TRUE(same(parts_of(rsa.get()), c.want));
        if (!c.want.d.empty()) {
            // The key signs, with or without CRT values.
            const Bytes h(32, 7);
            Bytes sig(RSA_modulus_bytes(rsa.get()));
            unsigned int len = 0;
            ASSERT_EQ(RSA_sign(TSRN_NID_SHA256, h.data(), 32, sig.data(), &len, rsa.get()), 1);
            EXPECT_EQ(RSA_verify_digest(TSRN_NID_SHA256, h.data(), 32, sig.data(), len, rsa.get()),
                      1);
        }
        // The case with n, e and d alone is not validated, only used for signing, as it has no
        // primes to check.
        if (!c.want.p.empty()) {
            EXPECT_EQ(RSA_validate_key(rsa.get()), 1);
        }
    }
}

// Each refusal is pinned down by library, reason and exact message text, including the trailing
// newline where there is one, and by the key's numbers before and after.
TEST(RsaImport, Refusals)
{
    const KeyParts k = gmp_key(1024, 2, 33);
    struct Case {
        const char *what;
        KeyParams params;
        int lib, reason;
        const char *data;
    };
    // Two factors call for two exponents and one coefficient; this set has a single exponent and
    // no coefficient, and derivation is not requested.
    KeyParams one_exp = KeyParams().num("n", k.n).num("e", k.e).num("d", k.d);
    one_exp.num("rsa-factor1", k.p).num("rsa-factor2", k.q).num("rsa-exponent1", k.dp);
    // Derivation is requested with p alone, so there is no second factor to work with.
    KeyParams derive_one = KeyParams().num("n", k.n).num("e", k.e).num("d", k.d);
    derive_one.num("rsa-factor1", k.p);
    derive_one.derive = 1;
    // Three times n is one or two bits longer than n: for a modulus of exactly 1024 bits it has
    // 1025 or 1026. Used as d, it trips the size check.
    Mpz big(k.n);
    mpz_mul_ui(big.v, big.v, 3);
    std::vector<Case> cases;
    cases.push_back({"no e", KeyParams().num("n", k.n), ERR_LIB_RSA,
                     ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER), ""});
    cases.push_back({"factors with one exponent", one_exp, ERR_LIB_RSA,
                     ERR_GET_REASON(ERR_R_INTERNAL_ERROR),
                     "There are 0, 1, 0 elements left on our factors, exps, coeffs stacks\n"});
    cases.push_back({"derivation from one factor", derive_one, ERR_LIB_RSA,
                     ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER), ""});
    cases.push_back({"d longer than n", KeyParams().num("n", k.n).num("e", k.e).num("d", big.hex()),
                     ERR_LIB_RSA, RSA_R_INVALID_KEYPAIR,
                     "RSA factors/exponents are too big for n-modulus\n"});
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The key held another key before: a refusal leaves it as it was.
        Rsa rsa = make_key(gmp_key(512, 2, 34));
        const KeyParts before = parts_of(rsa.get());
        const TSRN_RSA_KEY_LOCATED l = c.params.locate();
        // Empties the queue so that take_error reports this import's failure and not something
        // left by building the keys.
        ERR_clear_error();
        EXPECT_EQ(tsrn_rsa_fromdata_parsed(rsa.get(), &l, 1), 0);
        const Err e = take_error();
        EXPECT_EQ(e.lib, c.lib);
        EXPECT_EQ(e.reason, c.reason);
        EXPECT_EQ(e.data, c.data);
        EXPECT_TRUE(same(parts_of(rsa.get()), before));
    }
}

// Export through a builder, then back in through the import.
TEST(RsaExport, ToParameters)
{
    // Three primes, so the export also has to number the additional prime's factor, exponent and
    // coefficient.
    const KeyParts k3 = gmp_key(2048, 3, 35);
    Rsa rsa = make_key(k3);
    struct Case {
        int include_private;
        std::vector<std::string> keys;
    };
    // Three primes give three exponents but two coefficients, as the first prime has none.
    const Case cases[] = {
        {0, {"n", "e"}},
        {1,
         {"n", "e", "d", "rsa-factor1", "rsa-factor2", "rsa-factor3", "rsa-exponent1",
          "rsa-exponent2", "rsa-exponent3", "rsa-coefficient1", "rsa-coefficient2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.include_private);
        TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
        ASSERT_EQ(tsrn_rsa_key_to_params(rsa.get(), bld, nullptr, c.include_private), 1);
        TSRN_PARAM *out = TSRN_PARAM_BLD_to_param(bld);
        std::vector<std::string> keys;
        // The array ends at the entry with a null key.
        for (TSRN_PARAM *p = out; p->key != nullptr; p++)
            keys.push_back(p->key);
        std::vector<std::string> want = c.keys;
        // Both lists are sorted because only the set of names is checked, not the order in which
        // the builder emits them. A name emitted twice would still show up as a longer list.
        std::sort(keys.begin(), keys.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(keys, want);
        TSRN_RSA_KEY_LOCATED l;
        // The exported array is fed to the decoder as it stands, so the names written must be the
        // ones the import reads. It is freed only after the import, since l was located in it.
        ASSERT_EQ(rsa_key_todata_decoder(out, &l), 1);
        Rsa back(RSA_create());
        ASSERT_EQ(tsrn_rsa_fromdata_parsed(back.get(), &l, c.include_private), 1);
        KeyParts want_parts = k3;
        if (!c.include_private)
            want_parts = KeyParts{k3.n, k3.e, "", "", "", "", "", "", {}};
        EXPECT_TRUE(same(parts_of(back.get()), want_parts));
        TSRN_PARAM_free(out);
        TSRN_PARAM_BLD_free(bld);
    }

    // Into a caller's array without "rsa-factor3": skipped.
    Bytes nbuf(256), f1(256);
    // The modulus has 2048 bits and needs exactly the 256 bytes of nbuf; the prime is shorter and
    // fits with room to spare.
    TSRN_PARAM arr[] = {TSRN_PARAM_construct_BN("n", nbuf.data(), nbuf.size()),
                        TSRN_PARAM_construct_BN("rsa-factor1", f1.data(), f1.size()),
                        TSRN_PARAM_construct_end()};
    // With a null builder the values go into the caller's entries instead. The call must still
    // return 1 although most of the key's numbers have no entry here.
    ASSERT_EQ(tsrn_rsa_key_to_params(rsa.get(), nullptr, arr, 1), 1);
    // Starts as null so that TSRN_PARAM_get_BN allocates the number, which is then released below.
    BIGNUM *got = nullptr;
    ASSERT_EQ(TSRN_PARAM_get_BN(&arr[1], &got), 1);
    EXPECT_EQ(hex_of(got), Mpz(k3.p).hex());
    BN_release(got);

    // A name given twice.
    TSRN_PARAM twice[] = {TSRN_PARAM_construct_BN("n", nbuf.data(), nbuf.size()),
                          TSRN_PARAM_construct_BN("n", f1.data(), f1.size()),
                          TSRN_PARAM_construct_end()};
    TSRN_RSA_KEY_LOCATED l;
    // The refusal depends on the name alone: the two entries have different buffers, and the
    // decoder must neither take the first nor let the second win.
    EXPECT_EQ(rsa_key_todata_decoder(twice, &l), 0);
    const Err e = take_error();
    EXPECT_EQ(e.lib, ERR_LIB_PROV);
    EXPECT_EQ(e.reason, PROV_R_REPEATED_PARAMETER);
    EXPECT_EQ(e.data, "param n is repeated");
}

// The key carries a PSS type and restriction besides its three primes, so each selection shows
// both which numbers are copied and that the PSS data comes along.
TEST(RsaClone, BySelection)
{
    const KeyParts k = gmp_key(2048, 3, 36);
    Rsa rsa = make_key(k);
    RSA_add_flags(rsa.get(), RSA_TYPE_PSS);
    const RSA_PSS_RESTRICTION rec = {672, 911, 672, 32, 1};
    *tsrn_rsa_pss_restriction_of_key(rsa.get()) = rec;
    struct Case {
        int selection;
        KeyParts want;
    };
    // Selecting the private part alone still has to bring n and e, so the last two cases want the
    // same full key.
    const Case cases[] = {
        {TSRN_RSA_SELECT_PUBLIC, KeyParts{k.n, k.e, "", "", "", "", "", "", {}}},
        {TSRN_RSA_SELECT_PRIVATE | TSRN_RSA_SELECT_PUBLIC, k},
        {TSRN_RSA_SELECT_PRIVATE, k},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selection);
        Rsa dup(tsrn_rsa_clone_selected(rsa.get(), c.selection));
        ASSERT_NE(dup, nullptr);
        EXPECT_TRUE(same(parts_of(dup.get()), c.want));
        // Checked for every selection: even a public-only copy must stay a PSS key with the same
        // restriction, or it could be used more widely than its source.
        EXPECT_EQ(RSA_query_flags(dup.get(), RSA_TYPE_MASK), RSA_TYPE_PSS);
        EXPECT_EQ(std::memcmp(tsrn_rsa_pss_restriction_of_key(dup.get()), &rec, sizeof(rec)), 0);
        if (c.selection & TSRN_RSA_SELECT_PRIVATE) {
            EXPECT_EQ(RSA_validate_key(dup.get()), 1);
        }
    }
}

// ---- DER ----

Bytes der_of(RSA *rsa, bool priv)
{
    // Starts as null so that the encoder allocates the buffer. A negative length on failure is
    // clamped to 0 and gives an empty result, which callers can test for.
    unsigned char *out = nullptr;
    const int len = priv ? RSA_private_key_to_der(rsa, &out) : RSA_public_key_to_der(rsa, &out);
    Bytes b(out, out + std::max(len, 0));
    TSRN_free(out);
    return b;
}


// Opened in binary mode so no octet is translated. A missing file records a failure but does not
// stop the test; the caller then goes on with empty bytes.
Bytes read_file(const std::string &rel)
{
    std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    EXPECT_TRUE(in.good()) << rel;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// PKCS#8 in, key out, PKCS#8 rebuilt from the key and the algorithm it
// names (PSS parameters re-encoded from the key's decoded ones).
Bytes pkcs8_round_trip(const Bytes &p8der, Rsa &key)
{
    // The decoder advances this pointer, so it works on a copy and p8der itself stays usable.
    const unsigned char *p = p8der.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, (long)p8der.size());
    EXPECT_NE(p8, nullptr);
    if (p8 == nullptr)
        return {};
    // The key is used long after p8 is freed on the next line, so it must not borrow anything from
    // that structure.
    key.reset(tsrn_rsa_key_from_pkcs8(p8, nullptr, nullptr));
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (key == nullptr)
        return {};
    const Bytes keyder = der_of(key.get(), true);
    // PKCS8_pkey_set0 takes over the buffer it is given, so the encoding is copied to the
    // library's heap; memory owned by keyder would be freed twice.
    unsigned char *kd = static_cast<unsigned char *>(TSRN_malloc(keyder.size()));
    std::memcpy(kd, keyder.data(), keyder.size());
    PKCS8_PRIV_KEY_INFO *again = PKCS8_PRIV_KEY_INFO_new();
    bool ok;
    // The algorithm identifier has to match the source's for the bytes to agree: a PSS key gets
    // its parameters as a packed SEQUENCE, a plain RSA key an explicit NULL.
    if (RSA_query_flags(key.get(), RSA_TYPE_MASK) == RSA_TYPE_PSS) {
        const RSA_PSS_PARAMS *pss = key->pss;
        ASN1_STRING *seq = ASN1_item_pack(const_cast<RSA_PSS_PARAMS *>(pss), RSA_PSS_PARAMS_it(),
                                          nullptr);
        ok = PKCS8_pkey_set0(again, OBJ_nid2obj(TSRN_NID_RSASSA_PSS), 0, V_ASN1_SEQUENCE, seq, kd,
                             (int)keyder.size());
    } else {
        ok = PKCS8_pkey_set0(again, OBJ_nid2obj(TSRN_NID_RSA), 0, V_ASN1_NULL, nullptr, kd,
                             (int)keyder.size());
    }
    EXPECT_TRUE(ok);
    unsigned char *out = nullptr;
    const int len = i2d_PKCS8_PRIV_KEY_INFO(again, &out);
    Bytes b(out, out + std::max(len, 0));
    TSRN_free(out);
    // Also releases kd and, for a PSS key, seq, which belong to the structure since the set0 call.
    PKCS8_PRIV_KEY_INFO_free(again);
    return b;
}

Bytes der_tlv(unsigned char tag, const Bytes &content)
{
    return der_writer::der(tag, content);
}

// A non-negative INTEGER from GMP's magnitude: a zero octet first when the
// top bit is set; zero is the single octet 00.
Bytes der_uint(const std::string &hex)
{
    Mpz v(hex);
    // Rounds the bit count up to whole octets: 9 bits take (9 + 7) / 8 = 2. GMP reports one bit
    // for zero, so that gives one octet, which mpz_export leaves unwritten.
    Bytes mag((mpz_sizeinbase(v.v, 2) + 7) / 8);
    mpz_export(mag.data(), nullptr, 1, 1, 0, 0, v.v);
    if (mpz_sgn(v.v) == 0)
        mag.clear();
    // "ff" is the single octet FF with its top bit set and would read as negative, so it becomes
    // 00 FF and is encoded as 02 02 00 FF. "10001" is 01 00 01 and stays as it is. Zero arrives
    // here empty and gets its one octet.
    if (mag.empty() || (mag[0] & 0x80) != 0)
        mag.insert(mag.begin(), 0);
    return der_tlv(0x02, mag);
}

// RFC 8017 A.1.1 RSAPublicKey for moduli and exponents across the length
// forms and leading-zero cases, allocated and written in place.
TEST(RsaDer, PublicKeyOfEveryShape)
{
    // The fixed seed gives the same moduli on every run, and the lambda shares the generator by
    // reference, so each call draws a new one.
    std::mt19937_64 rng(7);
    // Returns a number of exactly the given length: a random value is reduced below 2^(bits-1) and
    // that power is added. For 8 bits, top is 128, the remainder is 0 to 127 and the sum 128 to
    // 255; for 1 bit the result is 1.
    auto random_hex = [&](int bits) {
        std::string h = "1";  // the top bit of bits
        for (int i = 1; i < bits; i++)
            h += "0";
        Mpz top;
        mpz_set_str(top.v, h.c_str(), 2);
        Mpz r;
        // Draws 64 bits at a time until at least the wanted length is covered: 1000 bits take 16
        // rounds, 1024 bits, and the excess falls away in the reduction.
        for (int i = 0; i < bits; i += 64) {
            mpz_mul_2exp(r.v, r.v, 64);
            mpz_add_ui(r.v, r.v, rng());
        }
        mpz_fdiv_r(r.v, r.v, top.v);
        mpz_add(r.v, r.v, top.v);
        return r.hex();
    };
    // Multiples of 8 have the top bit of the first octet set and need a leading zero; 7, 1023 and
    // 2047 do not. The sizes also cross the length forms: at 1000 bits the modulus has 126 content
    // octets and a short length, at 1023 it has 128 and needs 81 80, at 2047 it has 256 and needs
    // 82 01 00.
    for (int nbits : {1, 7, 8, 9, 1000, 1023, 1024, 2047, 2048, 4096}) {
        // "ff" and "8000000000000001" need a leading zero octet, the others do not.
        for (const char *e : {"1", "3", "ff", "10001", "8000000000000001"}) {
            SCOPED_TRACE(std::to_string(nbits) + " " + e);
            const std::string n = random_hex(nbits);
            Bytes body = der_uint(n), eder = der_uint(e);
            body.insert(body.end(), eder.begin(), eder.end());
            const Bytes want = der_tlv(0x30, body);
            Rsa rsa(RSA_create());
            ASSERT_EQ(RSA_put_key(rsa.get(), bn_hex(n), bn_hex(e), nullptr), 1);
            expect_i2d_forms<RSA>(RSA_public_key_to_der, rsa.get(), want);
        }
    }
}

TEST(RsaDer, MultiPrimePkcs8RoundTrip)
{
    for (const char *file : {"rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json",
                             "rsa_three_primes_oaep_4096_sha256_mgf1sha256_test.json"}) {
        SCOPED_TRACE(file);
        const auto doc = load_wycheproof(file);
        const auto &g = doc["testGroups"][0];
        const Bytes p8der = unhex(g["privateKeyPkcs8"]);
        Rsa key;
        // The helper also hands back the decoded key, which the checks below inspect.
        EXPECT_EQ(pkcs8_round_trip(p8der, key), p8der);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(RSA_extra_prime_count(key.get()), 1);
        // RFC 8017 requires version 1 when additional primes are present and 0 for two primes.
        EXPECT_EQ(key->version, 1);
        // The product of the earlier primes is rebuilt on decoding.
        const auto *rec = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(key->prime_infos, 0));
        // RFC 8017 stores only prime, exponent and coefficient for an additional prime, so this
        // product cannot come from the file. For the third prime it is p times q.
        Mpz pq;
        mpz_mul(pq.v, Mpz(hex_of(key->p)).v, Mpz(hex_of(key->q)).v);
        EXPECT_EQ(hex_of(rec->pp), pq.hex());
        EXPECT_EQ(RSA_validate_key(key.get()), 1);
        // The JSON's numbers are the ones read.
        const auto &pk = g["privateKey"];
        // The JSON text goes through Mpz first, so leading zeros in it do not matter to the
        // comparison.
        EXPECT_EQ(hex_of(key->n), Mpz(pk["modulus"].get<std::string>()).hex());
        EXPECT_EQ(hex_of(rec->r), Mpz(pk["otherPrimeInfos"][0][0].get<std::string>()).hex());
    }
}

// Here the restriction comes from decoding the algorithm parameters, where RsaClone sets it by
// hand; the same five values are expected.
TEST(RsaDer, PssPkcs8FromGnutls)
{
    const Bytes p8der = read_file("gnutls/rsa_pss_sha256_salt32_pkcs8.der");
    Rsa key;
    EXPECT_EQ(pkcs8_round_trip(p8der, key), p8der);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(RSA_query_flags(key.get(), RSA_TYPE_MASK), RSA_TYPE_PSS);
    const RSA_PSS_RESTRICTION want = {672, 911, 672, 32, 1};
    EXPECT_EQ(std::memcmp(tsrn_rsa_pss_restriction_of_key(key.get()), &want, sizeof(want)), 0);
    EXPECT_EQ(RSA_validate_key(key.get()), 1);
    // A clone keeps the decoded parameters.
    Rsa dup(tsrn_rsa_clone_selected(key.get(), TSRN_RSA_SELECT_PRIVATE));
    ASSERT_NE(dup, nullptr);
    ASSERT_NE(dup->pss, nullptr);
    EXPECT_NE(dup->pss->maskHash, nullptr);
}

// Our own keys: two and three primes encode, decode and encode again to
// the same bytes; the public structure likewise.
TEST(RsaDer, KeyRoundTrips)
{
    for (int primes : {2, 3}) {
        SCOPED_TRACE(primes);
        // The prime count shifts the seed, 39 for two primes and 40 for three.
        const KeyParts k = gmp_key(2048, primes, 37 + primes);
        Rsa rsa = make_key(k);
        for (bool priv : {true, false}) {
            const Bytes der = der_of(rsa.get(), priv);
            ASSERT_FALSE(der.empty());
            const unsigned char *p = der.data();
            Rsa back(priv ? RSA_private_key_from_der(nullptr, &p, (long)der.size())
                          : RSA_public_key_from_der(nullptr, &p, (long)der.size()));
            ASSERT_NE(back, nullptr);
            // The cursor must stop right after the structure, which shows that the decoder
            // consumed every octet.
            EXPECT_EQ(p, der.data() + der.size());
            EXPECT_EQ(der_of(back.get(), priv), der);
            if (priv) {
                EXPECT_TRUE(same(parts_of(back.get()), k));
                // The version is not among the KeyParts, so same() cannot notice a wrong one.
                EXPECT_EQ(back->version, primes > 2 ? 1 : 0);
            }
        }
    }
}

// Every cut of a valid structure, and the structures with the version and
// the additional primes disagreeing, fail; a failed decode leaves the
// caller's key and cursor untouched.
TEST(RsaDer, BadInputLeavesKeyAlone)
{
    const KeyParts k = gmp_key(1024, 3, 41);
    Rsa src = make_key(k);
    const Bytes der = der_of(src.get(), true);
    Rsa keep = make_key(gmp_key(512, 2, 42));
    RSA *held = keep.get();
    const KeyParts before = parts_of(held);
    // Runs from an empty input up to one octet short of the whole; the full length is left out
    // because it decodes.
    for (size_t cut = 0; cut < der.size(); cut++) {
        const unsigned char *p = der.data();
        // A fresh copy of the pointer for each cut: the decoder may write through its address,
        // while keep goes on owning the key.
        RSA *out = held;
        EXPECT_EQ(RSA_private_key_from_der(&out, &p, (long)cut), nullptr) << cut;
        EXPECT_EQ(out, held);
        EXPECT_EQ(p, der.data());
        // Each cut is expected to leave errors behind; they are dropped so they do not pile up
        // over the loop.
        ERR_clear_error();
    }
    EXPECT_TRUE(same(parts_of(held), before));

    // Version 0 with a prime record, and version 1 without.
    Bytes v0 = der;
    // SEQUENCE, long length (2 bytes), then INTEGER 01 01.
    ASSERT_EQ(v0[4], 0x02);
    // The header is 30 82 and two length octets, so index 4 is the INTEGER tag, 5 its length and 6
    // the version's value. These checks stop the test if that layout ever changes, before the
    // wrong octet is altered.
    ASSERT_EQ(v0[6], 0x01);
    v0[6] = 0x00;
    const unsigned char *p = v0.data();
    EXPECT_EQ(RSA_private_key_from_der(nullptr, &p, (long)v0.size()), nullptr);
    ERR_clear_error();
    // The temporary key lives until the end of this statement, long enough for der_of to copy its
    // encoding out.
    const Bytes two = der_of(make_key(gmp_key(1024, 2, 43)).get(), true);
    Bytes v1 = two;
    // The two-prime key is also long enough for a two-octet length, so the version sits at the
    // same index 6.
    v1[6] = 0x01;
    p = v1.data();
    EXPECT_EQ(RSA_private_key_from_der(nullptr, &p, (long)v1.size()), nullptr);
    ERR_clear_error();
}

// RSAES-OAEP-params (RFC 8017 A.2.1): SHA-256, MGF1 with SHA-256 and an
// empty pSpecified label read and written back; the MGF1 digest is kept
// beside the fields and released with them.
TEST(RsaDer, OaepParamsRoundTrip)
{
    const Bytes full = unhex("3040a00f300d06096086480165030402010500a11c301a06092a864886f70d010108"
                             "300d06096086480165030402010500a20f300d06092a864886f70d0101090400");
    const unsigned char *p = full.data();
    auto *oaep = reinterpret_cast<RSA_OAEP_PARAMS *>(
        ASN1_item_d2i(nullptr, &p, (long)full.size(), RSA_OAEP_PARAMS_it()));
    ASSERT_NE(oaep, nullptr);
    EXPECT_EQ(p, full.data() + full.size());
    // The template decoder does not fill maskHash, so it is worked out here from the mask
    // function's parameters. As it is set before encoding, the comparison below also shows that it
    // adds nothing to the output.
    oaep->maskHash = tsrn_x509_algor_mgf1_decode(oaep->maskGenFunc);
    ASSERT_NE(oaep->maskHash, nullptr);
    EXPECT_EQ(OBJ_obj2nid(oaep->maskHash->algorithm), TSRN_NID_SHA256);
    unsigned char *out = nullptr;
    const int len = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(oaep), &out, RSA_OAEP_PARAMS_it());
    EXPECT_EQ(Bytes(out, out + std::max(len, 0)), full);
    TSRN_free(out);
    RSA_OAEP_PARAMS_release(oaep);
}

}  // namespace
