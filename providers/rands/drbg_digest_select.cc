// Digest selection and limits shared by the hash- and HMAC-based DRBGs.
#include "drbg_digest_select.h"

#include "tessarn/err.h"

namespace {

// Picks the digest for a DRBG and derives the limits that follow from its output size. A caller
// selects the digest from its parameters, which fills the holder and optionally a MAC context,
// then passes the digest's size on to set the limits. The chosen name can be read back afterwards.
constexpr size_t kMaxRequest = 1 << 16;

// A null macctx means that no HMAC is needed and counts as success; the hash-based DRBG relies on
// this.
bool load_mac(EVP_MAC_CTX **macctx, const TSRN_PARAM *digest, const TSRN_PARAM *props,
              TSRN_LIB_CTX *libctx)
{
    return macctx == nullptr
           || tsrn_prov_macctx_load(macctx, nullptr, nullptr, digest, props, "HMAC", nullptr,
                                    nullptr, libctx);
}

}  // namespace

bool tsrn_drbg_select_digest(PROV_DRBG *drbg, PROV_DIGEST_HOLDER *pd, EVP_MAC_CTX **macctx,
                             const TSRN_PARAM params[], TSRN_LIB_CTX *libctx)
{
    const TSRN_PARAM *pdig = TSRN_PARAM_locate_const(params, "digest");
    const TSRN_PARAM *pprops = TSRN_PARAM_locate_const(params, "properties");
    if (pdig == nullptr)
        return true;
    // The mark allows a failed first attempt to be undone without losing earlier errors.
    ERR_set_mark();
    const char *propq = "provider=default";
    const char *v = nullptr;
    if (pprops != nullptr && pprops->data_type == TSRN_PARAM_UTF8_STRING
        && TSRN_PARAM_get_utf8_string_ptr(pprops, &v))
        propq = v;
    const char *name = nullptr;
    EVP_MD *md = nullptr;
    if (pdig->data_type == TSRN_PARAM_UTF8_STRING && TSRN_PARAM_get_utf8_string_ptr(pdig, &name))
        md = EVP_MD_fetch(libctx, name, propq);
    if (md != nullptr && load_mac(macctx, pdig, pprops, libctx)) {
        ERR_clear_last_mark();
        // The holder keeps md from here on; the other branch frees it instead.
        tsrn_prov_digest_reset(pd);
        tsrn_prov_digest_set_md(pd, md);
    } else {
        EVP_MD_free(md);
        ERR_pop_to_mark();
        if (!tsrn_prov_digest_load(pd, pdig, pprops, libctx)
            || !load_mac(macctx, pdig, pprops, libctx))
            return false;
    }
    return tsrn_drbg_verify_digest(drbg, libctx, pd->md) != 0;
}

void tsrn_drbg_set_digest_limits(PROV_DRBG *drbg, size_t blocklen, size_t seedlen)
{
    // blocklen is the digest's output size in bytes. 20 gives 2 * 64 = 128 bits, while 48 gives
    // 384 and is cut to 256, which asks for 32 bytes of entropy and 16 of nonce.
    unsigned int strength = (unsigned int)(blocklen / 8) * 64;
    if (strength > 256)
        strength = 256;
    drbg->strength = strength;
    drbg->seedlen = seedlen;
    drbg->min_entropylen = strength / 8;
    drbg->min_noncelen = strength / 16;
    drbg->max_request = kMaxRequest;
    drbg->max_entropylen = drbg->max_noncelen = DRBG_MAX_LENGTH;
    drbg->max_perslen = drbg->max_adinlen = DRBG_MAX_LENGTH;
}

int tsrn_drbg_report_digest(const EVP_MD *md, TSRN_PARAM params[])
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "digest");
    if (p == nullptr)
        return 1;
    return md != nullptr && TSRN_PARAM_set_utf8_string(p, EVP_MD_get0_name(md));
}
