/* Writes a DER PKCS#12 file without MAC and with plain (unencrypted) bags,
 * made by the GnuTLS library: p12_nomac KEY.pem OUT.p12 CERT.pem...
 * The first certificate is the key's; the others follow in the given order.
 * The library always writes a MAC: the file is exported with one and the
 * optional macData that ends the PFX SEQUENCE is cut off. */
#include <gnutls/gnutls.h>
#include <gnutls/pkcs12.h>
#include <gnutls/x509.h>
#include <stdio.h>
#include <stdlib.h>

/* Reads a DER header at p: returns the header length and sets *len. */
static size_t header(const unsigned char *p, size_t *len)
{
    if (p[1] < 0x80) {
        *len = p[1];
        return 2;
    }
    size_t n = p[1] & 0x7f;
    *len = 0;
    for (size_t i = 0; i < n; i++)
        *len = (*len << 8) | p[2 + i];
    return 2 + n;
}

static void check(int rc, const char *what)
{
    if (rc < 0) {
        fprintf(stderr, "%s: %s\n", what, gnutls_strerror(rc));
        exit(1);
    }
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    gnutls_datum_t d, id;
    unsigned char idbuf[64];
    size_t idlen = sizeof(idbuf);
    gnutls_x509_privkey_t key;
    gnutls_pkcs12_t p12;
    gnutls_pkcs12_bag_t certs, keys;
    check(gnutls_load_file(argv[1], &d), argv[1]);
    check(gnutls_x509_privkey_init(&key), "key init");
    check(gnutls_x509_privkey_import(key, &d, GNUTLS_X509_FMT_PEM), "key import");
    gnutls_free(d.data);
    check(gnutls_x509_privkey_get_key_id(key, 0, idbuf, &idlen), "key id");
    id.data = idbuf;
    id.size = (unsigned int)idlen;
    check(gnutls_pkcs12_init(&p12), "pkcs12 init");
    check(gnutls_pkcs12_bag_init(&certs), "bag init");
    check(gnutls_pkcs12_bag_init(&keys), "bag init");
    for (int i = 3; i < argc; i++) {
        gnutls_x509_crt_t crt;
        check(gnutls_load_file(argv[i], &d), argv[i]);
        check(gnutls_x509_crt_init(&crt), "cert init");
        check(gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_PEM), argv[i]);
        gnutls_free(d.data);
        int idx = gnutls_pkcs12_bag_set_crt(certs, crt);
        check(idx, "set cert");
        if (i == 3) {
            check(gnutls_pkcs12_bag_set_key_id(certs, idx, &id), "cert key id");
            check(gnutls_pkcs12_bag_set_friendly_name(certs, idx, "Store Test Key"), "name");
        }
        gnutls_x509_crt_deinit(crt);
    }
    int idx = gnutls_pkcs12_bag_set_privkey(keys, key, NULL, GNUTLS_PKCS_PLAIN);
    check(idx, "set key");
    check(gnutls_pkcs12_bag_set_key_id(keys, idx, &id), "key key id");
    check(gnutls_pkcs12_bag_set_friendly_name(keys, idx, "Store Test Key"), "name");
    check(gnutls_pkcs12_set_bag(p12, certs), "add certs");
    check(gnutls_pkcs12_set_bag(p12, keys), "add key");
    check(gnutls_pkcs12_generate_mac(p12, "unused"), "mac");
    gnutls_datum_t out;
    check(gnutls_pkcs12_export2(p12, GNUTLS_X509_FMT_DER, &out), "export");
    /* PFX ::= SEQUENCE { version INTEGER, authSafe ContentInfo, macData }:
     * keep version and authSafe under a new outer header. */
    size_t len, hdr = header(out.data, &len);
    size_t vlen, vhdr = header(out.data + hdr, &vlen);
    size_t alen, ahdr = header(out.data + hdr + vhdr + vlen, &alen);
    size_t body = vhdr + vlen + ahdr + alen;
    unsigned char outer[4] = {0x30, 0x82, (unsigned char)(body >> 8), (unsigned char)body};
    if (body > 0xffff || body >= len)
        return 1;
    FILE *f = fopen(argv[2], "wb");
    if (f == NULL || fwrite(outer, 1, 4, f) != 4
        || fwrite(out.data + hdr, 1, body, f) != body || fclose(f) != 0)
        return 1;
    gnutls_free(out.data);
    gnutls_pkcs12_bag_deinit(certs);
    gnutls_pkcs12_bag_deinit(keys);
    gnutls_pkcs12_deinit(p12);
    gnutls_x509_privkey_deinit(key);
    return 0;
}
