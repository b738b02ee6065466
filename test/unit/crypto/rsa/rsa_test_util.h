// Helpers of the RSA tests: owning wrappers, keys built from hexadecimal
// parts, and random keys whose primes and CRT values come from GMP (the
// independent oracle), so no key depends on the code under test.
#pragma once

#include <gmp.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/rsa.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"

namespace rsatest {

using Bytes = std::vector<unsigned char>;

struct RsaFree {
    void operator()(RSA *r) const { RSA_release(r); }
};
using Rsa = std::unique_ptr<RSA, RsaFree>;

struct MdFree {
    void operator()(EVP_MD *m) const { EVP_MD_free(m); }
};
using Md = std::unique_ptr<EVP_MD, MdFree>;

inline Bytes unhex(const std::string &h)
{
    Bytes out(h.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)std::stoi(h.substr(2 * i, 2), nullptr, 16);
    return out;
}

inline BIGNUM *bn_hex(const std::string &h)
{
    BIGNUM *b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, h.empty() ? "0" : h.c_str()), 0);
    return b;
}

// Hexadecimal parts of a key; extra holds (prime, exponent, coefficient)
// of every prime after the second.
struct KeyParts {
    std::string n, e, d, p, q, dp, dq, qinv;
    std::vector<std::vector<std::string>> extra;
};

// The key the parts describe; a public key when d is empty, a key without
// CRT values when p is empty.
inline Rsa make_key(const KeyParts &k)
{
    Rsa rsa(RSA_create());
    EXPECT_NE(rsa, nullptr);
    EXPECT_EQ(RSA_put_key(rsa.get(), bn_hex(k.n), bn_hex(k.e), k.d.empty() ? nullptr : bn_hex(k.d)),
              1);
    if (k.p.empty())
        return rsa;
    TESSARN_STACK *primes = TESSARN_sk_new_null(), *exps = TESSARN_sk_new_null(),
                  *coeffs = TESSARN_sk_new_null();
    TESSARN_sk_push(primes, bn_hex(k.p));
    TESSARN_sk_push(primes, bn_hex(k.q));
    TESSARN_sk_push(exps, bn_hex(k.dp));
    TESSARN_sk_push(exps, bn_hex(k.dq));
    TESSARN_sk_push(coeffs, bn_hex(k.qinv));
    for (const auto &x : k.extra) {
        TESSARN_sk_push(primes, bn_hex(x[0]));
        TESSARN_sk_push(exps, bn_hex(x[1]));
        TESSARN_sk_push(coeffs, bn_hex(x[2]));
    }
    EXPECT_EQ(tsrn_rsa_put_all_params(rsa.get(), primes, exps, coeffs), 1);
    EXPECT_EQ(TESSARN_sk_num(primes) + TESSARN_sk_num(exps) + TESSARN_sk_num(coeffs), 0);
    TESSARN_sk_free(primes);
    TESSARN_sk_free(exps);
    TESSARN_sk_free(coeffs);
    return rsa;
}

// RAII GMP integer.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const std::string &hex) { mpz_init_set_str(v, hex.c_str(), 16); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz &) = delete;
    Mpz &operator=(const Mpz &) = delete;
    std::string hex() const
    {
        char *s = mpz_get_str(nullptr, 16, v);
        std::string r(s);
        void (*freefn)(void *, size_t);
        mp_get_memory_functions(nullptr, nullptr, &freefn);
        freefn(s, r.size() + 1);
        return r;
    }
};

// x as a big-endian number of len bytes.
inline Bytes to_bytes(const Mpz &x, size_t len)
{
    Bytes out(len, 0);
    size_t count = 0;
    mpz_export(out.data() + len - (mpz_sizeinbase(x.v, 2) + 7) / 8, &count, 1, 1, 1, 0, x.v);
    return out;
}

// A random key with e = 65537 made with GMP, whose primes have the given
// bit lengths (p first, then q, then the further primes).
inline KeyParts gmp_key_sized(const std::vector<int> &sizes, uint64_t seed)
{
    const int nprimes = (int)sizes.size();
    int bits = 0;
    for (int s : sizes)
        bits += s;
    gmp_randstate_t rs;
    gmp_randinit_mt(rs);
    gmp_randseed_ui(rs, (unsigned long)seed);
    Mpz e, n, phi, lam, t, pm1;
    mpz_set_ui(e.v, 65537);
    std::vector<std::unique_ptr<Mpz>> primes;
    for (;;) {
        primes.clear();
        mpz_set_ui(n.v, 1);
        for (int i = 0; i < nprimes; i++) {
            const int pbits = sizes[i];
            auto p = std::make_unique<Mpz>();
            do {
                mpz_urandomb(p->v, rs, pbits);
                mpz_setbit(p->v, pbits - 1);
                mpz_setbit(p->v, pbits - 2);
                mpz_nextprime(p->v, p->v);
                mpz_sub_ui(pm1.v, p->v, 1);
                mpz_gcd(t.v, pm1.v, e.v);
            } while (mpz_sizeinbase(p->v, 2) != (size_t)pbits || mpz_cmp_ui(t.v, 1) != 0);
            mpz_mul(n.v, n.v, p->v);
            primes.push_back(std::move(p));
        }
        bool distinct = true;
        for (int i = 0; i < nprimes; i++)
            for (int j = i + 1; j < nprimes; j++)
                distinct = distinct && mpz_cmp(primes[i]->v, primes[j]->v) != 0;
        if (distinct && mpz_sizeinbase(n.v, 2) == (size_t)bits)
            break;
    }
    gmp_randclear(rs);
    mpz_set_ui(lam.v, 1);
    for (auto &p : primes) {
        mpz_sub_ui(pm1.v, p->v, 1);
        mpz_lcm(lam.v, lam.v, pm1.v);
    }
    Mpz d;
    mpz_invert(d.v, e.v, lam.v);
    KeyParts k;
    k.n = n.hex();
    k.e = e.hex();
    k.d = d.hex();
    Mpz prod, x;
    mpz_set_ui(prod.v, 1);
    for (int i = 0; i < nprimes; i++) {
        const Mpz &p = *primes[i];
        mpz_sub_ui(pm1.v, p.v, 1);
        Mpz dx, coeff;
        mpz_mod(dx.v, d.v, pm1.v);
        if (i == 0) {
            k.p = p.hex();
            k.dp = dx.hex();
        } else if (i == 1) {
            k.q = p.hex();
            k.dq = dx.hex();
            mpz_invert(coeff.v, p.v, primes[0]->v);
            k.qinv = coeff.hex();
        } else {
            mpz_invert(coeff.v, prod.v, p.v);
            k.extra.push_back({p.hex(), dx.hex(), coeff.hex()});
        }
        mpz_mul(prod.v, prod.v, p.v);
    }
    return k;
}

// A random key of `bits` bits with `nprimes` primes of equal size.
inline KeyParts gmp_key(int bits, int nprimes, uint64_t seed)
{
    std::vector<int> sizes(nprimes, bits / nprimes);
    sizes.back() = bits - (nprimes - 1) * (bits / nprimes);
    return gmp_key_sized(sizes, seed);
}

// Library and reason of the oldest queued error; (0, 0) for none.
inline std::pair<int, int> first_error()
{
    const unsigned long e = ERR_peek_error();
    return {ERR_GET_LIB(e), ERR_GET_REASON(e)};
}

// The oldest queued error with its data text; the queue is emptied.
struct Err {
    int lib = 0, reason = 0;
    std::string data;
};

inline Err take_error()
{
    const char *data = nullptr;
    int flags = 0;
    const unsigned long e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
    Err r{ERR_GET_LIB(e), ERR_GET_REASON(e), data != nullptr ? data : ""};
    ERR_clear_error();
    return r;
}

// Empties the queue; whether it held the RSA reason.
inline bool had_rsa_error(int reason)
{
    unsigned long e;
    bool found = false;
    while ((e = ERR_get_error()) != 0)
        if (ERR_GET_LIB(e) == ERR_LIB_RSA && ERR_GET_REASON(e) == reason)
            found = true;
    return found;
}

}  // namespace rsatest
