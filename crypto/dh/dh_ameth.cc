// The legacy key methods of DH and X9.42 DH keys.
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

const EVP_PKEY_AMETH tsrn_dh_ameth = record(28, "DH", "Tessarn PKCS#3 DH method");
const EVP_PKEY_AMETH tsrn_dhx_ameth = record(920, "X9.42 DH", "Tessarn X9.42 DH method");

}  // extern "C"
