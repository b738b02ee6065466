// The default provider's key-manager rows, in table order.
#include "keymgmt.h"

extern const TSRN_DISPATCH_ENTRY tsrn_rsa_keymgmt_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_rsapss_keymgmt_functions[];

#define DEFLT "provider=default"

const TSRN_ALGORITHM_ROW tsrn_deflt_keymgmt[] = {
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", DEFLT, tsrn_rsa_keymgmt_functions,
     "Tessarn RSA implementation"},
    {"RSA-PSS:RSASSA-PSS:rsassaPss:1.2.840.113549.1.1.10", DEFLT, tsrn_rsapss_keymgmt_functions,
     "Tessarn RSA-PSS implementation"},
    {nullptr, nullptr, nullptr, nullptr},
};

const TSRN_ALGORITHM_ROW tsrn_deflt_skeymgmt[] = {
    {nullptr, nullptr, nullptr, nullptr},
};
