// Helpers shared by the BIO tests.
#pragma once

#include <string>

#include "tessarn/bio.h"

// What a memory BIO holds.
inline std::string mem_contents(BIO *b)
{
    char *p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    return n > 0 ? std::string(p, (size_t)n) : std::string();
}
