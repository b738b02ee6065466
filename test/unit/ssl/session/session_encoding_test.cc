// The DER form of a session: a known encoding written from the format's
// definition, the round trip of every carried field, the checks on input
// with their reasons, and decoding into an existing session.
#include <gtest/gtest.h>

#include <string>

#include "der_writer.h"
#include "err_queue.h"
#include "session_fixtures.h"

namespace {

using der_writer::der;
using sess_test::Bytes;

// An empty piece adds nothing, so a field is left out of the sequence by making its bytes empty,
// as comp is by default.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Minimal big-endian INTEGER: the low byte goes to the front each round, so 300 (0x012C) gives
// first 2C, then 01 2C. The loop tests at its end, so 0 still yields one content byte, 00.
Bytes integer(uint64_t v)
{
    Bytes c;
    do {
        c.insert(c.begin(), (unsigned char)v);
        v >>= 8;
    } while (v != 0);
    // DER integers are signed, so a set top bit would read as negative. 255 therefore becomes 00
    // FF, while 0x0303 needs no extra byte.
    if (c[0] & 0x80)
        c.insert(c.begin(), 0);
    return der(0x02, c);
}

Bytes octets(const Bytes &b) { return der(0x04, b); }
// 0xA0 marks a constructed, context-specific tag, with the number in the low five bits: 17 gives
// 0xB1 and 19 gives 0xB3. This one-byte form ends at 30.
Bytes explicit_tag(int n, const Bytes &inner) { return der((unsigned char)(0xA0 + n), inner); }

// The parts of a minimal encoding, each replaceable by a row below.
struct Parts {
    Bytes version = integer(1);
    Bytes ssl_version = integer(0x0303);
    Bytes cipher = octets({0xC0, 0x2F});
    Bytes id = octets({});
    Bytes master = octets({});
    Bytes time = explicit_tag(1, integer(1000));
    Bytes timeout = explicit_tag(2, integer(300));
    Bytes sid_ctx = explicit_tag(4, octets({}));
    // Empty here, so the optional [11] is absent until a row fills it in.
    Bytes comp;
    Bytes mfl = explicit_tag(17, integer(255));
    Bytes kex = explicit_tag(19, integer(0));
    // The order is part of the format: the untagged fields first, then the tagged ones by rising
    // number, with [11] between [4] and [17].
    Bytes build() const
    {
        return der(0x30, cat({version, ssl_version, cipher, id, master, time, timeout, sid_ctx,
                              comp, mfl, kex}));
    }
};

// Empties the queue; whether it held an error of the TLS library.
bool any_ssl_error()
{
    bool found = false;
    // ERR_get_error removes the entry it returns and gives 0 once the queue is empty. The short
    // circuit skips only the library check, so the loop still drains everything after a match.
    while (unsigned long e = ERR_get_error())
        found = found || ERR_GET_LIB(e) == ERR_LIB_SSL;
    return found;
}

// For callers that don't need the end position: the decoder moves the local p, and that movement
// is lost on return. Tests that check the position call d2i_SSL_SESSION themselves.
SSL_SESSION *decode(const Bytes &der_bytes, SSL_SESSION **into = nullptr)
{
    const unsigned char *p = der_bytes.data();
    return d2i_SSL_SESSION(into, &p, (long)der_bytes.size());
}

// TLS 1.2, ECDHE-RSA-AES128-GCM-SHA256, created at 1000 s for 300 s, no id,
// verification result 0 and no flags: [5] and [13] are left out, the empty
// [4] and the zero [19] are written.
TEST(SessionEncoding, MinimalSessionHasTheKnownEncoding)
{
    SSL_SESSION *s = SSL_SESSION_new();
    ASSERT_NE(s, nullptr);
    s->ssl_version = TLS1_2_VERSION;
    // Only the low two bytes of this id, C0 2F, appear in the encoding.
    s->cipher = ssl3_cipher_by_id(0x0300C02F);
    ASSERT_NE(s->cipher, nullptr);
    s->time = 1000 * TSRN_TIME_SECOND;
    s->timeout = 300 * TSRN_TIME_SECOND + 999;  // written in whole seconds
    s->verify_result = 0;
    // 0x2A is 42 bytes of content, 44 with the header. 1000 s shows up as 03 E8 and 300 s as 01
    // 2C, the extra 999 being dropped.
    const Bytes want = {0x30, 0x2A, 0x02, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x02,
                        0xC0, 0x2F, 0x04, 0x00, 0x04, 0x00, 0xA1, 0x04, 0x02, 0x02, 0x03,
                        0xE8, 0xA2, 0x04, 0x02, 0x02, 0x01, 0x2C, 0xA4, 0x02, 0x04, 0x00,
                        0xB1, 0x04, 0x02, 0x02, 0x00, 0xFF, 0xB3, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(sess_test::encode(s), want);
    // The hand-built parts must give the same bytes as the library, so that each row of
    // DecodeChecksTheInput starts from an accepted encoding and differs from it in one field.
    EXPECT_EQ(Parts().build(), want);
    // A null output pointer asks for the length alone.
    EXPECT_EQ(i2d_SSL_SESSION(s, nullptr), (int)want.size());
    // The cipher is a required field, so a session without one can't be encoded and the result is
    // 0, as for a null session.
    s->cipher = nullptr;
    EXPECT_EQ(i2d_SSL_SESSION(s, nullptr), 0);
    EXPECT_EQ(i2d_SSL_SESSION(nullptr, nullptr), 0);
    SSL_SESSION_free(s);
}

TEST(SessionEncoding, RoundTripKeepsEveryCarriedField)
{
    SSL_SESSION *s = sess_test::session_with(TLS1_3_VERSION, Bytes(32, 0x77));
    ASSERT_NE(s, nullptr);
    s->cipher = ssl3_cipher_by_id(0x03001302);
    ASSERT_NE(s->cipher, nullptr);
    const Bytes key(48, 0x9D);
    SSL_SESSION_set1_master_key(s, key.data(), key.size());
    // The part below a second is there to be lost: the decoded time is compared with exactly
    // 1700000000 s.
    s->time = 1700000000 * TSRN_TIME_SECOND + 123456789;
    s->timeout = 7200 * TSRN_TIME_SECOND;
    s->sid_ctx_length = 5;
    memcpy(s->sid_ctx, "ctx-1", 5);
    s->verify_result = 20;
    // These strings and the buffers below are heap copies because the session takes them over and
    // releases them in SSL_SESSION_free.
    s->hostname = TSRN_strndup("www.example.test", 16);
    s->psk_identity_hint = TSRN_strndup("hint", 4);
    s->psk_identity = TSRN_strndup("ident", 5);
    s->srp_username = TSRN_strndup("srp", 3);
    s->tick = static_cast<unsigned char *>(TSRN_memdup("\x01\x02\x03\x04", 4));
    s->ticklen = 4;
    s->tick_lifetime_hint = 86400;
    // The top bit is set, so a signed reading anywhere on the way would bring back a different
    // value.
    s->tick_age_add = 0xDEADBEEF;
    s->flags = SSL_SESS_FLAG_EXTMS;
    s->max_early_data = 16384;
    s->alpn_selected = static_cast<unsigned char *>(TSRN_memdup("http/1.1", 8));
    s->alpn_selected_len = 8;
    s->max_fragment_len_mode = 2;
    SSL_SESSION_set1_ticket_appdata(s, "app", 3);
    s->kex_group = 0x001D;
    s->compress_meth = 1;

    const Bytes enc = sess_test::encode(s);
    ASSERT_FALSE(enc.empty());
    const unsigned char *p = enc.data();
    // Called directly rather than through decode(), because the position after the last byte is
    // checked next.
    SSL_SESSION *d = d2i_SSL_SESSION(nullptr, &p, (long)enc.size());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(p, enc.data() + enc.size());
    EXPECT_EQ(d->ssl_version, TLS1_3_VERSION);
    EXPECT_EQ(d->cipher, s->cipher);
    // The source had only its cipher pointer set here; the decoder has to fill in both the pointer
    // and the id.
    EXPECT_EQ(d->cipher_id, 0x03001302u);
    EXPECT_EQ(Bytes(d->session_id, d->session_id + d->session_id_length), Bytes(32, 0x77));
    EXPECT_EQ(Bytes(d->master_key, d->master_key + d->master_key_length), key);
    EXPECT_EQ(d->time, 1700000000 * TSRN_TIME_SECOND);
    EXPECT_EQ(d->timeout, s->timeout);
    // The expiry is computed while decoding. The source's own calc_timeout still stands at the
    // 1000 s given by session_with, since time and timeout were assigned without recalculating.
    EXPECT_EQ(d->calc_timeout, d->time + d->timeout);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d->sid_ctx), d->sid_ctx_length), "ctx-1");
    EXPECT_EQ(d->verify_result, 20);
    EXPECT_STREQ(d->hostname, "www.example.test");
    EXPECT_STREQ(d->psk_identity_hint, "hint");
    EXPECT_STREQ(d->psk_identity, "ident");
    EXPECT_STREQ(d->srp_username, "srp");
    EXPECT_EQ(Bytes(d->tick, d->tick + d->ticklen), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(d->tick_lifetime_hint, 86400u);
    EXPECT_EQ(d->tick_age_add, 0xDEADBEEFu);
    EXPECT_EQ(d->flags, SSL_SESS_FLAG_EXTMS);
    EXPECT_EQ(d->max_early_data, 16384u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d->alpn_selected), d->alpn_selected_len),
              "http/1.1");
    EXPECT_EQ(d->max_fragment_len_mode, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d->ticket_appdata), d->ticket_appdata_len),
              "app");
    EXPECT_EQ(d->kex_group, 0x001Du);
    EXPECT_EQ(d->compress_meth, 1u);
    // Encoding again catches a carried field that the comparisons above overlook. The bytes can
    // match because the first encoding already cut the time to whole seconds.
    EXPECT_EQ(sess_test::encode(d), enc);
    SSL_SESSION_free(d);
    SSL_SESSION_free(s);
}

TEST(SessionEncoding, DecodeChecksTheInput)
{
    // Each row changes one part of a fresh minimal encoding. The two large times lie on either
    // side of 2^64 ns, about 18446744073.7 s: 18446744073 still fits and 18446744074 does not. The
    // accepted one passes the limit once the 300 s timeout is added, which is no ground for
    // refusal. The negative rows hold the one-byte integers FF (-1) and 80 (-128), which integer()
    // can't produce.
    struct Row {
        const char *what;
        void (*edit)(Parts &);
        int reason;  // 0: refused without an SSL reason; -1: accepted
    } rows[] = {
        {"version 2", [](Parts &p) { p.version = integer(2); }, SSL_R_UNKNOWN_SSL_VERSION},
        {"ssl_version 0x0200", [](Parts &p) { p.ssl_version = integer(0x0200); },
         SSL_R_UNSUPPORTED_SSL_VERSION},
        {"ssl_version DTLS 1.2", [](Parts &p) { p.ssl_version = integer(0xFEFD); }, -1},
        {"ssl_version 0x0100", [](Parts &p) { p.ssl_version = integer(0x0100); }, -1},
        {"3-byte cipher", [](Parts &p) { p.cipher = octets({0xC0, 0x2F, 0x00}); },
         SSL_R_CIPHER_CODE_WRONG_LENGTH},
        {"unknown cipher", [](Parts &p) { p.cipher = octets({0xEE, 0xEE}); }, 0},
        {"2-byte comp_id", [](Parts &p) { p.comp = explicit_tag(11, octets({1, 0})); },
         SSL_R_BAD_LENGTH},
        {"1-byte comp_id", [](Parts &p) { p.comp = explicit_tag(11, octets({1})); }, -1},
        {"32-byte id", [](Parts &p) { p.id = octets(Bytes(32, 1)); }, -1},
        {"33-byte id", [](Parts &p) { p.id = octets(Bytes(33, 1)); }, 0},
        {"512-byte master key", [](Parts &p) { p.master = octets(Bytes(512, 1)); }, -1},
        {"513-byte master key", [](Parts &p) { p.master = octets(Bytes(513, 1)); }, 0},
        {"33-byte id context", [](Parts &p) { p.sid_ctx = explicit_tag(4, octets(Bytes(33, 1))); },
         0},
        {"negative time", [](Parts &p) { p.time = explicit_tag(1, der(0x02, {0xFF})); },
         SSL_R_BAD_VALUE},
        {"negative timeout", [](Parts &p) { p.timeout = explicit_tag(2, der(0x02, {0x80})); },
         SSL_R_BAD_VALUE},
        {"time beyond 64-bit nanoseconds",
         [](Parts &p) { p.time = explicit_tag(1, integer(18446744074ULL)); }, SSL_R_BAD_VALUE},
        {"largest time in range",
         [](Parts &p) { p.time = explicit_tag(1, integer(18446744073ULL)); }, -1},
        {"timeout beyond 64-bit nanoseconds",
         [](Parts &p) { p.timeout = explicit_tag(2, integer(1ULL << 62)); }, SSL_R_BAD_VALUE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Parts parts;
        r.edit(parts);
        const Bytes enc = parts.build();
        // Without this, an error left by the previous row could satisfy or spoil the checks on the
        // reason.
        ERR_clear_error();
        const unsigned char *p = enc.data();
        SSL_SESSION *s = d2i_SSL_SESSION(nullptr, &p, (long)enc.size());
        if (r.reason < 0) {
            EXPECT_NE(s, nullptr);
            // Success moves the position to the end of the input; a refusal must leave it at the
            // start, so a caller can tell that nothing was consumed.
            EXPECT_EQ(p, enc.data() + enc.size());
        } else {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(p, enc.data());
            if (r.reason > 0) {
                // The newest entry must name the decoder itself, so an error raised by a function
                // beneath it would not pass.
                const char *func = nullptr;
                ERR_peek_last_error_all(nullptr, nullptr, &func, nullptr, nullptr);
                EXPECT_STREQ(func, "d2i_SSL_SESSION_ex");
                EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, r.reason));
            } else {
                // Errors of other libraries may be queued in these rows; only the TLS library must
                // have stayed silent.
                EXPECT_FALSE(any_ssl_error());
            }
        }
        SSL_SESSION_free(s);
    }
}

TEST(SessionEncoding, AbsentTimesDecodeAsNowAndThreeSeconds)
{
    Parts parts;
    // A cleared part vanishes from the sequence altogether, which differs from a zero value under
    // its tag.
    parts.time.clear();
    parts.timeout.clear();
    // The clock is read before and after decoding, so the assigned time can be bounded without
    // knowing it exactly.
    const TSRN_TIME before = tsrn_time_now();
    SSL_SESSION *s = decode(parts.build());
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->time, before);
    EXPECT_LE(s->time, tsrn_time_now());
    EXPECT_EQ(s->timeout, 3 * TSRN_TIME_SECOND);
    EXPECT_EQ(s->calc_timeout, s->time + s->timeout);
    SSL_SESSION_free(s);
}

TEST(SessionEncoding, DecodeIntoAnExistingSessionReplacesOnlyWhatItCarries)
{
    SSL_SESSION *old = sess_test::session_with(TLS1_2_VERSION, Bytes(4, 9));
    ASSERT_NE(old, nullptr);
    old->hostname = TSRN_strndup("old.test", 8);
    old->tick = static_cast<unsigned char *>(TSRN_memdup("TK", 2));
    old->ticklen = 2;
    old->alpn_selected = static_cast<unsigned char *>(TSRN_memdup("h2", 2));
    old->alpn_selected_len = 2;
    // Neither this flag nor ext_psk has a place in the encoding, so decoding must leave both as
    // they are.
    old->not_resumable = 1;
    old->ext_psk = 1;

    Parts parts;
    // Parts has no member for [6], the host name, so the sequence is put together by hand with [6]
    // in its place between [4] and [17].
    Bytes body = cat({parts.version, parts.ssl_version, parts.cipher, parts.id, parts.master,
                      parts.time, parts.timeout, parts.sid_ctx,
                      explicit_tag(6, octets({'n', 'e', 'w'})), parts.mfl, parts.kex});
    const Bytes enc = der(0x30, body);
    SSL_SESSION *into = old;
    const unsigned char *p = enc.data();
    // The given session is filled in place and returned, so pointers to it held elsewhere stay
    // valid.
    ASSERT_EQ(d2i_SSL_SESSION(&into, &p, (long)enc.size()), old);
    EXPECT_EQ(into, old);
    EXPECT_STREQ(old->hostname, "new");
    // An optional field missing from the input clears the old value, so the ticket and the ALPN
    // name don't survive from the earlier session.
    EXPECT_EQ(old->tick, nullptr);
    EXPECT_EQ(old->ticklen, 0u);
    EXPECT_EQ(old->alpn_selected, nullptr);
    // The id is present but empty, and replaces the former four bytes.
    EXPECT_EQ(old->session_id_length, 0u);
    EXPECT_EQ(old->time, 1000 * TSRN_TIME_SECOND);
    EXPECT_EQ(old->not_resumable, 1);
    EXPECT_EQ(old->ext_psk, 1);

    // A refusal leaves the caller's session alive and the position alone.
    Parts bad;
    // Version 2 is refused, as in the table of DecodeChecksTheInput.
    bad.version = integer(2);
    const Bytes benc = bad.build();
    p = benc.data();
    EXPECT_EQ(d2i_SSL_SESSION(&into, &p, (long)benc.size()), nullptr);
    EXPECT_EQ(into, old);
    EXPECT_EQ(p, benc.data());
    EXPECT_STREQ(old->hostname, "new");
    // The count shows that the refusal did not release a session the caller still owns; the free
    // below is the only one.
    EXPECT_EQ(old->references, 1);
    SSL_SESSION_free(old);

    // Without a session given, the new one is stored through the pointer.
    SSL_SESSION *fresh = nullptr;
    p = enc.data();
    SSL_SESSION *got = d2i_SSL_SESSION(&fresh, &p, (long)enc.size());
    EXPECT_NE(got, nullptr);
    EXPECT_EQ(fresh, got);
    // got and fresh are the same pointer with a single reference, so one free is enough.
    SSL_SESSION_free(got);
    // Drops the errors queued by the refused decode so they don't reach a later test.
    ERR_clear_error();
}

}  // namespace
