// Differential test against GnuTLS: a GnuTLS client and server complete a
// PSK handshake in this process; keyed with the record state GnuTLS reports
// (keys, IVs, sequence numbers), our read layer decrypts what the GnuTLS
// client sends and GnuTLS reads what our write layer makes. Multi-block
// batches of the stitched cipher are read by GnuTLS as well.
//
// TLS 1.0 is not in the table: after the handshake its CBC state chains from
// the last ciphertext block, which the reported state does not carry; the
// TLS 1.0 empty-fragment layout is covered by the protection tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "gnutls_tls_pair.h"
#include "record_test_util.h"

namespace {

using rltest::Bytes;
using rltest::Layer;
using rltest::LayerSpec;

struct DiffRow {
    const char *name;
    const char *priority;  // the suite-specific part
    int version;
    const char *cipher;
    const char *digest;
    size_t taglen;
    int etm;
    bool certificate = false;
};

#define TLS12_PSK "NONE:+VERS-TLS1.2:+PSK:+COMP-NULL:+SIGN-ALL:"
#define TLS11_PSK "NONE:+VERS-TLS1.1:+PSK:+COMP-NULL:+SIGN-ALL:"
#define TLS13_PSK "NONE:+VERS-TLS1.3:+PSK:+GROUP-ALL:+SIGN-ALL:"
#define TLS13_CERT "NONE:+VERS-TLS1.3:+GROUP-ALL:+SIGN-ALL:+CTYPE-X509:"

const DiffRow kDiffRows[] = {
    {"1.2 AES-128-CBC-SHA MtE", TLS12_PSK "+AES-128-CBC:+SHA1:%NO_ETM", 0x303, "AES-128-CBC",
     "SHA1", 0, 0},
    {"1.2 AES-128-CBC-SHA ETM", TLS12_PSK "+AES-128-CBC:+SHA1", 0x303, "AES-128-CBC", "SHA1", 0,
     1},
    {"1.2 AES-128-CBC-SHA256 MtE", TLS12_PSK "+AES-128-CBC:+SHA256:%NO_ETM", 0x303,
     "AES-128-CBC", "SHA2-256", 0, 0},
    {"1.2 AES-128-CBC-SHA256 ETM", TLS12_PSK "+AES-128-CBC:+SHA256", 0x303, "AES-128-CBC",
     "SHA2-256", 0, 1},
    {"1.2 AES-256-CBC-SHA384 MtE", TLS12_PSK "+AES-256-CBC:+SHA384:%NO_ETM", 0x303,
     "AES-256-CBC", "SHA2-384", 0, 0},
    {"1.2 AES-256-CBC-SHA384 ETM", TLS12_PSK "+AES-256-CBC:+SHA384", 0x303, "AES-256-CBC",
     "SHA2-384", 0, 1},
    {"1.1 AES-128-CBC-SHA MtE", TLS11_PSK "+AES-128-CBC:+SHA1:%NO_ETM", 0x302, "AES-128-CBC",
     "SHA1", 0, 0},
    {"1.2 AES-128-GCM", TLS12_PSK "+AES-128-GCM:+AEAD", 0x303, "AES-128-GCM", "", 16, 0},
    {"1.2 AES-256-GCM", TLS12_PSK "+AES-256-GCM:+AEAD", 0x303, "AES-256-GCM", "", 16, 0},
    {"1.2 AES-128-CCM", TLS12_PSK "+AES-128-CCM:+AEAD", 0x303, "AES-128-CCM", "", 16, 0},
    {"1.2 AES-128-CCM-8", TLS12_PSK "+AES-128-CCM-8:+AEAD", 0x303, "AES-128-CCM", "", 8, 0},
    {"1.2 ChaCha20-Poly1305", TLS12_PSK "+CHACHA20-POLY1305:+AEAD", 0x303, "ChaCha20-Poly1305",
     "", 16, 0},
    {"1.2 NULL-SHA", TLS12_PSK "+NULL:+SHA1", 0x303, "NULL", "SHA1", 0, 0},
    {"1.3 AES-128-GCM", TLS13_PSK "+AES-128-GCM:+AEAD", 0x304, "AES-128-GCM", "", 16, 0},
    {"1.3 AES-256-GCM", TLS13_CERT "+AES-256-GCM:+AEAD", 0x304, "AES-256-GCM", "", 16, 0, true},
    {"1.3 ChaCha20-Poly1305", TLS13_PSK "+CHACHA20-POLY1305:+AEAD", 0x304, "ChaCha20-Poly1305",
     "", 16, 0},
    {"1.3 AES-128-CCM", TLS13_PSK "+AES-128-CCM:+AEAD", 0x304, "AES-128-CCM", "", 16, 0},
};

// GnuTLS is a required peer here (the test binary links it); a handshake or
// state it cannot give fails the row.
LayerSpec keyed_from(const DiffRow &r, const gnutls_peer::State &st, int direction)
{
    LayerSpec s;
    s.version = r.version;
    s.level = RL_LEVEL_APPLICATION;
    s.direction = direction;
    s.cipher = r.cipher;
    s.digest = r.digest;
    s.key = st.key;
    s.iv = st.iv;
    if (s.iv.empty() && std::string(r.cipher).find("CBC") != std::string::npos)
        s.iv = Bytes(16, 0);  // explicit IVs: the initial IV is never used
    s.mackey = st.mac_key;
    s.taglen = r.taglen;
    s.etm = r.etm;
    return s;
}

int wire_version_of(const DiffRow &r) { return r.version == 0x304 ? 0x303 : r.version; }

// Messages of the sizes that matter: one byte, a block edge, a full record
// and one that GnuTLS splits into two records.
const size_t kMessageSizes[] = {1, 16, 1000, 16384, 20000};

Bytes message(size_t n, unsigned seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)(i * 7 + seed);
    return b;
}

// Optional: keep the wire bytes of GnuTLS records as fuzz seeds.
void capture(const char *name, const Bytes &wire)
{
    const char *dir = std::getenv("TESSARN_RECORD_CAPTURE_DIR");
    if (dir == nullptr || wire.empty())
        return;
    std::string file = std::string(dir) + "/gnutls-";
    for (const char *p = name; *p != 0; p++)
        file += (std::isalnum((unsigned char)*p) ? *p : '-');
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(wire.data()),
                                                (std::streamsize)wire.size());
}

void gnutls_to_us(const DiffRow &r, gnutls_peer::Pair &p)
{
    const gnutls_peer::State st = gnutls_peer::record_state(p.client.s, 0);
    ASSERT_TRUE(st.ok) << "no record state from GnuTLS";
    rltest::MemBio in;
    Layer reader;
    ASSERT_EQ(rltest::make_layer(reader, keyed_from(r, st, RL_DIR_READ), in.b), 1);
    reader.rl->seq_ctr = st.seq;
    Bytes sent;
    for (size_t n : kMessageSizes) {
        const Bytes m = message(n, (unsigned)n);
        for (size_t off = 0; off < m.size();) {
            const ssize_t k = gnutls_record_send(p.client.s, m.data() + off, m.size() - off);
            ASSERT_GT(k, 0) << gnutls_strerror((int)k);
            off += (size_t)k;
        }
        sent.insert(sent.end(), m.begin(), m.end());
    }
    const Bytes wire = gnutls_peer::Pair::drain(p.c2s);
    capture(r.name, wire);
    in.put(wire);
    Bytes got;
    for (;;) {
        const rltest::ReadResult rr = rltest::read_one(reader);
        if (rr.ret != 1) {
            EXPECT_EQ(rr.ret, TSRN_RECORD_RETURN_RETRY) << rltest::last_ssl_reason();
            break;
        }
        EXPECT_EQ(rr.type, SSL3_RT_APPLICATION_DATA);
        got.insert(got.end(), rr.data.begin(), rr.data.end());
    }
    EXPECT_EQ(got, sent);
}

void us_to_gnutls(const DiffRow &r, gnutls_peer::Pair &p)
{
    const gnutls_peer::State st = gnutls_peer::record_state(p.server.s, 0);
    ASSERT_TRUE(st.ok) << "no record state from GnuTLS";
    rltest::MemBio out;
    Layer writer;
    ASSERT_EQ(rltest::make_layer(writer, keyed_from(r, st, RL_DIR_WRITE), out.b), 1);
    writer.rl->seq_ctr = st.seq;
    for (size_t n : {1u, 16u, 1000u, 16384u}) {
        const Bytes m = message(n, (unsigned)n + 1);
        ASSERT_EQ(rltest::write_one(writer, 23, wire_version_of(r), m), 1);
        const Bytes wire = out.take();
        p.s2c.put(wire);
        Bytes got(n + 1);
        const ssize_t k = gnutls_record_recv(p.client.s, got.data(), got.size());
        ASSERT_EQ(k, (ssize_t)n) << (k < 0 ? gnutls_strerror((int)k) : "short read");
        got.resize(n);
        EXPECT_EQ(got, m);
    }
}

TEST(GnutlsDifferential, EverySharedSuite)
{
    gnutls_global_init();
    for (const DiffRow &r : kDiffRows) {
        SCOPED_TRACE(r.name);
        gnutls_peer::Pair p(r.priority, r.certificate);
        ASSERT_EQ(p.error, "") << r.priority;
        if (r.version != 0x304 && std::string(r.cipher).find("CBC") != std::string::npos) {
            EXPECT_EQ(gnutls_session_etm_status(p.client.s) != 0, r.etm != 0);
        }
        gnutls_to_us(r, p);
        us_to_gnutls(r, p);
    }
    gnutls_global_deinit();
}

// Multi-block writes: 65536 bytes with the stitched cipher and the default
// fragment go out as one batch of 4 records of 15872 bytes, then the rest;
// GnuTLS reads them record by record.
TEST(GnutlsDifferential, MultiBlockBatchesReadByGnutls)
{
    EVP_CIPHER *stitched = EVP_CIPHER_fetch(nullptr, "AES-128-CBC-HMAC-SHA1", nullptr);
    if (stitched == nullptr)
        GTEST_SKIP() << "the stitched cipher needs AES-NI, which this processor lacks";
    EVP_CIPHER_free(stitched);
    gnutls_global_init();
    const DiffRow &row = kDiffRows[0];
    struct Case {
        size_t total;
        size_t batch;
        size_t frag;
    } const cases[] = {{65536, 4, 15872}, {4 * 16384, 4, 15872}, {8 * 16384, 8, 15872}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        gnutls_peer::Pair p(row.priority);
        ASSERT_EQ(p.error, "");
        const gnutls_peer::State st = gnutls_peer::record_state(p.server.s, 0);
        ASSERT_TRUE(st.ok);
        LayerSpec s = keyed_from(row, st, RL_DIR_WRITE);
        s.cipher = "AES-128-CBC-HMAC-SHA1";
        rltest::MemBio out;
        Layer w;
        ASSERT_EQ(rltest::make_layer(w, s, out.b), 1);
        w.rl->seq_ctr = st.seq;
        const Bytes data = message(c.total, 5);
        size_t frag = 16384;
        const size_t n = w->max_records_for_write(w.rl, 23, data.size(), 16384, &frag);
        EXPECT_EQ(n, c.batch);
        EXPECT_EQ(frag, c.frag);
        RECORD_TEMPLATE t[8] = {};
        for (size_t i = 0; i < n; i++)
            t[i] = {23, 0x303, 0, 0, data.data() + i * frag, frag};
        ASSERT_EQ(w->write_records(w.rl, t, n), 1);
        EXPECT_EQ(w.rl->out_buf_count, 1u);  // one batch buffer
        EXPECT_EQ(w.rl->seq_ctr, st.seq + n);
        size_t off = n * frag;
        while (off < data.size()) {
            const size_t len = std::min<size_t>(16384, data.size() - off);
            RECORD_TEMPLATE one = {23, 0x303, 0, 0, data.data() + off, len};
            ASSERT_EQ(w->write_records(w.rl, &one, 1), 1);
            off += len;
        }
        const Bytes wire = out.take();
        p.s2c.put(wire);
        Bytes got;
        std::vector<size_t> sizes;
        Bytes buf(16384);
        ssize_t k;
        while ((k = gnutls_record_recv(p.client.s, buf.data(), buf.size())) > 0) {
            sizes.push_back((size_t)k);
            got.insert(got.end(), buf.begin(), buf.begin() + k);
        }
        EXPECT_EQ(k, GNUTLS_E_AGAIN) << gnutls_strerror((int)k);
        EXPECT_EQ(got, data);
        ASSERT_GE(sizes.size(), n);
        for (size_t i = 0; i < n; i++)
            EXPECT_EQ(sizes[i], c.frag);
    }
    gnutls_global_deinit();
}

// With a message callback there is no batching.
void ignore_msg(int, int, int, const void *, size_t, void *) {}

TEST(GnutlsDifferential, NoBatchWithMessageCallback)
{
    EVP_CIPHER *stitched = EVP_CIPHER_fetch(nullptr, "AES-128-CBC-HMAC-SHA1", nullptr);
    if (stitched == nullptr)
        GTEST_SKIP() << "the stitched cipher needs AES-NI, which this processor lacks";
    EVP_CIPHER_free(stitched);
    const TSRN_DISPATCH_ENTRY cbs[] = {
        {RLAYER_CB_MSG, reinterpret_cast<TSRN_FUNC_PTR>(ignore_msg)}, {0, nullptr}};
    LayerSpec s;
    s.version = 0x303;
    s.level = RL_LEVEL_APPLICATION;
    s.direction = RL_DIR_WRITE;
    s.cipher = "AES-128-CBC-HMAC-SHA1";
    s.digest = "SHA1";
    s.key = Bytes(16, 1);
    s.iv = Bytes(16, 2);
    s.mackey = Bytes(20, 3);
    s.callbacks = cbs;
    rltest::MemBio out;
    Layer w;
    ASSERT_EQ(rltest::make_layer(w, s, out.b), 1);
    size_t frag = 16384;
    EXPECT_EQ(w->max_records_for_write(w.rl, 23, 65536, 16384, &frag), 1u);
    EXPECT_EQ(frag, 16384u);
}

#undef TLS12_PSK
#undef TLS11_PSK
#undef TLS13_PSK
#undef TLS13_CERT

}  // namespace
