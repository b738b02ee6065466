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
/* Further alert descriptions of the handshake. */
#define SSL_AD_UNEXPECTED_MESSAGE 10
#define SSL_AD_BAD_RECORD_MAC 20
#define SSL_AD_DECRYPTION_FAILED 21
#define SSL_AD_RECORD_OVERFLOW 22
#define SSL_AD_BAD_CERTIFICATE 42
#define SSL_AD_ILLEGAL_PARAMETER 47
#define SSL_AD_DECODE_ERROR 50
#define SSL_AD_DECRYPT_ERROR 51
#define SSL_AD_PROTOCOL_VERSION 70
#define SSL_AD_INAPPROPRIATE_FALLBACK 86
#define SSL_AD_MISSING_EXTENSION 109
#define SSL_AD_BAD_CERTIFICATE_STATUS_RESPONSE 113
/* Alerts of the SRP and PSK key exchanges. */
#define SSL_AD_INSUFFICIENT_SECURITY 71
#define SSL_AD_UNKNOWN_PSK_IDENTITY 115

#endif
