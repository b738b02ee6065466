/* The command line, sockets and output shared by every interop peer. */
#include "peer_common.h"

#include <arpa/inet.h>
#include <signal.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Parses a peer's command line, opens its loopback sockets, runs the echo exchange and translates
   IANA names through tables. A peer calls peer_parse first, then peer_require_only with the
   features it has, then either peer_listen once and peer_accept per connection, or peer_connect.
   Bad options, missing features and socket errors end the process with separate status constants,
   so callers of those functions need no error paths. The echo functions return -1 instead and
   leave the decision to the peer. On a DTLS server, static variables carry the last client from
   one peer_accept to the next. */
static const char peer_usage[] =
    "options:\n"
    "  --role server|client  --proto tls|dtls  --min V --max V (1.0 1.1 1.2 1.3)\n"
    "  --suites A,B  --groups A,B  --sigalgs A,B   (IANA names)\n"
    "  --cert PEM --key PEM  --ca PEM  --verify-client  --sni NAME  --alpn A,B\n"
    "  --psk-identity ID --psk-key HEX  --tickets N  --resume N  --connections N\n"
    "  --early-data  --post-handshake-auth  --key-update  --ocsp DER  --rpk\n"
    "  --max-frag N  --keylog FILE\n"
    "  --export-label L [--export-context HEX] --export-length N\n"
    "  --port N --message TEXT (client)  --stall --hrr-cookie (server)\n"
    "  --srp-passwd FILE --srp-conf FILE (server)  --renegotiate\n";

/* Does not return, so the parsers can call it in the middle of a check and treat what follows as
   the good case. */
static void usage(const char *why)
{
    fprintf(stderr, "usage error: %s\n%s", why, peer_usage);
    exit(PEER_USAGE);
}

/* For a feature this peer or its library lacks, as opposed to a run that went wrong, which is
   peer_fail's case. Neither returns. */
void peer_unsupported(const char *what)
{
    fprintf(stderr, "unsupported: %s\n", what);
    exit(PEER_UNSUPPORTED);
}

/* detail may be null; the colon is then left out as well. */
void peer_fail(const char *what, const char *detail)
{
    fprintf(stderr, "failed: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    exit(PEER_FAILED);
}

/* Versions become 10 plus the minor number, so "1.2" at index 2 gives 12 and ranges can be
   compared as plain integers. The final return is never reached, because usage exits. */
static int parse_version(const char *v)
{
    static const char *names[] = {"1.0", "1.1", "1.2", "1.3"};
    for (int i = 0; i < 4; i++)
        if (strcmp(v, names[i]) == 0)
            return 10 + i;
    usage("version must be 1.0, 1.1, 1.2 or 1.3");
    return 0;
}

static int parse_int(const char *v, int lo, int hi)
{
    char *end;
    const long n = strtol(v, &end, 10);
    /* The first test catches an empty string, which strtol would read as 0, and the second catches
       a tail as in "80x". Overflow needs no test of its own: strtol then returns the largest or
       smallest long, which is outside the ranges used here. */
    if (*v == '\0' || *end != '\0' || n < lo || n > hi)
        usage("number out of range");
    return (int)n;
}

static size_t parse_hex(const char *v, unsigned char *out, size_t cap)
{
    /* Length and capacity are settled before the first byte is written, so out cannot overrun.
       "0a1b" has n = 4, stores 0a and 1b and returns 2. */
    const size_t n = strlen(v);
    if (n % 2 != 0 || n / 2 > cap)
        usage("bad hex string");
    for (size_t i = 0; i < n / 2; i++) {
        unsigned int b;
        if (sscanf(v + 2 * i, "%2x", &b) != 1)
            usage("bad hex string");
        out[i] = (unsigned char)b;
    }
    return n / 2;
}

/* The list keeps pointers into argv, which stays alive for the program. */
static void parse_list(struct peer_list *l, char *v)
{
    /* Starting from zero makes a repeated option replace the earlier list rather than extend it. */
    l->count = 0;
    /* strtok_r cuts the argument in place, writing terminators over the commas, and skips empty
       items: "A,,B" gives A and B. */
    for (char *save = NULL, *t = strtok_r(v, ",", &save); t; t = strtok_r(NULL, ",", &save)) {
        if (l->count == PEER_MAX_ITEMS)
            usage("list too long");
        l->item[l->count++] = t;
    }
}

void peer_parse(struct peer_opts *o, int argc, char **argv)
{
    /* Zero stands for "not given" in the whole structure: null pointers, zero counts and zero
       lengths. The pair checks below and peer_require_only depend on it. */
    memset(o, 0, sizeof *o);
    /* A peer that closed early shows as a write error, not a signal. */
    signal(SIGPIPE, SIG_IGN);
    /* The defaults go in before the loop so that the options can overwrite them. */
    o->min_version = 12;
    o->max_version = 13;
    o->connections = 1;
    o->message = "tessarn interop";
    /* Tracked on its own because o->server is 0 both for a client and when no role was given. */
    int role = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strncmp(a, "--", 2) != 0)
            usage(a);
        a += 2;
        /* Flags without a value. */
        int *flag = strcmp(a, "verify-client") == 0         ? &o->verify_client
                    : strcmp(a, "early-data") == 0          ? &o->early_data
                    : strcmp(a, "post-handshake-auth") == 0 ? &o->post_handshake_auth
                    : strcmp(a, "key-update") == 0          ? &o->key_update
                    : strcmp(a, "rpk") == 0                 ? &o->rpk
                    : strcmp(a, "stall") == 0               ? &o->stall
                    : strcmp(a, "hrr-cookie") == 0          ? &o->hrr_cookie
                    : strcmp(a, "renegotiate") == 0         ? &o->renegotiate
                                                            : NULL;
        /* A flag ends its turn here, before a value is fetched. Every option that gets past this
           point takes the next argument as its value, even one that begins with dashes. */
        if (flag) {
            *flag = 1;
            continue;
        }
        if (i + 1 == argc)
            usage("option without a value");
        /* String options store this pointer and not a copy, so argv must not be changed after
           parsing. */
        char *v = argv[++i];
        if (strcmp(a, "role") == 0) {
            if (strcmp(v, "server") != 0 && strcmp(v, "client") != 0)
                usage("role must be server or client");
            o->server = strcmp(v, "server") == 0;
            role = 1;
        } else if (strcmp(a, "proto") == 0) {
            if (strcmp(v, "tls") != 0 && strcmp(v, "dtls") != 0)
                usage("proto must be tls or dtls");
            o->dtls = strcmp(v, "dtls") == 0;
        } else if (strcmp(a, "min") == 0) {
            o->min_version = parse_version(v);
        } else if (strcmp(a, "max") == 0) {
            o->max_version = parse_version(v);
        } else if (strcmp(a, "suites") == 0) {
            parse_list(&o->suites, v);
        } else if (strcmp(a, "groups") == 0) {
            parse_list(&o->groups, v);
        } else if (strcmp(a, "sigalgs") == 0) {
            parse_list(&o->sigalgs, v);
        } else if (strcmp(a, "alpn") == 0) {
            parse_list(&o->alpn, v);
        } else if (strcmp(a, "cert") == 0) {
            o->cert = v;
        } else if (strcmp(a, "key") == 0) {
            o->key = v;
        } else if (strcmp(a, "ca") == 0) {
            o->ca = v;
        } else if (strcmp(a, "sni") == 0) {
            o->sni = v;
        } else if (strcmp(a, "psk-identity") == 0) {
            o->psk_identity = v;
        } else if (strcmp(a, "psk-key") == 0) {
            o->psk_key_len = parse_hex(v, o->psk_key, sizeof o->psk_key);
        } else if (strcmp(a, "tickets") == 0) {
            o->tickets = parse_int(v, 0, 16);
        } else if (strcmp(a, "resume") == 0) {
            o->resume = parse_int(v, 0, 16);
        } else if (strcmp(a, "connections") == 0) {
            o->connections = parse_int(v, 1, 64);
        } else if (strcmp(a, "ocsp") == 0) {
            o->ocsp = v;
        } else if (strcmp(a, "max-frag") == 0) {
            o->max_frag = parse_int(v, 512, 4096);
            /* A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000
               & 999 is 992. Together with the range this leaves the four sizes that the message
               names. */
            if (o->max_frag & (o->max_frag - 1))
                usage("max-frag must be 512, 1024, 2048 or 4096");
        } else if (strcmp(a, "srp-passwd") == 0) {
            o->srp_passwd = v;
        } else if (strcmp(a, "srp-conf") == 0) {
            o->srp_conf = v;
        } else if (strcmp(a, "keylog") == 0) {
            o->keylog = v;
        } else if (strcmp(a, "export-label") == 0) {
            o->export_label = v;
        } else if (strcmp(a, "export-context") == 0) {
            o->export_context_len = parse_hex(v, o->export_context, sizeof o->export_context);
            /* Kept apart from the length because an empty context is not the same as none to the
               exporter. */
            o->export_has_context = 1;
        } else if (strcmp(a, "export-length") == 0) {
            o->export_length = parse_int(v, 1, 1024);
        } else if (strcmp(a, "port") == 0) {
            o->port = parse_int(v, 1, 65535);
        } else if (strcmp(a, "message") == 0) {
            o->message = v;
        } else {
            /* Steps back over the two dashes skipped above, so the message shows the option as it
               was typed. */
            usage(a - 2);
        }
    }
    if (!role)
        usage("--role is required");
    /* Compared before the DTLS ceiling below is applied, so it judges the range as it was typed or
       defaulted. */
    if (o->min_version > o->max_version)
        usage("--min above --max");
    if (!o->server && o->port == 0)
        usage("the client needs --port");
    /* Both or neither must be given. A length of 0 can only mean "not given", as parse_int starts
       at 1 there. The two checks below work the same way. */
    if ((o->export_label != NULL) != (o->export_length != 0))
        usage("--export-label and --export-length go together");
    if ((o->psk_identity != NULL) != (o->psk_key_len != 0))
        usage("--psk-identity and --psk-key go together");
    if ((o->cert != NULL) != (o->key != NULL))
        usage("--cert and --key go together");
    /* The default maximum is 1.3, so a DTLS run without --max is lowered quietly instead of being
       refused. */
    if (o->dtls && o->max_version > 12)
        o->max_version = 12; /* DTLS 1.2 is the highest version spoken here */
}

/* Goes through the features in use and exits at the first one that is not a word of have, a list
   separated by spaces. Role, versions, certificate files, connections and --stall are not in the
   table, so a peer that cannot honour one of them must refuse it itself, as the mbedTLS peer does
   for TLS 1.3. A new option needs a row here, or peers without it will ignore it silently. */
void peer_require_only(const struct peer_opts *o, const char *have)
{
    const struct {
        const char *name;
        int set;
    } used[] = {
        {"dtls", o->dtls},
        {"suites", o->suites.count > 0},
        {"groups", o->groups.count > 0},
        {"sigalgs", o->sigalgs.count > 0},
        {"verify-client", o->verify_client},
        {"sni", o->sni != NULL},
        {"alpn", o->alpn.count > 0},
        {"psk", o->psk_identity != NULL},
        {"tickets", o->tickets > 0},
        {"resume", o->resume > 0},
        {"early-data", o->early_data},
        {"post-handshake-auth", o->post_handshake_auth},
        {"key-update", o->key_update},
        {"ocsp", o->ocsp != NULL},
        {"rpk", o->rpk},
        {"max-frag", o->max_frag != 0},
        {"keylog", o->keylog != NULL},
        {"export", o->export_label != NULL},
        {"hrr-cookie", o->hrr_cookie},
        {"srp", o->srp_passwd != NULL || o->srp_conf != NULL},
        {"renegotiate", o->renegotiate},
    };
    for (size_t i = 0; i < sizeof used / sizeof used[0]; i++) {
        if (!used[i].set)
            continue;
        const size_t n = strlen(used[i].name);
        const char *p = have;
        int found = 0;
        while ((p = strstr(p, used[i].name)) != NULL) {
            /* Only a whole word counts. In "sigalgs sni", the name "sni" is found at offset 8,
               with a space before it and the end of the string after it. The start of the list is
               tested first, so p[-1] is not read in front of it. */
            if ((p == have || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) {
                found = 1;
                break;
            }
            /* Skips a partial hit and searches on, so the loop always moves forward. */
            p += n;
        }
        if (!found)
            peer_unsupported(used[i].name);
    }
}

/* Port 0 makes bind pick a free port, which is how peer_listen uses it. */
static struct sockaddr_in loopback(int port)
{
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

/* The server's datagram socket follows one client at a time. */
static int dgram_port, dgram_connected;
/* Holds a client only once dgram_connected is set. With everyone on the loopback address, the port
   is enough to tell clients apart. */
static struct sockaddr_in dgram_last;

/* The server does not look at --port. It takes a free port and prints the number as a line on
   stdout, flushed at once, since a client cannot be started without it. */
int peer_listen(const struct peer_opts *o)
{
    const int fd = socket(AF_INET, o->dtls ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0)
        peer_fail("socket", strerror(errno));
    struct sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    /* Datagram sockets skip listen, which they do not support. getsockname then replaces the zero
       port in a with the one the system chose. */
    if (bind(fd, (struct sockaddr *)&a, sizeof a) != 0 || (!o->dtls && listen(fd, 8) != 0) ||
        getsockname(fd, (struct sockaddr *)&a, &len) != 0)
        peer_fail("bind 127.0.0.1", strerror(errno));
    dgram_port = ntohs(a.sin_port);
    printf("%d\n", dgram_port);
    fflush(stdout);
    return fd;
}

/* For TLS the result is a new socket that the caller closes. For DTLS it is the listener itself,
   which the caller must leave open because the next call needs it again. */
int peer_accept(const struct peer_opts *o, int listener)
{
    int fd;
    if (o->dtls) {
        /* One client at a time: the socket follows the first datagram's
         * sender, whose datagram stays queued for the handshake. */
        char b;
        struct sockaddr_in from;
        if (dgram_connected) {
            /* Forget the last client; dissolving the association also
             * releases the port, which is bound again. */
            const struct sockaddr unspec = {.sa_family = AF_UNSPEC};
            /* The port must be the one peer_listen printed, as later clients are still directed to
               it. */
            struct sockaddr_in a = loopback(dgram_port);
            if (connect(listener, &unspec, sizeof unspec) != 0 ||
                bind(listener, (struct sockaddr *)&a, sizeof a) != 0)
                peer_fail("datagram accept", strerror(errno));
        }
        socklen_t len = sizeof from;
        ssize_t n;
        /* An error the last client's socket left (its port closed) is not
         * the next client's, nor is a datagram from its port. */
        for (;;) {
            /* recvfrom overwrites the length, so it is set again on each turn. */
            len = sizeof from;
            /* Only the sender's address is wanted, so one byte of buffer is enough; the peek
               leaves the datagram whole in the queue. */
            n = recvfrom(listener, &b, 1, MSG_PEEK, (struct sockaddr *)&from, &len);
            if (n < 0 && (errno == ECONNREFUSED || errno == EINTR))
                continue;
            /* A late datagram of the last client (a closing alert) is dropped. */
            if (n >= 0 && dgram_connected && from.sin_port == dgram_last.sin_port) {
                /* Reading a single byte removes the entire datagram, as the rest of it is
                   discarded. Without this the peek would find the same one for ever. */
                recv(listener, &b, 1, 0);
                continue;
            }
            break;
        }
        /* Once connected, the socket takes datagrams from this client only, and plain send and
           receive calls work on it as on a stream. The mbedTLS peer also relies on it for
           getpeername. */
        if (n < 0 || connect(listener, (struct sockaddr *)&from, len) != 0)
            peer_fail("datagram accept", strerror(errno));
        dgram_connected = 1;
        dgram_last = from;
        fd = listener;
    } else {
        fd = accept(listener, NULL, NULL);
        if (fd < 0)
            peer_fail("accept", strerror(errno));
    }
    /* Comes after the accept, so the client has its connection, or for DTLS has sent its first
       datagram, and then hears nothing. The loop has no way out, so the process has to be ended
       from outside. */
    if (o->stall) {
        fprintf(stderr, "stalling\n");
        for (;;)
            pause();
    }
    return fd;
}

int peer_connect(const struct peer_opts *o)
{
    /* The server's datagram socket follows one client at a time and turns
     * to the next one only after the last close_notify: until then a new
     * client's datagrams are refused. */
    static int connections;
    /* The first connection sees 0 and goes ahead at once; later ones wait a quarter of a second.
       For TLS the counter is not even touched, because the left side of the test is false. */
    if (o->dtls && connections++ > 0)
        usleep(250 * 1000);
    const int fd = socket(AF_INET, o->dtls ? SOCK_DGRAM : SOCK_STREAM, 0);
    struct sockaddr_in a = loopback(o->port);
    /* The descriptor is tested first, so a failed socket call never reaches connect and errno
       still belongs to the step that failed. */
    if (fd < 0 || connect(fd, (struct sockaddr *)&a, sizeof a) != 0)
        peer_fail("connect 127.0.0.1", strerror(errno));
    return fd;
}

static void hex(FILE *f, const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        fprintf(f, "%02x", p[i]);
}

/* Writes one line of label, random and secret, the last two in hex. For a CLIENT_RANDOM line with
   its 32-byte random and 48-byte secret that makes 64 and 96 digits. */
void peer_keylog(const char *file, const char *label, const unsigned char *random,
                 size_t random_len, const unsigned char *secret, size_t secret_len)
{
    /* Opened for appending and closed again per line, so several connections can share one file
       and each line has been handed to the system when the call returns. */
    FILE *f = fopen(file, "a");
    if (!f)
        peer_fail("key-log file", strerror(errno));
    fprintf(f, "%s ", label);
    hex(f, random, random_len);
    fputc(' ', f);
    hex(f, secret, secret_len);
    fputc('\n', f);
    fclose(f);
}

void peer_print_hex(const char *tag, const unsigned char *p, size_t n)
{
    printf("%s ", tag);
    hex(stdout, p, n);
    printf("\n");
    /* Output to a pipe is held back in a buffer, so the flush lets a reader see the line while the
       peer is still running. */
    fflush(stdout);
}

/* Matches whole items exactly, with case; an empty list has nothing. */
int peer_list_has(const struct peer_list *l, const char *item)
{
    for (int i = 0; i < l->count; i++)
        if (strcmp(l->item[i], item) == 0)
            return 1;
    return 0;
}

/* Builds the form ALPN uses on the wire, where each name follows a byte with its length.
   "h2,http/1.1" becomes 2, "h2", 8, "http/1.1", which is 1 + 2 + 1 + 8 = 12 bytes. An empty list
   returns 0 and writes nothing. */
size_t peer_alpn_wire(const struct peer_list *l, unsigned char *out, size_t cap)
{
    size_t n = 0;
    for (int i = 0; i < l->count; i++) {
        const size_t len = strlen(l->item[i]);
        /* The length has to fit one byte and must not be 0. The capacity test counts the length
           byte too, so both writes below stay inside out. */
        if (len == 0 || len > 255 || n + 1 + len > cap)
            usage("bad ALPN list");
        out[n++] = (unsigned char)len;
        memcpy(out + n, l->item[i], len);
        n += len;
    }
    return n;
}

/* Sends pre first, if there is any, then echoes until the other side closes. That close is the
   normal end and returns 0; a read or write error returns -1. The connection is opaque here and is
   touched only through rd and wr. */
int peer_serve_echo(void *conn, peer_read_fn rd, peer_write_fn wr, const unsigned char *pre,
                    size_t pre_len)
{
    if (pre_len && wr(conn, pre, pre_len) < 0)
        return -1;
    unsigned char buf[16384];
    for (;;) {
        /* Each piece goes back as it came, without waiting for a whole message; peer_check_echo
           puts the pieces together. */
        const long n = rd(conn, buf, sizeof buf);
        if (n == 0)
            return 0;
        if (n < 0 || wr(conn, buf, (size_t)n) < 0)
            return -1;
    }
}

/* The client's half of the echo. A nonzero sent_early says that the message has already gone out,
   so only the reply is awaited. */
int peer_check_echo(const struct peer_opts *o, void *conn, peer_read_fn rd, peer_write_fn wr,
                    int sent_early)
{
    const size_t len = strlen(o->message);
    if (!sent_early && wr(conn, (const unsigned char *)o->message, len) < 0)
        return -1;
    unsigned char buf[16384];
    size_t got = 0;
    /* One read may bring just part of the reply, so each next one continues at offset got. A close
       before len bytes is a failure here, unlike in peer_serve_echo. */
    while (got < len) {
        const long n = rd(conn, buf + got, sizeof buf - got);
        if (n <= 0) {
            fprintf(stderr, "echo: %s after %zu bytes\n", n == 0 ? "closed" : "read error", got);
            return -1;
        }
        got += (size_t)n;
    }
    /* The last read may bring more than was asked for, so the length is compared first; surplus
       bytes count as a difference even when the beginning matches. */
    if (got != len || memcmp(buf, o->message, len) != 0) {
        fprintf(stderr, "echo: the data differ\n");
        return -1;
    }
    printf("echo ok\n");
    fflush(stdout);
    return 0;
}

/* Rows are positional, so a new one must fill all nine columns in this order. The first is the
   name peer_suite_find looks for, and the mbedTLS peer derives its own spelling from it. The
   second is 1 just for the TLS 1.3 suites, whose key-exchange column is null because those suites
   do not fix a key exchange. Users of the later columns must expect nulls. */
static const struct peer_suite suites[] = {
    {"TLS_AES_128_GCM_SHA256", 1, NULL, "AES-128-GCM", "AEAD", NULL, NULL, NULL, NULL},
    {"TLS_AES_256_GCM_SHA384", 1, NULL, "AES-256-GCM", "AEAD", NULL, NULL, NULL, NULL},
    {"TLS_CHACHA20_POLY1305_SHA256", 1, NULL, "CHACHA20-POLY1305", "AEAD", NULL, NULL, NULL,
     NULL},
    {"TLS_AES_128_CCM_SHA256", 1, NULL, "AES-128-CCM", "AEAD", NULL, NULL, NULL, NULL},
    {"TLS_AES_128_CCM_8_SHA256", 1, NULL, "AES-128-CCM-8", "AEAD", NULL, NULL, NULL, NULL},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 0, "ECDHE-ECDSA", "AES-128-GCM", "AEAD", "ECDH",
     "ECDSA", "AES-128/GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", 0, "ECDHE-ECDSA", "AES-256-GCM", "AEAD", "ECDH",
     "ECDSA", "AES-256/GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 0, "ECDHE-RSA", "AES-128-GCM", "AEAD", "ECDH", "RSA",
     "AES-128/GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", 0, "ECDHE-RSA", "AES-256-GCM", "AEAD", "ECDH", "RSA",
     "AES-256/GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", 0, "ECDHE-ECDSA", "CHACHA20-POLY1305",
     "AEAD", "ECDH", "ECDSA", "ChaCha20Poly1305", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 0, "ECDHE-RSA", "CHACHA20-POLY1305", "AEAD",
     "ECDH", "RSA", "ChaCha20Poly1305", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", 0, "ECDHE-ECDSA", "AES-128-CBC", "SHA1", "ECDH",
     "ECDSA", "AES-128", "SHA-1"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", 0, "ECDHE-RSA", "AES-128-CBC", "SHA1", "ECDH", "RSA",
     "AES-128", "SHA-1"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", 0, "ECDHE-RSA", "AES-128-CBC", "SHA256", "ECDH",
     "RSA", "AES-128", "SHA-256"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CCM", 0, "ECDHE-ECDSA", "AES-128-CCM", "AEAD", "ECDH", "ECDSA",
     "AES-128/CCM", "AEAD"},
    {"TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", 0, "DHE-RSA", "AES-128-GCM", "AEAD", "DH", "RSA",
     "AES-128/GCM", "AEAD"},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", 0, "RSA", "AES-128-GCM", "AEAD", "RSA", "IMPLICIT",
     "AES-128/GCM", "AEAD"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", 0, "RSA", "AES-128-CBC", "SHA1", "RSA", "IMPLICIT",
     "AES-128", "SHA-1"},
    {"TLS_PSK_WITH_AES_128_GCM_SHA256", 0, "PSK", "AES-128-GCM", "AEAD", "PSK", "IMPLICIT",
     "AES-128/GCM", "AEAD"},
    {"TLS_PSK_WITH_AES_128_CBC_SHA256", 0, "PSK", "AES-128-CBC", "SHA256", "PSK", "IMPLICIT",
     "AES-128", "SHA-256"},
    {"TLS_DHE_PSK_WITH_AES_128_GCM_SHA256", 0, "DHE-PSK", "AES-128-GCM", "AEAD", NULL, NULL, NULL,
     NULL},
    {"TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA256", 0, "ECDHE-PSK", "AES-128-CBC", "SHA256",
     "ECDHE_PSK", "IMPLICIT", "AES-128", "SHA-256"},
    {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA", 0, "DHE-RSA", "AES-128-CBC", "SHA1", "DH", "RSA",
     "AES-128", "SHA-1"},
    {"TLS_DHE_RSA_WITH_AES_128_CCM", 0, "DHE-RSA", "AES-128-CCM", "AEAD", "DH", "RSA",
     "AES-128/CCM", "AEAD"},
    {"TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 0, "DHE-RSA", "CHACHA20-POLY1305", "AEAD", "DH",
     "RSA", "ChaCha20Poly1305", "AEAD"},
    {"TLS_RSA_WITH_AES_128_CCM", 0, "RSA", "AES-128-CCM", "AEAD", "RSA", "IMPLICIT",
     "AES-128/CCM", "AEAD"},
    {"TLS_PSK_WITH_AES_128_CBC_SHA", 0, "PSK", "AES-128-CBC", "SHA1", "PSK", "IMPLICIT",
     "AES-128", "SHA-1"},
    {"TLS_PSK_WITH_AES_128_CCM", 0, "PSK", "AES-128-CCM", "AEAD", "PSK", "IMPLICIT",
     "AES-128/CCM", "AEAD"},
    {"TLS_PSK_WITH_CHACHA20_POLY1305_SHA256", 0, "PSK", "CHACHA20-POLY1305", "AEAD", "PSK",
     "IMPLICIT", "ChaCha20Poly1305", "AEAD"},
    {"TLS_DHE_PSK_WITH_AES_128_CBC_SHA", 0, "DHE-PSK", "AES-128-CBC", "SHA1", NULL, NULL, NULL,
     NULL},
    {"TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA", 0, "ECDHE-PSK", "AES-128-CBC", "SHA1", "ECDHE_PSK",
     "IMPLICIT", "AES-128", "SHA-1"},
    {"TLS_ECDHE_PSK_WITH_CHACHA20_POLY1305_SHA256", 0, "ECDHE-PSK", "CHACHA20-POLY1305", "AEAD",
     "ECDHE_PSK", "IMPLICIT", "ChaCha20Poly1305", "AEAD"},
    {"TLS_RSA_PSK_WITH_AES_128_GCM_SHA256", 0, "RSA-PSK", "AES-128-GCM", "AEAD", NULL, NULL, NULL,
     NULL},
    {"TLS_RSA_PSK_WITH_AES_128_CBC_SHA", 0, "RSA-PSK", "AES-128-CBC", "SHA1", NULL, NULL, NULL,
     NULL},
    {"TLS_SRP_SHA_WITH_AES_128_CBC_SHA", 0, "SRP", "AES-128-CBC", "SHA1", NULL, NULL, NULL, NULL},
    {"TLS_SRP_SHA_RSA_WITH_AES_128_CBC_SHA", 0, "SRP-RSA", "AES-128-CBC", "SHA1", NULL, NULL, NULL,
     NULL},
};

/* The number is the group's code in the TLS protocol, so a library can be asked by code instead of
   by name, as the mbedTLS peer does. The last column is null for x448, so its users must test it. */
static const struct peer_group groups[] = {
    {"x25519", 29, "X25519", "x25519"},
    {"x448", 30, "X448", NULL},
    {"secp256r1", 23, "SECP256R1", "secp256r1"},
    {"secp384r1", 24, "SECP384R1", "secp384r1"},
    {"secp521r1", 25, "SECP521R1", "secp521r1"},
    {"ffdhe2048", 256, "FFDHE2048", "ffdhe/ietf/2048"},
    {"ffdhe3072", 257, "FFDHE3072", "ffdhe/ietf/3072"},
    {"ffdhe4096", 258, "FFDHE4096", "ffdhe/ietf/4096"},
    {"ffdhe6144", 259, "FFDHE6144", "ffdhe/ietf/6144"},
    {"ffdhe8192", 260, "FFDHE8192", "ffdhe/ietf/8192"},
};

/* The last column is the hash, null for the two EdDSA schemes, which do not take a separate one.
   The mbedTLS peer skips its first four characters to turn "SHA-256" into "SHA256", so new entries
   must keep the "SHA-" form. */
static const struct peer_sigalg sigalgs[] = {
    {"ecdsa_secp256r1_sha256", "ECDSA-SECP256R1-SHA256", "ECDSA+SHA256", "ECDSA", "SHA-256"},
    {"ecdsa_secp384r1_sha384", "ECDSA-SECP384R1-SHA384", "ECDSA+SHA384", "ECDSA", "SHA-384"},
    {"ecdsa_secp521r1_sha512", "ECDSA-SECP521R1-SHA512", "ECDSA+SHA512", "ECDSA", "SHA-512"},
    {"rsa_pss_rsae_sha256", "RSA-PSS-RSAE-SHA256", "RSA-PSS+SHA256", "RSA", "SHA-256"},
    {"rsa_pss_rsae_sha384", "RSA-PSS-RSAE-SHA384", "RSA-PSS+SHA384", "RSA", "SHA-384"},
    {"rsa_pss_rsae_sha512", "RSA-PSS-RSAE-SHA512", "RSA-PSS+SHA512", "RSA", "SHA-512"},
    {"rsa_pss_pss_sha256", "RSA-PSS-SHA256", "PSS+SHA256", NULL, "SHA-256"},
    {"rsa_pkcs1_sha256", "RSA-SHA256", "RSA+SHA256", "RSA", "SHA-256"},
    {"rsa_pkcs1_sha384", "RSA-SHA384", "RSA+SHA384", "RSA", "SHA-384"},
    {"ed25519", "EdDSA-Ed25519", "ED25519", "Ed25519", NULL},
    {"ed448", "EdDSA-Ed448", "ED448", NULL, NULL},
};

/* Forms the whole body of a lookup and expects the enclosing function's parameter to be called
   name. A miss runs into peer_unsupported, which exits, so no return follows it. */
#define PEER_FIND(table, field)                                              \
    for (size_t i = 0; i < sizeof table / sizeof table[0]; i++)              \
        if (strcmp(table[i].field, name) == 0)                               \
            return &table[i];                                                \
    peer_unsupported(name)

/* These three return a pointer into a static table, valid for the whole run and never null, so
   callers can follow it at once. A name missing from the table ends the program as unsupported,
   not as a usage error, and the match is exact, with case. */
const struct peer_suite *peer_suite_find(const char *name) { PEER_FIND(suites, iana); }
const struct peer_group *peer_group_find(const char *name) { PEER_FIND(groups, name); }
const struct peer_sigalg *peer_sigalg_find(const char *name) { PEER_FIND(sigalgs, name); }
#undef PEER_FIND
