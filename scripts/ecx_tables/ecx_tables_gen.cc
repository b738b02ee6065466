// Generates the constant tables of the Curve25519 and Curve448 code from the
// curve definitions: points are computed in affine coordinates with GMP and
// written as the limb arrays the field code reads.
//
//   ecx_tables_gen <ed25519_tables.inc> <curve448_tables.inc>      write both
//   ecx_tables_gen --check <ed25519_tables.inc> <curve448_tables.inc>
//                                        compare with the files, exit 1 if not equal
#include <gmp.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Z {
    mpz_t v;
    Z() { mpz_init(v); }
    Z(int x) { mpz_init_set_si(v, x); }
    explicit Z(const char *dec) { mpz_init_set_str(v, dec, 10); }
    Z(const Z &o) { mpz_init_set(v, o.v); }
    Z &operator=(const Z &o) { mpz_set(v, o.v); return *this; }
    ~Z() { mpz_clear(v); }
};

// Arithmetic modulo a prime.
struct Field {
    Z p;
    Z red(const Z &a) const { Z r; mpz_mod(r.v, a.v, p.v); return r; }
    Z add(const Z &a, const Z &b) const { Z r; mpz_add(r.v, a.v, b.v); return red(r); }
    Z sub(const Z &a, const Z &b) const { Z r; mpz_sub(r.v, a.v, b.v); return red(r); }
    Z mul(const Z &a, const Z &b) const { Z r; mpz_mul(r.v, a.v, b.v); return red(r); }
    Z inv(const Z &a) const { Z r; mpz_invert(r.v, a.v, p.v); return r; }
    Z div(const Z &a, const Z &b) const { return mul(a, inv(b)); }
    Z neg(const Z &a) const { return sub(Z(0), a); }
};

struct Pt {
    Z x, y;
};

// Twisted Edwards curve a*x^2 + y^2 = 1 + d*x^2*y^2 (complete addition).
struct Edwards {
    Field f;
    Z a, d;
    Pt add(const Pt &P, const Pt &Q) const
    {
        Z x1x2 = f.mul(P.x, Q.x), y1y2 = f.mul(P.y, Q.y);
        Z k = f.mul(d, f.mul(x1x2, y1y2));
        Z x3 = f.div(f.add(f.mul(P.x, Q.y), f.mul(P.y, Q.x)), f.add(Z(1), k));
        Z y3 = f.div(f.sub(y1y2, f.mul(a, x1x2)), f.sub(Z(1), k));
        return {x3, y3};
    }
    Pt neg(const Pt &P) const { return {f.neg(P.x), P.y}; }
    Pt mul(const Z &k, const Pt &P) const
    {
        Pt r{Z(0), Z(1)};
        Z e;
        mpz_abs(e.v, k.v);
        for (long i = (long)mpz_sizeinbase(e.v, 2) - 1; i >= 0; i--) {
            r = add(r, r);
            if (mpz_tstbit(e.v, (mp_bitcnt_t)i))
                r = add(r, P);
        }
        return mpz_sgn(k.v) < 0 ? neg(r) : r;
    }
    bool on_curve(const Pt &P) const
    {
        Z xx = f.mul(P.x, P.x), yy = f.mul(P.y, P.y);
        return mpz_cmp(f.add(f.mul(a, xx), yy).v, f.add(Z(1), f.mul(d, f.mul(xx, yy))).v) == 0;
    }
    bool is_neutral(const Pt &P) const { return mpz_sgn(P.x.v) == 0 && mpz_cmp_ui(P.y.v, 1) == 0; }
};

Z pow2(unsigned long e) { Z r; mpz_ui_pow_ui(r.v, 2, e); return r; }

std::string hex32(unsigned long v)
{
    char b[16];
    snprintf(b, sizeof(b), "0x%08lx", v);
    return b;
}

// Signed limbs of radix 2^25.5, carried to the nearest (|even| <= 2^25, |odd| <= 2^24).
std::string fe25519_limbs(const Z &v)
{
    long h[10];
    Z t = v;
    for (int i = 0; i < 10; i++) {
        int w = (i & 1) ? 25 : 26;
        Z m;
        mpz_fdiv_r_2exp(m.v, t.v, w);
        h[i] = (long)mpz_get_ui(m.v);
        mpz_fdiv_q_2exp(t.v, t.v, w);
    }
    for (int round = 0; round < 3; round++)
        for (int i = 0; i < 10; i++) {
            int w = (i & 1) ? 25 : 26;
            long half = 1L << (w - 1);
            long c = (h[i] + half) >> w;
            h[i] -= c * (1L << w);
            if (i == 9)
                h[0] += 19 * c;
            else
                h[i + 1] += c;
        }
    std::ostringstream o;
    o << "{";
    for (int i = 0; i < 10; i++)
        o << (i ? ", " : "") << h[i];
    o << "}";
    return o.str();
}

// count unsigned limbs of the given width, each printed with fmt.
std::string unsigned_limbs(const Z &v, int width, int count, const char *fmt)
{
    std::ostringstream o;
    o << "{";
    Z t = v;
    for (int i = 0; i < count; i++) {
        Z m;
        mpz_fdiv_r_2exp(m.v, t.v, width);
        mpz_fdiv_q_2exp(t.v, t.v, width);
        char b[32];
        snprintf(b, sizeof(b), fmt, mpz_get_ui(m.v));
        o << (i ? ", " : "") << b;
    }
    o << "}";
    return o.str();
}

// Five unsigned limbs of radix 2^51 of the reduced value.
std::string fe25519_51_limbs(const Z &v)
{
    return unsigned_limbs(v, 51, 5, "0x%013lxULL");
}

std::string c448_limbs(const Z &v)
{
    return unsigned_limbs(v, 56, 8, "0x%014lxULL");
}

std::string scalar_words(const Z &v, int words)
{
    return unsigned_limbs(v, 32, words, "0x%08lx");
}

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "ecx_tables_gen: %s\n", what);
    exit(2);
}

// Square root modulo p = 2^255 - 19 with the given parity of the result.
Z sqrt25519(const Field &f, const Z &u, int parity)
{
    Z e, x;
    mpz_add_ui(e.v, f.p.v, 3);
    mpz_fdiv_q_2exp(e.v, e.v, 3);
    mpz_powm(x.v, u.v, e.v, f.p.v);
    if (mpz_cmp(f.mul(x, x).v, u.v) != 0) {
        Z i, e2;
        mpz_sub_ui(e2.v, f.p.v, 1);
        mpz_fdiv_q_2exp(e2.v, e2.v, 2);
        Z two(2);
        mpz_powm(i.v, two.v, e2.v, f.p.v);
        x = f.mul(x, i);
    }
    if (mpz_cmp(f.mul(x, x).v, u.v) != 0)
        fail("no square root");
    if ((int)mpz_tstbit(x.v, 0) != parity)
        x = f.neg(x);
    return x;
}

// radix51 selects the limb form: the 25.5-bit form of the portable group, or
// the 51-bit form of the group over the 64-bit multiplier.
std::string ed25519_tables(bool radix51)
{
    Edwards E;
    mpz_sub_ui(E.f.p.v, pow2(255).v, 19);
    const Field &f = E.f;
    E.a = f.neg(Z(1));
    E.d = f.div(f.neg(Z(121665)), Z(121666));
    Z L;
    mpz_add(L.v, pow2(252).v, Z("27742317777372353535851937790883648493").v);
    Pt B;
    B.y = f.div(Z(4), Z(5));
    Z yy = f.mul(B.y, B.y);
    B.x = sqrt25519(f, f.div(f.sub(yy, Z(1)), f.add(f.mul(E.d, yy), Z(1))), 0);
    if (!E.on_curve(B) || !E.is_neutral(E.mul(L, B)) || !mpz_probab_prime_p(L.v, 30))
        fail("edwards25519 base point");
    Z sqrtm1, e;
    mpz_sub_ui(e.v, f.p.v, 1);
    mpz_fdiv_q_2exp(e.v, e.v, 2);
    mpz_powm(sqrtm1.v, Z(2).v, e.v, f.p.v);
    if (mpz_cmp(f.mul(sqrtm1, sqrtm1).v, f.neg(Z(1)).v) != 0)
        fail("sqrt(-1)");
    Z d2 = f.add(E.d, E.d);

    auto limbs = [&](const Z &v) { return radix51 ? fe25519_51_limbs(v) : fe25519_limbs(v); };
    auto precomp = [&](const Pt &P) {
        return "{" + limbs(f.add(P.y, P.x)) + ", " + limbs(f.sub(P.y, P.x)) + ", " +
               limbs(f.mul(d2, f.mul(P.x, P.y))) + "}";
    };
    const char *fe = radix51 ? "fe25519_51" : "fe25519";
    const char *pre = radix51 ? "ed25519_precomp_51" : "ed25519_point_precomp";
    const char *sfx = radix51 ? "_51" : "";

    std::ostringstream o;
    o << "// Generated by scripts/ecx_tables/ecx_tables_gen.cc: do not edit.\n"
      << "// edwards25519 constants and base-point tables in radix-"
      << (radix51 ? "2^51" : "2^25.5") << " limbs.\n\n";
    o << "static const " << fe << " ed25519_d" << sfx << " = {" << limbs(E.d) << "};\n";
    o << "static const " << fe << " ed25519_d2" << sfx << " = {" << limbs(d2) << "};\n";
    o << "static const " << fe << " ed25519_sqrtm1" << sfx << " = {" << limbs(sqrtm1) << "};\n\n";
    o << "// Row i, entry j-1: j * 256^i * B as (y+x, y-x, 2dxy), j = 1..8.\n";
    o << "static const " << pre << " ed25519_base_table" << sfx << "[32][8] = {\n";
    Pt row = B;
    for (int i = 0; i < 32; i++) {
        o << "  {\n";
        Pt P = row;
        for (int j = 1; j <= 8; j++) {
            o << "    " << precomp(P) << ",\n";
            P = E.add(P, row);
        }
        o << "  },\n";
        row = E.mul(Z(256), row);
    }
    o << "};\n\n";
    o << "// B, 3B, 5B, ..., 15B.\n";
    o << "static const " << pre << " ed25519_base_odd_multiples" << sfx << "[8] = {\n";
    for (int j = 0; j < 8; j++)
        o << "  " << precomp(E.mul(Z(2 * j + 1), B)) << ",\n";
    o << "};\n";
    if (radix51) {
        // The wider windows of the four-lane verification.
        o << "\n// B, 3B, 5B, ..., 127B.\n";
        o << "static const " << pre << " ed25519_base_odd_multiples_wide" << sfx << "[64] = {\n";
        for (int j = 0; j < 64; j++)
            o << "  " << precomp(E.mul(Z(2 * j + 1), B)) << ",\n";
        o << "};\n";
    }
    return o.str();
}

std::string curve448_tables()
{
    Field f;
    mpz_sub(f.p.v, pow2(448).v, pow2(224).v);
    mpz_sub_ui(f.p.v, f.p.v, 1);
    Edwards Ed;  // edwards448
    Ed.f = f;
    Ed.a = Z(1);
    Ed.d = f.neg(Z(39081));
    Edwards Et;  // the 4-isogenous twisted curve the arithmetic runs on
    Et.f = f;
    Et.a = f.neg(Z(1));
    Et.d = f.neg(Z(39082));
    Z L;
    mpz_sub(L.v, pow2(446).v,
            Z("13818066809895115352007386748515426880336692474882178609894547503885").v);
    Pt B{Z("224580040295924300187604334099896036246789641632564134246125461686950415467406032909"
           "029192869357953282578032075146446173674602635247710"),
         Z("298819210078481492676017930443930673437544040154080242095928241372331506189835876003"
           "536878655418784733982303233503462500531545062832660")};
    if (!Ed.on_curve(B) || !Ed.is_neutral(Ed.mul(L, B)) || !mpz_probab_prime_p(L.v, 30))
        fail("edwards448 base point");
    // u = y^2 / x^2 is the RFC 7748 base point 5.
    if (mpz_cmp_ui(f.div(f.mul(B.y, B.y), f.mul(B.x, B.x)).v, 5) != 0)
        fail("edwards448 base point is not u = 5");
    Z xx = f.mul(B.x, B.x), yy = f.mul(B.y, B.y);
    Pt Bt{f.div(f.mul(Z(2), f.mul(B.x, B.y)), f.sub(yy, xx)),
          f.div(f.add(yy, xx), f.sub(f.sub(Z(2), xx), yy))};
    if (!Et.on_curve(Bt) || !Et.is_neutral(Et.mul(L, Bt)))
        fail("internal base point");

    Z inv2 = f.inv(Z(2));
    auto niels = [&](const Pt &P) {
        return "{" + c448_limbs(f.mul(f.sub(P.y, P.x), inv2)) + ", " +
               c448_limbs(f.mul(f.add(P.y, P.x), inv2)) + ", " +
               c448_limbs(f.mul(Et.d, f.mul(P.x, P.y))) + "}";
    };

    std::ostringstream o;
    o << "// Generated by scripts/ecx_tables/ecx_tables_gen.cc: do not edit.\n"
      << "// Curve448 scalar constants and the base-point tables of the internal\n"
      << "// twisted curve, as affine halved niels points in 56-bit limbs.\n\n";
    o << "const c448_scalar c448_order = {" << scalar_words(L, 14) << "};\n";
    Z r2;
    mpz_mod(r2.v, pow2(896).v, L.v);
    o << "const c448_scalar c448_r2 = {" << scalar_words(r2, 14) << "};\n";
    Z A;
    mpz_sub_ui(A.v, pow2(450).v, 1);
    mpz_mod(A.v, A.v, L.v);
    o << "// (2^450 - 1) mod L, the offset of the signed comb.\n";
    o << "const c448_scalar c448_comb_offset = {" << scalar_words(A, 14) << "};\n";
    Z minv, m32 = pow2(32);
    mpz_invert(minv.v, L.v, m32.v);
    mpz_sub(minv.v, m32.v, minv.v);
    o << "const uint32_t c448_montgomery_factor = " << hex32(mpz_get_ui(minv.v)) << ";\n\n";

    o << "// Entry 16j + t: (2^(18(5j+4)) + sum_k (2 bit_k(t) - 1) 2^(18(5j+k))) B_t.\n";
    o << "const c448_niels c448_comb_table[80] = {\n";
    for (int j = 0; j < 5; j++)
        for (int t = 0; t < 16; t++) {
            Z k = pow2(18 * (5 * j + 4));
            for (int b = 0; b < 4; b++) {
                Z term = pow2(18 * (5 * j + b));
                if ((t >> b) & 1)
                    mpz_add(k.v, k.v, term.v);
                else
                    mpz_sub(k.v, k.v, term.v);
            }
            o << "  " << niels(Et.mul(k, Bt)) << ",\n";
        }
    o << "};\n\n";
    o << "// Entry i: (2i + 1) B_t.\n";
    o << "const c448_niels c448_wnaf_base_table[32] = {\n";
    for (int i = 0; i < 32; i++)
        o << "  " << niels(Et.mul(Z(2 * i + 1), Bt)) << ",\n";
    o << "};\n";
    return o.str();
}

std::string slurp(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char **argv)
{
    bool check = argc == 5 && strcmp(argv[1], "--check") == 0;
    if (!(argc == 4 || check)) {
        fprintf(stderr,
                "usage: %s [--check] ed25519_tables.inc ed25519_tables_51.inc curve448_tables.inc\n",
                argv[0]);
        return 2;
    }
    const char *paths[3] = {argv[argc - 3], argv[argc - 2], argv[argc - 1]};
    std::string text[3] = {ed25519_tables(false), ed25519_tables(true), curve448_tables()};
    int rc = 0;
    for (int i = 0; i < 3; i++) {
        if (check) {
            if (slurp(paths[i]) != text[i]) {
                fprintf(stderr, "%s differs from the generated table\n", paths[i]);
                rc = 1;
            }
        } else {
            std::ofstream out(paths[i], std::ios::binary);
            out << text[i];
            if (!out)
                fail("write failed");
        }
    }
    return rc;
}
