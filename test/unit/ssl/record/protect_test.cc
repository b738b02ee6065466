// Record protection of TLS 1.0-1.2 and TLS 1.3 over pairs of layers with
// the same keys: every suite family round trip, the failures a bad record
// must end in, TLS 1.3 inner types and padding, integrity-only suites and
// the TLS 1.0 empty first fragment. (Known answers come from the RFC 8448
// test and the differential test against GnuTLS.)
#include <gtest/gtest.h>

#include "record_test_util.h"
#include "tessarn/sslerr.h"

namespace {

using rltest::Bytes;
using rltest::Layer;
using rltest::LayerSpec;
using rltest::MemBio;

// Runs a writing and a reading record layer against each other with no connection around them. A
// row of the suite table becomes two matching layer specs, and SuitePair builds the layers on two
// separate buffers. Written bytes reach the reader only when a test moves them across, which
// leaves room to damage, drop or inject records in between. Both sides count records implicitly,
// so every protected record has to be read in the order it was written. Failures are judged by
// return code, queued reason and pending alert together.
struct Suite {
    const char *name;
    int version;
    const char *cipher;
    const char *digest;  // "" for AEAD ciphers
    size_t keylen, ivlen, mackeylen, taglen;
    int etm;
};

// Tests pick rows by position: 0, 1, 7 and 12 in the bad record table, 5 for TLS 1.0 and 12 for
// TLS 1.3. Add new rows at the end, or adjust those indexes.
const Suite kSuites[] = {
    {"1.2 AES-128-CBC-SHA MtE", 0x303, "AES-128-CBC", "SHA1", 16, 16, 20, 0, 0},
    {"1.2 AES-128-CBC-SHA ETM", 0x303, "AES-128-CBC", "SHA1", 16, 16, 20, 0, 1},
    {"1.2 AES-128-CBC-SHA256 ETM", 0x303, "AES-128-CBC", "SHA2-256", 16, 16, 32, 0, 1},
    {"1.2 AES-256-CBC-SHA384 MtE", 0x303, "AES-256-CBC", "SHA2-384", 32, 16, 48, 0, 0},
    {"1.1 AES-128-CBC-SHA MtE", 0x302, "AES-128-CBC", "SHA1", 16, 16, 20, 0, 0},
    {"1.0 AES-128-CBC-SHA MtE", 0x301, "AES-128-CBC", "SHA1", 16, 16, 20, 0, 0},
    {"1.2 NULL-SHA", 0x303, "NULL", "SHA1", 0, 0, 20, 0, 0},
    {"1.2 AES-128-GCM", 0x303, "AES-128-GCM", "", 16, 4, 0, 16, 0},
    {"1.2 AES-256-GCM", 0x303, "AES-256-GCM", "", 32, 4, 0, 16, 0},
    {"1.2 AES-128-CCM", 0x303, "AES-128-CCM", "", 16, 4, 0, 16, 0},
    {"1.2 AES-128-CCM-8", 0x303, "AES-128-CCM", "", 16, 4, 0, 8, 0},
    {"1.2 ChaCha20-Poly1305", 0x303, "ChaCha20-Poly1305", "", 32, 12, 0, 16, 0},
    {"1.3 AES-128-GCM", 0x304, "AES-128-GCM", "", 16, 12, 0, 16, 0},
    {"1.3 AES-256-GCM", 0x304, "AES-256-GCM", "", 32, 12, 0, 16, 0},
    {"1.3 AES-128-CCM", 0x304, "AES-128-CCM", "", 16, 12, 0, 16, 0},
    {"1.3 AES-128-CCM-8", 0x304, "AES-128-CCM", "", 16, 12, 0, 8, 0},
    {"1.3 ChaCha20-Poly1305", 0x304, "ChaCha20-Poly1305", "", 32, 12, 0, 16, 0},
    {"1.3 TLS_SHA256_SHA256", 0x304, "NULL", "SHA2-256", 32, 32, 0, 32, 0},
    {"1.3 TLS_SHA384_SHA384", 0x304, "NULL", "SHA2-384", 48, 48, 0, 48, 0},
};

// The version a record header of the suite carries.
int wire_version(const Suite &s) { return s.version == 0x304 ? 0x303 : s.version; }

// The fill bytes depend only on the field and not on the direction, so the writer's and the
// reader's specs hold equal keys.
LayerSpec spec_of(const Suite &s, int direction)
{
    LayerSpec l;
    l.version = s.version;
    l.level = RL_LEVEL_APPLICATION;
    l.direction = direction;
    l.cipher = s.cipher;
    l.digest = s.digest;
    l.key = Bytes(s.keylen, 0x4B);
    l.iv = Bytes(s.ivlen, 0x1F);
    l.mackey = Bytes(s.mackeylen, 0x6D);
    // The two CCM-8 rows differ from their CCM neighbours only in this value, 8 instead of 16.
    l.taglen = s.taglen;
    l.etm = s.etm;
    return l;
}

// A writer and a reader of one suite with the wire between them.
struct SuitePair {
    // The writer fills wire and the reader drains in. The layers are declared after both buffers,
    // so they are destroyed before them.
    MemBio wire, in;
    Layer w, r;
    explicit SuitePair(const Suite &s, LayerSpec (*adjust)(LayerSpec) = nullptr)
    {
        LayerSpec ws = spec_of(s, RL_DIR_WRITE), rs = spec_of(s, RL_DIR_READ);
        // The same change goes to both specs, because a setting applied to one side only could
        // make the two disagree.
        if (adjust != nullptr) {
            ws = adjust(ws);
            rs = adjust(rs);
        }
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // setup is only recorded here and the test goes on.
        EXPECT_EQ(rltest::make_layer(w, ws, wire.b), 1) << s.name;
        EXPECT_EQ(rltest::make_layer(r, rs, in.b), 1) << s.name;
    }
};

Bytes pattern(size_t n, unsigned seed)
{
    // Bytes step by 31 modulo 256, so a shifted or truncated copy does not compare equal;
    // pattern(3, 1) is 1, 32, 63. The seed sets the first byte.
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)(i * 31 + seed);
    return b;
}

TEST(RecordProtection, EverySuiteRoundTrips)
{
    for (const Suite &s : kSuites) {
        SCOPED_TRACE(s.name);
        SuitePair p(s);
        ASSERT_NE(p.w.rl, nullptr);
        // 15 and 16 lie on either side of a cipher block boundary, and 16384 is the largest
        // plaintext a TLS record may carry.
        const size_t sizes[] = {1, 15, 16, 1000, 16384};
        for (size_t n : sizes)
            ASSERT_EQ(rltest::write_one(p.w, 23, wire_version(s), pattern(n, (unsigned)n)), 1) << n;
        // A record of another type at the end shows that the type travels with its record. On TLS
        // 1.0 it also comes without an empty fragment, so a single read fetches it below.
        ASSERT_EQ(rltest::write_one(p.w, 22, wire_version(s), pattern(7, 1)), 1);
        p.in.put(p.wire.take());
        if (s.version == 0x301) {
            // The empty first fragment before every application write.
            for (size_t n : sizes) {
                // The empty fragment is handed out as a successful read with no data, so each
                // application write takes two reads.
                rltest::ReadResult e = rltest::read_one(p.r);
                ASSERT_EQ(e.ret, 1);
                EXPECT_TRUE(e.data.empty());
                EXPECT_EQ(rltest::read_one(p.r).data, pattern(n, (unsigned)n));
            }
        } else {
            for (size_t n : sizes) {
                const rltest::ReadResult got = rltest::read_one(p.r);
                ASSERT_EQ(got.ret, 1) << n << " " << rltest::last_ssl_reason();
                EXPECT_EQ(got.type, 23);
                EXPECT_EQ(got.data, pattern(n, (unsigned)n));
            }
        }
        const rltest::ReadResult hs = rltest::read_one(p.r);
        EXPECT_EQ(hs.type, 22);
        EXPECT_EQ(hs.data, pattern(7, 1));
        // Both sides must have counted the same records: 6 for most suites, 11 for TLS 1.0, where
        // each of the five empty fragments takes a sequence number too.
        EXPECT_EQ(p.r.rl->seq_ctr, p.w.rl->seq_ctr);
    }
}

// A damaged record ends in bad_record_mac, nothing is handed out, and no
// byte of the read buffer keeps the plaintext.
TEST(RecordProtection, DamagedRecordsFail)
{
    for (const Suite &s : kSuites) {
        // Offset 5 is the first byte after the header: an explicit IV or nonce where the suite
        // sends one, otherwise protected data. Offset 20 lies 15 bytes further on, and the last
        // byte falls into the MAC, tag or final cipher block.
        for (size_t at : {5u, 20u, 0u}) {  // 0: the last byte
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(at));
            SuitePair p(s);
            const Bytes secret(64, 'S');
            ASSERT_EQ(rltest::write_one(p.w, 23, wire_version(s), secret), 1);
            Bytes rec = p.wire.take();
            // The empty fragment must be read and not just thrown away. It uses up a sequence
            // number, and TLS 1.0 CBC takes the next IV from its last cipher block, so skipping it
            // would make the data record fail even undamaged.
            if (s.version == 0x301) {
                // Keep only the data record behind the empty fragment.
                p.in.put(Bytes(rec.begin(), rec.begin() + 5 + ((rec[3] << 8) | rec[4])));
                ASSERT_EQ(rltest::read_one(p.r).ret, 1);
                // Header bytes 3 and 4 hold the big-endian length. The empty fragment is 32 bytes
                // long here, so 37 bytes are cut off.
                rec.erase(rec.begin(), rec.begin() + 5 + ((rec[3] << 8) | rec[4]));
            }
            rec[at == 0 ? rec.size() - 1 : at] ^= 0x01;
            p.in.put(rec);
            ERR_clear_error();
            EXPECT_EQ(rltest::read_one(p.r).ret, TSRN_RECORD_RETURN_FATAL);
            EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC);
            EXPECT_EQ(p.r->pending_alert(p.r.rl), RL_AD_BAD_RECORD_MAC);
            const RL_BUFFER &b = p.r.rl->rbuf;
            // The count runs over the whole buffer. The NULL suites send the 'S' bytes
            // unencrypted, so for them it reaches zero only if the received bytes are cleared as
            // well.
            EXPECT_EQ(std::count(b.buf, b.buf + b.len, 'S'), 0);
        }
    }
}

struct BadRecordCase {
    const char *name;
    size_t suite;  // index into kSuites
    Bytes wire;
    int reason;
    int alert;
};

// The filler was never encrypted, so a record that gets past the header and length checks still
// has to fail authentication.
Bytes rec_of(int type, int version, size_t len) { return rltest::record(type, version, Bytes(len, 0xA5)); }

TEST(RecordProtection, BadRecordTable)
{
    // Lengths sit right at the limits. 16 + 33 = 49 is no multiple of 16; 19 is one less than a
    // SHA-1 MAC; 23 is one less than the 8-byte explicit nonce plus the 16-byte tag. The longest
    // accepted records are 16384 + 320 = 16704 bytes for TLS 1.2 and 16384 + 256 = 16640 for TLS
    // 1.3, and one byte more changes the reason. 16704 is a block multiple, so that row gets as
    // far as the MAC.
    const BadRecordCase cases[] = {
        {"CBC length not a block multiple", 0, rec_of(23, 0x303, 16 + 33),
         SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC, RL_AD_BAD_RECORD_MAC},
        {"CBC empty record", 0, rec_of(23, 0x303, 0), SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC,
         RL_AD_BAD_RECORD_MAC},
        {"ETM shorter than the MAC", 1, rec_of(23, 0x303, 19), SSL_R_LENGTH_TOO_SHORT,
         RL_AD_DECODE_ERROR},
        {"GCM shorter than nonce and tag", 7, rec_of(23, 0x303, 23),
         SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC, RL_AD_BAD_RECORD_MAC},
        {"1.2 16704 bytes pass the header", 0, rec_of(23, 0x303, 16704),
         SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC, RL_AD_BAD_RECORD_MAC},
        {"1.2 16705 bytes", 0, rec_of(23, 0x303, 16705), SSL_R_ENCRYPTED_LENGTH_TOO_LONG,
         RL_AD_RECORD_OVERFLOW},
        {"1.2 other version", 0, rec_of(23, 0x302, 32), SSL_R_WRONG_VERSION_NUMBER,
         RL_AD_PROTOCOL_VERSION},
        {"1.3 16640 bytes pass the header", 12, rec_of(23, 0x303, 16640),
         SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC, RL_AD_BAD_RECORD_MAC},
        {"1.3 16641 bytes", 12, rec_of(23, 0x303, 16641), SSL_R_ENCRYPTED_LENGTH_TOO_LONG,
         RL_AD_RECORD_OVERFLOW},
        {"1.3 header version", 12, rec_of(23, 0x301, 32), SSL_R_WRONG_VERSION_NUMBER,
         RL_AD_DECODE_ERROR},
        {"1.3 handshake outer type", 12, rec_of(22, 0x303, 32), SSL_R_BAD_RECORD_TYPE,
         RL_AD_UNEXPECTED_MESSAGE},
        {"1.3 plaintext alert not allowed", 12, rec_of(21, 0x303, 2), SSL_R_BAD_RECORD_TYPE,
         RL_AD_UNEXPECTED_MESSAGE},
        {"1.3 change cipher spec outside the first handshake", 12, rltest::record(20, 0x303, {1}),
         SSL_R_BAD_RECORD_TYPE, RL_AD_UNEXPECTED_MESSAGE},
        {"1.3 record of only a tag", 12, rec_of(23, 0x303, 16),
         SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC, RL_AD_BAD_RECORD_MAC},
    };
    for (const BadRecordCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Neither mark_first_handshake nor allow_plaintext_alerts is called on this reader, which
        // is why the TLS 1.3 change cipher spec and plaintext alert rows are refused.
        SuitePair p(kSuites[c.suite]);
        p.in.put(c.wire);
        ERR_clear_error();
        EXPECT_EQ(rltest::read_one(p.r).ret, TSRN_RECORD_RETURN_FATAL);
        EXPECT_EQ(rltest::last_ssl_reason(), c.reason);
        EXPECT_EQ(p.r->pending_alert(p.r.rl), c.alert);
    }
}

TEST(Tls13Protection, CompatibilityChangeCipherSpec)
{
    // Only a single byte of value 1 is tolerated; the other rows break the value and the length
    // one at a time.
    struct Case {
        unsigned char value;
        size_t len;
        int ret;
        int reason;
    } const cases[] = {
        {1, 1, TSRN_RECORD_RETURN_SUCCESS, 0},
        {2, 1, TSRN_RECORD_RETURN_FATAL, SSL_R_INVALID_CCS_MESSAGE},
        {1, 2, TSRN_RECORD_RETURN_FATAL, SSL_R_INVALID_CCS_MESSAGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.value);
        SuitePair p(kSuites[12]);
        // Without this mark the reader would refuse even the well-formed message, as the bad
        // record table shows.
        p.r->mark_first_handshake(p.r.rl, 1);
        ASSERT_EQ(rltest::write_one(p.w, 22, 0x303, {9, 9}), 1);
        // The message goes in unprotected, ahead of a record the writer sealed as its first.
        // Dropping it must not advance the reader's sequence number, or that record would no
        // longer decrypt.
        p.in.put(rltest::record(20, 0x303, Bytes(c.len, c.value)));
        p.in.put(p.wire.take());
        ERR_clear_error();
        const rltest::ReadResult r = rltest::read_one(p.r);
        EXPECT_EQ(r.ret, c.ret);
        EXPECT_EQ(rltest::last_ssl_reason(), c.reason);
        if (c.ret == 1) {
            // Dropped: the next record is what comes out.
            EXPECT_EQ(r.type, 22);
            EXPECT_EQ(r.data, (Bytes{9, 9}));
        } else {
            EXPECT_EQ(p.r->pending_alert(p.r.rl), RL_AD_UNEXPECTED_MESSAGE);
        }
    }
}

// Passed to SuitePair as its adjust function, so the writer and the reader both get the setting.
LayerSpec pad64(LayerSpec s)
{
    s.block_padding = 64;
    return s;
}

TEST(Tls13Protection, InnerTypeAndPadding)
{
    // The inner plaintext is the content plus one type byte, rounded up to a multiple of 64: 100 +
    // 1 becomes 128, 127 + 1 is 128 already, and 128 + 1 becomes 192. At 16384 the type byte
    // already brings it to the limit of 16385, so no padding is added. The header adds 5 bytes and
    // the tag 16.
    struct Case {
        size_t content;
        int type;
        size_t record_len;  // on the wire, header included
    } const cases[] = {
        {100, 23, 5 + 128 + 16}, {127, 23, 5 + 128 + 16}, {128, 23, 5 + 192 + 16},
        {100, 22, 5 + 101 + 16},  // handshake records take hs_padding, unset here
        {16384, 23, 5 + 16385 + 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        SuitePair p(kSuites[12], pad64);
        ASSERT_EQ(rltest::write_one(p.w, (uint8_t)c.type, 0x303, pattern(c.content, 3)), 1);
        const Bytes wire = p.wire.take();
        EXPECT_EQ(wire.size(), c.record_len);
        p.in.put(wire);
        // The reader has to drop the zero padding from the end until it meets the type byte, so
        // both the type and the exact content length must come back.
        const rltest::ReadResult r = rltest::read_one(p.r);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.data, pattern(c.content, 3));
    }
}

TEST(Tls13Protection, InnerPlaintextOfZerosOrEmpty)
{
    struct Case {
        uint8_t inner_type;
        int reason;
    } const cases[] = {
        {0, SSL_R_BAD_RECORD_TYPE},                   // only zero bytes
        {SSL3_RT_HANDSHAKE, SSL_R_BAD_LENGTH},        // empty handshake record
        {SSL3_RT_ALERT, SSL_R_BAD_LENGTH},            // empty alert
        {SSL3_RT_CHANGE_CIPHER_SPEC, SSL_R_BAD_RECORD_TYPE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.inner_type);
        SuitePair p(kSuites[12]);
        // The layer writes whatever type it is given, so these records are correctly sealed and
        // fail only after decryption. Type 0 with no content leaves a single zero byte, in which
        // no type can be found. The change cipher spec carries its valid body, so it is refused
        // for being encrypted.
        ASSERT_EQ(rltest::write_one(p.w, c.inner_type, 0x303, c.inner_type == 20 ? Bytes{1} : Bytes()), 1);
        p.in.put(p.wire.take());
        ERR_clear_error();
        EXPECT_EQ(rltest::read_one(p.r).ret, TSRN_RECORD_RETURN_FATAL);
        EXPECT_EQ(rltest::last_ssl_reason(), c.reason);
        EXPECT_EQ(p.r->pending_alert(p.r.rl), RL_AD_UNEXPECTED_MESSAGE);
    }
}

TEST(Tls13Protection, PlaintextAlertsWhileKeysChange)
{
    SuitePair p(kSuites[12]);
    // Each side has its own switch: the writer's stops it from sealing the alert, the reader's
    // lets the unprotected one in.
    p.w->allow_plaintext_alerts(p.w.rl, 1);
    p.r->allow_plaintext_alerts(p.r.rl, 1);
    ASSERT_EQ(rltest::write_one(p.w, 21, 0x303, {2, 40}), 1);
    const Bytes wire = p.wire.take();
    // The alert, fatal (2) handshake_failure (40), goes out as 5 + 2 = 7 bytes with its real type
    // in the header and no tag.
    EXPECT_EQ(wire, rltest::record(21, 0x303, {2, 40}));
    p.in.put(wire);
    const rltest::ReadResult r = rltest::read_one(p.r);
    EXPECT_EQ(r.type, 21);
    EXPECT_EQ(r.data, (Bytes{2, 40}));
}

TEST(Tls13Protection, SequenceCounterWrap)
{
    SuitePair p(kSuites[12]);
    // The counter is set straight to its last value. The write has to fail, because going on from
    // 0 would repeat nonces under the same key.
    p.w.rl->seq_ctr = UINT64_MAX;
    ERR_clear_error();
    EXPECT_EQ(rltest::write_one(p.w, 23, 0x303, {1}), TSRN_RECORD_RETURN_FATAL);
    EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_SEQUENCE_CTR_WRAPPED);
    EXPECT_EQ(p.w->pending_alert(p.w.rl), RL_AD_INTERNAL_ERROR);
}

TEST(Tls12Protection, EmptyFirstFragment)
{
    // TLS 1.0 CBC: every application write starts with an empty record
    // (MAC and padding only); option 0x800 and non-application writes do not.
    struct Case {
        uint64_t options;
        uint8_t type;
        size_t records;
    } const cases[] = {{0, 23, 2}, {RL_OP_NO_EMPTY_FRAGMENTS, 23, 1}, {0, 22, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options + c.type);
        MemBio wire;
        Layer w;
        // Row 5 is the TLS 1.0 CBC suite; only a writer is needed, since the records are counted
        // from their headers.
        LayerSpec s = spec_of(kSuites[5], RL_DIR_WRITE);
        s.options = c.options;
        ASSERT_EQ(rltest::make_layer(w, s, wire.b), 1);
        ASSERT_EQ(rltest::write_one(w, c.type, 0x301, Bytes(10, 1)), 1);
        const Bytes out = wire.take();
        size_t n = 0, off = 0;
        // Hops from header to header. A record cut short would push off past the end, which the
        // comparison after the loop catches.
        while (off + 5 <= out.size()) {
            const size_t len = (out[off + 3] << 8) | out[off + 4];
            if (n == 0 && c.records == 2) {
                EXPECT_EQ(len, 32u);  // 20 MAC bytes padded to two blocks
            }
            off += 5 + len;
            n++;
        }
        EXPECT_EQ(off, out.size());
        // The data record is also 32 bytes long, as 10 + 20 MAC bytes + at least 1 of padding fill
        // two blocks. Two records therefore make 74 bytes on the wire and one makes 37.
        EXPECT_EQ(n, c.records);
    }
}

}  // namespace
