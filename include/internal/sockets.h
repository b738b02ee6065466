/*
 * Sockets and the name resolver (crypto/platform/sockets.cc). BIO code
 * reaches the operating system's socket interface only through these calls.
 * "The thread's socket error" is the value tsrn_sock_error() returns: the
 * error number left by the last failed call of this thread.
 */
#ifndef TESSARN_INTERNAL_SOCKETS_H
#define TESSARN_INTERNAL_SOCKETS_H

#include <stddef.h>
#include <stdint.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <tessarn/bio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A socket address in the system's own layouts, so that it can be handed to
 * the socket calls as it is. IPv4 fills the first 16 bytes, IPv6 the first
 * 28; family AF_UNSPEC (0) means "no address". */
union bio_addr_st {
    struct sockaddr sa;
    struct sockaddr_in s_in;
    struct sockaddr_in6 s_in6;
    struct sockaddr_un s_un;
};

/* ---- The thread's socket error ---- */
TSRN_EXPORT int tsrn_sock_error(void);
void tsrn_sock_set_error(int err);
/* Whether err means "try again later" for stream sockets (interrupted, would
 * block, in progress, already, not connected). */
TSRN_EXPORT int tsrn_sock_error_is_retryable(int err);
/* Whether err means "try again later" for datagram sockets: interrupted,
 * would block, in progress, already, a protocol error, a timed-out receive
 * or a refusal reported for an earlier datagram. */
int tsrn_sock_error_is_dgram_retryable(int err);
/* Whether err is what a transfer cut short by the socket's time-out gives. */
int tsrn_sock_error_is_timeout(int err);
/* The message-too-long error number. */
int tsrn_sock_error_msgsize(void);

/* ---- Sockets ---- */
int tsrn_sock_open(int domain, int socktype, int protocol);
TSRN_EXPORT int tsrn_sock_close(int s);
int tsrn_sock_set_nonblocking(int s, int on);
int tsrn_sock_connect(int s, const BIO_ADDR *addr, size_t addrlen);
int tsrn_sock_bind(int s, const BIO_ADDR *addr, size_t addrlen);
/* Shuts both directions down. */
int tsrn_sock_shutdown(int s);
/* Own and peer address; *len is the room on entry and the size on return. */
int tsrn_sock_local_address(int s, BIO_ADDR *addr, size_t *len);
int tsrn_sock_peer_address(int s, BIO_ADDR *addr, size_t *len);
/* The socket's pending error, cleared by the query. */
int tsrn_sock_pending_error(int s, int *err);

/* Options: 0 on success, -1 on failure with the socket error set. */
int tsrn_sock_set_keepalive(int s, int on);
int tsrn_sock_set_nodelay(int s, int on);
/* Receive and send time-outs in microseconds; 0 means none. */
int tsrn_sock_set_timeout_us(int s, int for_send, uint64_t us);
int tsrn_sock_get_timeout_us(int s, int for_send, uint64_t *us);
/* Don't-fragment for the IPv4 or IPv6 level of the socket. */
int tsrn_sock_set_dont_frag(int s, int family, int on);

/* ---- Transfer: the system results (-1 with the socket error on failure) ---- */
TSRN_EXPORT long tsrn_sock_send(int s, const void *data, size_t len, int flags);
TSRN_EXPORT long tsrn_sock_recv(int s, void *data, size_t len, int flags);
long tsrn_sock_sendto(int s, const void *data, size_t len, const BIO_ADDR *to, size_t tolen);
/* from may be NULL; *fromlen is the room on entry and the size on return. */
long tsrn_sock_recvfrom(int s, void *data, size_t len, int peek, BIO_ADDR *from,
                        size_t *fromlen);

/* Send or receive up to n datagrams in one pass; the messages lie `stride`
 * bytes apart. Sending: each message's data and data_len, to its peer (NULL:
 * the connected peer). Receiving: into data (data_len bytes of room); the
 * length received replaces data_len and the sender goes to peer when it is
 * not NULL. Returns the number done (>= 1), or -1 with the socket error when
 * none was. Receiving waits (on a blocking socket) for the first datagram
 * only. */
long tsrn_sock_send_msgs(int s, BIO_MSG *msg, size_t stride, size_t n);
long tsrn_sock_recv_msgs(int s, BIO_MSG *msg, size_t stride, size_t n);

/* ---- Readiness ---- */
/* Waits until the socket is readable (for_read) or writable, at most
 * timeout_ms milliseconds (-1: no limit, 0: just look). > 0 ready, 0 not
 * ready in time, < 0 error. */
int tsrn_sock_wait(int s, int for_read, int timeout_ms);

/* ---- Resolver ---- */
/* Returns 0 or a resolver error code (not an errno number). */
int tsrn_sock_getaddrinfo(const char *host, const char *service, int flags, int family,
                          int socktype, int protocol, struct addrinfo **res);
void tsrn_sock_freeaddrinfo(struct addrinfo *res);
/* numeric: numeric host and service only. Returns 0 or a resolver code. */
int tsrn_sock_getnameinfo(const BIO_ADDR *addr, size_t addrlen, char *host, size_t hostlen,
                          char *serv, size_t servlen, int numeric);
/* Text of a resolver code (static storage). */
const char *tsrn_sock_resolver_error_text(int code);

#ifdef __cplusplus
}
#endif
#endif
