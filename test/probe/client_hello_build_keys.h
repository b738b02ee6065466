// The client certificate and RSA-2048 key of the client handshake-message
// construction tests, made once with GnuTLS certtool for this project (a
// test key: it protects nothing and is never installed).
#pragma once

namespace client_hello_build {

const char *const kClientCert[] = {
    "-----BEGIN CERTIFICATE-----\n",
    "MIIDSjCCAjKgAwIBAgICEQEwDQYJKoZIhvcNAQELBQAwPTEeMBwGA1UEChMVVGVz\n",
    "c2FybiB0ZXN0IGZpeHR1cmVzMRswGQYDVQQDExJzdGF0ZW0gY2xpZW50IHRlc3Qw\n",
    "HhcNMjYxMjI5MTY0MDIzWhcNMzYxMjI2MTY0MDIzWjA9MR4wHAYDVQQKExVUZXNz\n",
    "YXJuIHRlc3QgZml4dHVyZXMxGzAZBgNVBAMTEnN0YXRlbSBjbGllbnQgdGVzdDCC\n",
    "ASIwDQYJKoZIhvcNAQEBBQADggEPADCCAQoCggEBAL+p4ckypqZiiaCMfzqHZ4YN\n",
    "ZOxd4348pqy8oQ2vr9hgRvgTR+p8KAzRKj7nvy2JRDJoLQYBcyOun7IjHZvLEXwJ\n",
    "NEvE+/uG3wE/dHrl7+aiIT6TjXahJfXx0wFPzNUV03Hhqw//ATwpnJxTkbR47Oga\n",
    "tdc/OohH3eo1dUnD0SNqduKDdFCrGktiXqpxJAULEyyIciCaO8r9IaHrMwnV1e2J\n",
    "iyMZ+ge8BwsOJSGiGVkr5VVQgudFj+J1Us7RQCRpOZQFFR7dPJAv9YmuWpGwds43\n",
    "8sVh/Fa/caNZApkdpqUqlGXcPWE+BlE4S9kCl5ON7/l1qsNjxiL4xcmsnfKANb0C\n",
    "AwEAAaNUMFIwDAYDVR0TAQH/BAIwADATBgNVHSUEDDAKBggrBgEFBQcDAjAOBgNV\n",
    "HQ8BAf8EBAMCBaAwHQYDVR0OBBYEFEA3dTVG0ru3oyBORVDjHBK8QUHgMA0GCSqG\n",
    "SIb3DQEBCwUAA4IBAQCGrW7cC0FZffG0JgX0Wz3YGYv26Qjnb3AfR3/uqJbMzvar\n",
    "JmdzNZf5RyaFqKS25nhF9WTpZW/qJ7dECiHSeLinRLAE7cRvQE/MgsSJG5lyDtHY\n",
    "5am8JBQMJHgGrjaKC9EPg9jaUjooqUDACeL3S5Xn/QYJZDIXtsyKaAHU+TXreUsr\n",
    "U2jSvT+voPuNpSSdwmE7o9ux9/vznzJqHa7AYu2lkePDN0OxFiQ466Qv45kwnlvM\n",
    "N5w5XE7H/OCQMc6fiID++NTENsVI4Uw321a3vTDGn8lAbEIfraR0xlxtBudh9Pdi\n",
    "L9DyXp/QWsD/AyThCcnjfiJnpXco6EqSRlEOaVA6\n",
    "-----END CERTIFICATE-----\n",
    nullptr,
};

const char *const kClientKey[] = {
    "-----BEGIN RSA PRIVATE KEY-----\n",
    "MIIEowIBAAKCAQEAv6nhyTKmpmKJoIx/Oodnhg1k7F3jfjymrLyhDa+v2GBG+BNH\n",
    "6nwoDNEqPue/LYlEMmgtBgFzI66fsiMdm8sRfAk0S8T7+4bfAT90euXv5qIhPpON\n",
    "dqEl9fHTAU/M1RXTceGrD/8BPCmcnFORtHjs6Bq11z86iEfd6jV1ScPRI2p24oN0\n",
    "UKsaS2JeqnEkBQsTLIhyIJo7yv0hoeszCdXV7YmLIxn6B7wHCw4lIaIZWSvlVVCC\n",
    "50WP4nVSztFAJGk5lAUVHt08kC/1ia5akbB2zjfyxWH8Vr9xo1kCmR2mpSqUZdw9\n",
    "YT4GUThL2QKXk43v+XWqw2PGIvjFyayd8oA1vQIDAQABAoIBAGFQ5K+/5BX/WloG\n",
    "fGM/dTT/gArz8RqbuRVkAXJtjh+TYvV69Lz+pWc8nPKrwMpiNBpUAuhVvByWAcf1\n",
    "RIdiKFKOads+/aLM7FY53e646YJ1N+QKD334fMnQK48y8ZIQLvhX2P+aPwpJJpfJ\n",
    "ZuX3sHJ5fXL5S8L+mpLc6dy2bG5KM3i1vCOPqeZ3BmHvEYp7WASojzIUG6pVHe3D\n",
    "doJhbTMFEzaGm0mKFp7E5PGEXsB7+TfFnjZQk11vMWuja0uZDC3/2Pjxf6Mqsb3h\n",
    "b8S3LptElnLt0FO2gRFgE3/XXSC8PoqYT/KoIvnZIoAnlMY0A0bT1AGkZlUUqB90\n",
    "TE19ehECgYEA3tlO8y6kqErCrcPo8mTQADtMqNnBH6RG2PCQBFS1Jp8ljErhcaok\n",
    "OK7g/JJbhBFCbe2NdZDepeWqeiBLFHjBkrea1Tz8gcswyA/kFvdlYK/77/q09pN0\n",
    "/vlbCBobebmVIqQNWdYgDc7MsBBsDj+NGsDyzEOVVNRjr+QiaW6100MCgYEA3Cz0\n",
    "NpdFhMHupdh9Bv5T25Tw6rTlvoVs07PmTgUrJpwDYdA8lKx0E9a3yu4L1eXBklVm\n",
    "QabpzyNUx4zaIJmOyfrxCvpDA4rZSgdSNMjMnWhnQ7IONYqdtqRxtXE7IPLlrMnZ\n",
    "RUFibY3ttrsQDTUKJU0DSyWrXJXcOSlcM5Puwv8CgYAaV6/IeVQHfMbkiYsI1Dfu\n",
    "PxRBxXPZzK5/SHiNuoGrbhafLd7Wc9lSRgHceWSOCQhEPFeDdTuMesibJSQa6Gdh\n",
    "c4i++jWTFjTPAWnh+R6nvkXWyVkI6MdkuI81NvjWe8SQUrotS22AlFiH23kaehKw\n",
    "/ev1j2ugmnaqPRqAQhEGRwKBgEA+scfYHgXd3Lfx0pGe1nNFI4Mo47zTC+0+Gh57\n",
    "7Zpnfakl7Pdo1roPNjP1f+ibEP+VAbB4dtLlOVC87c0DYaHYIkuUuMco1bx/JGKY\n",
    "kPQBSdh79R90Yg6wLynFb35uwcvIXiiSKplTB6EBNm7UIjC+Jw7fYAA1DjxzsB6w\n",
    "tMObAoGBAKscPHFqiQY2CTL50CzUNHCYwQ0ztppV616Q9guCS7ZfmQ1HM8qa2u3a\n",
    "YaFJZPZXDGlydMmvezcbF4S1cDwjwgh3HKpnQIx7qTra91ZeL4V42NmMDl1HUInk\n",
    "FnWr4aOK+m4gZILrrSi/3X9wX9Oa0I7/Okklb4jUhKB2r9jWRWxA\n",
    "-----END RSA PRIVATE KEY-----\n",
    nullptr,
};

}  // namespace client_hello_build
