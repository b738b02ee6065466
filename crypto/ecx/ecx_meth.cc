// The legacy key methods of X25519, X448, Ed25519 and Ed448 keys.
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

const EVP_PKEY_AMETH tsrn_x25519_ameth = record(1034, "X25519", "Tessarn X25519 algorithm");
const EVP_PKEY_AMETH tsrn_x448_ameth = record(1035, "X448", "Tessarn X448 algorithm");
const EVP_PKEY_AMETH tsrn_ed25519_ameth = record(1087, "ED25519", "Tessarn ED25519 algorithm");
const EVP_PKEY_AMETH tsrn_ed448_ameth = record(1088, "ED448", "Tessarn ED448 algorithm");

}  // extern "C"
