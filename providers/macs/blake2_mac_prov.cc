// Keyed BLAKE2b and BLAKE2s as MACs (RFC 7693), with salt and
// personalisation.
#include <cstring>

#include "crypto/blake2.h"
#include "mac_common.h"
#include "tessarn/crypto.h"

using tsrn_prov::fn;

namespace {

// Wraps one BLAKE2 variant as a MAC; the limits and the four core functions come in as template
// arguments, so BLAKE2b and BLAKE2s share this code. Settings collect in params and key, and
// InitKey turns them into a running state that update and final then work on. Changing a setting
// after init therefore leaves the MAC in progress alone and takes effect at the next init.
template <class State, class Param, size_t OutMax, size_t KeyMax, size_t SaltMax,
          size_t PersMax, size_t Block, void (*ParamInit)(Param *),
          int (*InitKey)(State *, const Param *, const void *),
          int (*Update)(State *, const void *, size_t), int (*Final)(unsigned char *, State *)>
struct Blake2Mac {
    // Both params and key outlive a MAC, so a later init with a null key can start again from
    // them. The key buffer always has full KeyMax size; its used length is in params.key_length.
    struct Ctx {
        State state;
        Param params;
        unsigned char key[KeyMax];
    };

    static void *newctx(void *)
    {
        if (!tsrn_prov_is_running())
            return nullptr;
        auto *c = static_cast<Ctx *>(TSRN_zalloc(sizeof(Ctx)));
        // Puts the parameter block into its default form before settings are applied; zeroed
        // memory alone is not relied on for that.
        if (c != nullptr)
            ParamInit(&c->params);
        return c;
    }
    static void *dupctx(void *src)
    {
        if (!tsrn_prov_is_running())
            return nullptr;
        // A flat byte copy duplicates the settings, the key and a MAC in progress. It is enough
        // while Ctx owns no separate memory; an owning pointer added here would need a deep copy.
        return TSRN_memdup(src, sizeof(Ctx));
    }
    static void freectx(void *vc)
    {
        // The running state and the key are both secret.
        TSRN_clear_free(vc, sizeof(Ctx));
    }

    static int setkey(Ctx *c, const unsigned char *key, size_t len)
    {
        // Refusing an empty key is what lets init read a key_length of zero as "no key set".
        if (len == 0 || len > KeyMax) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        std::memcpy(c->key, key, len);
        // InitKey receives the buffer without a length argument, so the tail is cleared and no
        // bytes of an earlier, longer key remain. With a KeyMax of 64, a 32-byte key leaves bytes
        // 32 to 63 zero.
        std::memset(c->key + len, 0, KeyMax - len);
        c->params.key_length = (uint8_t)len;
        return 1;
    }
    // Stores a salt or personalisation string in its fixed-size field. Shorter values are padded
    // with zeros: 5 bytes in a 16-byte field leave 11 zero bytes. An empty value clears the field,
    // a longer one is refused with the given reason, and a wrong type fails without raising an
    // error.
    static int set_field(uint8_t *field, size_t max, const TSRN_PARAM *p, int reason)
    {
        if (p->data_type != TSRN_PARAM_OCTET_STRING)
            return 0;
        if (p->data_bytes > max) {
            ERR_raise(ERR_LIB_PROV, reason);
            return 0;
        }
        std::memset(field, 0, max);
        if (p->data_bytes > 0)
            std::memcpy(field, p->data, p->data_bytes);
        return 1;
    }
    static int set_ctx_params(void *vc, const TSRN_PARAM params[])
    {
        enum { SIZE, KEY, CUSTOM, SALT, NSLOTS };
        static const TsrnParamKey keys[] = {
            {TSRN_MAC_PARAM_SIZE, SIZE},
            {TSRN_MAC_PARAM_KEY, KEY},
            {TSRN_MAC_PARAM_CUSTOM, CUSTOM},
            {TSRN_MAC_PARAM_SALT, SALT},
        };
        auto *c = static_cast<Ctx *>(vc);
        TSRN_PARAM *p[NSLOTS];
        if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, NSLOTS, p, NSLOTS))
            return 0;
        // Settings are applied one after another, so when a later one fails the earlier ones stay
        // changed.
        if (p[SIZE] != nullptr) {
            size_t size = 0;
            if (!TSRN_PARAM_get_size_t(p[SIZE], &size) || size < 1 || size > OutMax) {
                ERR_raise(ERR_LIB_PROV, PROV_R_NOT_XOF_OR_INVALID_LENGTH);
                return 0;
            }
            // The cast loses nothing as long as OutMax fits in a byte. The running state keeps the
            // length it was started with.
            c->params.digest_length = (uint8_t)size;
        }
        if (p[KEY] != nullptr
            && (p[KEY]->data_type != TSRN_PARAM_OCTET_STRING
                || !setkey(c, static_cast<const unsigned char *>(p[KEY]->data),
                           p[KEY]->data_bytes)))
            return 0;
        if (p[CUSTOM] != nullptr
            && !set_field(c->params.personal, PersMax, p[CUSTOM], PROV_R_INVALID_CUSTOM_LENGTH))
            return 0;
        if (p[SALT] != nullptr
            && !set_field(c->params.salt, SaltMax, p[SALT], PROV_R_INVALID_SALT_LENGTH))
            return 0;
        return 1;
    }
    static int init(void *vc, const unsigned char *key, size_t keylen, const TSRN_PARAM params[])
    {
        auto *c = static_cast<Ctx *>(vc);
        // Parameters go first so that the digest length, salt and personalisation are in place
        // before InitKey reads them. A key passed as an argument also replaces one given in
        // params.
        if (!tsrn_prov_is_running() || !set_ctx_params(c, params))
            return 0;
        if (key != nullptr) {
            if (!setkey(c, key, keylen))
                return 0;
        } else if (c->params.key_length == 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
            return 0;
        }
        return InitKey(&c->state, &c->params, c->key);
    }
    // The state's output length is set by init and cleared when final wipes
    // the state, so it also tells whether a MAC is in progress.
    static int update(void *vc, const unsigned char *data, size_t len)
    {
        auto *c = static_cast<Ctx *>(vc);
        if (c->state.digest_length == 0)
            return 0;
        // Empty input succeeds without calling the core, but only after the check that a MAC is in
        // progress.
        if (len == 0)
            return 1;
        return Update(&c->state, data, len);
    }
    static int final(void *vc, unsigned char *out, size_t *outl, size_t outsize)
    {
        auto *c = static_cast<Ctx *>(vc);
        if (!tsrn_prov_is_running())
            return 0;
        // Taken into a local before Final runs, because Final wipes the state it is read from.
        const size_t n = c->state.digest_length;
        if (n == 0 || !tsrn_mac_out_fits(outsize, n))
            return 0;
        if (outl != nullptr)
            *outl = n;
        return Final(out, &c->state);
    }
    static int get_ctx_params(void *vc, TSRN_PARAM params[])
    {
        // Reports the configured length, which differs from that of a running MAC if the size was
        // changed after init.
        return tsrn_mac_get_sizes(params, static_cast<Ctx *>(vc)->params.digest_length, Block);
    }
};

// Describes to callers what set_ctx_params accepts, ended by the null entry. A setting added there
// needs an entry here too.
const TSRN_PARAM blake2_mac_settable[] = {
    {TSRN_MAC_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_MAC_PARAM_KEY, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_MAC_PARAM_CUSTOM, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_MAC_PARAM_SALT, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *blake2_mac_settable_ctx_params(void *, void *)
{
    return blake2_mac_settable;
}

using Blake2bMac =
    Blake2Mac<BLAKE2B_CTX, BLAKE2B_PARAM, BLAKE2B_OUTBYTES, BLAKE2B_KEYBYTES, BLAKE2B_SALTBYTES,
              BLAKE2B_PERSONALBYTES, BLAKE2B_BLOCKBYTES, tsrn_blake2b_param_init,
              tsrn_blake2b_init_key, tsrn_blake2b_update, tsrn_blake2b_final>;
using Blake2sMac =
    Blake2Mac<BLAKE2S_CTX, BLAKE2S_PARAM, BLAKE2S_OUTBYTES, BLAKE2S_KEYBYTES, BLAKE2S_SALTBYTES,
              BLAKE2S_PERSONALBYTES, BLAKE2S_BLOCKBYTES, tsrn_blake2s_param_init,
              tsrn_blake2s_init_key, tsrn_blake2s_update, tsrn_blake2s_final>;

}  // namespace

// The extern declaration comes first because a const array at namespace scope otherwise has
// internal linkage and could not be named from other source files. The entry with id 0 ends the
// table.
#define BLAKE2_MAC_TABLE(name, B)                                                \
    extern const TSRN_DISPATCH_ENTRY name[];                                     \
    const TSRN_DISPATCH_ENTRY name[] = {                                         \
        {TSRN_FUNC_MAC_NEWCTX, fn(B::newctx)},                                   \
        {TSRN_FUNC_MAC_DUPCTX, fn(B::dupctx)},                                   \
        {TSRN_FUNC_MAC_FREECTX, fn(B::freectx)},                                 \
        {TSRN_FUNC_MAC_INIT, fn(B::init)},                                       \
        {TSRN_FUNC_MAC_UPDATE, fn(B::update)},                                   \
        {TSRN_FUNC_MAC_FINAL, fn(B::final)},                                     \
        {TSRN_FUNC_MAC_GETTABLE_CTX_PARAMS, fn(tsrn_mac_size_gettable)},         \
        {TSRN_FUNC_MAC_GET_CTX_PARAMS, fn(B::get_ctx_params)},                   \
        {TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(blake2_mac_settable_ctx_params)}, \
        {TSRN_FUNC_MAC_SET_CTX_PARAMS, fn(B::set_ctx_params)},                   \
        {0, nullptr},                                                            \
    }

BLAKE2_MAC_TABLE(tsrn_blake2bmac_functions, Blake2bMac);
BLAKE2_MAC_TABLE(tsrn_blake2smac_functions, Blake2sMac);
