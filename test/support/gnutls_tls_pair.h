// A GnuTLS client and server in this process over memory push/pull
// functions, with PSK key exchange (or a certificate made here), for the
// record-layer differential test and the record benchmark: after the
// handshake, the record state of each side (keys, IVs, sequence numbers)
// can key our layers.
#ifndef TESSARN_TEST_SUPPORT_GNUTLS_TLS_PAIR_H
#define TESSARN_TEST_SUPPORT_GNUTLS_TLS_PAIR_H

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace gnutls_peer {

// Bytes in flight in one direction.
struct Pipe {
    std::vector<unsigned char> buf;
    // Offset of the first unread byte: bytes before it are already consumed but stay in buf until
    // the pipe is emptied. It never exceeds buf.size(), which keeps the subtraction in size() from
    // wrapping.
    size_t rd = 0;
    void put(const unsigned char *p, size_t n) { buf.insert(buf.end(), p, p + n); }
    void put(const std::vector<unsigned char> &v) { put(v.data(), v.size()); }
    size_t size() const { return buf.size() - rd; }
};

// What the transport callbacks receive as their pointer. The pipes are borrowed, and one side's
// out is the other side's in.
struct End {
    gnutls_session_t s = nullptr;
    Pipe *in = nullptr;
    Pipe *out = nullptr;
};

// Accepts the full length each time, since the pipe grows as needed; a sender is therefore never
// told to wait.
inline ssize_t push_fn(gnutls_transport_ptr_t p, const void *data, size_t len)
{
    auto *e = static_cast<End *>(p);
    e->out->put(static_cast<const unsigned char *>(data), len);
    return (ssize_t)len;
}

inline ssize_t pull_fn(gnutls_transport_ptr_t p, void *data, size_t len)
{
    auto *e = static_cast<End *>(p);
    Pipe *in = e->in;
    // An empty pipe must be reported as EAGAIN, because a return of 0 would mean that the peer
    // closed the connection. GnuTLS then hands control back to the handshake loop, which lets the
    // other side run.
    if (in->size() == 0) {
        gnutls_transport_set_errno(e->s, EAGAIN);
        return -1;
    }
    // Short reads are allowed: with 5 bytes unread and len 16 this returns 5, and GnuTLS asks
    // again for the rest.
    const size_t n = len < in->size() ? len : in->size();
    memcpy(data, in->buf.data() + in->rd, n);
    in->rd += n;
    // Once all is read, both the buffer and the offset start over, so consumed bytes do not pile
    // up.
    if (in->rd == in->buf.size()) {
        in->buf.clear();
        in->rd = 0;
    }
    return (ssize_t)n;
}

inline const unsigned char kPskKey[16] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71,
                                          0x82, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8, 0xf9};

// Gives the same key for any user name. The copy comes from gnutls_malloc because GnuTLS takes
// ownership of key->data and frees it.
inline int server_psk(gnutls_session_t, const char *, gnutls_datum_t *key)
{
    key->data = static_cast<unsigned char *>(gnutls_malloc(sizeof(kPskKey)));
    if (key->data == nullptr)
        return -1;
    memcpy(key->data, kPskKey, sizeof(kPskKey));
    key->size = sizeof(kPskKey);
    return 0;
}

// One side's record state as GnuTLS reports it.
struct State {
    std::vector<unsigned char> mac_key, iv, key;
    uint64_t seq = 0;
    bool ok = false;
};

// A nonzero read asks for the receiving direction, zero for the sending one. On failure the result
// has ok false and empty fields.
inline State record_state(gnutls_session_t s, unsigned read)
{
    State st;
    gnutls_datum_t mac = {}, iv = {}, key = {};
    unsigned char seq[8] = {};
    if (gnutls_record_get_state(s, read, &mac, &iv, &key, seq) < 0)
        return st;
    // The datums point into memory of the session, so the bytes are copied and the result can
    // outlive it.
    st.mac_key.assign(mac.data, mac.data + mac.size);
    st.iv.assign(iv.data, iv.data + iv.size);
    st.key.assign(key.data, key.data + key.size);
    // The counter arrives as eight bytes, most significant first: 00 00 00 00 00 00 01 02 becomes
    // 0x102, or 258.
    for (unsigned char c : seq)
        st.seq = (st.seq << 8) | c;
    st.ok = true;
    return st;
}

// A connected pair; `error` says why the handshake did not complete.
struct Pair {
    Pipe c2s, s2c;
    // The sessions keep the addresses of these two members as transport pointers, and the members
    // point at the pipes above. A copied or moved Pair would leave them aimed at the old object,
    // hence the deleted copies.
    End client, server;
    gnutls_psk_client_credentials_t ccred = nullptr;
    gnutls_psk_server_credentials_t scred = nullptr;
    gnutls_certificate_credentials_t xcred = nullptr;
    gnutls_x509_privkey_t xkey = nullptr;
    gnutls_x509_crt_t xcrt = nullptr;
    std::string error;

    // With `certificate`, the server authenticates with a self-signed ECDSA
    // P-256 certificate made here (TLS 1.3 PSKs are tied to SHA-256, so the
    // SHA-384 suite needs it); otherwise both sides use a PSK.
    explicit Pair(const std::string &priority, bool certificate = false)
    {
        if (certificate && !make_certificate())
            return;
        gnutls_psk_allocate_client_credentials(&ccred);
        gnutls_psk_allocate_server_credentials(&scred);
        const gnutls_datum_t key = {const_cast<unsigned char *>(kPskKey), sizeof(kPskKey)};
        gnutls_psk_set_client_credentials(ccred, "record-test", &key, GNUTLS_PSK_KEY_RAW);
        gnutls_psk_set_server_credentials_function(scred, server_psk);
        // Non-blocking mode lets one thread alternate between both sides. Without tickets, a TLS
        // 1.3 server sends no ticket records after the handshake, which would advance its sequence
        // number and leave bytes in s2c.
        gnutls_init(&client.s, GNUTLS_CLIENT | GNUTLS_NONBLOCK | GNUTLS_NO_TICKETS);
        gnutls_init(&server.s, GNUTLS_SERVER | GNUTLS_NONBLOCK | GNUTLS_NO_TICKETS);
        client.in = &s2c;
        client.out = &c2s;
        server.in = &c2s;
        server.out = &s2c;
        // Iterates over pointers because the address given to gnutls_transport_set_ptr must be
        // that of the member itself.
        for (End *e : {&client, &server}) {
            const char *err = nullptr;
            if (gnutls_priority_set_direct(e->s, priority.c_str(), &err) < 0) {
                error = std::string("priority refused at ") + (err != nullptr ? err : "?");
                return;
            }
            gnutls_transport_set_ptr(e->s, e);
            gnutls_transport_set_push_function(e->s, push_fn);
            gnutls_transport_set_pull_function(e->s, pull_fn);
        }
        if (certificate) {
            gnutls_credentials_set(client.s, GNUTLS_CRD_CERTIFICATE, xcred);
            gnutls_credentials_set(server.s, GNUTLS_CRD_CERTIFICATE, xcred);
        } else {
            gnutls_credentials_set(client.s, GNUTLS_CRD_PSK, ccred);
            gnutls_credentials_set(server.s, GNUTLS_CRD_PSK, scred);
        }
        // Both codes start as "again", meaning not finished. In each round a side runs until it is
        // done or finds its input pipe empty, and a side that returned 0 is not called again. The
        // limit of 50 rounds ends a handshake in which both sides wait.
        int rc = GNUTLS_E_AGAIN, rs = GNUTLS_E_AGAIN;
        for (int i = 0; i < 50 && (rc != 0 || rs != 0); i++) {
            if (rc != 0)
                rc = gnutls_handshake(client.s);
            if (rs != 0)
                rs = gnutls_handshake(server.s);
            // Codes that are negative but not fatal, such as GNUTLS_E_AGAIN, just lead to another
            // round. If both sides fail in the same round, the client's error is the one reported.
            if ((rc < 0 && gnutls_error_is_fatal(rc)) || (rs < 0 && gnutls_error_is_fatal(rs))) {
                const int bad = rc < 0 && gnutls_error_is_fatal(rc) ? rc : rs;
                error = std::string("handshake: ") + gnutls_strerror(bad);
                return;
            }
        }
        if (rc != 0 || rs != 0)
            error = "handshake did not finish";
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
    ~Pair()
    {
        // Sessions go before the credentials, because a session refers to the credentials set on
        // it without owning a copy.
        gnutls_deinit(client.s);
        gnutls_deinit(server.s);
        gnutls_psk_free_client_credentials(ccred);
        gnutls_psk_free_server_credentials(scred);
        if (xcred != nullptr)
            gnutls_certificate_free_credentials(xcred);
        if (xcrt != nullptr)
            gnutls_x509_crt_deinit(xcrt);
        if (xkey != nullptr)
            gnutls_x509_privkey_deinit(xkey);
    }

    // Fills xkey, xcrt and xcred in turn and stops at the first failure. Whatever was created by
    // then stays in the members for the destructor to release.
    bool make_certificate()
    {
        const unsigned char serial[1] = {1};
        const time_t now = time(nullptr);
        // Passing xcrt as its own issuer to the sign call makes it self-signed, so key, version,
        // serial, dates and name must be set before. The start time lies an hour back to tolerate
        // small clock differences, and 11 is the length of "record-test".
        if (gnutls_x509_privkey_init(&xkey) < 0
            || gnutls_x509_privkey_generate(xkey, GNUTLS_PK_ECDSA,
                                            GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0)
                   < 0
            || gnutls_x509_crt_init(&xcrt) < 0 || gnutls_x509_crt_set_key(xcrt, xkey) < 0
            || gnutls_x509_crt_set_version(xcrt, 3) < 0
            || gnutls_x509_crt_set_serial(xcrt, serial, sizeof(serial)) < 0
            || gnutls_x509_crt_set_activation_time(xcrt, now - 3600) < 0
            || gnutls_x509_crt_set_expiration_time(xcrt, now + 86400) < 0
            || gnutls_x509_crt_set_dn_by_oid(xcrt, GNUTLS_OID_X520_COMMON_NAME, 0, "record-test",
                                             11)
                   < 0
            || gnutls_x509_crt_sign2(xcrt, xcrt, xkey, GNUTLS_DIG_SHA256, 0) < 0
            || gnutls_certificate_allocate_credentials(&xcred) < 0
            || gnutls_certificate_set_x509_key(xcred, &xcrt, 1, xkey) < 0) {
            error = "could not make the test certificate";
            return false;
        }
        return true;
    }

    // Takes the unread bytes out of a pipe, so that a test can handle the records itself: with 20
    // bytes stored and rd at 5 it returns the last 15 and leaves the pipe empty.
    static std::vector<unsigned char> drain(Pipe &p)
    {
        std::vector<unsigned char> v(p.buf.begin() + (std::ptrdiff_t)p.rd, p.buf.end());
        p.buf.clear();
        p.rd = 0;
        return v;
    }
};

}  // namespace gnutls_peer

#endif
