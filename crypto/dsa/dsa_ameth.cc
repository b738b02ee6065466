// The legacy key method of DSA keys.
#include "crypto/legacy_ameth.h"

namespace {

constexpr EVP_PKEY_AMETH record(int id, const char *pem, const char *info)
{
    EVP_PKEY_AMETH m{};
    m.pkey_id = id;
    m.pkey_base_id = id;
    m.pem_str = pem;
    m.info = info;
    return m;
}

}  // namespace

extern "C" {

const EVP_PKEY_AMETH tsrn_dsa_ameth = record(116, "DSA", "Tessarn DSA method");

}  // extern "C"
