// The certificate-transparency extensions: SCT lists embedded in a
// certificate (precertificate SCTs) or in an OCSP response (certificate
// SCTs), decoded through the list codec and printed as SCT text.
#include <tessarn/bio.h>
#include <tessarn/ct.h>
#include <tessarn/x509v3.h>

#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

// The list with every SCT marked as coming from source; NULL on failure.
TESSARN_STACK *sct_list_d2i(TESSARN_STACK **out, const unsigned char **in, long len, int source)
{
    TESSARN_STACK *list = d2i_SCT_LIST(out, in, len);
    if (list == nullptr)
        return nullptr;
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        if (!SCT_set_source(static_cast<SCT *>(TESSARN_sk_value(list, i)), source)) {
            SCT_LIST_free(list);
            if (out != nullptr)
                *out = nullptr;
            return nullptr;
        }
    }
    return list;
}

void *ct_sct_list_d2i_precert(void *out, const unsigned char **in, long len)
{
    return sct_list_d2i(static_cast<TESSARN_STACK **>(out), in, len, SCT_FROM_CERTIFICATE);
}

void *ct_sct_list_d2i_cert(void *out, const unsigned char **in, long len)
{
    return sct_list_d2i(static_cast<TESSARN_STACK **>(out), in, len, SCT_FROM_OCSP_RESPONSE);
}

int ct_sct_list_i2d(const void *list, unsigned char **out)
{
    return i2d_SCT_LIST(static_cast<const TESSARN_STACK *>(list), out);
}

void ct_sct_list_free(void *list)
{
    SCT_LIST_free(static_cast<TESSARN_STACK *>(list));
}

int ct_sct_list_i2r(const X509V3_EXT_METHOD *, void *list, BIO *out, int indent)
{
    SCT_LIST_print_text(static_cast<const TESSARN_STACK *>(list), out, indent, "\n", nullptr);
    return 1;
}

}  // namespace

const X509V3_EXT_METHOD tsrn_v3_ct_scts[2] = {
    {NID_ct_precert_scts, 0, nullptr, nullptr, ct_sct_list_free, ct_sct_list_d2i_precert,
     ct_sct_list_i2d, nullptr, nullptr, nullptr, nullptr, ct_sct_list_i2r, nullptr, nullptr},
    {NID_ct_cert_scts, 0, nullptr, nullptr, ct_sct_list_free, ct_sct_list_d2i_cert,
     ct_sct_list_i2d, nullptr, nullptr, nullptr, nullptr, ct_sct_list_i2r, nullptr, nullptr},
};
