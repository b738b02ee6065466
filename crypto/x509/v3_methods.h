// The extension methods defined beside their builders and printers; the
// table in v3_lib.cc lists them by NID.
#ifndef TESSARN_CRYPTO_X509_V3_METHODS_H
#define TESSARN_CRYPTO_X509_V3_METHODS_H

#include <tessarn/x509v3.h>

// One row of a bit-name or enumeration table; the last row has bit -1.
struct BIT_STRING_BITNAME {
    int bitnum;
    const char *lname;
    const char *sname;
};

extern const X509V3_EXT_METHOD tsrn_v3_alt[3];       // subject, issuer alt name, cert issuer
extern const X509V3_EXT_METHOD tsrn_v3_nscert;
extern const X509V3_EXT_METHOD tsrn_v3_key_usage;
extern const X509V3_EXT_METHOD tsrn_v3_crl_reason;
extern const X509V3_EXT_METHOD tsrn_v3_crl_num;
extern const X509V3_EXT_METHOD tsrn_v3_delta_crl;
extern const X509V3_EXT_METHOD tsrn_v3_inhibit_anyp;
extern const X509V3_EXT_METHOD tsrn_v3_ns_ia5_list[7];  // NIDs 72 to 78
extern const X509V3_EXT_METHOD tsrn_v3_subject_sign_tool;
extern const X509V3_EXT_METHOD tsrn_v3_audit_identity;
extern const X509V3_EXT_METHOD tsrn_v3_ct_poison;
extern const X509V3_EXT_METHOD tsrn_v3_ocsp_nocheck;
extern const X509V3_EXT_METHOD tsrn_v3_null_exts[6];  // the attribute-certificate markers
extern const X509V3_EXT_METHOD tsrn_v3_bcons;
extern const X509V3_EXT_METHOD tsrn_v3_battcons;
extern const X509V3_EXT_METHOD tsrn_v3_policy_constraints;
extern const X509V3_EXT_METHOD tsrn_v3_ext_ku[4];  // EKU, OCSP responses, cert/priv policies
extern const X509V3_EXT_METHOD tsrn_v3_policy_mappings;
extern const X509V3_EXT_METHOD tsrn_v3_tls_feature;
extern const X509V3_EXT_METHOD tsrn_v3_pkey_usage_period;
extern const X509V3_EXT_METHOD tsrn_v3_issuer_sign_tool;
extern const X509V3_EXT_METHOD tsrn_v3_cpols;
extern const X509V3_EXT_METHOD tsrn_v3_skey_id;
extern const X509V3_EXT_METHOD tsrn_v3_akey_id;
extern const X509V3_EXT_METHOD tsrn_v3_crld;
extern const X509V3_EXT_METHOD tsrn_v3_freshest_crl;
extern const X509V3_EXT_METHOD tsrn_v3_idp;
extern const X509V3_EXT_METHOD tsrn_v3_aaidp;
extern const X509V3_EXT_METHOD tsrn_v3_invalidity_date;
extern const X509V3_EXT_METHOD tsrn_v3_hold_instruction;
// nameConstraints, delegatedNameConstraints, holderNameConstraints
extern const X509V3_EXT_METHOD tsrn_v3_name_constraints[3];

// Service extensions: information access, proxy certificates, SXNET, OCSP,
// certificate transparency and admissions (listed in their own table).
extern const X509V3_EXT_METHOD tsrn_v3_info[2];  // authority, subject info access
extern const X509V3_EXT_METHOD tsrn_v3_pci;
extern const X509V3_EXT_METHOD tsrn_v3_sxnet;
extern const X509V3_EXT_METHOD tsrn_v3_ocsp_nonce;
extern const X509V3_EXT_METHOD tsrn_v3_ocsp_crlid;
extern const X509V3_EXT_METHOD tsrn_v3_ocsp_serviceloc;
extern const X509V3_EXT_METHOD tsrn_v3_ct_scts[2];  // precertificate, certificate SCTs
extern const X509V3_EXT_METHOD tsrn_v3_admission;

// RFC 3779 resources and attribute-certificate extensions.
extern const X509V3_EXT_METHOD tsrn_v3_addr;
extern const X509V3_EXT_METHOD tsrn_v3_asid;
extern const X509V3_EXT_METHOD tsrn_v3_targeting_information;
extern const X509V3_EXT_METHOD tsrn_v3_ac_attributes[2];  // subject directory, associated
extern const X509V3_EXT_METHOD tsrn_v3_user_notice;
extern const X509V3_EXT_METHOD tsrn_v3_issued_on_behalf_of;
extern const X509V3_EXT_METHOD tsrn_v3_authority_attribute_identifier;
extern const X509V3_EXT_METHOD tsrn_v3_role_spec_cert_identifier;
extern const X509V3_EXT_METHOD tsrn_v3_attribute_descriptor;
extern const X509V3_EXT_METHOD tsrn_v3_time_specification;
extern const X509V3_EXT_METHOD tsrn_v3_attribute_mappings;
extern const X509V3_EXT_METHOD tsrn_v3_allowed_attribute_assignments;

extern const BIT_STRING_BITNAME tsrn_crl_reasons[];

#endif
