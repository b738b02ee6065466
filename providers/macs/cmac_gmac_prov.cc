// CMAC over a CBC block cipher and GMAC (GCM over additional data only),
// both taking the cipher by name.
#include <climits>
#include <cstring>

#include "crypto/prov_util.h"
#include "mac_common.h"
#include "tessarn/cmac.h"
#include "tessarn/crypto.h"

using tsrn_prov::fn;

namespace {

// Loads "cipher" (with "properties") into the holder and checks its mode;
// 1 when no cipher was given.
int load_cipher(PROV_CIPHER_HOLDER *holder, void *provctx, const TSRN_PARAM *cipher,
                const TSRN_PARAM *props, int mode)
{
    // Properties given without a cipher are ignored, and whatever the holder already has is left
    // as it is.
    if (cipher == nullptr)
        return 1;
    if (!tsrn_prov_cipher_load(holder, cipher, props, tsrn_mac_libctx(provctx)))
        return 0;
    // The mode is known only once the cipher is loaded, so the check has to follow the load. CMAC
    // asks for CBC and GMAC for GCM.
    if (EVP_CIPHER_get_mode(holder->cipher) != mode) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_MODE);
        return 0;
    }
    return 1;
}

// Returns the parameter itself if it is an octet string, else null. Callers test for presence
// first, so to them null means a wrong type.
const TSRN_PARAM *octet_key(const TSRN_PARAM *p)
{
    return p != nullptr && p->data_type == TSRN_PARAM_OCTET_STRING ? p : nullptr;
}

// ---- CMAC ----

struct CmacMacCtx {
    void *provctx;
    CMAC_CTX *cmac;
    PROV_CIPHER_HOLDER cipher;  // empty again once a key has been set
};

// Also serves cmac_new and cmac_dup when they fail half way, so it has to cope with a context
// whose members are still zero.
void cmac_free(void *vctx)
{
    auto *c = static_cast<CmacMacCtx *>(vctx);
    if (c == nullptr)
        return;
    CMAC_CTX_free(c->cmac);
    tsrn_prov_cipher_reset(&c->cipher);
    TSRN_free(c);
}

void *cmac_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // Zeroed memory gives the holder its empty state and keeps cmac_free usable if the next
    // allocation fails.
    auto *c = static_cast<CmacMacCtx *>(TSRN_zalloc(sizeof(CmacMacCtx)));
    if (c == nullptr)
        return nullptr;
    c->provctx = provctx;
    if ((c->cmac = CMAC_CTX_new()) == nullptr) {
        cmac_free(c);
        return nullptr;
    }
    return c;
}

void *cmac_dup(void *vsrc)
{
    auto *src = static_cast<CmacMacCtx *>(vsrc);
    if (!tsrn_prov_is_running())
        return nullptr;
    // Building the copy through cmac_new gives it a CMAC context of its own to copy into, and lets
    // cmac_free undo a partial copy.
    auto *dst = static_cast<CmacMacCtx *>(cmac_new(src->provctx));
    if (dst == nullptr)
        return nullptr;
    // The holder is copied as well because a cipher may have been chosen whose key has not arrived
    // yet.
    if (!CMAC_CTX_copy(dst->cmac, src->cmac) || !tsrn_prov_cipher_copy(&dst->cipher, &src->cipher)) {
        cmac_free(dst);
        return nullptr;
    }
    return dst;
}

// A CMAC is as long as one cipher block, so this serves as both the output and the block size: 16
// for AES, 8 for triple DES. Before a cipher reaches the CMAC context it returns 0; one still
// waiting in the holder does not count.
size_t cmac_size(CmacMacCtx *c)
{
    const EVP_CIPHER_CTX *cctx = CMAC_CTX_get0_cipher_ctx(c->cmac);
    if (EVP_CIPHER_CTX_get0_cipher(cctx) == nullptr)
        return 0;
    const int bl = EVP_CIPHER_CTX_get_block_size(cctx);
    return bl > 0 ? (size_t)bl : 0;
}

int cmac_setkey(CmacMacCtx *c, const unsigned char *key, size_t keylen)
{
    // The length test comes first, so an oversized key never reaches CMAC_Init. With the holder
    // empty, a null cipher is passed and the new key goes to the cipher the CMAC already has. The
    // holder is emptied on failure too, so a caller that retries with a new cipher must name it
    // again.
    const int ok = keylen <= INT_MAX && CMAC_Init(c->cmac, key, keylen, c->cipher.cipher, nullptr);
    // The CMAC's own cipher context carries the cipher from here on.
    tsrn_prov_cipher_reset(&c->cipher);
    return ok;
}

int cmac_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { CIPHER, PROPS, KEY, NSLOTS };
    static const TsrnParamKey keys[] = {
        {TSRN_MAC_PARAM_CIPHER, CIPHER},
        {TSRN_MAC_PARAM_PROPERTIES, PROPS},
        {TSRN_MAC_PARAM_KEY, KEY},
    };
    auto *c = static_cast<CmacMacCtx *>(vctx);
    TSRN_PARAM *p[NSLOTS];
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, NSLOTS, p, NSLOTS))
        return 0;
    // The cipher is loaded before the key is looked at because cmac_setkey takes it from the
    // holder. One parameter array can thus carry both, in any order.
    if (!load_cipher(&c->cipher, c->provctx, p[CIPHER], p[PROPS], EVP_CIPH_CBC_MODE))
        return 0;
    if (p[KEY] != nullptr) {
        const TSRN_PARAM *k = octet_key(p[KEY]);
        if (k == nullptr
            || !cmac_setkey(c, static_cast<const unsigned char *>(k->data), k->data_bytes))
            return 0;
    }
    return 1;
}

int cmac_init(void *vctx, const unsigned char *key, size_t keylen, const TSRN_PARAM params[])
{
    auto *c = static_cast<CmacMacCtx *>(vctx);
    // Parameters are applied first, so a cipher named in them is the one the key argument is used
    // with.
    if (!tsrn_prov_is_running() || !cmac_set_ctx_params(c, params))
        return 0;
    if (key != nullptr)
        return cmac_setkey(c, key, keylen);
    // Without a key argument nothing new is supplied: the call starts a fresh message with the
    // cipher and key already in the context, including a key just set through params.
    return CMAC_Init(c->cmac, nullptr, 0, nullptr, nullptr);
}

int cmac_update(void *vctx, const unsigned char *data, size_t len)
{
    return CMAC_Update(static_cast<CmacMacCtx *>(vctx)->cmac, data, len);
}

int cmac_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize)
{
    auto *c = static_cast<CmacMacCtx *>(vctx);
    // CMAC_Final is not told how large the output buffer is, so the room has to be checked
    // beforehand.
    if (!tsrn_prov_is_running() || !tsrn_mac_out_fits(outsize, cmac_size(c)))
        return 0;
    // The length goes through a local so that outl may be null and is left untouched when the
    // final step fails.
    size_t n = 0;
    if (!CMAC_Final(c->cmac, out, &n))
        return 0;
    if (outl != nullptr)
        *outl = n;
    return 1;
}

int cmac_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    const size_t bl = cmac_size(static_cast<CmacMacCtx *>(vctx));
    return tsrn_mac_get_sizes(params, bl, bl);
}

// Lists for callers the settings cmac_set_ctx_params reads; keep the two in step.
const TSRN_PARAM cmac_settable[] = {
    {TSRN_MAC_PARAM_CIPHER, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_MAC_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_MAC_PARAM_KEY, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *cmac_settable_ctx_params(void *, void *)
{
    return cmac_settable;
}

// ---- GMAC ----

constexpr size_t GMAC_TAG_LEN = 16;

// Here the cipher is set on gcm as soon as it is named, unlike CMAC, which waits for the key. The
// holder keeps its reference for the life of the context or until another cipher is loaded.
struct GmacMacCtx {
    void *provctx;
    EVP_CIPHER_CTX *gcm;
    PROV_CIPHER_HOLDER cipher;
};

// Accepts a partly built context, as gmac_new and gmac_dup pass one when a step fails.
void gmac_free(void *vctx)
{
    auto *c = static_cast<GmacMacCtx *>(vctx);
    if (c == nullptr)
        return;
    EVP_CIPHER_CTX_free(c->gcm);
    tsrn_prov_cipher_reset(&c->cipher);
    TSRN_free(c);
}

void *gmac_new(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<GmacMacCtx *>(TSRN_zalloc(sizeof(GmacMacCtx)));
    if (c == nullptr)
        return nullptr;
    c->provctx = provctx;
    if ((c->gcm = EVP_CIPHER_CTX_new()) == nullptr) {
        gmac_free(c);
        return nullptr;
    }
    return c;
}

void *gmac_dup(void *vsrc)
{
    auto *src = static_cast<GmacMacCtx *>(vsrc);
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *dst = static_cast<GmacMacCtx *>(gmac_new(src->provctx));
    if (dst == nullptr)
        return nullptr;
    // Copies the GCM state with any additional data already taken in, so both contexts can go on
    // independently.
    if (!EVP_CIPHER_CTX_copy(dst->gcm, src->gcm) || !tsrn_prov_cipher_copy(&dst->cipher, &src->cipher)) {
        gmac_free(dst);
        return nullptr;
    }
    return dst;
}

int gmac_setkey(GmacMacCtx *c, const unsigned char *key, size_t keylen)
{
    // The key must have exactly the length of the chosen cipher, so a cipher has to be set first.
    // The test for zero refuses an empty key that would otherwise match a reported length of zero.
    if (keylen != (size_t)EVP_CIPHER_CTX_get_key_length(c->gcm) || keylen == 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    // Only the key is passed; the null cipher and IV leave those parts to what was set earlier.
    return EVP_EncryptInit_ex(c->gcm, nullptr, nullptr, key, nullptr);
}

int gmac_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    enum { CIPHER, PROPS, KEY, IV, NSLOTS };
    static const TsrnParamKey keys[] = {
        {TSRN_MAC_PARAM_CIPHER, CIPHER},
        {TSRN_MAC_PARAM_PROPERTIES, PROPS},
        {TSRN_MAC_PARAM_KEY, KEY},
        {TSRN_MAC_PARAM_IV, IV},
    };
    auto *c = static_cast<GmacMacCtx *>(vctx);
    TSRN_PARAM *p[NSLOTS];
    if (!tsrn_digest_decode_params(const_cast<TSRN_PARAM *>(params), keys, NSLOTS, p, NSLOTS))
        return 0;
    // Cipher first, then the key (checked against it), then the IV.
    if (p[CIPHER] != nullptr
        && (!load_cipher(&c->cipher, c->provctx, p[CIPHER], p[PROPS], EVP_CIPH_GCM_MODE)
            || !EVP_EncryptInit_ex(c->gcm, c->cipher.cipher, nullptr, nullptr, nullptr)))
        return 0;
    if (p[KEY] != nullptr) {
        const TSRN_PARAM *k = octet_key(p[KEY]);
        if (k == nullptr
            || !gmac_setkey(c, static_cast<const unsigned char *>(k->data), k->data_bytes))
            return 0;
    }
    if (p[IV] != nullptr) {
        const TSRN_PARAM *iv = octet_key(p[IV]);
        // The IV length is set before the IV itself, because the init call has no length argument
        // and reads as many bytes as the context expects. The limit keeps the cast to int from
        // overflowing.
        if (iv == nullptr || iv->data_bytes > INT_MAX
            || EVP_CIPHER_CTX_ctrl(c->gcm, EVP_CTRL_AEAD_SET_IVLEN, (int)iv->data_bytes, nullptr)
                   <= 0
            || !EVP_EncryptInit_ex(c->gcm, nullptr, nullptr, nullptr,
                                   static_cast<const unsigned char *>(iv->data)))
            return 0;
    }
    return 1;
}

int gmac_init(void *vctx, const unsigned char *key, size_t keylen, const TSRN_PARAM params[])
{
    auto *c = static_cast<GmacMacCtx *>(vctx);
    // A cipher in params must be in place before gmac_setkey compares the key argument with its
    // key length.
    if (!tsrn_prov_is_running() || !gmac_set_ctx_params(c, params))
        return 0;
    if (key != nullptr)
        return gmac_setkey(c, key, keylen);
    // Supplies no new cipher, key or IV and so works with those already set.
    return EVP_EncryptInit_ex(c->gcm, nullptr, nullptr, nullptr, nullptr);
}

int gmac_update(void *vctx, const unsigned char *data, size_t len)
{
    auto *c = static_cast<GmacMacCtx *>(vctx);
    while (len > 0) {
        // The EVP call takes an int length, so longer input is fed in pieces. With len equal to
        // INT_MAX + 10, the first pass takes INT_MAX bytes and the second takes 10. Empty input
        // skips the loop and succeeds.
        const int chunk = len > INT_MAX ? INT_MAX : (int)len;
        int outl = 0;
        // A null output pointer marks the input as additional data: it is authenticated and no
        // ciphertext is produced.
        if (!EVP_EncryptUpdate(c->gcm, nullptr, &outl, data, chunk))
            return 0;
        data += chunk;
        len -= (size_t)chunk;
    }
    return 1;
}

int gmac_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize)
{
    auto *c = static_cast<GmacMacCtx *>(vctx);
    if (!tsrn_prov_is_running() || !tsrn_mac_out_fits(outsize, GMAC_TAG_LEN))
        return 0;
    int len = 0;
    // The tag is complete only after this step, so it has to come before the tag is requested. GCM
    // has no leftover block to write here, so out is still free to receive the tag.
    if (!EVP_EncryptFinal_ex(c->gcm, out, &len))
        return 0;
    // The parameter points straight at the caller's buffer, which is why room for all 16 bytes was
    // checked above.
    TSRN_PARAM params[2] = {
        TSRN_PARAM_construct_octet_string("tag", out, GMAC_TAG_LEN),
        TSRN_PARAM_construct_end(),
    };
    if (!EVP_CIPHER_CTX_get_params(c->gcm, params))
        return 0;
    if (outl != nullptr)
        *outl = GMAC_TAG_LEN;
    return 1;
}

// Needs no context because the tag length is the same for every cipher and key. A request that
// does not ask for the size succeeds and changes nothing.
int gmac_get_params(TSRN_PARAM params[])
{
    static const TsrnParamKey keys[] = {{TSRN_MAC_PARAM_SIZE, 0}};
    TSRN_PARAM *p[1];
    if (!tsrn_digest_decode_params(params, keys, 1, p, 1))
        return 0;
    return p[0] == nullptr || TSRN_PARAM_set_size_t(p[0], GMAC_TAG_LEN);
}

const TSRN_PARAM gmac_gettable[] = {
    {TSRN_MAC_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

// Has an IV entry that the CMAC list lacks, as GCM needs an IV for each message.
const TSRN_PARAM gmac_settable[] = {
    {TSRN_MAC_PARAM_CIPHER, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_MAC_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
    {TSRN_MAC_PARAM_KEY, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {TSRN_MAC_PARAM_IV, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *gmac_gettable_params(void *)
{
    return gmac_gettable;
}

const TSRN_PARAM *gmac_settable_ctx_params(void *, void *)
{
    return gmac_settable;
}

}  // namespace

// Declared extern first, since a const array would otherwise be visible in this source file alone.
extern const TSRN_DISPATCH_ENTRY tsrn_cmac_functions[];
const TSRN_DISPATCH_ENTRY tsrn_cmac_functions[] = {
    {TSRN_FUNC_MAC_NEWCTX, fn(cmac_new)},
    {TSRN_FUNC_MAC_DUPCTX, fn(cmac_dup)},
    {TSRN_FUNC_MAC_FREECTX, fn(cmac_free)},
    {TSRN_FUNC_MAC_INIT, fn(cmac_init)},
    {TSRN_FUNC_MAC_UPDATE, fn(cmac_update)},
    {TSRN_FUNC_MAC_FINAL, fn(cmac_final)},
    {TSRN_FUNC_MAC_GETTABLE_CTX_PARAMS, fn(tsrn_mac_size_gettable)},
    {TSRN_FUNC_MAC_GET_CTX_PARAMS, fn(cmac_get_ctx_params)},
    {TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(cmac_settable_ctx_params)},
    {TSRN_FUNC_MAC_SET_CTX_PARAMS, fn(cmac_set_ctx_params)},
    {0, nullptr},
};

extern const TSRN_DISPATCH_ENTRY tsrn_gmac_functions[];
// The size is offered through GET_PARAMS, which works without a context, where CMAC needs the
// context form because its size depends on the cipher.
const TSRN_DISPATCH_ENTRY tsrn_gmac_functions[] = {
    {TSRN_FUNC_MAC_NEWCTX, fn(gmac_new)},
    {TSRN_FUNC_MAC_DUPCTX, fn(gmac_dup)},
    {TSRN_FUNC_MAC_FREECTX, fn(gmac_free)},
    {TSRN_FUNC_MAC_INIT, fn(gmac_init)},
    {TSRN_FUNC_MAC_UPDATE, fn(gmac_update)},
    {TSRN_FUNC_MAC_FINAL, fn(gmac_final)},
    {TSRN_FUNC_MAC_GETTABLE_PARAMS, fn(gmac_gettable_params)},
    {TSRN_FUNC_MAC_GET_PARAMS, fn(gmac_get_params)},
    {TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(gmac_settable_ctx_params)},
    {TSRN_FUNC_MAC_SET_CTX_PARAMS, fn(gmac_set_ctx_params)},
    {0, nullptr},
};
