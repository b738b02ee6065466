// The session object: defaults, the saturating expiry, the length limits of
// the setters, copies with and without the ticket, references, the
// attachment to a connection and a fresh session for a handshake.
#include <gtest/gtest.h>

#include <string>

#include "alloc_hooks.h"
#include "err_queue.h"
#include "session_fixtures.h"

namespace {

using sess_test::Bytes;
using sess_test::Endpoint;
using tsrn_test::has_error;

TEST(SessionObject, NewSessionHasTheDefaults)
{
    // A lower bound for the creation time, which the constructor takes from the clock.
    const TSRN_TIME before = tsrn_time_now();
    SSL_SESSION *s = SSL_SESSION_new();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->timeout, 304 * TSRN_TIME_SECOND);
    EXPECT_EQ(s->verify_result, 1);
    EXPECT_EQ(s->max_fragment_len_mode, 255);
    EXPECT_EQ(s->references, 1);
    EXPECT_GE(s->time, before);
    EXPECT_EQ(s->calc_timeout, s->time + s->timeout);
    // A new session has neither an id nor a ticket to be found by.
    EXPECT_FALSE(SSL_SESSION_is_resumable(s));
    EXPECT_EQ(SSL_SESSION_get_time(s), (long)(s->time / TSRN_TIME_SECOND));
    EXPECT_EQ(SSL_SESSION_get_time(nullptr), 0);
    SSL_SESSION_free(s);
}

TEST(SessionObject, ExpirySaturatesAtTheLargestValue)
{
    // The second row overflows and is clamped, the third reaches the maximum exactly, and the
    // fourth stops one short of it, so clamping must not begin too early. A sum that wrapped
    // instead would be a small number, and a long-lived session would look long expired.
    struct Row {
        TSRN_TIME time, timeout, expiry;
    } rows[] = {
        {10, 5, 15},
        {TSRN_TIME_INFINITE - 10, 304 * TSRN_TIME_SECOND, TSRN_TIME_INFINITE},
        {TSRN_TIME_INFINITE - 10, 10, TSRN_TIME_INFINITE},
        {TSRN_TIME_INFINITE - 10, 9, TSRN_TIME_INFINITE - 1},
        {TSRN_TIME_INFINITE, TSRN_TIME_INFINITE, TSRN_TIME_INFINITE},
    };
    SSL_SESSION *s = SSL_SESSION_new();
    ASSERT_NE(s, nullptr);
    for (const Row &r : rows) {
        s->time = r.time;
        s->timeout = r.timeout;
        ssl_session_calculate_timeout(s);
        EXPECT_EQ(s->calc_timeout, r.expiry) << r.time << " + " << r.timeout;
    }
    SSL_SESSION_free(s);
}

TEST(SessionObject, SettersKeepTheirLimits)
{
    SSL_SESSION *s = SSL_SESSION_new();
    ASSERT_NE(s, nullptr);
    // One value at each limit and one a single byte over it.
    const Bytes id32(32, 0x11), id33(33, 0x22), key512(512, 0x33), key513(513, 0x44);

    ASSERT_EQ(SSL_SESSION_set1_id(s, id32.data(), 32), 1);
    ERR_clear_error();
    // The refused id must leave the earlier one in place, which is read back through
    // SSL_SESSION_get_id below.
    EXPECT_EQ(SSL_SESSION_set1_id(s, id33.data(), 33), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_SSL_SESSION_ID_TOO_LONG));
    unsigned int len = 0;
    const unsigned char *got = SSL_SESSION_get_id(s, &len);
    EXPECT_EQ(Bytes(got, got + len), id32);
    // The length pointer is optional, and the result points into the session rather than at a
    // copy.
    EXPECT_EQ(SSL_SESSION_get_id(s, nullptr), s->session_id);
    // The session's own buffer is not copied onto itself.
    EXPECT_EQ(SSL_SESSION_set1_id(s, s->session_id, 4), 1);
    EXPECT_EQ(s->session_id_length, 4u);

    ASSERT_EQ(SSL_SESSION_set1_master_key(s, key512.data(), 512), 1);
    ERR_clear_error();
    EXPECT_EQ(SSL_SESSION_set1_master_key(s, key513.data(), 513), 0);
    // Unlike the id setter, the key setter refuses without queueing an error; the queue was
    // cleared just before, so an empty one proves it.
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(s->master_key_length, 512u);
    EXPECT_EQ(Bytes(s->master_key, s->master_key + 512), key512);

    const char app[] = "appdata";
    // sizeof counts the terminating NUL, so the stored copy can be read back as a C string.
    ASSERT_EQ(SSL_SESSION_set1_ticket_appdata(s, app, sizeof(app)), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s->ticket_appdata)), app);
    // Null data clears the field and counts as success; the length of 5 is ignored and 0 is
    // stored.
    EXPECT_EQ(SSL_SESSION_set1_ticket_appdata(s, nullptr, 5), 1);
    EXPECT_EQ(s->ticket_appdata, nullptr);
    EXPECT_EQ(s->ticket_appdata_len, 0u);
    SSL_SESSION_free(s);
}

TEST(SessionObject, ResumableNeedsAnIdOrATicket)
{
    SSL_SESSION *s = SSL_SESSION_new();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(SSL_SESSION_is_resumable(s));
    // The length alone decides: there is no ticket buffer behind it. It goes back to 0 below so
    // that the id is tested by itself.
    s->ticklen = 1;
    EXPECT_TRUE(SSL_SESSION_is_resumable(s));
    EXPECT_TRUE(SSL_SESSION_has_ticket(s));
    s->ticklen = 0;
    s->session_id_length = 1;
    EXPECT_TRUE(SSL_SESSION_is_resumable(s));
    // This flag overrides an id that would otherwise be enough.
    s->not_resumable = 1;
    EXPECT_FALSE(SSL_SESSION_is_resumable(s));
    SSL_SESSION_free(s);
}

// A session with five separately allocated buffers and both flags set, so a copy that shares a
// buffer or mishandles a flag is noticed. The caller owns the one reference.
SSL_SESSION *rich_session()
{
    SSL_SESSION *s = sess_test::session_with(TLS1_2_VERSION, Bytes(32, 0x5A));
    s->hostname = TSRN_strndup("example.test", 12);
    s->psk_identity = TSRN_strndup("client", 6);
    s->srp_username = TSRN_strndup("user", 4);
    s->tick = static_cast<unsigned char *>(TSRN_memdup("TICKET", 6));
    s->ticklen = 6;
    s->tick_lifetime_hint = 7200;
    s->alpn_selected = static_cast<unsigned char *>(TSRN_memdup("h2", 2));
    s->alpn_selected_len = 2;
    s->not_resumable = 1;
    s->ext_psk = 1;
    return s;
}

TEST(SessionObject, CopiesOwnTheirBuffers)
{
    SSL_SESSION *src = rich_session();
    ASSERT_NE(src, nullptr);
    for (int ticket : {0, 1}) {
        SCOPED_TRACE(ticket);
        SSL_SESSION *c = ssl_session_dup(src, ticket);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->references, 1);
        EXPECT_EQ(c->owner, nullptr);
        // The addresses must differ: the copy is freed at the end of each pass while the source is
        // used again, so a shared buffer would be released twice.
        EXPECT_NE(c->hostname, src->hostname);
        EXPECT_STREQ(c->hostname, "example.test");
        EXPECT_STREQ(c->psk_identity, "client");
        EXPECT_STREQ(c->srp_username, "user");
        EXPECT_NE(c->alpn_selected, src->alpn_selected);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(c->alpn_selected), 2), "h2");
        // ssl_session_dup clears both flags although the source has them set.
        EXPECT_EQ(c->not_resumable, 0);
        EXPECT_EQ(c->ext_psk, 0);
        if (ticket) {
            ASSERT_NE(c->tick, nullptr);
            EXPECT_NE(c->tick, src->tick);
            EXPECT_EQ(c->ticklen, 6u);
            EXPECT_EQ(c->tick_lifetime_hint, 7200u);
        } else {
            EXPECT_EQ(c->tick, nullptr);
            EXPECT_EQ(c->ticklen, 0u);
            // Without the ticket its lifetime hint goes too, not just the buffer and its length.
            EXPECT_EQ(c->tick_lifetime_hint, 0u);
        }
        SSL_SESSION_free(c);
    }
    // The inner copy keeps the two flags.
    SSL_SESSION *inner = ssl_session_dup_intern(src, 1);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->not_resumable, 1);
    EXPECT_EQ(inner->ext_psk, 1);
    SSL_SESSION_free(inner);
    SSL_SESSION_free(src);
}

// Every allocation of a copy fails in turn: the copy is refused and nothing
// is left allocated.
TEST(SessionObject, FailedCopiesLeaveNothingBehind)
{
    SSL_SESSION *src = rich_session();
    ASSERT_NE(src, nullptr);
    const auto sweep = tsrn_test::alloc_fail_sweep_threads(
        [&] {
            SSL_SESSION *c = SSL_SESSION_dup(src);
            // A null result is acceptable only when an allocation was made to fail in this run;
            // otherwise the copy has to succeed.
            if (!tsrn_test::alloc_fail_hit()) {
                EXPECT_NE(c, nullptr);
            }
            SSL_SESSION_free(c);
        },
        100);
    // Guards against a sweep that hardly failed anything. The new record and the five buffers of
    // rich_session already account for six allocations.
    EXPECT_GT(sweep.failed_runs, 5);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(sweep.leaks.empty()) << sweep.leaks.front();
    SSL_SESSION_free(src);
}

TEST(SessionObject, LastReferenceWipesTheRecord)
{
    const Bytes key(48, 0xC3);
    // Tracking covers the whole life of the session, from before its allocation until after its
    // last release, and stops before the results are examined.
    tsrn_test::alloc_track(true);
    SSL_SESSION *s = rich_session();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SSL_SESSION_set1_master_key(s, key.data(), key.size()), 1);
    ASSERT_EQ(SSL_SESSION_up_ref(s), 1);
    SSL_SESSION_free(s);
    // Reading the session after a free is valid here because the extra reference keeps it alive;
    // the next free is the one that wipes it.
    EXPECT_EQ(s->references, 1);
    SSL_SESSION_free(s);
    tsrn_test::alloc_track(false);
    int records = 0;
    for (const auto &b : tsrn_test::alloc_released_take()) {
        // The record is recognised by its size alone, among the released string and key buffers.
        if (b.size == sizeof(SSL_SESSION)) {
            records++;
            EXPECT_TRUE(b.zero) << "a released session record holds data";
        }
    }
    // Without this count the loop would pass even if no record had been seen.
    EXPECT_EQ(records, 1);
}

TEST(SessionObject, ConnectionHoldsOneReference)
{
    Endpoint e;
    ASSERT_NE(e.sc, nullptr);
    EXPECT_EQ(SSL_get0_session(e.ssl), nullptr);
    EXPECT_EQ(SSL_get1_session(e.ssl), nullptr);
    SSL_SESSION *a = sess_test::session_with(TLS1_2_VERSION, Bytes(8, 1));
    SSL_SESSION *b = sess_test::session_with(TLS1_2_VERSION, Bytes(8, 2));
    // A value other than the defaults 0 and 1, so finding it on the connection shows it was copied
    // from the session.
    a->verify_result = 19;
    ASSERT_EQ(SSL_set_session(e.ssl, a), 1);
    // One reference is the test's and one the connection's. SSL_get0_session adds none, while
    // SSL_get1_session makes it three and needs its own free.
    EXPECT_EQ(a->references, 2);
    EXPECT_EQ(e.sc->verify_result, 19);
    EXPECT_EQ(SSL_get0_session(e.ssl), a);
    SSL_SESSION *got = SSL_get1_session(e.ssl);
    EXPECT_EQ(got, a);
    EXPECT_EQ(a->references, 3);
    SSL_SESSION_free(got);
    // Replacing the session gives back the connection's reference to the old one, so a returns to
    // 1 as b rises to 2.
    ASSERT_EQ(SSL_set_session(e.ssl, b), 1);
    EXPECT_EQ(a->references, 1);
    EXPECT_EQ(b->references, 2);
    ASSERT_EQ(SSL_set_session(e.ssl, nullptr), 1);
    EXPECT_EQ(b->references, 1);
    EXPECT_EQ(SSL_get0_session(e.ssl), nullptr);
    SSL_SESSION_free(a);
    SSL_SESSION_free(b);
}

TEST(SessionObject, NewSessionForAHandshake)
{
    // An id is made only when it is asked for and the version is below TLS 1.3: the last row asks
    // for one and still gets length 0. Its zero context timeout selects the method's default
    // instead.
    struct Row {
        int version;
        int want_id;
        TSRN_TIME ctx_timeout;
        bool extms;
        size_t id_len;
    } rows[] = {
        {TLS1_2_VERSION, 1, 60 * TSRN_TIME_SECOND, true, 32},
        {TLS1_2_VERSION, 0, 60 * TSRN_TIME_SECOND, false, 0},
        {TLS1_3_VERSION, 1, 0, false, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.version);
        // A new connection for each row, so no flag or session carries over; the destructor
        // releases it.
        Endpoint e(TLS_method(), r.version);
        ASSERT_NE(e.sc, nullptr);
        e.ctx->session_timeout = r.ctx_timeout;
        // The id context is set on the connection and must turn up in the new session.
        e.sc->sid_ctx_length = 3;
        memcpy(e.sc->sid_ctx, "app", 3);
        if (r.extms)
            e.sc->s3.flags |= TLS1_FLAGS_RECEIVED_EXTMS;
        ASSERT_EQ(ssl_get_new_session(e.sc, r.want_id), 1);
        const SSL_SESSION *s = e.sc->session;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->session_id_length, r.id_len);
        EXPECT_EQ(s->ssl_version, r.version);
        // SSL_SESSION_new alone would leave 1 here, so the handshake path has to set it.
        EXPECT_EQ(s->verify_result, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->sid_ctx), s->sid_ctx_length), "app");
        EXPECT_EQ(s->flags & SSL_SESS_FLAG_EXTMS, r.extms ? SSL_SESS_FLAG_EXTMS : 0u);
        const TSRN_TIME want =
            r.ctx_timeout != 0 ? r.ctx_timeout : e.ssl->method->default_timeout();
        EXPECT_EQ(s->timeout, want);
    }
}

}  // namespace
