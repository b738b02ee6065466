// ClientKeyExchange of TLS 1.2 and earlier: the client's message and its
// post-work (kex_cke_client.cc).
#pragma once

#include "hs_local.h"
#include "statem.h"

int tls_construct_client_key_exchange(SSL_CONNECTION *s, WPACKET *pkt);
int tls_construct_cke_psk_preamble(SSL_CONNECTION *s, WPACKET *pkt);
int tls_construct_cke_rsa(SSL_CONNECTION *s, WPACKET *pkt);
int tls_construct_cke_dhe(SSL_CONNECTION *s, WPACKET *pkt);
int tls_construct_cke_ecdhe(SSL_CONNECTION *s, WPACKET *pkt);
int tls_construct_cke_gost(SSL_CONNECTION *s, WPACKET *pkt);
int tls_construct_cke_gost18(SSL_CONNECTION *s, WPACKET *pkt);
int tls_construct_cke_srp(SSL_CONNECTION *s, WPACKET *pkt);
int tls_client_key_exchange_post_work(SSL_CONNECTION *s);
// The GOST 2018 key-transport cipher's object id (0 none) and the shared
// UKM of the two randoms.
int cke_gost18_cipher_id(const SSL_CONNECTION *s);
int cke_gost_ukm(const SSL_CONNECTION *s, unsigned char *out);

// The server's reading of the ClientKeyExchange (kex_cke_server.cc).
MSG_PROCESS_RETURN tls_process_client_key_exchange(SSL_CONNECTION *s, PACKET *pkt);
int tls_process_cke_psk_preamble(SSL_CONNECTION *s, PACKET *pkt);
int tls_process_cke_rsa(SSL_CONNECTION *s, PACKET *pkt);
int tls_process_cke_dhe(SSL_CONNECTION *s, PACKET *pkt);
int tls_process_cke_ecdhe(SSL_CONNECTION *s, PACKET *pkt);
int tls_process_cke_srp(SSL_CONNECTION *s, PACKET *pkt);
int tls_process_cke_gost(SSL_CONNECTION *s, PACKET *pkt);
int tls_process_cke_gost18(SSL_CONNECTION *s, PACKET *pkt);
WORK_STATE tls_post_process_client_key_exchange(SSL_CONNECTION *s, WORK_STATE wst);
