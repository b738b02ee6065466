/* DTLS protocol numbers: they run downwards. */
#ifndef TESSARN_DTLS1_H
#define TESSARN_DTLS1_H

#define DTLS1_VERSION 0xFEFF
#define DTLS1_2_VERSION 0xFEFD
#define DTLS1_3_VERSION 0xFEFC
#define DTLS1_BAD_VER 0x0100
#define DTLS_ANY_VERSION 0x1FFFF

#endif
