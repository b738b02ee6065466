// Printing keys as text: the print slots of the legacy key methods for the
// types that have them, the provider's text encoder for the others.
#include "crypto/evp_pkey.h"
#include "internal/err.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/objects.h"

namespace {

using PrintSlot = int (*EVP_PKEY_AMETH::*)(BIO *, const EVP_PKEY *, int, void *);

// A provider key through its text encoder, every line indented; false
// when no encoder writes that part of the key.
bool print_with_encoder(BIO *out, const EVP_PKEY *pkey, int indent, int selection, int *ret)
{
    TSRN_ENCODER_CTX *ectx = TSRN_ENCODER_CTX_new_for_pkey(pkey, selection, "TEXT", nullptr,
                                                           nullptr);
    unsigned char *text = nullptr;
    size_t len = 0;
    ERR_set_mark();
    const bool encoded = ectx != nullptr && TSRN_ENCODER_CTX_get_num_encoders(ectx) > 0
                         && TSRN_ENCODER_to_data(ectx, &text, &len) == 1;
    TSRN_ENCODER_CTX_free(ectx);
    if (!encoded) {
        ERR_pop_to_mark();
        return false;
    }
    ERR_clear_last_mark();
    *ret = 1;
    for (size_t at = 0; at < len && *ret > 0;) {
        size_t end = at;
        while (end < len && text[end] != '\n')
            end++;
        if (end < len)
            end++;
        if (!BIO_write_indent(out, indent, 128)
            || BIO_write(out, text + at, static_cast<int>(end - at)) != static_cast<int>(end - at))
            *ret = 0;
        at = end;
    }
    // Private key text is secret.
    TSRN_clear_free(text, len);
    return true;
}

// Prints one part of a key (public key, private key or parameters) with
// the print slot of its legacy method; a provider key of a legacy type is
// printed through a legacy copy, one of another type through its text
// encoder. A key that nothing prints gets a one-line notice naming its
// type, and the call fails.
int print_key_part(BIO *out, const EVP_PKEY *pkey, int indent, const ASN1_PCTX *pctx,
                   PrintSlot slot, int selection, const char *part)
{
    void *pc = const_cast<ASN1_PCTX *>(pctx);
    if (pkey->keymgmt == nullptr) {
        if (pkey->ameth != nullptr && pkey->ameth->*slot != nullptr)
            return (pkey->ameth->*slot)(out, pkey, indent, pc);
    } else if (pkey->type > 0) {
        const EVP_PKEY_AMETH *ameth = evp_pkey_ameth_by_nid(pkey->type);
        if (ameth != nullptr && ameth->*slot != nullptr && ameth->import_from != nullptr) {
            EVP_PKEY *legacy = nullptr;
            ERR_set_mark();
            int ok = evp_pkey_copy_downgraded(&legacy, pkey);
            ERR_pop_to_mark();
            if (ok) {
                int ret = (legacy->ameth->*slot)(out, legacy, indent, pc);
                EVP_PKEY_free(legacy);
                return ret;
            }
        }
    }
    int ret = 0;
    if (pkey->keymgmt != nullptr && print_with_encoder(out, pkey, indent, selection, &ret))
        return ret;
    const char *name = pkey->keymgmt != nullptr ? EVP_KEYMGMT_get0_name(pkey->keymgmt)
                                                : OBJ_nid2ln(pkey->type);
    if (name == nullptr)
        name = "<unknown>";
    if (BIO_write_indent(out, indent, 128))
        BIO_printf(out, "%s algorithm \"%s\" unsupported\n", part, name);
    ERR_raise_data(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE, "%s", name);
    return 0;
}

}  // namespace

extern "C" {

int EVP_PKEY_print_public(BIO *out, const EVP_PKEY *pkey, int indent, const ASN1_PCTX *pctx)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, out != nullptr && pkey != nullptr, 0);
    return print_key_part(out, pkey, indent, pctx, &EVP_PKEY_AMETH::pub_print,
                          EVP_PKEY_PUBLIC_KEY, "Public Key");
}

int EVP_PKEY_print_private(BIO *out, const EVP_PKEY *pkey, int indent, const ASN1_PCTX *pctx)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, out != nullptr && pkey != nullptr, 0);
    return print_key_part(out, pkey, indent, pctx, &EVP_PKEY_AMETH::priv_print,
                          EVP_PKEY_KEYPAIR, "Private Key");
}

int EVP_PKEY_print_params(BIO *out, const EVP_PKEY *pkey, int indent, const ASN1_PCTX *pctx)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, out != nullptr && pkey != nullptr, 0);
    return print_key_part(out, pkey, indent, pctx, &EVP_PKEY_AMETH::param_print,
                          EVP_PKEY_KEY_PARAMETERS, "Parameters");
}

}  // extern "C"
