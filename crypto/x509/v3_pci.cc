// Proxy certificate information (RFC 3820): a path length and a policy in
// a policy language, built from "language:..., pathlen:..., policy:..."
// settings, directly or from sections.
//
// A policy line is "hex:" bytes, "text:" text or "file:" a path whose
// whole content is appended. The file form reads any file the extension
// text names: callers that build extensions from untrusted text set
// X509V3_CTX_NO_FILE_POLICY in the context, which refuses it.
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/conf.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/str.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

// Turns configuration text into a proxy certificate information extension and prints it back.
// r2i_pci splits the text into settings, expands "@section" entries, and feeds each setting to
// process_pci_value, which gathers language, path length and policy in three pointers owned by
// r2i_pci. Policy bytes from hex, text or file lines all go through policy_append, so several
// lines build up one policy. Only when everything has been accepted are the three pointers moved
// into the new structure.
const ASN1_TEMPLATE kProxyPolicyTt[] = {
    {0, 0, offsetof(PROXY_POLICY, policyLanguage), "policyLanguage", ASN1_OBJECT_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(PROXY_POLICY, policy), "policy", ASN1_OCTET_STRING_it},
};

// A missing path length stays null, which i2r_pci prints as "infinite". The policy structure
// itself is mandatory.
const ASN1_TEMPLATE kProxyCertInfoTt[] = {
    {ASN1_TFLG_OPTIONAL, 0, offsetof(PROXY_CERT_INFO_EXTENSION, pcPathLengthConstraint),
     "pcPathLengthConstraint", ASN1_INTEGER_it},
    {0, 0, offsetof(PROXY_CERT_INFO_EXTENSION, proxyPolicy), "proxyPolicy", PROXY_POLICY_it},
};

constexpr size_t kFileChunk = 2048;

// Adapts X509V3_conf_free to the void pointer callback that TESSARN_sk_pop_free expects.
void conf_value_free(void *p)
{
    X509V3_conf_free(static_cast<CONF_VALUE *>(p));
}

void add_setting_data(const CONF_VALUE *val)
{
    // The count 6 covers three label and value pairs and must change with them. Null fields become
    // empty strings so that every argument is a valid string.
    ERR_add_error_data(6, "section:", val->section != nullptr ? val->section : "", ",name:",
                       val->name != nullptr ? val->name : "", ",value:",
                       val->value != nullptr ? val->value : "");
}

// Appends n bytes to the policy, keeping a NUL after them. 1 or 0.
int policy_append(ASN1_OCTET_STRING *policy, const unsigned char *data, size_t n)
{
    const size_t old = static_cast<size_t>(policy->length);
    // Keeps old + n + 1, the size with the final NUL, within an int. With 0x7ffffff0 bytes already
    // stored, 14 more are accepted and 15 are refused.
    if (n > static_cast<size_t>(0x7ffffffe) - old)
        return 0;
    unsigned char *buf = static_cast<unsigned char *>(TSRN_malloc(old + n + 1));
    if (buf == nullptr)
        return 0;
    if (old > 0)
        memcpy(buf, policy->data, old);
    if (n > 0)
        memcpy(buf + old, data, n);
    buf[old + n] = '\0';
    // Hands buf to the string and releases the previous data, so the old bytes must have been
    // copied by now. Until this call the policy is untouched, and a failed append leaves it as it
    // was.
    ASN1_STRING_set0(policy, buf, static_cast<int>(old + n));
    return 1;
}

// The whole file appended to the policy; an empty file fails. 1 or 0.
int policy_append_file(ASN1_OCTET_STRING *policy, const char *path)
{
    // Reads in chunks, so a file of 5000 bytes arrives as up to 2048 bytes at a time, each
    // appended at once. A failure midway leaves the earlier chunks in the policy; the callers then
    // discard it.
    BIO *b = BIO_new_file(path, "r");
    if (b == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_BIO_LIB);
        return 0;
    }
    unsigned char buf[kFileChunk];
    size_t total = 0;
    int ok = 1;
    for (;;) {
        const int n = BIO_read(b, buf, sizeof(buf));
        if (n > 0) {
            if (!policy_append(policy, buf, static_cast<size_t>(n))) {
                ok = 0;
                break;
            }
            total += static_cast<size_t>(n);
            continue;
        }
        // A zero result ends the file only if the BIO does not ask for a retry.
        if (n == 0 && BIO_should_retry(b))
            continue;
        if (n < 0) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_BIO_LIB);
            ok = 0;
        }
        break;
    }
    BIO_free_all(b);
    // total counts this file's bytes alone, so an empty file is refused even when earlier lines
    // already filled the policy.
    if (ok && total == 0) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_PROXY_POLICY_SETTING);
        ok = 0;
    }
    return ok;
}

// One setting of a proxy policy. 1 or 0.
int process_pci_value(const CONF_VALUE *val, const X509V3_CTX *ctx, ASN1_OBJECT **language,
                      ASN1_INTEGER **pathlen, ASN1_OCTET_STRING **policy)
{
    // Language and path length may be set once, while policy lines may repeat and are joined in
    // order: "text:ab" followed by "hex:63" gives "abc". A name other than these three changes
    // nothing and returns 1.
    bool free_policy = false;
    if (strcmp(val->name, "language") == 0) {
        if (*language != nullptr) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_POLICY_LANGUAGE_ALREADY_DEFINED);
            add_setting_data(val);
            return 0;
        }
        if ((*language = OBJ_txt2obj(val->value, 0)) == nullptr) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER);
            add_setting_data(val);
            return 0;
        }
    } else if (strcmp(val->name, "pathlen") == 0) {
        if (*pathlen != nullptr) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_POLICY_PATH_LENGTH_ALREADY_DEFINED);
            add_setting_data(val);
            return 0;
        }
        if (!X509V3_get_value_int(val, pathlen)) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_POLICY_PATH_LENGTH);
            add_setting_data(val);
            return 0;
        }
    } else if (strcmp(val->name, "policy") == 0) {
        if (*policy == nullptr) {
            *policy = ASN1_OCTET_STRING_new();
            if (*policy == nullptr) {
                ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
                add_setting_data(val);
                return 0;
            }
            // Remembers that this call created the string, so a failure removes it and resets the
            // pointer. A string from an earlier line is left for r2i_pci to free.
            free_policy = true;
        }
        int ok;
        const char *v = val->value;
        if (strncmp(v, "hex:", 4) == 0) {
            size_t n = 0;
            // The first call has no buffer and only finds the size; the second fills the buffer.
            // For "hex:0a:ff" that is 2 bytes. With n at 0, nothing is allocated and the append
            // adds no bytes.
            ok = TESSARN_hexstr2buf_into(nullptr, 0, &n, v + 4, ':');
            unsigned char *bytes = ok && n > 0 ? static_cast<unsigned char *>(TSRN_malloc(n))
                                               : nullptr;
            ok = ok && (n == 0 || (bytes != nullptr
                                   && TESSARN_hexstr2buf_into(bytes, n, &n, v + 4, ':')))
                 && policy_append(*policy, bytes, n);
            TSRN_free(bytes);
        } else if (strncmp(v, "file:", 5) == 0) {
            // Refusal depends on the flag in ctx; with a null ctx or a clear flag the path is
            // opened.
            if (ctx != nullptr && (ctx->flags & X509V3_CTX_NO_FILE_POLICY) != 0) {
                ERR_raise(ERR_LIB_X509V3, X509V3_R_INCORRECT_POLICY_SYNTAX_TAG);
                ok = 0;
            } else {
                ok = policy_append_file(*policy, v + 5);
            }
        } else if (strncmp(v, "text:", 5) == 0) {
            ok = policy_append(*policy, reinterpret_cast<const unsigned char *>(v + 5),
                               strlen(v + 5));
        } else {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INCORRECT_POLICY_SYNTAX_TAG);
            ok = 0;
        }
        if (!ok) {
            add_setting_data(val);
            if (free_policy) {
                ASN1_OCTET_STRING_free(*policy);
                *policy = nullptr;
            }
            return 0;
        }
    }
    return 1;
}

void *r2i_pci(const X509V3_EXT_METHOD *, void *vctx, const char *value)
{
    auto *ctx = static_cast<X509V3_CTX *>(vctx);
    // These stay owned by this function until the structure takes them over. They are declared
    // ahead of the first goto because C++ does not allow a jump past an initialisation.
    ASN1_OBJECT *language = nullptr;
    ASN1_INTEGER *pathlen = nullptr;
    ASN1_OCTET_STRING *policy = nullptr;
    PROXY_CERT_INFO_EXTENSION *pci = nullptr;
    TESSARN_STACK *vals = X509V3_parse_list(value);
    if (vals == nullptr || TESSARN_sk_num(vals) <= 0) {
        ERR_raise_data(ERR_LIB_X509V3, X509V3_R_NO_PROXY_CERT_POLICY_LANGUAGE_DEFINED, "%s",
                       value);
        goto err;
    }
    for (int i = 0; i < TESSARN_sk_num(vals); i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(TESSARN_sk_value(vals, i));
        // Only an "@section" entry may come without a value, since its name holds all that is
        // needed.
        if (cnf->name == nullptr || (*cnf->name != '@' && cnf->value == nullptr)) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_PROXY_POLICY_SETTING);
            add_setting_data(cnf);
            goto err;
        }
        if (*cnf->name == '@') {
            TESSARN_STACK *sect = X509V3_get_section(ctx, cnf->name + 1);
            if (sect == nullptr) {
                ERR_raise(ERR_LIB_X509V3, X509V3_R_INVALID_SECTION);
                add_setting_data(cnf);
                goto err;
            }
            int ok = 1;
            // Stops at the first bad setting but still falls through to the release below, so the
            // section is given back on both paths before the jump to err.
            for (int j = 0; ok && j < TESSARN_sk_num(sect); j++)
                ok = process_pci_value(static_cast<const CONF_VALUE *>(TESSARN_sk_value(sect, j)),
                                       ctx, &language, &pathlen, &policy);
            X509V3_section_release(ctx, sect);
            if (!ok)
                goto err;
        } else if (!process_pci_value(cnf, ctx, &language, &pathlen, &policy)) {
            goto err;
        }
    }
    // The language is the one setting that must be present. It is checked after all settings are
    // read, so their order does not matter.
    if (language == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_NO_PROXY_CERT_POLICY_LANGUAGE_DEFINED);
        goto err;
    }
    {
        // The enclosing braces end the scope of nid before the err label, so that the earlier
        // gotos do not cross its initialisation.
        const int nid = OBJ_obj2nid(language);
        // RFC 3820 defines these two languages as complete in themselves, so a policy next to them
        // is an error.
        if ((nid == NID_id_ppl_inheritAll || nid == NID_id_ppl_independent) && policy != nullptr) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_POLICY_WHEN_PROXY_LANGUAGE_REQUIRES_NO_POLICY);
            goto err;
        }
    }
    pci = PROXY_CERT_INFO_EXTENSION_new();
    if (pci != nullptr && pci->proxyPolicy == nullptr
        && (pci->proxyPolicy = PROXY_POLICY_new()) == nullptr) {
        PROXY_CERT_INFO_EXTENSION_free(pci);
        pci = nullptr;
    }
    if (pci == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        goto err;
    }
    // Releases whatever language object the new structure came with before the parsed one takes
    // its place.
    ASN1_OBJECT_free(pci->proxyPolicy->policyLanguage);
    // From here the structure owns all three objects. No step after this may jump to err, which
    // would free them a second time.
    pci->proxyPolicy->policyLanguage = language;
    pci->proxyPolicy->policy = policy;
    pci->pcPathLengthConstraint = pathlen;
    TESSARN_sk_pop_free(vals, conf_value_free);
    return pci;
err:
    ASN1_OBJECT_free(language);
    ASN1_INTEGER_free(pathlen);
    ASN1_OCTET_STRING_free(policy);
    TESSARN_sk_pop_free(vals, conf_value_free);
    return nullptr;
}

int i2r_pci(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *pci = static_cast<const PROXY_CERT_INFO_EXTENSION *>(ext);
    BIO_printf(out, "%*sPath Length Constraint: ", indent, "");
    if (pci->pcPathLengthConstraint != nullptr)
        i2a_ASN1_INTEGER(out, pci->pcPathLengthConstraint);
    else
        BIO_printf(out, "infinite");
    BIO_puts(out, "\n");
    BIO_printf(out, "%*sPolicy Language: ", indent, "");
    i2a_ASN1_OBJECT(out, pci->proxyPolicy->policyLanguage);
    // The precision limits output to the stored length, yet "%.*s" also stops at the first zero
    // byte, so a binary policy may be shown only in part.
    if (pci->proxyPolicy->policy != nullptr && pci->proxyPolicy->policy->data != nullptr)
        BIO_printf(out, "\n%*sPolicy Text: %.*s", indent, "", pci->proxyPolicy->policy->length,
                   pci->proxyPolicy->policy->data);
    return 1;
}

}  // namespace

extern "C" {

const ASN1_ITEM *PROXY_POLICY_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kProxyPolicyTt, 2, nullptr,
                                 sizeof(PROXY_POLICY), "PROXY_POLICY"};
    return &it;
}

const ASN1_ITEM *PROXY_CERT_INFO_EXTENSION_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kProxyCertInfoTt, 2,
                                 nullptr, sizeof(PROXY_CERT_INFO_EXTENSION),
                                 "PROXY_CERT_INFO_EXTENSION"};
    return &it;
}

TSRN_ITEM_NEW_FREE(PROXY_POLICY)
TSRN_ITEM_NEW_FREE(PROXY_CERT_INFO_EXTENSION)

}  // extern "C"

// Sets r2i_pci, which receives the raw text and splits it itself, instead of a v2i function
// working on a ready list. Encoding and decoding come from the item.
const X509V3_EXT_METHOD tsrn_v3_pci = {
    NID_proxyCertInfo, 0, PROXY_CERT_INFO_EXTENSION_it, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, i2r_pci, r2i_pci, nullptr};
