// Resumption under Encrypted ClientHello: the ticket of an ECH handshake is
// offered again inside the inner hello (its binder over the inner hello,
// after a HelloRetryRequest over the inner transcript), while the outer hello
// carries only random identities and binders of the same sizes; early data
// is keyed by the inner hello's PSK.
#include <gtest/gtest.h>

#include <string>

#include "ech_pair.h"
#include "session/ssl_sess_local.h"

namespace {

using namespace ech_pair;

const std::string kEchEarly = "early words under ECH";

// The identities and binders of a pre_shared_key extension value.
struct PskOffer {
    std::vector<EchHsBytes> identities;
    std::vector<uint32_t> ages;
    std::vector<EchHsBytes> binders;
};

PskOffer parse_psk_offer(const EchHsBytes &v)
{
    PskOffer o;
    size_t pos = 2;
    const size_t ids_end = 2 + ((v[0] << 8) | v[1]);
    while (pos + 2 <= ids_end) {
        const size_t l = (v[pos] << 8) | v[pos + 1];
        o.identities.emplace_back(v.begin() + static_cast<long>(pos + 2),
                                  v.begin() + static_cast<long>(pos + 2 + l));
        pos += 2 + l;
        o.ages.push_back((uint32_t{v[pos]} << 24) | (uint32_t{v[pos + 1]} << 16)
                         | (uint32_t{v[pos + 2]} << 8) | v[pos + 3]);
        pos += 4;
    }
    pos += 2;
    while (pos < v.size()) {
        const size_t l = v[pos];
        o.binders.emplace_back(v.begin() + static_cast<long>(pos + 1),
                               v.begin() + static_cast<long>(pos + 1 + l));
        pos += 1 + l;
    }
    return o;
}

struct EchResumeCase {
    const char *name;
    const char *groups;  // the resuming server's groups (P-384: a HelloRetryRequest)
    bool early;          // the client sends early data
    bool refuse_early;   // the resuming server takes none (nor the single-use ticket)
};

class EchResume : public EchPairTest, public ::testing::WithParamInterface<EchResumeCase> {};

TEST_P(EchResume, TicketOfferedInsideTheInnerHello)
{
    const EchResumeCase &c = GetParam();
    EchStores st;
    ASSERT_TRUE(st.ok());
    EchPair p("ech-inner-leaf");
    ASSERT_TRUE(p.ready());
    // Early data makes the server's tickets single-use entries of its cache
    // (the first pair was made before the limit: it takes it too).
    if (c.early) {
        ASSERT_EQ(SSL_CTX_set_max_early_data(p.sctx, 1024), 1);
        ASSERT_EQ(SSL_set_max_early_data(p.server, 1024), 1);
    }
    ASSERT_TRUE(p.attach(st));
    ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1)
        << ERR_reason_error_string(ERR_peek_error());
    ASSERT_EQ(p.cc()->exts.ech.success, 1);
    SSL_SESSION *sess = SSL_get1_session(p.client);
    ASSERT_NE(sess, nullptr);
    ASSERT_NE(sess->tick, nullptr);
    const EchHsBytes ticket(sess->tick, sess->tick + sess->ticklen);

    ASSERT_TRUE(p.new_objects());
    ASSERT_TRUE(p.attach(st));
    ASSERT_EQ(SSL_set_session(p.client, sess), 1);
    SSL_SESSION_free(sess);
    if (c.groups != nullptr) {
        ASSERT_EQ(SSL_set1_groups_list(p.server, c.groups), 1);
    }
    if (c.refuse_early) {
        // The early records, under the inner hello's keys, are skipped.
        ASSERT_EQ(SSL_set_max_early_data(p.server, 0), 1);
        size_t n = 0;
        ASSERT_EQ(SSL_write_early_data(p.client, kEchEarly.data(), kEchEarly.size(), &n), 1);
        ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1)
            << ERR_reason_error_string(ERR_peek_error());
        EXPECT_EQ(SSL_get_early_data_status(p.client), SSL_EARLY_DATA_REJECTED);
        EXPECT_EQ(SSL_get_early_data_status(p.server), SSL_EARLY_DATA_REJECTED);
    } else if (c.early) {
        size_t n = 0;
        ASSERT_EQ(SSL_write_early_data(p.client, kEchEarly.data(), kEchEarly.size(), &n), 1)
            << ERR_reason_error_string(ERR_peek_error());
        char buf[128];
        size_t got = 0;
        ASSERT_EQ(SSL_read_early_data(p.server, buf, sizeof(buf), &got), SSL_READ_EARLY_DATA_SUCCESS)
            << ERR_reason_error_string(ERR_peek_error());
        EXPECT_EQ(std::string(buf, got), kEchEarly);
        ASSERT_EQ(SSL_connect(p.client), 1) << ERR_reason_error_string(ERR_peek_error());
        EXPECT_EQ(SSL_read_early_data(p.server, buf, sizeof(buf), &got), SSL_READ_EARLY_DATA_FINISH);
        ASSERT_EQ(SSL_accept(p.server), 1);
        EXPECT_EQ(SSL_get_early_data_status(p.client), SSL_EARLY_DATA_ACCEPTED);
        EXPECT_EQ(SSL_get_early_data_status(p.server), SSL_EARLY_DATA_ACCEPTED);
    } else {
        ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1)
            << ERR_reason_error_string(ERR_peek_error());
    }
    EXPECT_EQ(p.sc()->hit, c.refuse_early ? 0 : 1);
    EXPECT_EQ(p.cc()->hit, c.refuse_early ? 0 : 1);
    EXPECT_EQ(p.sc()->exts.ech.success, 1);
    EXPECT_EQ(p.cc()->exts.ech.success, 1);
    EXPECT_STREQ(p.sc()->hostname, "inner.example");
    EXPECT_EQ(p.sc()->hello_retry_request != SSL_HRR_NONE, c.groups != nullptr);
    EXPECT_TRUE(exchange_data(p.client, p.server));

    // Every outer hello offers one identity as long as the ticket, with a
    // binder of the digest's size, but neither the ticket nor the real
    // binder appears on the wire.
    ASSERT_EQ(p.log.hellos.size(), c.groups != nullptr ? 2u : 1u);
    const tsrn_ext_ech_state &ce = p.cc()->exts.ech;
    ASSERT_NE(ce.innerch, nullptr);
    const EchHsBytes inner(ce.innerch, ce.innerch + ce.innerch_len);
    bool in_found = false;
    const PskOffer real = parse_psk_offer(hello_ext(inner, TLSEXT_TYPE_psk, &in_found));
    ASSERT_TRUE(in_found);
    ASSERT_EQ(real.identities.size(), 1u);
    EXPECT_EQ(real.identities[0], ticket);
    for (const EchHsBytes &outer : p.log.hellos) {
        bool found = false;
        const PskOffer o = parse_psk_offer(hello_ext(outer, TLSEXT_TYPE_psk, &found));
        ASSERT_TRUE(found);
        ASSERT_EQ(o.identities.size(), 1u);
        ASSERT_EQ(o.binders.size(), 1u);
        EXPECT_EQ(o.identities[0].size(), ticket.size());
        EXPECT_NE(o.identities[0], ticket);
        EXPECT_NE(o.ages[0], real.ages[0]);
        EXPECT_EQ(o.binders[0].size(), 32u);
        EXPECT_NE(o.binders[0], real.binders[0]);
        const std::string wire(outer.begin(), outer.end());
        EXPECT_EQ(wire.find(std::string(ticket.begin(), ticket.end())), std::string::npos);
        bool early_found = false;
        (void)hello_ext(outer, TLSEXT_TYPE_early_data, &early_found);
        EXPECT_EQ(early_found, c.early && &outer == &p.log.hellos.front());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EchResume,
                         ::testing::Values(EchResumeCase{"resumed", nullptr, false, false},
                                           EchResumeCase{"after_hrr", "P-384", false, false},
                                           EchResumeCase{"early_data", nullptr, true, false},
                                           EchResumeCase{"early_data_refused", nullptr, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
