// The GnuTLS side of the handshake benchmark: a client and a server session
// per handshake over push/pull memory buffers (test/support/gnutls_tls_pair.h),
// with the same choices as ours (tls_handshake_cases.h).
#ifndef TESSARN_BENCH_TLS_HANDSHAKE_GNUTLS_H
#define TESSARN_BENCH_TLS_HANDSHAKE_GNUTLS_H

#include <benchmark/benchmark.h>
#include <gnutls/abstract.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gnutls_tls_pair.h"
#include "tls_handshake_cases.h"

namespace hs_bench {

// The server's session cache of the TLS 1.2 session-id rows.
inline std::string read_file(const std::string &path)
{
    // A file that cannot be opened gives an empty string rather than an error, so a missing
    // certificate or key shows up later, when GnuTLS is asked to parse it.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Keys and values are copied into vectors because the datums GnuTLS passes in are borrowed for the
// call. A second store under the same key replaces the first.
struct GnuSessionDb {
    std::map<std::vector<unsigned char>, std::vector<unsigned char>> entries;

    // The three callbacks are static because GnuTLS takes plain function pointers; the object
    // arrives through db, which connect sets with gnutls_db_set_ptr.
    static int store(void *db, gnutls_datum_t key, gnutls_datum_t data)
    {
        static_cast<GnuSessionDb *>(db)->entries[std::vector<unsigned char>(
            key.data, key.data + key.size)] = std::vector<unsigned char>(data.data, data.data + data.size);
        return 0;
    }
    // GnuTLS releases the returned data with gnutls_free, so the copy has to come from
    // gnutls_malloc. An unknown key and a failed allocation both return a null datum, which GnuTLS
    // treats as no session found.
    static gnutls_datum_t retrieve(void *db, gnutls_datum_t key)
    {
        auto &e = static_cast<GnuSessionDb *>(db)->entries;
        const auto it = e.find(std::vector<unsigned char>(key.data, key.data + key.size));
        gnutls_datum_t out = {nullptr, 0};
        if (it != e.end() && (out.data = static_cast<unsigned char *>(gnutls_malloc(it->second.size())))
                                 != nullptr) {
            std::memcpy(out.data, it->second.data(), it->second.size());
            out.size = (unsigned)it->second.size();
        }
        return out;
    }
    // Erasing a key that is not in the map does nothing and still reports success.
    static int remove(void *db, gnutls_datum_t key)
    {
        static_cast<GnuSessionDb *>(db)->entries.erase(
            std::vector<unsigned char>(key.data, key.data + key.size));
        return 0;
    }
};

// Holds what outlives a single handshake: credentials, priorities, the ticket key and the saved
// session. One object serves a whole benchmark run, so loading PEM files stays out of the timed
// loop. A non-empty error means the object must not be used for handshakes.
struct GnuContexts {
    gnutls_certificate_credentials_t scred = nullptr, ccred = nullptr;
    gnutls_priority_t prio = nullptr;
    gnutls_datum_t ticket_key = {nullptr, 0};
    gnutls_datum_t ticket = {nullptr, 0};  // TLS 1.2: the session data
    GnuSessionDb db;
    Mode mode;
    std::string error;

    GnuContexts(const KeyCase &k, Mode m) : mode(m)
    {
        std::string p;
        if (k.version == TLS1_3_VERSION) {
            // NONE starts from an empty set, so every algorithm the handshake needs has to be
            // named here.
            p = "NONE:+VERS-TLS1.3:+AES-128-GCM:+AEAD:+GROUP-X25519:+CTYPE-X509:";
            p += k.gnutls;
            // The order of the two PSK exchanges is a preference: plain PSK comes first for
            // kResumePsk, ECDHE-PSK otherwise. BM_Handshake_GnuTLS confirms the outcome from the
            // negotiated group.
            p += m == Mode::kResumePsk ? ":+PSK:+ECDHE-PSK" : ":+ECDHE-PSK:+PSK";
        } else {
            p = "NONE:+VERS-TLS1.2:+AES-128-GCM:+AEAD:+GROUP-X25519:+GROUP-SECP256R1:+CTYPE-X509:"
                "+COMP-NULL:";
            p += k.gnutls;
            p += ":";
            p += k.kx12;
        }
        // The leaf must come first, followed by its issuer. The client trusts only the root, so
        // the server has to send the intermediate for the chain to verify.
        const std::string chain = read_file(cert_path(std::string(k.leaf) + ".pem"))
                                  + read_file(cert_path("int-ca.pem"));
        const std::string keypem = read_file(cert_path(std::string(k.leaf) + ".key"));
        // Both datums only point into the strings, which therefore have to live until the key
        // import below has returned.
        const gnutls_datum_t cd = {(unsigned char *)chain.data(), (unsigned)chain.size()};
        const gnutls_datum_t kd = {(unsigned char *)keypem.data(), (unsigned)keypem.size()};
        const char *err = nullptr;
        // Most of these calls report failure with a negative value, but the trust file call
        // returns the number of certificates loaded, hence the test for exactly 1.
        if (gnutls_certificate_allocate_credentials(&scred) < 0
            || gnutls_certificate_allocate_credentials(&ccred) < 0
            || gnutls_certificate_set_x509_key_mem2(scred, &cd, &kd, GNUTLS_X509_FMT_PEM, nullptr, 0)
                   < 0
            || gnutls_certificate_set_x509_trust_file(ccred, cert_path("root-ca.pem").c_str(),
                                                      GNUTLS_X509_FMT_PEM)
                   != 1
            || gnutls_priority_init(&prio, p.c_str(), &err) < 0
            || gnutls_session_ticket_key_generate(&ticket_key) < 0) {
            error = "GnuTLS set-up failed";
            return;
        }
        // The resuming modes need a session to resume. No ticket is saved yet, so this first
        // handshake is a full one, and it keeps its session data for the later ones.
        if (m != Mode::kFull && !handshake(true, nullptr))
            error = "GnuTLS first handshake failed";
    }
    GnuContexts(const GnuContexts &) = delete;
    GnuContexts &operator=(const GnuContexts &) = delete;
    ~GnuContexts()
    {
        // The constructor can return partway, so each handle is released only if it was created.
        gnutls_free(ticket.data);
        gnutls_free(ticket_key.data);
        if (prio != nullptr)
            gnutls_priority_deinit(prio);
        if (scred != nullptr)
            gnutls_certificate_free_credentials(scred);
        if (ccred != nullptr)
            gnutls_certificate_free_credentials(ccred);
    }

    // A connected pair in `pair`; both sessions are the caller's.
    struct Sessions {
        // connect stores the addresses of these members in the GnuTLS sessions, so the object must
        // not move afterwards. The destructor body runs before the pipes are destroyed, so they
        // still exist while the sessions are torn down.
        gnutls_peer::Pipe c2s, s2c;
        gnutls_peer::End client, server;
        ~Sessions()
        {
            if (client.s != nullptr)
                gnutls_deinit(client.s);
            if (server.s != nullptr)
                gnutls_deinit(server.s);
        }
    };

    // Runs both ends in one thread. Returns false on a fatal error, when 16 rounds are not enough,
    // or when the ticket exchange or saving the session fails; p then still owns whatever was
    // created.
    bool connect(Sessions &p, bool keep_ticket)
    {
        const bool tickets = mode == Mode::kResumeDhe || mode == Mode::kResumePsk;
        gnutls_init(&p.client.s, GNUTLS_CLIENT | GNUTLS_NONBLOCK | (tickets ? 0 : GNUTLS_NO_TICKETS));
        // Automatic tickets are turned off because the server sends one explicitly after the
        // handshake, which fixes their number at one.
        gnutls_init(&p.server.s, GNUTLS_SERVER | GNUTLS_NONBLOCK
                                     | (tickets ? GNUTLS_NO_AUTO_SEND_TICKET : GNUTLS_NO_TICKETS));
        // The pipes are crossed: what one end writes is what the other reads.
        p.client.in = &p.s2c;
        p.client.out = &p.c2s;
        p.server.in = &p.c2s;
        p.server.out = &p.s2c;
        for (gnutls_peer::End *e : {&p.client, &p.server}) {
            gnutls_priority_set(e->s, prio);
            gnutls_transport_set_ptr(e->s, e);
            gnutls_transport_set_push_function(e->s, gnutls_peer::push_fn);
            gnutls_transport_set_pull_function(e->s, gnutls_peer::pull_fn);
        }
        gnutls_credentials_set(p.client.s, GNUTLS_CRD_CERTIFICATE, ccred);
        gnutls_credentials_set(p.server.s, GNUTLS_CRD_CERTIFICATE, scred);
        // The null host name means that the certificate chain is verified during the handshake but
        // no name is compared.
        gnutls_session_set_verify_cert(p.client.s, nullptr, 0);
        // All server sessions share this key; otherwise a ticket issued in one handshake could not
        // be decrypted in the next.
        if (tickets)
            gnutls_session_ticket_enable_server(p.server.s, &ticket_key);
        if (mode == Mode::kResumeId) {
            gnutls_db_set_ptr(p.server.s, &db);
            gnutls_db_set_store_function(p.server.s, GnuSessionDb::store);
            gnutls_db_set_retrieve_function(p.server.s, GnuSessionDb::retrieve);
            gnutls_db_set_remove_function(p.server.s, GnuSessionDb::remove);
        }
        // The saved session has to be offered before the client's first handshake call.
        if (mode != Mode::kFull && ticket.data != nullptr)
            gnutls_session_set_data(p.client.s, ticket.data, ticket.size);
        int rc = GNUTLS_E_AGAIN, rs = GNUTLS_E_AGAIN;
        for (int i = 0; i < 16 && (rc != 0 || rs != 0); i++) {
            if (rc != 0)
                rc = gnutls_handshake(p.client.s);
            if (rs != 0)
                rs = gnutls_handshake(p.server.s);
            // A non-fatal code such as GNUTLS_E_AGAIN only means that an end is waiting for its
            // peer, so it gets another turn in the next round.
            if ((rc < 0 && gnutls_error_is_fatal(rc)) || (rs < 0 && gnutls_error_is_fatal(rs)))
                return false;
        }
        if (rc != 0 || rs != 0)
            return false;
        if (mode == Mode::kResumeId && keep_ticket) {
            gnutls_free(ticket.data);
            // Clearing the datum after the free keeps the destructor from freeing the old pointer
            // again if fetching the new data fails.
            ticket = {nullptr, 0};
            return gnutls_session_get_data2(p.client.s, &ticket) >= 0;
        }
        if (tickets) {
            unsigned char b[1];
            // The client has to read once to process the ticket. No application data was sent, so
            // GNUTLS_E_AGAIN is the expected result. This also happens when the ticket is not
            // kept, so timed handshakes include its cost.
            if (gnutls_session_ticket_send(p.server.s, 1, 0) < 0
                || gnutls_record_recv(p.client.s, b, 1) != GNUTLS_E_AGAIN)
                return false;
            if (keep_ticket) {
                gnutls_free(ticket.data);
                ticket = {nullptr, 0};
                if (gnutls_session_get_data2(p.client.s, &ticket) < 0)
                    return false;
            }
        }
        return true;
    }

    // Writes group and resumed only on success. The sessions are destroyed on return, so a timed
    // call covers set-up and teardown as well.
    bool handshake(bool keep_ticket, gnutls_group_t *group, bool *resumed = nullptr)
    {
        Sessions p;
        const bool ok = connect(p, keep_ticket);
        if (ok && group != nullptr)
            *group = gnutls_group_get(p.server.s);
        if (ok && resumed != nullptr)
            *resumed = gnutls_session_is_resumed(p.client.s) != 0
                       && gnutls_session_is_resumed(p.server.s) != 0;
        return ok;
    }
};

inline void BM_Handshake_GnuTLS(benchmark::State &state, const KeyCase *k, Mode mode)
{
    GnuContexts ctx(*k, mode);
    if (!ctx.error.empty()) {
        state.SkipWithError(ctx.error.c_str());
        return;
    }
    gnutls_group_t group = GNUTLS_GROUP_INVALID;
    bool resumed = false;
    // One untimed handshake checks that the mode took effect: resumed must be false for kFull and
    // true otherwise. In TLS 1.3 the group must be X25519 except with kResumePsk, where an X25519
    // result gives true != false and skips the run.
    if (!ctx.handshake(false, &group, &resumed) || resumed != (mode != Mode::kFull)
        || (k->version == TLS1_3_VERSION
            && (group == GNUTLS_GROUP_X25519) != (mode != Mode::kResumePsk))) {
        state.SkipWithError("the GnuTLS handshake did not complete as chosen");
        return;
    }
    for (auto _ : state) {
        if (!ctx.handshake(false, nullptr)) {
            state.SkipWithError("GnuTLS handshake failed");
            break;
        }
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}

inline void BM_Idle_GnuTLS(benchmark::State &state, const KeyCase *k)
{
    GnuContexts ctx(*k, Mode::kFull);
    if (!ctx.error.empty()) {
        state.SkipWithError(ctx.error.c_str());
        return;
    }
    double glibc = 0;
    for (auto _ : state) {
        auto *p = new GnuContexts::Sessions;
        // The baseline is taken after the Sessions object is allocated, so the object itself is
        // not counted, only what connect adds.
        const long g0 = heap_in_use();
        if (!ctx.connect(*p, false)) {
            delete p;
            state.SkipWithError("GnuTLS handshake failed");
            break;
        }
        // The pipes are the harness's, not the sessions'.
        p->c2s.buf.shrink_to_fit();
        p->s2c.buf.shrink_to_fit();
        // Measured while the pair is still connected. Each iteration overwrites the value, so the
        // counter reports the last pair and not an average.
        glibc = (double)(heap_in_use() - g0);
        delete p;
    }
    state.counters["pair_bytes_heap"] = glibc;
}

}  // namespace hs_bench

#endif
