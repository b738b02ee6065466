// Memory BIO helpers shared by the PEM tests.
#pragma once

#include <string>

#include "tessarn/bio.h"

// A memory BIO holding s.
inline BIO *mem_of(const std::string &s)
{
    BIO *b = BIO_new(BIO_s_mem());
    BIO_write(b, s.data(), static_cast<int>(s.size()));
    return b;
}

// What a memory BIO holds.
inline std::string contents(BIO *b)
{
    char *p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    return std::string(p, static_cast<size_t>(n));
}
