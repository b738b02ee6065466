// The TLS 1.3 key schedule against the RFC 8448 traces: the trace's
// handshake messages go into the transcript, its (EC)DHE shared secret or
// PSK into the schedule, and every secret, traffic key and IV, finished
// key, Finished value, resumption master secret and ticket PSK the RFC
// prints must come out, for the server and for the client of each trace.
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <map>

#include "hs_fixtures.h"

namespace {

using hs_test::Bytes;
using hs_test::Conn;
using hs_test::unhex;

// The values of a trace by step (the " (same as ...)" steps print none and
// take the other side's), and its handshake messages in order.
struct Rfc8448Trace {
    // A key looks like "client|calculate PSK binder". Steps with the same side and name share one
    // entry, so a later value under the same label replaces the earlier one.
    std::map<std::string, std::map<std::string, Bytes>> steps;  // "who|step" -> label -> value
    struct Message {
        std::string who, name;
        Bytes bytes;
    };
    // The order is that of the file, and run_side feeds the transcript in this order.
    std::vector<Message> messages;

    // Looks under the named side first and then under the other, because a value both sides share
    // may be printed once. A label found on neither side records a test failure and yields an
    // empty value, so the caller's comparison can still run.
    const Bytes &value(const std::string &who, const std::string &step, const std::string &label)
    {
        static const Bytes none;
        auto it = steps.find(who + "|" + step);
        if (it == steps.end() || it->second.count(label) == 0)
            it = steps.find(std::string(who == "client" ? "server" : "client") + "|" + step);
        if (it == steps.end() || it->second.count(label) == 0) {
            ADD_FAILURE() << "no " << label << " in " << step;
            return none;
        }
        // The reference stays valid while the trace lives, even when later lookups add entries,
        // because a std::map does not move its nodes.
        return it->second[label];
    }
    // Tells whether either side has the step at all; a step that printed no values counts too.
    bool has(const std::string &step) const
    {
        return steps.count("client|" + step) != 0 || steps.count("server|" + step) != 0;
    }
};

// Reads one trace in step order and fills both the value map and the message list. An unreadable
// file gives an empty trace, which run_side rejects at its start.
Rfc8448Trace load_rfc8448(const std::string &file)
{
    Rfc8448Trace t;
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/rfc8448/") + file);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the return is written out below.
    EXPECT_TRUE(f.good()) << file;
    if (!f.good())
        return t;
    const nlohmann::json doc = nlohmann::json::parse(f);
    for (const auto &step : doc["steps"]) {
        std::string name = step["step"].get<std::string>();
        const std::string who = step["who"].get<std::string>();
        // Cutting the suffix gives both sides the same step name, which the fallback in value()
        // depends on.
        const size_t same = name.find(" (same as");
        if (same != std::string::npos)
            name.resize(same);
        // The entry is created even if the step has no hex value, and has() then sees it.
        auto &vals = t.steps[who + "|" + name];
        for (const auto &v : step["values"])
            if (v.contains("hex"))
                vals[v["label"].get<std::string>()] = unhex(v["hex"].get<std::string>());
        // The prefix also matches "construct an", so message names with either article are taken.
        // The first value of such a step is the message itself.
        const std::string kConstruct = "construct a";
        if (name.rfind(kConstruct, 0) == 0 && name.find("handshake message") != std::string::npos
            && !step["values"].empty())
            t.messages.push_back(
                {who, name, unhex(step["values"][0]["hex"].get<std::string>())});
        // A message printed in part (the ClientHello before its binders)
        // is completed from the record that carried it.
        if (name == "send handshake record" && vals.count("payload") != 0) {
            const Bytes &payload = vals["payload"];
            for (auto &m : t.messages) {
                const Bytes &b = m.bytes;
                if (m.who != who || b.size() < 4)
                    continue;
                // The header is a type byte and a three-byte length: 01 00 01 fc means 508 body
                // bytes, so the full message has 512.
                const size_t full = 4 + (((size_t)b[1] << 16) | ((size_t)b[2] << 8) | b[3]);
                // Only a message that is too short and matches the start of the payload is
                // completed. Once completed it is no longer short, so later records leave it
                // alone.
                if (b.size() < full && payload.size() >= full
                    && std::equal(b.begin(), b.end(), payload.begin()))
                    m.bytes.assign(payload.begin(), payload.begin() + (long)full);
            }
        }
    }
    return t;
}

// Tells a real PSK from the all-zero input of a handshake without one. An empty value counts as
// zero too.
bool zero(const Bytes &b)
{
    for (unsigned char c : b)
        if (c != 0)
            return false;
    return true;
}

// These two say whose keys are meant, not which side installs them; keys_flags works out the
// direction from that.
constexpr int kClientKeys = SSL3_CC_CLIENT;
constexpr int kServerKeys = SSL3_CC_SERVER;

// The flags that install one side's keys on this connection: write when
// the keys are this side's own, read otherwise.
int keys_flags(bool server, int whose, int kind)
{
    // For a client installing the server's keys, true == false gives false, so the result is
    // SSL3_CC_CLIENT with SSL3_CC_READ. A server installing the same keys gets SSL3_CC_SERVER with
    // SSL3_CC_WRITE.
    const bool own = (whose == kServerKeys) == server;
    return (server ? SSL3_CC_SERVER : SSL3_CC_CLIENT) | (own ? SSL3_CC_WRITE : SSL3_CC_READ)
           | kind;
}

// Runs one side through the trace and compares every value it derives.
void run_side(const std::string &file, bool server)
{
    SCOPED_TRACE(file + (server ? " as server" : " as client"));
    Rfc8448Trace t = load_rfc8448(file);
    ASSERT_FALSE(t.messages.empty());
    Conn c(TLS_method(), server, "TLS_AES_128_GCM_SHA256");
    SSL_CONNECTION *s = c.sc;
    ASSERT_EQ(c.prepare(), 1);
    tsrn_hs_keys &h = c.hs();
    const std::string me = server ? "server" : "client";
    const size_t n = c.hashlen();
    // The suite is fixed to a SHA-256 one, so each secret in these traces is 32 bytes long.
    ASSERT_EQ(n, 32u);

    // Installs keys and checks the secret the layer received, its key and IV.
    auto install = [&](int whose, int kind, const std::string &secret_step,
                       const std::string &keys_step) {
        SCOPED_TRACE(keys_step);
        const size_t before = c.layers.size();
        ASSERT_EQ(tls13_change_cipher_state(s, keys_flags(server, whose, kind)), 1);
        // This must hold before back() is used, or the checks below would look at an older layer.
        ASSERT_EQ(c.layers.size(), before + 1);
        const hs_test::Layer &l = c.layers.back();
        EXPECT_EQ(l.secret, t.value(me, secret_step, "expanded"));
        // The keys as their owner writes them, else as the peer reads them.
        const std::string owner = whose == kServerKeys ? "server" : "client";
        const std::string peer = whose == kServerKeys ? "client" : "server";
        std::string read_step = keys_step;
        // The first 12 characters are "derive write", so "derive write traffic keys for handshake
        // data" becomes "derive read traffic keys for handshake data".
        read_step.replace(0, 12, "derive read");
        // A trace may print a key only where the peer derives it for reading. The lookup with []
        // adds an empty entry when the owner's step is absent, which value() steps over because it
        // checks the label as well.
        const bool by_owner = t.steps[owner + "|" + keys_step].count("key expanded") != 0;
        EXPECT_EQ(l.key, by_owner ? t.value(owner, keys_step, "key expanded")
                                  : t.value(peer, read_step, "key expanded"));
        EXPECT_EQ(l.iv, by_owner ? t.value(owner, keys_step, "iv expanded")
                                 : t.value(peer, read_step, "iv expanded"));
        EXPECT_EQ(l.taglen, 16u);
        // Direction 1 is writing and 0 reading, by the same test of ownership as in keys_flags.
        EXPECT_EQ(l.direction, ((whose == kServerKeys) == server) ? 1 : 0);
    };
    // Computes the Finished value over the transcript as it stands, then compares it with the
    // calculated value in the trace and with the message that carried it.
    auto check_finished = [&](const Bytes &msg, bool server_fin) {
        const SSL3_ENC_METHOD *enc = s->ssl.method->enc;
        const char *label = server_fin ? enc->server_finished_label : enc->client_finished_label;
        const size_t llen = server_fin ? enc->server_finished_label_len : enc->client_finished_label_len;
        unsigned char out[TSRN_MAX_HANDSHAKE_HASH];
        ASSERT_EQ(tls13_final_finish_mac(s, label, llen, out), n);
        const std::string who = server_fin ? "server" : "client";
        EXPECT_EQ(Bytes(out, out + n), t.value(who, "calculate finished \"tls13 finished\"", "finished"));
        // The first 4 bytes are the handshake header; the rest is the Finished value.
        EXPECT_EQ(Bytes(out, out + n), Bytes(msg.begin() + 4, msg.end()));
        EXPECT_EQ(c.bytes(server_fin ? h.server_finished_secret : h.client_finished_secret),
                  t.value(who, "calculate finished \"tls13 finished\"", "expanded"));
    };

    ASSERT_EQ(ssl3_init_finished_mac(s), 1);
    const Bytes &psk = t.value(me, "extract secret \"early\"", "IKM");
    // Without a PSK the trace prints a zero input. The call then gets a null pointer but keeps the
    // length, so this path of the library is tested as well.
    ASSERT_EQ(tls13_generate_secret(s, c.md(), nullptr, zero(psk) ? nullptr : psk.data(),
                                    psk.size(), h.early_secret),
              1);
    EXPECT_EQ(c.bytes(h.early_secret), t.value(me, "extract secret \"early\"", "secret"));

    const std::string kBinder = "calculate PSK binder";
    if (t.has(kBinder)) {
        // The resumption binder key and its finished key.
        unsigned char empty[EVP_MAX_MD_SIZE], binder_key[TSRN_HS_SECRET_MAX], fin[TSRN_HS_SECRET_MAX];
        unsigned int el = 0;
        // The binder key is derived over the hash of an empty transcript, not over the
        // ClientHello.
        ASSERT_EQ(EVP_Digest_oneshot("", 0, empty, &el, c.md(), nullptr), 1);
        ASSERT_EQ(tls13_hkdf_expand(s, c.md(), h.early_secret,
                                    reinterpret_cast<const unsigned char *>("res binder"), 10,
                                    empty, el, binder_key, n, 1),
                  1);
        // The trace calls the binder key PRK here because it is the input to the finished-key
        // expansion, whose output is the "expanded" value below.
        EXPECT_EQ(Bytes(binder_key, binder_key + n), t.value(me, kBinder, "PRK"));
        ASSERT_EQ(tls13_derive_finished_key(s, c.md(), binder_key, fin, n), 1);
        EXPECT_EQ(Bytes(fin, fin + n), t.value(me, kBinder, "expanded"));
    }
    // A retry shows as ClientHello, ServerHello, ClientHello, since a HelloRetryRequest has the
    // form of a ServerHello. In the other traces the third message is not a ClientHello.
    const bool hrr = t.messages.size() > 1 && t.messages[1].name.find("ServerHello") != std::string::npos
                     && t.messages[2].name.find("ClientHello") != std::string::npos;
    // Read before any keys are installed, because install can add empty entries to the steps and
    // has() would count them.
    const bool early = t.has("derive write traffic keys for early application data");
    size_t hello_seen = 0;
    for (size_t i = 0; i < t.messages.size(); i++) {
        const auto &m = t.messages[i];
        const bool is_ch = m.name.find("ClientHello") != std::string::npos;
        const bool is_sh = m.name.find("ServerHello") != std::string::npos;
        const bool is_fin = m.name.find("Finished handshake") != std::string::npos;
        // A Finished value covers the messages before it, so the check comes before this message
        // joins the transcript.
        if (is_fin)
            check_finished(m.bytes, m.who == "server");
        // hello_seen is still 0 only at the first ServerHello, which in this trace is the retry
        // request.
        if (hrr && is_sh && hello_seen == 0) {
            // The first ClientHello gives way to a message_hash message
            // before the HelloRetryRequest joins the transcript.
            unsigned char hash[TSRN_MAX_HANDSHAKE_HASH];
            size_t hl = 0;
            ASSERT_EQ(ssl3_digest_cached_records(s, 0), 1);
            ASSERT_EQ(ssl_handshake_hash(s, hash, sizeof(hash), &hl), 1);
            // Starting over empties the transcript, so the hash of the first ClientHello must
            // already have been taken.
            ASSERT_EQ(ssl3_init_finished_mac(s), 1);
            // With SHA-256 the length bytes are 0, 0, 32, and the 32-byte hash follows as the
            // body.
            const unsigned char header[4] = {SSL3_MT_MESSAGE_HASH, 0, 0, (unsigned char)hl};
            ASSERT_EQ(ssl3_finish_mac(s, header, 4), 1);
            ASSERT_EQ(ssl3_finish_mac(s, hash, hl), 1);
        }
        ASSERT_EQ(ssl3_finish_mac(s, m.bytes.data(), m.bytes.size()), 1) << m.name;
        // The early secrets are derived over the transcript with the ClientHello in it, so this
        // comes after the message is added.
        if (is_ch && early) {
            install(kClientKeys, SSL3_CC_EARLY, "derive secret \"tls13 c e traffic\"",
                    "derive write traffic keys for early application data");
            EXPECT_EQ(c.layers.back().level, RL_LEVEL_EARLY);
            EXPECT_EQ(c.bytes(h.early_exporter_master_secret),
                      t.value(me, "derive secret \"tls13 e exp master\"", "expanded"));
        }
        // The count goes up only for a ServerHello, as the && stops earlier for other messages.
        // With a retry the first one makes it 1, not 2, so the secrets wait for the real
        // ServerHello.
        if (is_sh && ++hello_seen == (hrr ? 2u : 1u)) {
            // Both handshake traffic secrets cover the messages up to here, so the hash is saved
            // before more are added.
            ASSERT_EQ(tls13_save_handshake_hash(s), 1);
            const Bytes &dhe = t.value(me, "extract secret \"handshake\"", "IKM");
            ASSERT_EQ(tls13_derive_handshake_secret(s, dhe.data(), dhe.size()), 1);
            EXPECT_EQ(c.bytes(h.handshake_secret), t.value(me, "extract secret \"handshake\"", "secret"));
            size_t ms_len = 0;
            ASSERT_EQ(tls13_generate_master_secret(s, h.master_secret, h.handshake_secret, n, &ms_len), 1);
            EXPECT_EQ(ms_len, n);
            EXPECT_EQ(c.bytes(h.master_secret), t.value(me, "extract secret \"master\"", "secret"));
            install(kServerKeys, SSL3_CC_HANDSHAKE, "derive secret \"tls13 s hs traffic\"",
                    "derive write traffic keys for handshake data");
            EXPECT_EQ(c.layers.back().level, RL_LEVEL_HANDSHAKE);
            install(kClientKeys, SSL3_CC_HANDSHAKE, "derive secret \"tls13 c hs traffic\"",
                    "derive write traffic keys for handshake data");
        }
        if (is_fin && m.who == "server") {
            // Application traffic secrets cover the transcript only up to the server's Finished.
            // The client's application keys are installed later, after more messages have been
            // hashed, and need this saved value.
            ASSERT_EQ(tls13_save_server_finished_hash(s), 1);
            install(kServerKeys, SSL3_CC_APPLICATION, "derive secret \"tls13 s ap traffic\"",
                    "derive write traffic keys for application data");
            EXPECT_EQ(c.layers.back().level, RL_LEVEL_APPLICATION);
            EXPECT_EQ(c.bytes(h.exporter_master_secret),
                      t.value(me, "derive secret \"tls13 exp master\"", "expanded"));
        }
        if (is_fin && m.who == "client") {
            install(kClientKeys, SSL3_CC_APPLICATION, "derive secret \"tls13 c ap traffic\"",
                    "derive write traffic keys for application data");
            // Unlike the traffic secrets, the resumption master secret covers the client's
            // Finished too, so it can be checked only now.
            EXPECT_EQ(c.bytes(h.resumption_master_secret),
                      t.value(me, "derive secret \"tls13 res master\"", "expanded"));
        }
    }
    const std::string kTicket = "generate resumption secret \"tls13 resumption\"";
    if (t.has(kTicket)) {
        // The trace lists the ticket nonce under "hash", as it takes the place of the transcript
        // hash in the expansion.
        const Bytes &nonce = t.value(me, kTicket, "hash");
        unsigned char psk_out[TSRN_HS_SECRET_MAX];
        ASSERT_EQ(tls13_hkdf_expand(s, c.md(), h.resumption_master_secret,
                                    reinterpret_cast<const unsigned char *>("resumption"), 10,
                                    nonce.data(), nonce.size(), psk_out, n, 1),
                  1);
        EXPECT_EQ(Bytes(psk_out, psk_out + n), t.value(me, kTicket, "expanded"));
    }
    // Two handshake and two application layers, plus one for early data where the trace has it.
    EXPECT_EQ(c.layers.size(), early ? 5u : 4u);
}

TEST(Rfc8448Schedule, EveryTraceBothSides)
{
    // Ten runs, five traces with two sides each. A failed ASSERT returns from run_side only, so
    // the remaining runs still take place.
    for (const char *file :
         {"rfc8448-s3-simple-1-rtt-handshake.json", "rfc8448-s4-resumed-0-rtt-handshake.json",
          "rfc8448-s5-helloretryrequest.json", "rfc8448-s6-client-authentication.json",
          "rfc8448-s7-compatibility-mode.json"})
        for (bool server : {true, false})
            run_side(file, server);
}

}  // namespace
