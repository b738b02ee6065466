// Numbers from Nettle's GMP integers in the form BN_to_hex_text writes.
#ifndef TESSARN_TEST_CRYPTO_EC_EC_NETTLE_UTIL_H
#define TESSARN_TEST_CRYPTO_EC_EC_NETTLE_UTIL_H

#include <gmp.h>

#include <cctype>
#include <string>

namespace ec_test {

// Upper case in whole octets.
inline std::string mpz_hex(const mpz_t v)
{
    char *s = mpz_get_str(nullptr, 16, v);
    std::string r = s;
    void (*freefn)(void *, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefn);
    freefn(s, r.size() + 1);
    for (char &ch : r)
        ch = (char)toupper((unsigned char)ch);
    return r.size() % 2 ? "0" + r : r;
}

}  // namespace ec_test

#endif
