// Helpers of the finite-field tests: owning wrappers, conversions between
// our numbers and GMP's (the independent oracle) and a reader of the
// "key = value" vector files.
#pragma once

#include <gmp.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/bn.h"
#include "crypto/dh.h"
#include "crypto/ffc.h"
#include "tessarn/err.h"

namespace ffctest {

using Bytes = std::vector<unsigned char>;

struct BnFree {
    void operator()(BIGNUM *b) const { BN_release(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct DhFree {
    void operator()(DH *d) const { DH_release(d); }
};
using Dh = std::unique_ptr<DH, DhFree>;

inline BIGNUM *bn_hex(const std::string &h)
{
    BIGNUM *b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, h.empty() ? "0" : h.c_str()), 0);
    return b;
}

inline std::string hex_of(const BIGNUM *b)
{
    char *s = BN_to_hex_text(b);
    std::string out = s;
    TSRN_free(s);
    return out;
}

// GMP value of one of our numbers, and back.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const BIGNUM *b)
    {
        mpz_init(v);
        mpz_set_str(v, hex_of(b).c_str(), 16);
    }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz &) = delete;
    Mpz &operator=(const Mpz &) = delete;
    BIGNUM *to_bn() const
    {
        char *s = mpz_get_str(nullptr, 16, v);
        BIGNUM *b = bn_hex(s);
        void (*freefunc)(void *, size_t);
        mp_get_memory_functions(nullptr, nullptr, &freefunc);
        freefunc(s, strlen(s) + 1);
        return b;
    }
};

inline Bytes unhex(const std::string &h)
{
    Bytes out(h.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)std::stoi(h.substr(2 * i, 2), nullptr, 16);
    return out;
}

// Records of a "key = value" file: a record ends at a blank line; the
// latest "[mod = ...]" line is kept under the key "mod", the latest other
// "[...]" line under "section".
using Record = std::map<std::string, std::string>;
inline std::vector<Record> read_records(const std::string &path)
{
    std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/") + path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<Record> out;
    Record cur;
    std::string section, mod, line;
    auto flush = [&] {
        if (cur.size() > 2)
            out.push_back(cur);
        cur.clear();
        cur["section"] = section;
        cur["mod"] = mod;
    };
    cur["section"] = "";
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#')
            continue;
        if (line[0] == '[') {
            flush();
            if (line.rfind("[mod", 0) == 0)
                mod = line;
            else
                section = line;
            cur["section"] = section;
            continue;
        }
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos)
            cur[line.substr(0, eq)] = line.substr(eq + 3);
    }
    flush();
    return out;
}

// Reason of the newest error, 0 when the queue is empty; the queue is
// cleared.
inline int last_reason()
{
    unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    return e == 0 ? 0 : ERR_GET_REASON(e);
}

// A DH key on copies of p, q (may be null) and g.
inline Dh custom_key(const BIGNUM *p, const BIGNUM *q, const BIGNUM *g)
{
    Dh dh(DH_create());
    EXPECT_TRUE(DH_adopt_domain(dh.get(), BN_clone(p), q ? BN_clone(q) : nullptr, BN_clone(g)));
    return dh;
}

}  // namespace ffctest
