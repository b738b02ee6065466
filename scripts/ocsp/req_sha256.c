/* Writes a DER OCSP request for one certificate with a SHA-256 CertID,
 * made by GnuTLS: req_sha256 ISSUER.der CERT.der OUT.der */
#include <gnutls/gnutls.h>
#include <gnutls/ocsp.h>
#include <gnutls/x509.h>
#include <stdio.h>
#include <stdlib.h>

/* Loads the issuer and the certificate from DER, builds an OCSP request for that pair and writes
   its encoding to a file; load ends the program on failure, so main gets usable handles. */
static gnutls_x509_crt_t load(const char *path)
{
    gnutls_datum_t d;
    gnutls_x509_crt_t c;
    if (gnutls_load_file(path, &d) < 0 || gnutls_x509_crt_init(&c) < 0
        || gnutls_x509_crt_import(c, &d, GNUTLS_X509_FMT_DER) < 0) {
        fprintf(stderr, "cannot load %s\n", path);
        exit(1);
    }
    gnutls_free(d.data);
    return c;
}

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    gnutls_x509_crt_t issuer = load(argv[1]), cert = load(argv[2]);
    gnutls_ocsp_req_t req;
    gnutls_datum_t out;
    /* The issuer is needed as well because a CertID holds hashes of the issuer's name and key
       beside the serial number. */
    if (gnutls_ocsp_req_init(&req) < 0
        || gnutls_ocsp_req_add_cert(req, GNUTLS_DIG_SHA256, issuer, cert) < 0
        || gnutls_ocsp_req_export(req, &out) < 0)
        return 1;
    FILE *f = fopen(argv[3], "wb");
    /* Buffered data may fail to reach the disk until the close, so fclose is checked too. */
    if (f == NULL || fwrite(out.data, 1, out.size, f) != out.size || fclose(f) != 0)
        return 1;
    gnutls_free(out.data);
    gnutls_ocsp_req_deinit(req);
    gnutls_x509_crt_deinit(issuer);
    gnutls_x509_crt_deinit(cert);
    return 0;
}
