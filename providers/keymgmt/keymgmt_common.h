// Shared pieces of the default provider's key managers: the parameter
// decoder, the progress bridge, export through a built array, load by
// reference and the adoption of a "legacy-object".
#ifndef TESSARN_PROVIDERS_KEYMGMT_KEYMGMT_COMMON_H
#define TESSARN_PROVIDERS_KEYMGMT_KEYMGMT_COMMON_H

#include <cstddef>

#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "crypto/prov_util.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "../prov_ctx.h"
#include "tessarn/bn.h"
#include "tessarn/ffc.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/param_build.h"
#include "tessarn/self_test.h"

namespace tsrn_km {

// Keys are decoded with the providers' common decoder: exact matches,
// unknown keys ignored, repeats refused with "param %s is repeated".
using tsrn_prov::decode;
using tsrn_prov::Decoded;
using tsrn_prov::Key;
using tsrn_prov::kRefused;
using tsrn_prov::kSingle;
using tsrn_prov::no_repeats;

using tsrn_prov::libctx_of;

// A key-pair bit, the domain bit, the other-parameters bit.
inline bool has_keypair(int selection)
{
    return (selection & TSRN_KEYMGMT_SELECT_KEYPAIR) != 0;
}

// The caller's generation callback and its argument, reached from the
// big-number search through a progress record.
struct Progress {
    TSRN_CALLBACK *cb;
    void *arg;
};

// A progress record forwarding each event to p as "potential" and
// "iteration"; null when there is no callback or no memory (generation then
// runs without reports). Released with BN_PROGRESS_CB_release.
BN_PROGRESS_CB *progress_bridge(Progress *p);

// Turns the builder into an array, hands it to cb once, then wipes and frees
// it; the callback's answer, or 0 when the array cannot be made.
int export_built(TSRN_PARAM_BLD *bld, TSRN_CALLBACK *cb, void *arg);

// Load by reference: takes the object out of the variable the reference
// designates (and clears it); null unless the size is that of a pointer.
void *take_reference(const void *reference, size_t reference_sz);

// The object that a "legacy-object" entry points to, or null.
void *legacy_object(const TSRN_PARAM params[]);

// Whether a key's library context (null meaning the default one) is the
// provider's.
bool same_libctx(TSRN_LIB_CTX *key_ctx, void *provctx);

// Wipes and frees an owned byte string.
void secret_free(unsigned char **data, size_t *len);

// Replaces an owned string with a copy of a UTF-8 entry; false for another
// data type or no memory.
bool replace_string(char **slot, const TSRN_PARAM *p);

// ---- finite-field keys (DH, DHX, DSA) ----

// The numbers of a finite-field key that has and match look at.
struct FfcView {
    const BIGNUM *p, *g, *pub, *priv;
};

// has: the public bit needs pub, the private bit priv, the domain bit p and
// g; a selection without any of them is satisfied.
int ffc_has(const FfcView &k, int selection);
// match: the public values (or, failing that, the private ones) for the
// key-pair bits, p and g for the domain bit.
int ffc_match(const FfcView &a, const FfcView &b, int selection);

// has and match over a key object, with the key type's view of it; a null
// key fails.
using FfcViewFn = FfcView (*)(const void *key);
int ffc_has_key(const void *key, int selection, FfcViewFn view);
int ffc_match_keys(const void *key1, const void *key2, int selection, FfcViewFn view);

// import for finite-field keys: repeated names refused, the key values
// checked before anything changes, then the domain parameters (always) and
// the keys (for a key-pair bit) through the key type's from-data calls.
struct FfcImport {
    int (*domain)(void *key, const TSRN_PARAM *params);
    int (*keys)(void *key, const TSRN_PARAM *params, int include_private);
    const char *const *names;
    size_t nnames;
};
int ffc_import(void *key, int selection, const TSRN_PARAM params[], const FfcImport &how);

// The entries of a get_params array that the domain parameters fill.
FFC_PARAM_ENTRIES ffc_locate_entries(TSRN_PARAM params[]);

// The import/export list of a selection: the domain list for the domain or
// other-parameters bit, the key list for a key-pair bit, all for both.
const TSRN_PARAM *ffc_types(int selection, const TSRN_PARAM *domain, const TSRN_PARAM *keys,
                            const TSRN_PARAM *all);

// Reads the located "gindex", "pcounter", "hindex", "seed", "digest" and
// "properties" (each may be null) into the settings; a wrong type fails.
struct FfcGenSettings;
bool ffc_read_settings(FfcGenSettings *s, const TSRN_PARAM *gindex, const TSRN_PARAM *pcounter,
                       const TSRN_PARAM *hindex, const TSRN_PARAM *seed, const TSRN_PARAM *digest,
                       const TSRN_PARAM *props);

// Whether "pub" (and with_private "priv") read as numbers, so that an
// import can refuse them before the key changes.
bool ffc_key_values_readable(const TSRN_PARAM params[], bool with_private);

// The domain settings that DH and DSA generation contexts share.
struct FfcGenSettings {
    const FFC_PARAMETERS *template_params;  // borrowed from the template key
    unsigned char *seed;
    size_t seed_len;
    int gindex, pcounter, hindex;
    char *digest_name, *digest_props;
};

// Copies the template's parameters, then the seed (clear_seed: no seed in
// the settings clears the key's), the indices and the digest into ffc.
bool ffc_apply_settings(const FfcGenSettings &s, FFC_PARAMETERS *ffc, bool clear_seed);
void ffc_settings_free(FfcGenSettings *s);

}  // namespace tsrn_km

#endif

// Entries of the static parameter lists.
namespace tsrn_km {
constexpr TSRN_PARAM p_int(const char *k)
{
    return {k, TSRN_PARAM_INTEGER, nullptr, 0, 0};
}
constexpr TSRN_PARAM p_uint(const char *k)
{
    return {k, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0};
}
constexpr TSRN_PARAM p_size(const char *k)
{
    return {k, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0};
}
constexpr TSRN_PARAM p_utf8(const char *k)
{
    return {k, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0};
}
constexpr TSRN_PARAM p_octets(const char *k)
{
    return {k, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0};
}
constexpr TSRN_PARAM p_end()
{
    return {nullptr, 0, nullptr, 0, 0};
}
}  // namespace tsrn_km

#define TSRN_KM_FN(id, fn)                                                                         \
    {                                                                                              \
        id, reinterpret_cast<TSRN_FUNC_PTR>(fn)                                                    \
    }
