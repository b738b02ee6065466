// Groups and points: the fixtures themselves, generator, order and computed
// cofactor, copies and comparison, the slot dispatch with its empty-slot and
// compatibility errors, and the point operations' edge cases on both field
// kinds and on the simple and Montgomery prime-field methods.
#include <functional>

#include "ec_test_util.h"
#include "err_queue.h"

namespace {

using namespace ec_test;
using tsrn_test::has_error;
using tsrn_test::last_error;

const std::pair<int, int> kEc(int reason)
{
    // Builds the library and reason pair in the form that last_error() returns, so that a test
    // checks both with one comparison.
    return {ERR_LIB_EC, reason};
}

TEST(EcGroup, FixturesHaveTheirOrderAndCofactor)
{
    Ctx ctx(BN_CTX_create());
    for (const CurveParams *c : all_curves()) {
        SCOPED_TRACE(c->name);
        // No cofactor is passed in, so the value compared further down has to come from the
        // library's own computation.
        Group g = make_group(*c, /*cofactor_given=*/false);
        const EC_POINT *G = EC_GROUP_get0_generator(g.get());
        EXPECT_EQ(EC_POINT_is_on_curve(g.get(), G, ctx.get()), 1);
        EXPECT_EQ(EC_GROUP_check_discriminant(g.get(), ctx.get()), 1);
        // n*G by plain double-and-add, without any reduction of n.
        const BIGNUM *n = EC_GROUP_get0_order(g.get());
        Point r = new_point(g.get());
        EC_POINT_set_to_infinity(g.get(), r.get());
        // Bits are taken from the top, starting at infinity. With n = 5 (binary 101) r would go
        // through G, 2G, 4G and 5G. The point is input and output at once, which also exercises
        // the in-place use of both operations.
        for (int i = BN_bit_length(n) - 1; i >= 0; i--) {
            EC_POINT_dbl(g.get(), r.get(), r.get(), ctx.get());
            if (BN_test_bit(n, i))
                EC_POINT_add(g.get(), r.get(), r.get(), G, ctx.get());
        }
        // Reaching infinity shows that the order of G divides n.
        EXPECT_EQ(EC_POINT_is_at_infinity(g.get(), r.get()), 1);
        // The cofactor computed from the field size and the order.
        EXPECT_EQ(to_hex(EC_GROUP_get0_cofactor(g.get())), to_hex(hex(c->cofactor).get()));
        Bn out(BN_create());
        // A return of 1 also says that the cofactor is known: the getter returns 0 for a zero
        // cofactor, as the SetGenerator test shows.
        EXPECT_EQ(EC_GROUP_get_cofactor(g.get(), out.get()), 1);
        EXPECT_EQ(EC_GROUP_get_order(g.get(), out.get()), 1);
        EXPECT_EQ(BN_compare(out.get(), n), 0);
        EXPECT_EQ(EC_GROUP_get_field_type(g.get()), c->binary ? 407 : 406);
        EXPECT_EQ(EC_GROUP_get_curve_name(g.get()), c->nid);
        // Montgomery data needs an odd modulus, so it is there for these orders; the inversion
        // below depends on it.
        EXPECT_NE(tsrn_ec_group_get_mont_data(g.get()), nullptr);
        // Inversion modulo the order through its Montgomery data.
        Bn x = hex("123456789abcdef0123456789"), inv(BN_create()), prod(BN_create());
        // The inverse is checked by multiplying back: inv * x mod n has to be 1.
        ASSERT_EQ(tsrn_ec_group_invert_mod_order(g.get(), inv.get(), x.get(), ctx.get()), 1);
        BN_mod_multiply(prod.get(), inv.get(), x.get(), n, ctx.get());
        EXPECT_TRUE(BN_test_one(prod.get()));
    }
}

TEST(EcGroup, CopyDupAndCompare)
{
    Ctx ctx(BN_CTX_create());
    Group a = make_group(kP384), b = make_group(kP256), bin = make_group(kSect283k1);
    // Copying a group onto itself has to succeed and leave it usable, since a is duplicated and
    // compared right after.
    EXPECT_EQ(EC_GROUP_copy(a.get(), a.get()), 1);
    Group d(EC_GROUP_dup(a.get()));
    EXPECT_EQ(EC_GROUP_cmp(a.get(), d.get(), ctx.get()), 0);
    // The result 1 means different and gives no order. The first pair differs in the curve, the
    // second already in the kind of field.
    EXPECT_EQ(EC_GROUP_cmp(a.get(), b.get(), ctx.get()), 1);
    EXPECT_EQ(EC_GROUP_cmp(a.get(), bin.get(), ctx.get()), 1);
    // A group can take over only a group of the same method, so a prime-field group refuses a
    // binary one. The later comparisons with d show that a is still P-384 after the refusal.
    EXPECT_EQ(EC_GROUP_copy(a.get(), bin.get()), 0);
    EXPECT_EQ(last_error(), kEc(EC_R_INCOMPATIBLE_OBJECTS));
    // A zero and a non-zero cofactor compare equal.
    BN_set_zero(d->cofactor);
    EXPECT_EQ(EC_GROUP_cmp(a.get(), d.get(), nullptr), 0);
    // Same curve, another name: different.
    EC_GROUP_set_curve_name(d.get(), NID_secp521r1);
    EXPECT_EQ(EC_GROUP_cmp(a.get(), d.get(), nullptr), 1);
    // Copying over an existing group, then freeing the source.
    Group e = make_group(kP521);
    ASSERT_EQ(EC_GROUP_copy(e.get(), b.get()), 1);
    // Freeing the source proves that the copy owns its data. The comparison and the multiplication
    // below would otherwise read freed memory, so both the curve parameters and the generator of e
    // get used.
    b.reset();
    Group b2 = make_group(kP256);
    EXPECT_EQ(EC_GROUP_cmp(e.get(), b2.get(), nullptr), 0);
    // The same scalar times the generator on the copy and on a freshly built P-256 has to give the
    // same affine point, although e held the larger P-521 before.
    Bn k = hex("abcdef"), x1(BN_create()), x2(BN_create());
    Point r1 = new_point(e.get()), r2 = new_point(b2.get());
    ASSERT_EQ(EC_POINT_mul(e.get(), r1.get(), k.get(), nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(EC_POINT_mul(b2.get(), r2.get(), k.get(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(affine(e.get(), r1.get()), affine(b2.get(), r2.get()));
    // Seeds.
    EXPECT_EQ(EC_GROUP_set_seed(e.get(), nullptr, 0), 1u);
    const unsigned char seed[20] = {1, 2, 3};
    EXPECT_EQ(EC_GROUP_set_seed(e.get(), seed, 20), 20u);
    // The duplicate has to carry the seed along, checked by length and by content.
    Group f(EC_GROUP_dup(e.get()));
    ASSERT_EQ(EC_GROUP_get_seed_len(f.get()), 20u);
    EXPECT_EQ(memcmp(EC_GROUP_get0_seed(f.get()), seed, 20), 0);
    // With name 0 there is no curve name left to write, so the group's encoding flag goes over to
    // explicit parameters.
    EC_GROUP_set_curve_name(f.get(), 0);
    EXPECT_EQ(EC_GROUP_get_asn1_flag(f.get()), EC_ENCODING_EXPLICIT);
    ERR_clear_error();
}

TEST(EcGroup, SetGenerator)
{
    Group g = make_group(kP256);
    const EC_POINT *G = EC_GROUP_get0_generator(g.get());
    Bn n(BN_create()), h = word(1), neg = hex("-1");
    // Orders of field bits + 2 and + 1 bits.
    BN_turn_bit_on(n.get(), 257);
    EXPECT_EQ(EC_GROUP_set_generator(g.get(), G, n.get(), h.get()), 0);
    EXPECT_EQ(last_error(), kEc(EC_R_INVALID_GROUP_ORDER));
    BN_set_zero(n.get());
    // 2^256 + 1 has 257 bits and is just within the limit. It is not the true order of G: the call
    // checks the length and does not multiply the point out.
    BN_turn_bit_on(n.get(), 256);
    BN_turn_bit_on(n.get(), 0);
    // The group's own generator is rewritten by a successful call and G points straight to it, so
    // the calls from here on are given an independent copy.
    Point gen(EC_POINT_dup(G, g.get()));
    EXPECT_EQ(EC_GROUP_set_generator(g.get(), gen.get(), n.get(), h.get()), 1);
    EXPECT_EQ(EC_GROUP_set_generator(g.get(), gen.get(), n.get(), neg.get()), 0);
    EXPECT_EQ(last_error(), kEc(EC_R_UNKNOWN_COFACTOR));
    EXPECT_EQ(EC_GROUP_set_generator(g.get(), nullptr, n.get(), h.get()), 0);
    // A short order leaves the cofactor unknown; an even one, no Montgomery data.
    Bn shortn = hex("10000");
    EXPECT_EQ(EC_GROUP_set_generator(g.get(), gen.get(), shortn.get(), nullptr), 1);
    EXPECT_TRUE(BN_test_zero(EC_GROUP_get0_cofactor(g.get())));
    EXPECT_EQ(EC_GROUP_get_cofactor(g.get(), n.get()), 0);
    EXPECT_EQ(tsrn_ec_group_get_mont_data(g.get()), nullptr);
    // 1 has an inverse modulo any order, so the failure comes from the missing Montgomery data and
    // not from the operand.
    EXPECT_EQ(tsrn_ec_group_invert_mod_order(g.get(), n.get(), h.get(), nullptr), 0);
    // Security bits by order length.
    Group big = make_group(kP521);
    Point bg(EC_POINT_dup(EC_GROUP_get0_generator(big.get()), big.get()));
    // The strength is a table and not simply half the length: 521 bits give 256 and 192 bits give
    // 80, while 384, 256, 224 and 112 bits give exactly half.
    for (auto [bits, strength] :
         {std::pair{521, 256}, {384, 192}, {256, 128}, {224, 112}, {192, 80}, {112, 56}}) {
        // Setting the top and the lowest bit gives an odd number of exactly the wanted length,
        // 2^(bits-1) + 1.
        Bn o(BN_create());
        BN_turn_bit_on(o.get(), bits - 1);
        BN_turn_bit_on(o.get(), 0);
        ASSERT_EQ(EC_GROUP_set_generator(big.get(), bg.get(), o.get(), h.get()), 1);
        EXPECT_EQ(tsrn_ec_group_security_bits(big.get()), strength) << bits;
    }
    ERR_clear_error();
}

TEST(EcGroup, CurveSettersOnBothFieldKinds)
{
    Ctx ctx(BN_CTX_create());
    const EC_METHOD *simple = tsrn_ec_GFp_simple_method_table();
    const EC_METHOD *mont = tsrn_ec_GFp_mont_method_table();
    // Prime fields: p of 2 bits or even refused; a = -3 recognised.
    for (const EC_METHOD *m : {simple, mont}) {
        Group g(tsrn_ec_group_new_ex(nullptr, nullptr, m));
        Bn a = hex("-3"), b = word(1);
        // 3 is odd but has only 2 bits; 8 is long enough but even. On the Montgomery method 8
        // already fails in the bignum library, when the modulus data is built, and so gives
        // another reason than on the simple method.
        for (BN_ULONG bad : {3, 8}) {
            Bn p = word(bad);
            EXPECT_EQ(EC_GROUP_set_curve(g.get(), p.get(), a.get(), b.get(), ctx.get()), 0);
            EXPECT_TRUE(
                has_error(ERR_LIB_EC, m == simple || bad == 3 ? EC_R_INVALID_FIELD : ERR_R_BN_LIB));
        }
        Bn p = word(5);
        ASSERT_EQ(EC_GROUP_set_curve(g.get(), p.get(), a.get(), b.get(), ctx.get()), 1);
        // a was passed as the negative number -3. It is recognised after reduction, and reading it
        // back gives -3 mod 5 = 2.
        EXPECT_EQ(g->a_is_minus3, 1);
        Bn ra(BN_create()), rb(BN_create());
        ASSERT_EQ(EC_GROUP_get_curve(g.get(), nullptr, ra.get(), rb.get(), ctx.get()), 1);
        EXPECT_EQ(to_hex(ra.get()), "02");
        EXPECT_EQ(to_hex(rb.get()), "01");
        // Discriminant of y^2 = x^3 + a x + b over GF(7).
        Bn seven = word(7);
        // The test is 4a^3 + 27b^2 modulo 7, with 0 for a singular curve. For a = b = 3 it is 108
        // + 243 = 351, which leaves 1, so the curve is good; a = b = 0 leaves 0. The same group
        // object takes each new curve in turn.
        for (auto [av, bv, want] : {std::tuple{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {3, 3, 1}}) {
            Bn aa = word(av), bb = word(bv);
            ASSERT_EQ(EC_GROUP_set_curve(g.get(), seven.get(), aa.get(), bb.get(), ctx.get()), 1);
            EXPECT_EQ(EC_GROUP_check_discriminant(g.get(), ctx.get()), want);
        }
    }
    // The Montgomery method keeps coordinates as x*R.
    Group g = make_group(kP256);
    Point p = new_point(g.get());
    Bn x = hex(kP256.x), y = hex(kP256.y);
    ASSERT_EQ(EC_POINT_set_affine_coordinates(g.get(), p.get(), x.get(), y.get(), ctx.get()), 1);
    // The stored X differs from the number passed in, yet reading the affine coordinates decodes
    // it back to the same x and y.
    EXPECT_NE(BN_compare(p->X, x.get()), 0);
    EXPECT_EQ(affine(g.get(), p.get()), to_hex(x.get()) + "," + to_hex(y.get()));
    // A field operation before any curve is set.
    Group bare(tsrn_ec_group_new_ex(nullptr, nullptr, mont));
    Bn r(BN_create());
    EXPECT_EQ(mont->field_mul(bare.get(), r.get(), x.get(), y.get(), ctx.get()), 0);
    EXPECT_EQ(last_error(), kEc(EC_R_NOT_INITIALIZED));
    Bn zero = word(0), one = word(1);
    EXPECT_EQ(mont->field_inv(g.get(), r.get(), zero.get(), ctx.get()), 0);
    EXPECT_EQ(last_error(), kEc(EC_R_CANNOT_INVERT));
    // field_inv takes and returns plain numbers, so the inverse of 1 is 1. Read as a Montgomery
    // value x*R, the same input would give R^2 mod p instead.
    ASSERT_EQ(mont->field_inv(g.get(), r.get(), one.get(), ctx.get()), 1);
    EXPECT_TRUE(BN_test_one(r.get()));

    // Binary fields: trinomials and pentanomials only, degree at most 661.
    const EC_METHOD *bm = tsrn_ec_GF2m_simple_method_table();
    Group bg(tsrn_ec_group_new_ex(nullptr, nullptr, bm));
    auto poly = [](std::initializer_list<int> exps) {
        Bn f(BN_create());
        for (int e : exps)
            BN_turn_bit_on(f.get(), e);
        return f;
    };
    // The four refusals in turn: four terms, two terms, three terms without the constant term, and
    // a trinomial whose degree 662 is one above the limit.
    for (auto exps :
         {std::initializer_list<int>{233, 74, 3, 0}, {233, 0}, {233, 74, 1}, {662, 1, 0}}) {
        Bn f = poly(exps);
        EXPECT_EQ(EC_GROUP_set_curve(bg.get(), f.get(), one.get(), one.get(), nullptr), 0);
        EXPECT_EQ(last_error(), kEc(EC_R_UNSUPPORTED_FIELD));
    }
    Bn tri = poly({233, 74, 0});
    ASSERT_EQ(EC_GROUP_set_curve(bg.get(), tri.get(), one.get(), one.get(), nullptr), 1);
    unsigned int k = 0, k1 = 0, k2 = 0, k3 = 0;
    EXPECT_EQ(EC_GROUP_get_basis_type(bg.get()), EC_BASIS_TRINOMIAL);
    // The basis parameter of a trinomial is its middle exponent, here 74 of 233, 74 and 0.
    EXPECT_EQ(EC_GROUP_get_trinomial_basis(bg.get(), &k), 1);
    EXPECT_EQ(k, 74u);
    // Asking a trinomial field for a pentanomial's exponents is an error, not an empty answer.
    EXPECT_EQ(EC_GROUP_get_pentanomial_basis(bg.get(), &k1, &k2, &k3), 0);
    EXPECT_EQ(last_error(), kEc(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    Group k283 = make_group(kSect283k1);
    EXPECT_EQ(EC_GROUP_get_basis_type(k283.get()), EC_BASIS_PENTANOMIAL);
    EXPECT_EQ(EC_GROUP_get_pentanomial_basis(k283.get(), &k1, &k2, &k3), 1);
    // The inner exponents come out in ascending order: the field polynomial is x^283 + x^12 + x^7
    // + x^5 + 1.
    EXPECT_EQ(std::vector<unsigned>({k1, k2, k3}), std::vector<unsigned>({5, 7, 12}));
    EXPECT_EQ(EC_GROUP_get_basis_type(g.get()), 0);
    EXPECT_EQ(EC_GROUP_get_degree(k283.get()), 283);
    // The slot is called directly so that the cleared state can be looked at while the group
    // object still exists. All exponents become 0 and the last entry becomes the end mark -1.
    bm->group_clear_finish(bg.get());
    EXPECT_EQ(std::vector<int>(bg->poly, bg->poly + 6), std::vector<int>({0, 0, 0, 0, 0, -1}));
    // The group's members are gone after the clearing, and its owner will still free it at the end
    // of the test, so it is initialised again first.
    bm->group_init(bg.get());
    ERR_clear_error();
}

// Empty slots and incompatible objects: each front end records its reason
// and leaves its outputs alone.
TEST(EcGroup, SlotDispatchAndCompatibility)
{
    Ctx ctx(BN_CTX_create());
    EXPECT_EQ(tsrn_ec_group_new_ex(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(last_error(), kEc(EC_R_SLOT_FULL));

    // Both groups use the same method, so a check of the method alone would let these points
    // through; the curve name carried by the point tells them apart.
    Group p256 = make_group(kP256), p384 = make_group(kP384);
    // A point made for P-256 (named) with the P-384 group of the same method.
    Point named = new_point(p256.get()), q = new_point(p384.get());
    Bn gx = hex(kP256.x), gy = hex(kP256.y), k = word(5);
    ASSERT_EQ(
        EC_POINT_set_affine_coordinates(p256.get(), named.get(), gx.get(), gy.get(), ctx.get()), 1);
    EXPECT_EQ(EC_POINT_add(p384.get(), q.get(), q.get(), named.get(), ctx.get()), 0);
    EXPECT_EQ(last_error(), kEc(EC_R_INCOMPATIBLE_OBJECTS));
    // -1 is the error result of the comparison, distinct from 0 for equal and 1 for different.
    EXPECT_EQ(EC_POINT_cmp(p384.get(), q.get(), named.get(), ctx.get()), -1);
    EXPECT_EQ(EC_POINT_copy(q.get(), named.get()), 0);
    EXPECT_EQ(last_error(), kEc(EC_R_INCOMPATIBLE_OBJECTS));
    // The generator's scalar is null, so the foreign point is the only term of the product and the
    // only cause of the refusal.
    EXPECT_EQ(EC_POINT_mul(p384.get(), q.get(), nullptr, named.get(), k.get(), ctx.get()), 0);
    EXPECT_EQ(last_error(), kEc(EC_R_INCOMPATIBLE_OBJECTS));
    // A point of no named curve is accepted by a named group of its method.
    Group unnamed(EC_GROUP_dup(p256.get()));
    // Name 0 fits any named group, in both directions used below: as an operand of the P-256 group
    // and as the source of a copy into a P-256 point.
    EC_GROUP_set_curve_name(unnamed.get(), 0);
    Point free_pt = new_point(unnamed.get());
    ASSERT_EQ(EC_POINT_set_affine_coordinates(unnamed.get(), free_pt.get(), gx.get(), gy.get(),
                                              ctx.get()),
              1);
    EXPECT_EQ(EC_POINT_is_on_curve(p256.get(), free_pt.get(), ctx.get()), 1);
    EXPECT_EQ(EC_POINT_copy(named.get(), free_pt.get()), 1);
    ERR_clear_error();

    // A method with every slot a front end calls left empty.
    EC_METHOD empty = *tsrn_ec_GFp_mont_method_table();
    // With the flags cleared, encoding and decoding have no built-in default to fall back on and
    // depend on their slots too. The slots that initialise and free groups and points are kept, so
    // that eg and ep can be created and released.
    empty.flags = 0;
    empty.group_copy = nullptr;
    empty.group_set_curve = nullptr;
    empty.group_get_curve = nullptr;
    empty.group_get_degree = nullptr;
    empty.group_check_discriminant = nullptr;
    empty.point_copy = nullptr;
    empty.point_set_to_infinity = nullptr;
    empty.point_set_affine_coordinates = nullptr;
    empty.point_get_affine_coordinates = nullptr;
    empty.add = nullptr;
    empty.dbl = nullptr;
    empty.invert = nullptr;
    empty.is_at_infinity = nullptr;
    empty.is_on_curve = nullptr;
    empty.point_cmp = nullptr;
    Group eg(tsrn_ec_group_new_ex(nullptr, nullptr, &empty));
    ASSERT_NE(eg, nullptr);
    Point ep = new_point(eg.get());
    Bn one = word(1);
    unsigned char buf[8] = {4};
    // Each entry reduces its call to an int that is 0 on failure. EC_POINT_cmp reports an error as
    // -1, so 1 is added to it; the encoder returns a length, where 0 means failure.
    const std::pair<const char *, std::function<int()>> calls[] = {
        {"copy group", [&] { return EC_GROUP_copy(eg.get(), eg.get()); }},
        {"set curve",
         [&] { return EC_GROUP_set_curve(eg.get(), one.get(), one.get(), one.get(), nullptr); }},
        {"get curve",
         [&] { return EC_GROUP_get_curve(eg.get(), nullptr, nullptr, nullptr, nullptr); }},
        {"degree", [&] { return EC_GROUP_get_degree(eg.get()); }},
        {"discriminant", [&] { return EC_GROUP_check_discriminant(eg.get(), nullptr); }},
        {"copy point", [&] { return EC_POINT_copy(ep.get(), ep.get()); }},
        {"infinity", [&] { return EC_POINT_set_to_infinity(eg.get(), ep.get()); }},
        {"set affine",
         [&] {
             return EC_POINT_set_affine_coordinates(eg.get(), ep.get(), one.get(), one.get(),
                                                    nullptr);
         }},
        {"get affine",
         [&] {
             // one is handed over as both outputs, which is harmless as the empty slot stops the
             // call before anything is written.
             return EC_POINT_get_affine_coordinates(eg.get(), ep.get(), one.get(), one.get(),
                                                    nullptr);
         }},
        {"add", [&] { return EC_POINT_add(eg.get(), ep.get(), ep.get(), ep.get(), nullptr); }},
        {"dbl", [&] { return EC_POINT_dbl(eg.get(), ep.get(), ep.get(), nullptr); }},
        {"invert", [&] { return EC_POINT_invert(eg.get(), ep.get(), nullptr); }},
        {"is at infinity", [&] { return EC_POINT_is_at_infinity(eg.get(), ep.get()); }},
        {"on curve", [&] { return EC_POINT_is_on_curve(eg.get(), ep.get(), nullptr); }},
        {"compare", [&] { return EC_POINT_cmp(eg.get(), ep.get(), ep.get(), nullptr) + 1; }},
        {"encode", [&] { return (int)EC_POINT_point2oct(eg.get(), ep.get(), 4, buf, 8, nullptr); }},
        {"decode", [&] { return EC_POINT_oct2point(eg.get(), ep.get(), buf, 8, nullptr); }},
        {"compressed",
         [&] {
             return EC_POINT_set_compressed_coordinates(eg.get(), ep.get(), one.get(), 0, nullptr);
         }},
    };
    // The slot is checked before anything else.
    for (const auto &[what, call] : calls) {
        EXPECT_EQ(call(), 0) << what;
        EXPECT_EQ(last_error(), kEc(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED)) << what;
        // The queue is emptied after each entry, so the next call cannot pass on the error that
        // this one left.
        ERR_clear_error();
    }
    // Creating a group has to initialise it, so without that slot no group comes back at all.
    EC_METHOD no_init = empty;
    no_init.group_init = nullptr;
    EXPECT_EQ(tsrn_ec_group_new_ex(nullptr, nullptr, &no_init), nullptr);
    EXPECT_EQ(last_error(), kEc(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    ERR_clear_error();
}

// The point operations' edge cases, on the simple and the Montgomery
// prime-field methods alike.
TEST(EcPoint, PrimeFieldEdgeCases)
{
    Ctx ctx(BN_CTX_create());
    for (const EC_METHOD *m :
         {tsrn_ec_GFp_simple_method_table(), tsrn_ec_GFp_mont_method_table()}) {
        Group g = make_group(kP384, true, m);
        const EC_POINT *G = EC_GROUP_get0_generator(g.get());
        // a and b are separate objects holding the same point. The sum therefore has to discover
        // equality from the coordinates and turn to doubling, rather than from equal pointers.
        Point a(EC_POINT_dup(G, g.get())), b(EC_POINT_dup(G, g.get())),
            r = new_point(g.get()), d = new_point(g.get()), inf = new_point(g.get());
        EC_POINT_set_to_infinity(g.get(), inf.get());
        // P + P through two records is 2P; P + (-P) is infinity.
        ASSERT_EQ(EC_POINT_add(g.get(), r.get(), a.get(), b.get(), ctx.get()), 1);
        ASSERT_EQ(EC_POINT_dbl(g.get(), d.get(), a.get(), ctx.get()), 1);
        EXPECT_EQ(EC_POINT_cmp(g.get(), r.get(), d.get(), ctx.get()), 0);
        ASSERT_EQ(EC_POINT_invert(g.get(), b.get(), ctx.get()), 1);
        ASSERT_EQ(EC_POINT_add(g.get(), r.get(), a.get(), b.get(), ctx.get()), 1);
        EXPECT_EQ(EC_POINT_is_at_infinity(g.get(), r.get()), 1);
        ASSERT_EQ(EC_POINT_dbl(g.get(), r.get(), inf.get(), ctx.get()), 1);
        EXPECT_EQ(EC_POINT_is_at_infinity(g.get(), r.get()), 1);
        // Infinity is its own negative and counts as a point of the curve, but it has no affine
        // coordinates, so the getter below fails even with both outputs null.
        EXPECT_EQ(EC_POINT_invert(g.get(), inf.get(), ctx.get()), 1);
        EXPECT_EQ(EC_POINT_is_on_curve(g.get(), inf.get(), ctx.get()), 1);
        EXPECT_EQ(EC_POINT_cmp(g.get(), inf.get(), a.get(), ctx.get()), 1);
        EXPECT_EQ(EC_POINT_get_affine_coordinates(g.get(), inf.get(), nullptr, nullptr, ctx.get()),
                  0);
        EXPECT_EQ(last_error(), kEc(EC_R_POINT_AT_INFINITY));
        // Another Jacobian representation of G: (x z^2, y z^3, z).
        Bn x = hex(kP384.x), y = hex(kP384.y), z = word(12345), z2(BN_create()), z3(BN_create()),
           jx(BN_create()), jy(BN_create()), p(BN_create());
        // These products use plain arithmetic modulo p and not the method's field functions,
        // because the setter expects ordinary numbers and converts them to the method's form
        // itself.
        EC_GROUP_get_curve(g.get(), p.get(), nullptr, nullptr, ctx.get());
        BN_mod_square(z2.get(), z.get(), p.get(), ctx.get());
        BN_mod_multiply(z3.get(), z2.get(), z.get(), p.get(), ctx.get());
        BN_mod_multiply(jx.get(), x.get(), z2.get(), p.get(), ctx.get());
        BN_mod_multiply(jy.get(), y.get(), z3.get(), p.get(), ctx.get());
        Point j = new_point(g.get());
        ASSERT_EQ(EC_POINT_set_Jprojective_coordinates_GFp(g.get(), j.get(), jx.get(), jy.get(),
                                                           z.get(), ctx.get()),
                  1);
        EXPECT_EQ(j->Z_is_one, 0);
        // j has Z = 12345 and G has Z = 1, so the comparison must bring both to a common scale
        // before it can find them equal.
        EXPECT_EQ(EC_POINT_cmp(g.get(), j.get(), G, ctx.get()), 0);
        EXPECT_EQ(EC_POINT_is_on_curve(g.get(), j.get(), ctx.get()), 1);
        Bn ox(BN_create());
        ASSERT_EQ(EC_POINT_get_affine_coordinates(g.get(), j.get(), ox.get(), nullptr, ctx.get()),
                  1);
        EXPECT_EQ(BN_compare(ox.get(), x.get()), 0);
        // Off the curve: refused, and the point is left as it was.
        Bn y1(BN_clone(y.get()));
        // For this x only y and p - y lie on the curve, and y + 1 is neither.
        BN_increase_by_word(y1.get(), 1);
        // r starts as the Jacobian form of G. The flag still being 0 after the refused call shows
        // that this very representation survived, which comparing the points alone could not tell.
        ASSERT_EQ(EC_POINT_copy(r.get(), j.get()), 1);
        EXPECT_EQ(EC_POINT_set_affine_coordinates(g.get(), r.get(), x.get(), y1.get(), ctx.get()),
                  0);
        EXPECT_EQ(last_error(), kEc(EC_R_POINT_IS_NOT_ON_CURVE));
        EXPECT_EQ(EC_POINT_cmp(g.get(), r.get(), G, ctx.get()), 0);
        EXPECT_EQ(r->Z_is_one, 0);
        // Batch conversion: points at infinity stay, the others match the
        // one-by-one conversion.
        std::vector<Point> pts;
        for (int i = 0; i < 5; i++)
            pts.push_back(new_point(g.get()));
        // The batch holds G, infinity, 2G, 3G and 6G. Infinity sits between the others, so a
        // running product over all Z that did not skip its zero would spoil the rest.
        EC_POINT_copy(pts[0].get(), j.get());
        EC_POINT_set_to_infinity(g.get(), pts[1].get());
        EC_POINT_dbl(g.get(), pts[2].get(), j.get(), ctx.get());
        EC_POINT_add(g.get(), pts[3].get(), pts[2].get(), j.get(), ctx.get());
        EC_POINT_dbl(g.get(), pts[4].get(), pts[3].get(), ctx.get());
        std::vector<std::string> before;
        std::vector<EC_POINT *> raw;
        for (auto &pt : pts) {
            // The reference strings are taken before the batch call, because that call rewrites
            // the points in place through the pointers in raw.
            before.push_back(affine(g.get(), pt.get()));
            raw.push_back(pt.get());
        }
        ASSERT_EQ(m->points_make_affine(g.get(), raw.size(), raw.data(), ctx.get()), 1);
        // An empty batch is a success.
        EXPECT_EQ(m->points_make_affine(g.get(), 0, raw.data(), ctx.get()), 1);
        for (size_t i = 0; i < pts.size(); i++) {
            EXPECT_EQ(affine(g.get(), pts[i].get()), before[i]);
            // Index 1 is the point at infinity, which cannot be scaled to Z = 1 and keeps the flag
            // at 0.
            EXPECT_EQ(pts[i]->Z_is_one, i == 1 ? 0 : 1);
        }
        EXPECT_EQ(EC_POINT_is_at_infinity(g.get(), pts[1].get()), 1);
        // Blinding changes the representation, not the point.
        Point bl(EC_POINT_dup(pts[4].get(), g.get()));
        ASSERT_EQ(tsrn_ec_point_blind(g.get(), bl.get(), ctx.get()), 1);
        EXPECT_EQ(bl->Z_is_one, 0);
        EXPECT_NE(BN_compare(bl->X, pts[4]->X), 0);
        EXPECT_EQ(EC_POINT_cmp(g.get(), bl.get(), pts[4].get(), ctx.get()), 0);
        // The ladder's first step wants an affine base point.
        EXPECT_EQ(m->ladder_pre(g.get(), r.get(), d.get(), bl.get(), ctx.get()), 0);
    }
    // A point with y = 0 (order 2) on y^2 = x^3 + 3x + 3 over GF(7): its own
    // negative, doubled to infinity.
    Group toy(tsrn_ec_group_new_ex(nullptr, nullptr, tsrn_ec_GFp_mont_method_table()));
    Bn seven = word(7), three = word(3), one = word(1), zero = word(0);
    ASSERT_EQ(EC_GROUP_set_curve(toy.get(), seven.get(), three.get(), three.get(), ctx.get()), 1);
    Point t = new_point(toy.get()), t2 = new_point(toy.get());
    // At x = 1 the right side is 1 + 3 + 3 = 7, which is 0 modulo 7, so (1, 0) lies on the curve.
    ASSERT_EQ(EC_POINT_set_affine_coordinates(toy.get(), t.get(), one.get(), zero.get(), ctx.get()),
              1);
    ASSERT_EQ(EC_POINT_invert(toy.get(), t.get(), ctx.get()), 1);
    // Negating y = 0 has to give 0 again and not the unreduced value 7.
    EXPECT_EQ(affine(toy.get(), t.get()), "01,0");
    ASSERT_EQ(EC_POINT_dbl(toy.get(), t2.get(), t.get(), ctx.get()), 1);
    EXPECT_EQ(EC_POINT_is_at_infinity(toy.get(), t2.get()), 1);
    ERR_clear_error();
}

TEST(EcPoint, BinaryFieldEdgeCases)
{
    Ctx ctx(BN_CTX_create());
    Group g = make_group(kSect571r1);
    const EC_POINT *G = EC_GROUP_get0_generator(g.get());
    Point n(EC_POINT_dup(G, g.get())), r = new_point(g.get());
    ASSERT_EQ(EC_POINT_invert(g.get(), n.get(), ctx.get()), 1);
    Bn x(BN_create()), y(BN_create()), gx = hex(kSect571r1.x), gy = hex(kSect571r1.y),
                                       s(BN_create());
    EC_POINT_get_affine_coordinates(g.get(), n.get(), x.get(), y.get(), ctx.get());
    // Addition in a binary field is a bitwise exclusive or without carry, so x + y is formed with
    // the field's own sum.
    BN_GF2m_sum(s.get(), gx.get(), gy.get());
    EXPECT_EQ(BN_compare(y.get(), s.get()), 0);  // -(x, y) = (x, x + y)
    ASSERT_EQ(EC_POINT_add(g.get(), r.get(), G, n.get(), ctx.get()), 1);
    EXPECT_EQ(EC_POINT_is_at_infinity(g.get(), r.get()), 1);
    // Doubling a point with x = 0 (order 2) on sect283k1 gives infinity.
    Group k = make_group(kSect283k1);
    Point z = new_point(k.get()), r2 = new_point(k.get());
    Bn zero = word(0), one = word(1);
    // With x = 0 the equation y^2 + xy = x^3 + ax^2 + b shrinks to y^2 = b, and b is 1 on this
    // curve, so y is 1. The slope for doubling would divide by x, hence the need for a case of its
    // own.
    ASSERT_EQ(EC_POINT_set_affine_coordinates(k.get(), z.get(), zero.get(), one.get(), ctx.get()),
              1);
    ASSERT_EQ(EC_POINT_dbl(k.get(), r2.get(), z.get(), ctx.get()), 1);
    EXPECT_EQ(EC_POINT_is_at_infinity(k.get(), r2.get()), 1);
    // Only affine points are supported by the membership test.
    Point proj(EC_POINT_dup(G, g.get()));
    // Only the flag is changed; the coordinates are still those of G. The answer -1 therefore
    // means that the test could not be made, as opposed to 0 for a point off the curve.
    proj->Z_is_one = 0;
    EXPECT_EQ(EC_POINT_is_on_curve(g.get(), proj.get(), ctx.get()), -1);
    ERR_clear_error();
}

}  // namespace
