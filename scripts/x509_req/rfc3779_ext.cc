// Writes, in hex, the DER value of a resource extension that this library
// builds from its configuration text (used by rfc3779.sh):
//   rfc3779_ext as "AS:7, AS:31-39, AS:30, RDI:inherit"
//   rfc3779_ext ip "IPv4:10.9.0.0/16, IPv4:10.8.0.0/16, IPv6:2001:db8:5::/48"
#include <cstdio>
#include <cstring>

#include "tessarn/asn1.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"
#include "tessarn/x509v3.h"
#include "internal/obj_nids.h"

int main(int argc, char **argv)
{
    if (argc != 3 || (strcmp(argv[1], "as") != 0 && strcmp(argv[1], "ip") != 0)) {
        fprintf(stderr, "usage: %s as|ip TEXT\n", argv[0]);
        return 2;
    }
    const int nid = strcmp(argv[1], "as") == 0 ? NID_sbgp_autonomousSysNum : NID_sbgp_ipAddrBlock;
    X509_EXTENSION *ext = X509V3_EXT_nconf_nid(nullptr, nullptr, nid, argv[2]);
    if (ext == nullptr) {
        ERR_print_errors_fp(stderr);
        return 1;
    }
    const ASN1_OCTET_STRING *der = X509_EXTENSION_get_data(ext);
    for (int i = 0; i < der->length; i++)
        printf("%02x", der->data[i]);
    printf("\n");
    X509_EXTENSION_free(ext);
    return 0;
}
