// Generates the generator table of the P-256 method from the curve's
// published parameters: row j, slot i holds (i+1)*2^(7j)*G, computed in
// affine coordinates with GMP and written as four little-endian 64-bit words
// per coordinate in Montgomery form (x*2^256 mod p).
//
//   p256_table_gen <ec_p256_table.cc>           write the file
//   p256_table_gen --check <ec_p256_table.cc>   compare, exit 1 if not equal
#include <gmp.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kRows = 37, kSlots = 64;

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

// SP 800-186: P-256.
const Z kP("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
const Z kB("5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b");
const Z kGx("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296");
const Z kGy("4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");

Z mod(const Z &a)
{
    Z r;
    mpz_mod(r.v, a.v, kP.v);
    return r;
}

struct Pt {
    Z x, y;
};

// Affine addition on y^2 = x^3 - 3x + b; the inputs are never equal,
// opposite or at infinity here except where add doubles.
Pt add(const Pt &P, const Pt &Q)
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
    mpz_mod(u.v, u.v, kP.v);
    mpz_invert(u.v, u.v, kP.v);
    mpz_mul(l.v, t.v, u.v);
    l = mod(l);
    Pt R;
    mpz_mul(R.x.v, l.v, l.v);
    mpz_sub(R.x.v, R.x.v, P.x.v);
    mpz_sub(R.x.v, R.x.v, Q.x.v);
    R.x = mod(R.x);
    mpz_sub(R.y.v, P.x.v, R.x.v);
    mpz_mul(R.y.v, R.y.v, l.v);
    mpz_sub(R.y.v, R.y.v, P.y.v);
    R.y = mod(R.y);
    return R;
}

bool on_curve(const Pt &P)
{
    Z l, r;
    mpz_mul(l.v, P.y.v, P.y.v);
    mpz_mul(r.v, P.x.v, P.x.v);
    mpz_sub_ui(r.v, r.v, 3);
    mpz_mul(r.v, r.v, P.x.v);
    mpz_add(r.v, r.v, kB.v);
    mpz_sub(l.v, l.v, r.v);
    return mpz_divisible_p(l.v, kP.v) != 0;
}

void words(std::ostringstream &o, const Z &a)
{
    Z m;
    mpz_mul_2exp(m.v, a.v, 256);
    m = mod(m);
    o << "{";
    for (int i = 0; i < 4; i++) {
        Z w;
        mpz_tdiv_q_2exp(w.v, m.v, 64 * i);
        mpz_fdiv_r_2exp(w.v, w.v, 64);
        char buf[24];
        gmp_snprintf(buf, sizeof(buf), "0x%016Zx", w.v);
        o << buf << (i < 3 ? ", " : "}");
    }
}

std::string generate()
{
    std::ostringstream o;
    o << "// The generator table of the P-256 method: row j, slot i holds\n"
         "// (i+1)*2^(7j)*G for the standard generator G, affine, coordinates in\n"
         "// Montgomery form (x*2^256 mod p) as little-endian 64-bit words.\n"
         "// Written by scripts/p256_table/p256_table_gen.cc; do not edit.\n"
         "#include \"crypto/ec_p256.h\"\n\n"
         "// clang-format off\n"
         "alignas(4096) const EC_P256_POINT_AFFINE\n"
         "    ec_p256_precomputed[EC_P256_TABLE_ROWS][EC_P256_TABLE_SLOTS] = {\n";
    Pt base{kGx, kGy};
    for (int j = 0; j < kRows; j++) {
        o << "{  // row " << j << "\n";
        Pt p = base;
        for (int i = 0; i < kSlots; i++) {
            if (!on_curve(p)) {
                std::fprintf(stderr, "point off the curve at row %d slot %d\n", j, i);
                return "";
            }
            o << "  {";
            words(o, p.x);
            o << ",\n   ";
            words(o, p.y);
            o << "},\n";
            if (i + 1 < kSlots)
                p = add(p, base);
        }
        o << "},\n";
        for (int k = 0; k < 7; k++)
            base = add(base, base);
    }
    o << "};\n// clang-format on\n";
    return o.str();
}

}  // namespace

int main(int argc, char **argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (!(argc == 2 || check)) {
        std::fprintf(stderr, "usage: %s [--check] <ec_p256_table.cc>\n", argv[0]);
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
