/* TLS protocol numbers. */
#ifndef TESSARN_TLS1_H
#define TESSARN_TLS1_H

#define TLS1_VERSION 0x0301
#define TLS1_1_VERSION 0x0302
#define TLS1_2_VERSION 0x0303
#define TLS1_3_VERSION 0x0304
#define TLS_ANY_VERSION 0x10000

#define TLSEXT_NAMETYPE_host_name 0
#define TLSEXT_MAXLEN_host_name 255

/* The 80 bytes of the ticket keys: key name, HMAC secret, AES key. */
#define TLSEXT_TICKET_KEYS_LEN 80

/* Alert levels and descriptions. */
#define SSL3_AL_WARNING 1
#define SSL3_AL_FATAL 2
#define SSL_AD_CLOSE_NOTIFY 0
#define SSL_AD_HANDSHAKE_FAILURE 40
#define SSL_AD_INTERNAL_ERROR 80

#endif
