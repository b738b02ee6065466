// Generates the generator tables and constants of the P-384 and P-521
// method from the curves' published parameters (SP 800-186): for each
// curve, row j, slot i holds (i+1)*2^(6j)*G, computed in affine coordinates
// with GMP and written as little-endian 64-bit words per coordinate in
// Montgomery form (x*R mod p, R = 2^(64*words)).
//
//   nist_fixed_table_gen <ec_nist_fixed_table.cc>           write the file
//   nist_fixed_table_gen --check <ec_nist_fixed_table.cc>   compare, exit 1 if not equal
#include <gmp.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kWidth = 6, kSlots = 32;

struct Z {
    mpz_t v;
    Z() { mpz_init(v); }
    explicit Z(const char *hex) { mpz_init_set_str(v, hex, 16); }
    Z(const Z &o) { mpz_init_set(v, o.v); }
    Z &operator=(const Z &o)
    {
        mpz_set(v, o.v);
        return *this;
    }
    ~Z() { mpz_clear(v); }
};

struct Curve {
    const char *name;  // p384 or p521
    const char *upper;
    int words, rows;
    Z p, b, gx, gy, n;
};

struct Pt {
    Z x, y;
};

// Affine addition on y^2 = x^3 - 3x + b; the inputs are never opposite or
// at infinity here.
Pt add(const Curve &c, const Pt &P, const Pt &Q)
{
    Z l, t, u;
    if (mpz_cmp(P.x.v, Q.x.v) == 0) {
        // doubling: l = (3x^2 - 3) / 2y
        mpz_mul(t.v, P.x.v, P.x.v);
        mpz_mul_ui(t.v, t.v, 3);
        mpz_sub_ui(t.v, t.v, 3);
        mpz_mul_ui(u.v, P.y.v, 2);
    } else {
        mpz_sub(t.v, Q.y.v, P.y.v);
        mpz_sub(u.v, Q.x.v, P.x.v);
    }
    mpz_mod(u.v, u.v, c.p.v);
    mpz_invert(u.v, u.v, c.p.v);
    mpz_mul(l.v, t.v, u.v);
    mpz_mod(l.v, l.v, c.p.v);
    Pt R;
    mpz_mul(R.x.v, l.v, l.v);
    mpz_sub(R.x.v, R.x.v, P.x.v);
    mpz_sub(R.x.v, R.x.v, Q.x.v);
    mpz_mod(R.x.v, R.x.v, c.p.v);
    mpz_sub(R.y.v, P.x.v, R.x.v);
    mpz_mul(R.y.v, R.y.v, l.v);
    mpz_sub(R.y.v, R.y.v, P.y.v);
    mpz_mod(R.y.v, R.y.v, c.p.v);
    return R;
}

bool on_curve(const Curve &c, const Pt &P)
{
    Z l, r;
    mpz_mul(l.v, P.y.v, P.y.v);
    mpz_mul(r.v, P.x.v, P.x.v);
    mpz_sub_ui(r.v, r.v, 3);
    mpz_mul(r.v, r.v, P.x.v);
    mpz_add(r.v, r.v, c.b.v);
    mpz_sub(l.v, l.v, r.v);
    return mpz_divisible_p(l.v, c.p.v) != 0;
}

// The words of a (below 2^(64*words)), padded with zeros to pad words.
void words(std::ostringstream &o, const Z &a, int count, int pad)
{
    o << "{";
    for (int i = 0; i < pad; i++) {
        Z w;
        if (i < count) {
            mpz_tdiv_q_2exp(w.v, a.v, 64 * i);
            mpz_fdiv_r_2exp(w.v, w.v, 64);
        }
        char buf[24];
        gmp_snprintf(buf, sizeof(buf), "0x%016Zx", w.v);
        o << buf << (i + 1 < pad ? ", " : "}");
    }
}

Z mont(const Curve &c, const Z &a)
{
    Z m;
    mpz_mul_2exp(m.v, a.v, 64 * c.words);
    mpz_mod(m.v, m.v, c.p.v);
    return m;
}

bool emit(std::ostringstream &o, const Curve &c)
{
    o << "const EC_NIST_FIXED_CONSTS ec_" << c.name << "_consts = {\n    ";
    words(o, c.p, c.words, 9);
    o << ",\n    ";
    words(o, c.n, c.words, 9);
    o << ",\n    ";
    Z one("1");
    words(o, mont(c, one), c.words, 9);
    o << "};\n\n";
    o << "alignas(4096) const EC_" << c.upper << "_POINT_AFFINE\n    ec_" << c.name
      << "_precomputed[EC_" << c.upper << "_COMB_ROWS][EC_NIST_COMB_SLOTS] = {\n";
    Pt base{c.gx, c.gy};
    for (int j = 0; j < c.rows; j++) {
        o << "{  // row " << j << "\n";
        Pt p = base;
        for (int i = 0; i < kSlots; i++) {
            if (!on_curve(c, p)) {
                std::fprintf(stderr, "%s: point off the curve at row %d slot %d\n", c.name, j, i);
                return false;
            }
            o << "  {";
            words(o, mont(c, p.x), c.words, c.words);
            o << ",\n   ";
            words(o, mont(c, p.y), c.words, c.words);
            o << "},\n";
            if (i + 1 < kSlots)
                p = add(c, p, base);
        }
        o << "},\n";
        for (int k = 0; k < kWidth; k++)
            base = add(c, base, base);
    }
    o << "};\n\n";
    return true;
}

std::string generate()
{
    const Curve p384{
        "p384",
        "P384",
        6,
        65,
        Z("fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff000000000000000"
          "0ffffffff"),
        Z("b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8e"
          "dd3ec2aef"),
        Z("aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3"
          "872760ab7"),
        Z("3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7"
          "c90ea0e5f"),
        Z("ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196"
          "accc52973")};
    const Curve p521{
        "p521",
        "P521",
        9,
        87,
        Z("01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
          "ffffffffffffffffffffffffffffffffffffffffffffff"),
        Z("0051953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b16"
          "52c0bd3bb1bf073573df883d2c34f1ef451fd46b503f00"),
        Z("00c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe"
          "1dc127a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66"),
        Z("011839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c5"
          "50b9013fad0761353c7086a272c24088be94769fd16650"),
        Z("01fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7f"
          "cc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409")};
    std::ostringstream o;
    o << "// The generator tables of the P-384 and P-521 method: row j, slot i holds\n"
         "// (i+1)*2^(6j)*G for the standard generator G, affine, coordinates in\n"
         "// Montgomery form (x*R mod p) as little-endian 64-bit words; and the\n"
         "// curves' modulus, order and R mod p.\n"
         "// Written by scripts/nist_fixed_table/nist_fixed_table_gen.cc; do not edit.\n"
         "#include \"crypto/ec_nist_fixed.h\"\n\n"
         "// clang-format off\n";
    if (!emit(o, p384) || !emit(o, p521))
        return "";
    o << "// clang-format on\n";
    return o.str();
}

}  // namespace

int main(int argc, char **argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (!(argc == 2 || check)) {
        std::fprintf(stderr, "usage: %s [--check] <ec_nist_fixed_table.cc>\n", argv[0]);
        return 2;
    }
    const std::string path = argv[argc - 1];
    const std::string text = generate();
    if (text.empty())
        return 1;
    if (check) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream have;
        have << in.rdbuf();
        if (have.str() != text) {
            std::fprintf(stderr, "%s differs from the generated table\n", path.c_str());
            return 1;
        }
        return 0;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    return out.good() ? 0 : 1;
}
