// DER forms of DSA keys and parameters: SEQUENCEs of INTEGERs.
//   private key: { version, p, q, g, y, x }
//   public key:  { y, p, q, g }
//   parameters:  { p, q, g }
#include <string.h>

#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/dsa.h"
#include "crypto/der_ints.h"

namespace {

enum class Form { kPrivate, kPublic, kParams };

constexpr size_t kMaxFields = 6;

DSA *dsa_from_der(DSA **a, const unsigned char **pp, long length, Form form)
{
    const size_t n = form == Form::kPrivate ? 6 : form == Form::kPublic ? 4 : 3;
    BIGNUM *v[kMaxFields] = {};
    DSA *dsa = nullptr;
    if (length < 0 || !tsrn_der_read_integers(pp, (size_t)length, v, n)) {
        ERR_raise(ERR_LIB_DSA, DSA_R_DECODE_ERROR);
        return nullptr;
    }
    if ((dsa = DSA_create()) == nullptr)
        goto fail;
    switch (form) {
    case Form::kPrivate:
        if (BN_bit_length(v[0]) > 31) {
            ERR_raise(ERR_LIB_DSA, DSA_R_DECODE_ERROR);
            goto fail;
        }
        dsa->version = (int32_t)BN_word_value(v[0]);
        BN_release(v[0]);
        tsrn_ffc_params_adopt_pqg(&dsa->params, v[1], v[2], v[3]);
        dsa->pub_key = v[4];
        dsa->priv_key = BN_create_secure();
        if (dsa->priv_key == nullptr || BN_assign(dsa->priv_key, v[5]) == nullptr) {
            v[0] = v[1] = v[2] = v[3] = v[4] = nullptr;
            goto fail;
        }
        BN_release_wiped(v[5]);
        break;
    case Form::kPublic:
        dsa->pub_key = v[0];
        tsrn_ffc_params_adopt_pqg(&dsa->params, v[1], v[2], v[3]);
        break;
    case Form::kParams:
        tsrn_ffc_params_adopt_pqg(&dsa->params, v[0], v[1], v[2]);
        break;
    }
    if (a != nullptr) {
        DSA_release(*a);
        *a = dsa;
    }
    return dsa;
fail:
    for (size_t i = 0; i < n; i++)
        BN_release_wiped(v[i]);
    DSA_release(dsa);
    return nullptr;
}

int dsa_to_der(const DSA *dsa, unsigned char **pp, Form form)
{
    const FFC_PARAMETERS *f = &dsa->params;
    if (dsa->version < 0)
        return -1;
    BIGNUM *version = BN_create();
    if (version == nullptr || !BN_assign_word(version, (BN_ULONG)dsa->version)) {
        BN_release(version);
        return -1;
    }
    const BIGNUM *priv[] = {version, f->p, f->q, f->g, dsa->pub_key, dsa->priv_key};
    const BIGNUM *pub[] = {dsa->pub_key, f->p, f->q, f->g};
    const BIGNUM *par[] = {f->p, f->q, f->g};
    int ret;
    switch (form) {
    case Form::kPrivate:
        ret = tsrn_der_write_integers(priv, 6, pp);
        break;
    case Form::kPublic:
        ret = tsrn_der_write_integers(pub, 4, pp);
        break;
    default:
        ret = tsrn_der_write_integers(par, 3, pp);
        break;
    }
    BN_release(version);
    return ret;
}

}  // namespace

extern "C" {

DSA *DSA_private_key_from_der(DSA **a, const unsigned char **pp, long length)
{
    return dsa_from_der(a, pp, length, Form::kPrivate);
}

int DSA_private_key_to_der(const DSA *a, unsigned char **pp)
{
    return dsa_to_der(a, pp, Form::kPrivate);
}

DSA *DSA_public_key_from_der(DSA **a, const unsigned char **pp, long length)
{
    return dsa_from_der(a, pp, length, Form::kPublic);
}

int DSA_public_key_to_der(const DSA *a, unsigned char **pp)
{
    return dsa_to_der(a, pp, Form::kPublic);
}

DSA *DSA_params_from_der(DSA **a, const unsigned char **pp, long length)
{
    return dsa_from_der(a, pp, length, Form::kParams);
}

int DSA_params_to_der(const DSA *a, unsigned char **pp)
{
    return dsa_to_der(a, pp, Form::kParams);
}

}  // extern "C"
