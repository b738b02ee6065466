/* Writes a DER CRL signed by a CA with GnuTLS: version 2, the CA's subject
 * as issuer, thisUpdate and nextUpdate (2026-01-01 and 2036-01-01 unless
 * --dates gives them in seconds since 1970), a CRL number, the CA's key
 * identifier as authority key identifier, `count` filler entries (serials
 * 0x7f000000 and up) and the listed serials (hex) as revoked.
 *   make_crl [--dates this next] ca.der ca.key out.der number count [serial-hex...] */
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Exits on failure, so callers can use the result unchecked. The loaded data is held until the
   process ends. */
static gnutls_datum_t load(const char *path)
{
    gnutls_datum_t d = {NULL, 0};
    if (gnutls_load_file(path, &d) < 0) {
        fprintf(stderr, "cannot read %s\n", path);
        exit(1);
    }
    return d;
}

/* Evaluates x once and treats only negative results as errors, following the GnuTLS convention.
   The do-while form makes it act as a single statement. */
#define CHECK(x)                                                          \
    do {                                                                  \
        int rc_ = (x);                                                    \
        if (rc_ < 0) {                                                    \
            fprintf(stderr, "%s: %s\n", #x, gnutls_strerror(rc_));        \
            exit(1);                                                      \
        }                                                                 \
    } while (0)

int main(int argc, char **argv)
{
    /* 2026-01-01 and 2036-01-01, 00:00:00 UTC. */
    time_t this_update = 1767225600, next_update = 2082758400;
    if (argc > 3 && strcmp(argv[1], "--dates") == 0) {
        this_update = (time_t)strtoll(argv[2], NULL, 10);
        next_update = (time_t)strtoll(argv[3], NULL, 10);
        /* Puts the program name just before the remaining arguments, so that after the shift
           argv[1] is ca.der, just as without the option. Nine arguments become six. */
        argv[3] = argv[0];
        argv += 3;
        argc -= 3;
    }
    /* The program name and five required arguments; serials are optional and start at argv[6]. */
    if (argc < 6) {
        fprintf(stderr,
                "usage: make_crl [--dates this next] ca.der ca.key out.der number count "
                "[serial...]\n");
        return 1;
    }
    gnutls_datum_t ca_der = load(argv[1]), key_der = load(argv[2]);
    gnutls_x509_crt_t ca;
    gnutls_x509_privkey_t xkey;
    gnutls_privkey_t key;
    gnutls_x509_crl_t crl;
    CHECK(gnutls_x509_crt_init(&ca));
    CHECK(gnutls_x509_crt_import(ca, &ca_der, GNUTLS_X509_FMT_DER));
    CHECK(gnutls_x509_privkey_init(&xkey));
    CHECK(gnutls_x509_privkey_import(xkey, &key_der, GNUTLS_X509_FMT_DER));
    CHECK(gnutls_privkey_init(&key));
    /* With flags 0 the abstract key refers to xkey instead of copying it, so xkey must stay alive
       until signing is done. */
    CHECK(gnutls_privkey_import_x509(key, xkey, 0));
    CHECK(gnutls_x509_crl_init(&crl));
    CHECK(gnutls_x509_crl_set_version(crl, 2));
    CHECK(gnutls_x509_crl_set_this_update(crl, this_update));
    CHECK(gnutls_x509_crl_set_next_update(crl, next_update));
    const long count = strtol(argv[5], NULL, 10);
    for (long i = 0; i < count; i++) {
        /* The index fills the low three bytes, so i = 258 gives 7f 00 01 02. Serials stay distinct
           for up to 2^24 entries, and the leading 0x7f keeps them positive as DER integers. */
        unsigned char serial[4] = {0x7f, (unsigned char)(i >> 16), (unsigned char)(i >> 8),
                                   (unsigned char)i};
        CHECK(gnutls_x509_crl_set_crt_serial(crl, serial, sizeof(serial), this_update));
    }
    for (int a = 6; a < argc; a++) {
        unsigned char serial[20];
        /* Two hex digits make one byte: "0a1b" gives the two bytes 0x0a and 0x1b. */
        size_t n = strlen(argv[a]) / 2;
        for (size_t i = 0; i < n && i < sizeof(serial); i++)
            sscanf(argv[a] + 2 * i, "%2hhx", &serial[i]);
        CHECK(gnutls_x509_crl_set_crt_serial(crl, serial, n, this_update));
    }
    unsigned char number = (unsigned char)strtol(argv[4], NULL, 10);
    CHECK(gnutls_x509_crl_set_number(crl, &number, 1));
    unsigned char kid[64];
    /* Holds the buffer's capacity going in and the identifier's real length coming out. A CA
       certificate without a subject key identifier ends the program here. */
    size_t kid_len = sizeof(kid);
    unsigned int crit = 0;
    CHECK(gnutls_x509_crt_get_subject_key_id(ca, kid, &kid_len, &crit));
    CHECK(gnutls_x509_crl_set_authority_key_id(crl, kid, kid_len));
    /* Signing has to come last, because the signature covers all the fields set above. This call
       also takes the issuer name from ca. */
    CHECK(gnutls_x509_crl_privkey_sign(crl, ca, key, GNUTLS_DIG_SHA256, 0));
    gnutls_datum_t out = {NULL, 0};
    CHECK(gnutls_x509_crl_export2(crl, GNUTLS_X509_FMT_DER, &out));
    FILE *f = fopen(argv[3], "wb");
    /* The conditions run left to right, so nothing is written to a null stream. The result of
       fclose counts too, since buffered data may fail to reach the disk only at that point. */
    if (f == NULL || fwrite(out.data, 1, out.size, f) != out.size || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
