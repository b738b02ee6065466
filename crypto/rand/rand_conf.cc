// The "random" configuration module: the generator chain's algorithms, the
// seed source and the provider that supplies random bytes, per context.
#include "internal/conf.h"
#include "rand_local.h"
#include "tessarn/conf.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "tessarn/provider.h"

using namespace tsrn_rand;

namespace {

// Stores each entry of the section named by the module's value in the context's RandContextData.
// The strings are read when a generator is built (rand_new_seed, rand_new_drbg), so a seed source,
// primary or thread generator that already exists keeps its old settings. A failure part way
// leaves the earlier entries applied.
int random_conf_init(CONF_IMODULE *md, const CONF *cnf)
{
    TESSARN_STACK *sk = NCONF_get_section(cnf, CONF_imodule_get_value(md));
    if (sk == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_RANDOM_SECTION_ERROR);
        return 0;
    }
    TSRN_LIB_CTX *libctx = NCONF_get0_libctx(cnf);
    RandContextData *d = rand_data(libctx);
    if (d == nullptr)
        return 0;
    int ok = 1;
    for (int i = 0; i < TESSARN_sk_num(sk); i++) {
        auto *v = static_cast<CONF_VALUE *>(TESSARN_sk_value(sk, i));
        // Entries that are plain strings pick a field here and share one store below; a null slot
        // means the name needs handling of its own or is unknown.
        char **slot = nullptr;
        if (TESSARN_ascii_casecmp(v->name, "random") == 0)
            slot = &d->rng_name;
        else if (TESSARN_ascii_casecmp(v->name, "cipher") == 0)
            slot = &d->rng_cipher;
        else if (TESSARN_ascii_casecmp(v->name, "digest") == 0)
            slot = &d->rng_digest;
        else if (TESSARN_ascii_casecmp(v->name, "properties") == 0)
            slot = &d->rng_propq;
        else if (TESSARN_ascii_casecmp(v->name, "seed") == 0)
            slot = &d->seed_name;
        else if (TESSARN_ascii_casecmp(v->name, "seed_properties") == 0)
            slot = &d->seed_propq;
        if (slot != nullptr) {
            if (!set_string(slot, v->value))
                return 0;
        } else if (TESSARN_ascii_casecmp(v->name, "seed_strict") == 0) {
            int b = 0;
            if (v->value == nullptr || !tsrn_conf_parse_bool(v->value, &b)) {
                ERR_raise_data(ERR_LIB_CRYPTO, CRYPTO_R_RANDOM_SECTION_ERROR, "name=%s, value=%s",
                               v->name, v->value != nullptr ? v->value : "");
                return 0;
            }
            // Replaces the unset value -1, after which tsrn_rand_seed_is_strict no longer looks at
            // the seed's name.
            d->seed_strict = b;
        } else if (TESSARN_ascii_casecmp(v->name, "random_provider") == 0) {
            // When the provider isn't found, only its name is recorded, for
            // tsrn_rand_note_provider_loaded to match later.
            TSRN_PROVIDER *prov =
                v->value != nullptr ? tsrn_provider_find(libctx, v->value, 0) : nullptr;
            if (prov != nullptr) {
                // The lookup's reference is the one the context keeps.
                if (d->random_provider.load(std::memory_order_acquire) == prov) {
                    tsrn_provider_free(prov);
                } else {
                    // The name goes first because storing it can fail while the reference is still
                    // this function's to give back; after set_random_provider it belongs to the
                    // context.
                    if (!set_random_provider_name(d, TSRN_PROVIDER_get0_name(prov))) {
                        tsrn_provider_free(prov);
                        return 0;
                    }
                    set_random_provider(d, prov);
                }
            } else if (!set_random_provider_name(d, v->value)) {
                return 0;
            }
        } else {
            ERR_raise_data(ERR_LIB_CRYPTO, CRYPTO_R_UNKNOWN_NAME_IN_RANDOM_SECTION,
                           "name=%s, value=%s", v->name, v->value != nullptr ? v->value : "");
            // An unknown name doesn't stop the loop: the remaining entries are still applied, but
            // the module reports failure at the end.
            ok = 0;
        }
    }
    return ok;
}

void random_conf_finish(CONF_IMODULE *) {}

}  // namespace

extern "C" int tsrn_random_conf_module_add(void)
{
    return CONF_module_register("random", random_conf_init, random_conf_finish);
}
