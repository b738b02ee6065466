// Interop peer over Botan 2 (linked from its static archive): TLS 1.0-1.2
// and DTLS 1.0/1.2, both roles.
#include "peer_common.h"

#include <botan/auto_rng.h>
#include <botan/certstor.h>
#include <botan/credentials_manager.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/tls_callbacks.h>
#include <botan/tls_client.h>
#include <botan/tls_policy.h>
#include <botan/tls_server.h>
#include <botan/tls_session_manager.h>
#include <botan/x509cert.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs one side of a TLS or DTLS conversation through Botan and prints what was negotiated, for a
// test to compare. main fills opts once, and run turns it into a text policy, a credentials object
// and a session store that the connections of one run share. Each connection gets its own
// Callbacks and channel. pump moves bytes from the socket into the channel, the channel answers
// through Callbacks, and the loops in run read the state left there to decide when to go on.
peer_opts opts;
// The credentials object serves the whole run and has no link to a single connection, so the name
// travels from cert_chain to after_handshake through this global.
std::string sni_seen;

// Answers the library's questions about keys and trust from what opts names. One object lives
// through the whole of run, so the store and the private key it hands out as bare pointers stay
// valid for each channel.
class Credentials : public Botan::Credentials_Manager {
  public:
    explicit Credentials(Botan::RandomNumberGenerator &rng)
        : ticket_key_(rng, 32)
    {
        if (opts.cert) {
            Botan::DataSource_Stream in(opts.cert);
            // The file may hold several certificates, read one after another. Whatever follows the
            // last one and does not decode throws Decoding_Error, which ends the list and not the
            // program.
            while (!in.end_of_data()) {
                try {
                    chain_.emplace_back(in);
                } catch (const Botan::Decoding_Error &) {
                    break;
                }
            }
            Botan::DataSource_Stream key_in(opts.key);
            key_ = Botan::PKCS8::load_key(key_in);
        }
        if (opts.ca)
            store_ = std::make_unique<Botan::Certificate_Store_In_Memory>(
                Botan::X509_Certificate(opts.ca));
    }

    // The library passes this list on as `trusted` to Callbacks::tls_verify_cert_chain, so an
    // empty one here also means that no chain is verified there. store_ keeps ownership of the
    // pointer.
    std::vector<Botan::Certificate_Store *> trusted_certificate_authorities(const std::string &type,
                                                                           const std::string &) override
    {
        // A server asks for a client certificate only when it has CAs for it.
        if (!store_ || (type == "tls-server" && !opts.verify_client))
            return {};
        return {store_.get()};
    }

    // The chain is given only when the loaded key's algorithm is among the types asked for. An RSA
    // key asked for with {"ECDSA"} yields an empty chain, which tells the library that this side
    // has no fitting certificate.
    std::vector<Botan::X509_Certificate> cert_chain(const std::vector<std::string> &key_types,
                                                    const std::string &type,
                                                    const std::string &hostname) override
    {
        if (type == "tls-server")
            sni_seen = hostname;
        if (!key_)
            return {};
        for (const auto &t : key_types)
            if (t == key_->algo_name())
                return chain_;
        return {};
    }

    Botan::Private_Key *private_key_for(const Botan::X509_Certificate &, const std::string &,
                                        const std::string &) override
    {
        return key_.get();
    }

    std::string psk_identity(const std::string &, const std::string &, const std::string &) override
    {
        return opts.psk_identity ? opts.psk_identity : "";
    }

    Botan::SymmetricKey psk(const std::string &type, const std::string &context,
                            const std::string &identity) override
    {
        // The library asks for its ticket and cookie keys here too.
        if (type == "tls-server" && (context == "session-ticket" || context == "dtls-cookie-secret"))
            return ticket_key_;
        // An identity that is not ours has to throw: an empty key returned in its place would be
        // taken as a real PSK.
        if (opts.psk_identity && identity == opts.psk_identity)
            return Botan::SymmetricKey(opts.psk_key, opts.psk_key_len);
        throw Botan::Invalid_Argument("unknown PSK identity " + identity);
    }

  private:
    // 32 random bytes, drawn once per run. A ticket issued on one connection can therefore be
    // opened on the next; a key per connection would turn each resumption by ticket into a full
    // handshake.
    Botan::SymmetricKey ticket_key_;
    std::vector<Botan::X509_Certificate> chain_;
    std::unique_ptr<Botan::Private_Key> key_;
    std::unique_ptr<Botan::Certificate_Store_In_Memory> store_;
};

// State of one connection. The library calls in while the channel handles received bytes or sends,
// and run and pump read received, peer_closed and master afterwards.
class Callbacks : public Botan::TLS::Callbacks {
  public:
    explicit Callbacks(int fd) : fd_(fd) {}

    void tls_emit_data(const uint8_t data[], size_t size) override
    {
        // One datagram per call for DTLS, as the library frames them.
        while (size) {
            const ssize_t n = ::send(fd_, data, size, 0);
            if (n < 0)
                throw Botan::System_Error("send", errno);
            data += n;
            size -= static_cast<size_t>(n);
        }
    }

    void tls_record_received(uint64_t, const uint8_t data[], size_t size) override
    {
        received.append(reinterpret_cast<const char *>(data), size);
    }

    // peer_closed tells an orderly end from a cut connection: pump stops on it, and the server
    // loop in run reports failure when the stream ended without it.
    void tls_alert(Botan::TLS::Alert alert) override
    {
        if (alert.type() == Botan::TLS::Alert::CLOSE_NOTIFY)
            peer_closed = true;
        else
            std::fprintf(stderr, "alert: %s\n", alert.type_string().c_str());
    }

    // Returning true lets the library store the session, without which a later connection has
    // nothing to resume. The master secret is kept for run's comparison between connections.
    bool tls_session_established(const Botan::TLS::Session &session) override
    {
        master = session.master_secret();
        return true;
    }

    void tls_verify_cert_chain(const std::vector<Botan::X509_Certificate> &chain,
                               const std::vector<std::shared_ptr<const Botan::OCSP::Response>> &ocsp,
                               const std::vector<Botan::Certificate_Store *> &trusted,
                               Botan::Usage_Type usage, const std::string &hostname,
                               const Botan::TLS::Policy &policy) override
    {
        // A client without --ca takes any server (the tests always give one).
        if (!trusted.empty())
            Botan::TLS::Callbacks::tls_verify_cert_chain(chain, ocsp, trusted, usage, hostname,
                                                         policy);
    }

    // The outer loop walks our own list, so our order decides: with "a", "b" configured and "b",
    // "a" offered, the answer is "a". Without a common entry the result is empty.
    std::string tls_server_choose_app_protocol(const std::vector<std::string> &offered) override
    {
        for (int i = 0; i < opts.alpn.count; i++)
            for (const auto &p : offered)
                if (p == opts.alpn.item[i])
                    return p;
        return "";
    }

    std::string received;
    bool peer_closed = false;
    Botan::secure_vector<uint8_t> master;

  private:
    int fd_;
};

// The set sorts its items and drops duplicates, so the order of the options is not carried into
// the policy: "SHA-256" and "AEAD" come out as "AEAD SHA-256".
std::string join(const std::set<std::string> &items)
{
    std::string s;
    for (const auto &i : items)
        s += (s.empty() ? "" : " ") + i;
    return s;
}

// Writes Botan's text policy format and lets Text_Policy parse it. A list that stays empty is not
// written, so the library's default holds for it. Suites are split into cipher, MAC, exchange and
// signature, and the parts are pooled: two suites may thus also allow a mix of their parts that
// was not named.
std::unique_ptr<Botan::TLS::Policy> make_policy()
{
    std::ostringstream t;
    // DTLS 1.0 counts as 11 and DTLS 1.2 as 12. With DTLS and a range of 11 to 12, both DTLS keys
    // become true and the three TLS keys false, because the transport does not match.
    const auto allow = [&](const char *key, int version, bool dtls) {
        const bool on = dtls == (opts.dtls != 0) && opts.min_version <= version &&
                        version <= opts.max_version;
        t << key << " = " << (on ? "true" : "false") << "\n";
    };
    // Refuses only a range that starts above TLS 1.2. A range of 12 to 13 goes on with 1.2, and
    // run caps the offered version to match.
    if (opts.min_version > 12)
        peer_unsupported("TLS 1.3");
    allow("allow_tls10", 10, false);
    allow("allow_tls11", 11, false);
    allow("allow_tls12", 12, false);
    allow("allow_dtls10", 11, true);
    allow("allow_dtls12", 12, true);
    std::set<std::string> ciphers, macs, kex, sigs, hashes, groups;
    for (int i = 0; i < opts.suites.count; i++) {
        const peer_suite *s = peer_suite_find(opts.suites.item[i]);
        // A null name in the table means that Botan has no counterpart. peer_unsupported must not
        // return, since the insert below would build a string from a null pointer.
        if (!s->botan_cipher)
            peer_unsupported(s->iana);
        ciphers.insert(s->botan_cipher);
        macs.insert(s->botan_mac);
        kex.insert(s->botan_kex);
        sigs.insert(s->botan_sig);
        // A static RSA exchange signs nothing itself, but the server's
        // certificate is chosen against the schemes a client offers.
        if (std::string(s->botan_kex) == "RSA")
            sigs.insert("RSA");
    }
    for (int i = 0; i < opts.sigalgs.count; i++) {
        const peer_sigalg *s = peer_sigalg_find(opts.sigalgs.item[i]);
        if (!s->botan_method)
            peer_unsupported(s->name);
        sigs.insert(s->botan_method);
        if (s->hash)
            hashes.insert(s->hash);
    }
    for (int i = 0; i < opts.groups.count; i++) {
        const peer_group *g = peer_group_find(opts.groups.item[i]);
        if (!g->botan)
            peer_unsupported(g->name);
        groups.insert(g->botan);
    }
    if (opts.min_version < 12 && ciphers.empty()) {
        // Before TLS 1.2 only the CBC suites exist.
        ciphers = {"AES-256/GCM", "AES-128/GCM", "ChaCha20Poly1305", "AES-256", "AES-128"};
        macs = {"AEAD", "SHA-256", "SHA-384", "SHA-1"};
    }
    // Naming the exchanges replaces the library's default list, so the certificate exchanges have
    // to stand beside the PSK ones.
    if (opts.psk_identity && kex.empty())
        kex = {"ECDH", "DH", "RSA", "PSK", "ECDHE_PSK"};
    const std::pair<const char *, const std::set<std::string> *> lists[] = {
        {"ciphers", &ciphers},           {"macs", &macs},
        {"key_exchange_methods", &kex},  {"signature_methods", &sigs},
        {"signature_hashes", &hashes},   {"key_exchange_groups", &groups},
    };
    for (const auto &l : lists)
        if (!l.second->empty())
            t << l.first << " = " << join(*l.second) << "\n";
    // The test certificates carry no revocation data.
    t << "require_cert_revocation_info = false\n";
    t << "require_client_certificate_authentication = " << (opts.verify_client ? "true" : "false")
      << "\n";
    std::istringstream in(t.str());
    return std::make_unique<Botan::TLS::Text_Policy>(in);
}

// Feeds the socket's bytes to the channel until `done` holds; false at the
// end of the stream. DTLS retransmits on its timer.
template <class Done>
bool pump(int fd, Botan::TLS::Channel &ch, Callbacks &cb, Done done)
{
    uint8_t buf[16384 + 2048];
    // done is tested before the closed state, so data that arrived together with the peer's
    // close_notify still counts.
    while (!done()) {
        if (cb.peer_closed || ch.is_closed())
            return false;
        pollfd p{fd, POLLIN, 0};
        // A stream waits without limit. DTLS wakes after 100 ms of silence, so that timeout_check
        // can resend a flight that was lost.
        if (::poll(&p, 1, opts.dtls ? 100 : -1) == 0) {
            ch.timeout_check();
            continue;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        ch.received_data(buf, static_cast<size_t>(n));
    }
    return true;
}

void after_handshake(Botan::TLS::Channel &ch)
{
    if (opts.server && !sni_seen.empty())
        std::printf("sni %s\n", sni_seen.c_str());
    if (opts.alpn.count && !ch.application_protocol().empty())
        std::printf("alpn %s\n", ch.application_protocol().c_str());
    if (opts.export_label) {
        // The library adds the context only when it is not empty.
        if (opts.export_has_context && opts.export_context_len == 0)
            peer_unsupported("an empty exporter context");
        const std::string context(reinterpret_cast<const char *>(opts.export_context),
                                  opts.export_context_len);
        const auto v = ch.key_material_export(opts.export_label, context,
                                              static_cast<size_t>(opts.export_length));
        peer_print_hex("exporter", v.begin(), v.size());
    }
    // stdout on a pipe is fully buffered: without the flush a waiting test would not see these
    // lines yet.
    std::fflush(stdout);
}

int run()
{
    Botan::AutoSeeded_RNG rng;
    Credentials creds(rng);
    const auto policy = make_policy();
    Botan::TLS::Session_Manager_In_Memory sessions(rng);
    int status = PEER_OK;
    if (opts.server) {
        const int listener = peer_listen(&opts);
        for (int c = 0; c < opts.connections; c++) {
            const int fd = peer_accept(&opts, listener);
            // Declared before the channel, which keeps a reference to it, so that the channel is
            // destroyed first.
            Callbacks cb(fd);
            Botan::TLS::Server server(cb, sessions, creds, *policy, rng, opts.dtls != 0);
            if (!pump(fd, server, cb, [&] { return server.is_active(); }))
                peer_fail("handshake", "the connection ended");
            after_handshake(server);
            // Echo until the client's close_notify.
            for (;;) {
                // Data can arrive in the same read as the client's last handshake message, so
                // received is looked at before waiting. Without the clear, pump would return at
                // once and the same bytes would be echoed again.
                if (!cb.received.empty()) {
                    server.send(cb.received);
                    cb.received.clear();
                }
                if (!pump(fd, server, cb, [&] { return !cb.received.empty(); }))
                    break;
            }
            if (!cb.peer_closed)
                status = PEER_FAILED;
            if (!server.is_closed())
                server.close();
            if (!opts.dtls)
                ::close(fd);
        }
        return status;
    }
    Botan::secure_vector<uint8_t> last_master;
    const std::vector<std::string> alpn(opts.alpn.item, opts.alpn.item + opts.alpn.count);
    // The highest version offered (TLS 1.3 is not spoken here).
    const int max = opts.max_version > 12 ? 12 : opts.max_version;
    // TLS 1.0 to 1.2 are 3.1 to 3.3 on the wire, so max - 9 is the minor number: 12 gives 3, 10
    // gives 1. DTLS has no 1.1, and a maximum of 11 means DTLS 1.0.
    const Botan::TLS::Protocol_Version version =
        opts.dtls ? Botan::TLS::Protocol_Version(max == 12 ? Botan::TLS::Protocol_Version::DTLS_V12
                                                           : Botan::TLS::Protocol_Version::DTLS_V10)
                  : Botan::TLS::Protocol_Version(3, static_cast<uint8_t>(max - 9));
    // The bound is inclusive: resume 2 makes three connections, one full and two that may resume.
    // The server information is the same in each round, which is how the stored session is found
    // in `sessions`.
    for (int c = 0; c <= opts.resume; c++) {
        const int fd = peer_connect(&opts);
        Callbacks cb(fd);
        Botan::TLS::Client client(cb, sessions, creds, *policy, rng,
                                  Botan::TLS::Server_Information(opts.sni ? opts.sni : "", 0),
                                  version, alpn);
        if (!pump(fd, client, cb, [&] { return client.is_active(); }))
            peer_fail("handshake", "the connection ended");
        // Up to TLS 1.2 a resumed session reuses its master secret, while a full handshake derives
        // a new one, so equal secrets prove the resumption.
        if (c > 0)
            std::printf("resumed %d\n", cb.master == last_master ? 1 : 0);
        last_master = cb.master;
        after_handshake(client);
        const std::string msg = opts.message;
        client.send(msg);
        // The echo may come in several records, so this waits for the full length. Its result can
        // be ignored: the comparison below also catches a connection that ended early.
        pump(fd, client, cb, [&] { return cb.received.size() >= msg.size(); });
        if (cb.received == msg) {
            std::printf("echo ok\n");
        } else {
            std::fprintf(stderr, "echo: got %zu bytes, not the message\n", cb.received.size());
            status = PEER_FAILED;
        }
        std::fflush(stdout);
        client.close();
        pump(fd, client, cb, [] { return false; }); // until the server's close_notify
        ::close(fd);
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    peer_parse(&opts, argc, argv);
    peer_require_only(&opts, "dtls suites groups sigalgs verify-client sni alpn psk tickets "
                             "resume export");
    try {
        return run();
    } catch (const std::exception &e) {
        // peer_fail must not return: main would run off its end, which in C++ means exit status 0.
        peer_fail("botan", e.what());
    }
}
