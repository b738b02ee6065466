// The DTLS record layer with fixed keys: DTLS 1.3 records checked byte for
// byte against Nettle's AES-GCM, AES and ChaCha20 (record-number masks),
// DTLS 1.2 records through both directions of the layer, and the rules that
// drop or keep records (replay window, epochs, the C bit, the queue of the
// next epoch, the retained previous epoch, the 48-bit counter).
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <nettle/aes.h>
#include <nettle/chacha.h>
#include <nettle/gcm.h>

#include <cstring>
#include <string>
#include <vector>

#include "record/record.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/sslerr.h"
#include "test_bios.h"

namespace {

using DBytes = std::vector<unsigned char>;

DBytes dtls_pattern(size_t n, unsigned char start)
{
    DBytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)(start + i * 7);
    return b;
}

// What a DTLS layer is made of. An empty cipher name means plaintext.
struct DtlsSpec {
    int version = 0xFEFD;
    int direction = RL_DIR_READ;
    uint16_t epoch = 0;
    std::string cipher;      // e.g. "AES-128-GCM"
    std::string digest;      // HMAC digest of CBC suites
    std::string sncipher;    // record-number cipher of DTLS 1.3
    int etm = 0;
    int role = 0;
};

const DBytes kDtlsKey = dtls_pattern(16, 0x10);
const DBytes kDtlsIv = dtls_pattern(12, 0x40);
const DBytes kDtlsMacKey = dtls_pattern(32, 0x70);
const DBytes kDtlsSnKey = dtls_pattern(32, 0xA0);

// Owns a DTLS layer and its algorithms.
struct DtlsLayer {
    TSRN_RECORD_LAYER *rl = nullptr;
    EVP_CIPHER *ciph = nullptr, *snciph = nullptr;
    EVP_MD *md = nullptr;
    DtlsLayer() = default;
    DtlsLayer(const DtlsLayer &) = delete;
    DtlsLayer &operator=(const DtlsLayer &) = delete;
    ~DtlsLayer() { reset(); }
    void reset()
    {
        if (rl != nullptr)
            tsrn_dtls_record_method.free_layer(rl);
        rl = nullptr;
        EVP_CIPHER_free(ciph);
        EVP_CIPHER_free(snciph);
        EVP_MD_free(md);
        ciph = snciph = nullptr;
        md = nullptr;
    }
    // Hands the layer over (it now belongs to another layer).
    TSRN_RECORD_LAYER *release()
    {
        TSRN_RECORD_LAYER *r = rl;
        rl = nullptr;
        return r;
    }
};

int make_dtls_layer(DtlsLayer &l, const DtlsSpec &s, BIO *bio, BIO *prev = nullptr,
                    BIO *next = nullptr)
{
    if (!s.cipher.empty())
        l.ciph = EVP_CIPHER_fetch(nullptr, s.cipher.c_str(), nullptr);
    if (!s.sncipher.empty())
        l.snciph = EVP_CIPHER_fetch(nullptr, s.sncipher.c_str(), nullptr);
    if (!s.digest.empty())
        l.md = EVP_MD_fetch(nullptr, s.digest.c_str(), nullptr);
    int etm = s.etm;
    TSRN_PARAM settings[2] = {TSRN_PARAM_construct_int("use_etm", &etm),
                              TSRN_PARAM_construct_end()};
    const int tls13 = s.version == 0xFEFC;
    const int level = s.cipher.empty() ? RL_LEVEL_NONE
                                        : (tls13 ? RL_LEVEL_HANDSHAKE : RL_LEVEL_APPLICATION);
    const size_t taglen = s.cipher.find("GCM") != std::string::npos
                                  || s.cipher.find("Poly1305") != std::string::npos
                              ? 16
                              : 0;
    const DBytes &iv = tls13 || taglen != 0 ? kDtlsIv : kDtlsKey;  // CBC: a 16-byte IV
    const size_t ivlen = tls13 ? 12 : (taglen != 0 ? 4 : 16);
    const size_t keylen = l.ciph == nullptr ? 0 : (size_t)EVP_CIPHER_get_key_length(l.ciph);
    DBytes key = dtls_pattern(keylen == 0 ? 1 : keylen, 0x10);
    return tsrn_dtls_record_method.new_record_layer(
        nullptr, nullptr, s.version, s.role, s.direction, level, s.epoch, nullptr, 0,
        l.snciph != nullptr ? kDtlsSnKey.data() : nullptr, l.ciph != nullptr ? key.data() : nullptr,
        keylen, l.ciph != nullptr ? iv.data() : nullptr, l.ciph != nullptr ? ivlen : 0,
        l.md != nullptr ? kDtlsMacKey.data() : nullptr, l.md != nullptr ? 32 : 0, l.snciph, l.ciph,
        taglen, l.md != nullptr ? RL_NID_HMAC : 0, l.md, nullptr, nullptr, prev, bio, next, 0,
        settings, nullptr, nullptr, nullptr, nullptr, &l.rl);
}

// One record written by `w` as one datagram, read back raw from `peer`.
DBytes dtls_write_one(DtlsLayer &w, BIO *peer, uint8_t type, const DBytes &payload)
{
    RECORD_TEMPLATE t = {};
    t.type = type;
    t.version = w.rl->version == 0xFEFC ? 0xFEFD : w.rl->version;
    t.buf = payload.data();
    t.buflen = payload.size();
    EXPECT_EQ(tsrn_dtls_record_method.write_records(w.rl, &t, 1), TSRN_RECORD_RETURN_SUCCESS);
    DBytes dgram(20000);
    const int n = BIO_read(peer, dgram.data(), (int)dgram.size());
    dgram.resize(n > 0 ? (size_t)n : 0);
    return dgram;
}

struct DtlsRead {
    int ret;
    uint8_t type = 0;
    uint16_t epoch = 0;
    uint64_t seq = 0;
    DBytes data;
};

DtlsRead dtls_read_one(TSRN_RECORD_LAYER *rl)
{
    DtlsRead r{};
    void *h = nullptr;
    int version = 0;
    const unsigned char *data = nullptr;
    size_t len = 0;
    r.ret = tsrn_dtls_record_method.read_record(rl, &h, &version, &r.type, &data, &len, &r.epoch,
                                                &r.seq);
    if (r.ret == TSRN_RECORD_RETURN_SUCCESS) {
        r.data.assign(data, data + len);
        tsrn_dtls_record_method.release_record(rl, h, len);
    }
    return r;
}

// A writer over one end of a datagram pair; its datagrams are collected and
// then delivered, in any order, to a reader over a memory-packet BIO.
struct DtlsLink {
    BIO *wend = nullptr, *peer = nullptr;
    BIO *rbio = BIO_new(bio_s_mempacket_test());
    DtlsLink() { BIO_new_bio_dgram_pair(&wend, 0, &peer, 0); }
    ~DtlsLink()
    {
        BIO_free(wend);
        BIO_free(peer);
        BIO_free(rbio);
    }
    void deliver(const DBytes &d)
    {
        ASSERT_EQ(mempacket_test_inject(rbio, reinterpret_cast<const char *>(d.data()),
                                        (int)d.size(), -1, INJECT_PACKET_IGNORE_REC_SEQ),
                  (int)d.size());
    }
};

// ---- Record-number masks and the DTLS 1.3 record format ----

// RFC 9147 section 4.2.3: AES-ECB of the sample, or ChaCha20 with the
// sample as counter (little-endian) and nonce, over zeros.
DBytes nettle_mask(const std::string &alg, const DBytes &key, const unsigned char *sample)
{
    DBytes mask(16);
    if (alg == "AES-128-ECB") {
        aes128_ctx c;
        aes128_set_encrypt_key(&c, key.data());
        aes128_encrypt(&c, 16, mask.data(), sample);
    } else {
        chacha_ctx c;
        chacha_set_key(&c, key.data());
        chacha_set_nonce96(&c, sample + 4);
        chacha_set_counter32(&c, sample);
        const DBytes zeros(16, 0);
        chacha_crypt32(&c, 16, mask.data(), zeros.data());
    }
    return mask;
}

TEST(DtlsRecordNumbers, MasksMatchNettle)
{
    for (const char *alg : {"AES-128-ECB", "ChaCha20"}) {
        SCOPED_TRACE(alg);
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, alg, nullptr);
        ASSERT_NE(c, nullptr);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        const DBytes key = std::string(alg) == "ChaCha20" ? kDtlsSnKey
                                                          : DBytes(kDtlsSnKey.begin(), kDtlsSnKey.begin() + 16);
        ASSERT_GT(EVP_CipherInit_ex(ctx, c, nullptr, key.data(), nullptr, 1), 0);
        for (unsigned char start : {0x00, 0x5A, 0xFF}) {
            const DBytes sample = dtls_pattern(16, start);
            DBytes seq = {0x12, 0x34};
            ASSERT_TRUE(dtls_crypt_sequence_number(ctx, seq.data(), 2, sample.data()));
            const DBytes m = nettle_mask(alg, key, sample.data());
            EXPECT_EQ(seq[0], 0x12 ^ m[0]);
            EXPECT_EQ(seq[1], 0x34 ^ m[1]);
        }
        DBytes too_many(17);
        EXPECT_FALSE(dtls_crypt_sequence_number(ctx, too_many.data(), 17, too_many.data()));
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(c);
    }
}

// A DTLS 1.3 record at epoch 3 and sequence number 0x0102: unified header
// 0x2F, the record number masked as above, AES-128-GCM with the nonce of
// RFC 8446 and the clear header as additional data, the inner type last.
TEST(DtlsRecordNumbers, Dtls13RecordMatchesNettle)
{
    DtlsLink link;
    DtlsLayer w;
    DtlsSpec ws;
    ws.version = 0xFEFC;
    ws.direction = RL_DIR_WRITE;
    ws.epoch = 3;
    ws.cipher = "AES-128-GCM";
    ws.sncipher = "AES-128-ECB";
    ASSERT_EQ(make_dtls_layer(w, ws, link.wend), TSRN_RECORD_RETURN_SUCCESS);
    ASSERT_TRUE(tsrn_dtls_record_method.set_sequence_number(w.rl, 0x0102));
    const DBytes payload = dtls_pattern(40, 3);
    const DBytes rec = dtls_write_one(w, link.peer, SSL3_RT_APPLICATION_DATA, payload);
    ASSERT_EQ(rec.size(), 5 + payload.size() + 1 + 16);

    const DBytes hdr = {0x2F, 0x01, 0x02, 0x00, (unsigned char)(payload.size() + 1 + 16)};
    gcm_aes128_ctx g;
    gcm_aes128_set_key(&g, kDtlsKey.data());
    DBytes nonce = kDtlsIv;
    nonce[10] ^= 0x01;
    nonce[11] ^= 0x02;
    gcm_aes128_set_iv(&g, nonce.size(), nonce.data());
    gcm_aes128_update(&g, hdr.size(), hdr.data());
    DBytes inner = payload;
    inner.push_back(SSL3_RT_APPLICATION_DATA);
    DBytes want(inner.size() + 16);
    gcm_aes128_encrypt(&g, inner.size(), want.data(), inner.data());
    gcm_aes128_digest(&g, 16, want.data() + inner.size());
    EXPECT_EQ(DBytes(rec.begin() + 5, rec.end()), want);

    const DBytes aeskey(kDtlsSnKey.begin(), kDtlsSnKey.begin() + 16);
    const DBytes m = nettle_mask("AES-128-ECB", aeskey, rec.data() + 5);
    EXPECT_EQ(rec[0], 0x2F);
    EXPECT_EQ(rec[1], 0x01 ^ m[0]);
    EXPECT_EQ(rec[2], 0x02 ^ m[1]);
    EXPECT_EQ(rec[3], hdr[3]);
    EXPECT_EQ(rec[4], hdr[4]);
}

TEST(DtlsRecordNumbers, Reconstruction)
{
    struct Case {
        uint64_t max;
        uint64_t bits;
        size_t nbytes;
        uint64_t want;
    };
    const Case cases[] = {
        {0x1FF, 0x05, 1, 0x205},
        {0x1FE, 0xFF, 1, 0x1FF},
        {0x205, 0xFF, 1, 0x1FF},   // just behind, closer than 0x2FF
        {0x0, 0x00, 1, 0x00},
        {0xFFFF, 0x0003, 2, 0x10003},
        {0x10002, 0xFFFE, 2, 0xFFFE},
        {UINT64_MAX, 0x07, 1, UINT64_MAX - 0xF8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dtls13_reconstruct_seq_num(c.max, c.bits, c.nbytes), c.want)
            << std::hex << c.max << " " << c.bits;
}

// ---- Both directions of the layer ----

struct DtlsSuite {
    const char *name;
    int version;
    const char *cipher;
    const char *digest;
    int etm;
    const char *sncipher;
};

TEST(DtlsRecordLayer, RoundTripKeepsEpochSequenceAndData)
{
    const DtlsSuite suites[] = {
        {"1.2 AES-GCM", 0xFEFD, "AES-128-GCM", "", 0, ""},
        {"1.2 AES-CBC ETM", 0xFEFD, "AES-128-CBC", "SHA2-256", 1, ""},
        {"1.2 AES-CBC MtE", 0xFEFD, "AES-128-CBC", "SHA2-256", 0, ""},
        {"1.0 AES-CBC", 0xFEFF, "AES-128-CBC", "SHA2-256", 1, ""},
        {"0x100 AES-CBC", 0x100, "AES-128-CBC", "SHA2-256", 0, ""},
        {"1.2 ChaCha20-Poly1305", 0xFEFD, "ChaCha20-Poly1305", "", 0, ""},
        {"1.3 AES-GCM", 0xFEFC, "AES-128-GCM", "", 0, "AES-128-ECB"},
        {"1.3 ChaCha20-Poly1305", 0xFEFC, "ChaCha20-Poly1305", "", 0, "ChaCha20"},
        {"1.2 plaintext", 0xFEFD, "", "", 0, ""},
    };
    for (const DtlsSuite &su : suites) {
        SCOPED_TRACE(su.name);
        DtlsLink link;
        DtlsLayer w, r;
        DtlsSpec s;
        s.version = su.version;
        s.cipher = su.cipher;
        s.digest = su.digest;
        s.etm = su.etm;
        s.sncipher = su.sncipher;
        s.epoch = su.cipher[0] == '\0' ? 0 : 2;
        s.direction = RL_DIR_WRITE;
        ASSERT_EQ(make_dtls_layer(w, s, link.wend), TSRN_RECORD_RETURN_SUCCESS);
        s.direction = RL_DIR_READ;
        ASSERT_EQ(make_dtls_layer(r, s, link.rbio), TSRN_RECORD_RETURN_SUCCESS);
        tsrn_dtls_record_method.mark_in_handshake(r.rl, 0);
        ASSERT_TRUE(tsrn_dtls_record_method.set_sequence_number(w.rl, 0xFFFE));
        std::vector<DBytes> sent;
        for (size_t i = 0; i < 3; i++) {
            sent.push_back(dtls_pattern(100 + 300 * i, (unsigned char)i));
            const DBytes d = dtls_write_one(w, link.peer, SSL3_RT_APPLICATION_DATA, sent.back());
            ASSERT_FALSE(d.empty());
            link.deliver(d);
        }
        for (size_t i = 0; i < 3; i++) {
            const DtlsRead got = dtls_read_one(r.rl);
            ASSERT_EQ(got.ret, TSRN_RECORD_RETURN_SUCCESS);
            EXPECT_EQ(got.type, SSL3_RT_APPLICATION_DATA);
            EXPECT_EQ(got.epoch, s.epoch);
            EXPECT_EQ(got.seq, 0xFFFE + i);  // DTLS 1.3 crosses its 16-bit wrap here
            EXPECT_EQ(got.data, sent[i]);
        }
        EXPECT_EQ(dtls_read_one(r.rl).ret, TSRN_RECORD_RETURN_RETRY);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// ---- What is dropped and what is kept ----

// A DTLS 1.2 AES-GCM writer at epoch 1; datagrams are written with chosen
// sequence numbers and delivered in a chosen order, changed or not.
struct DtlsDropCase {
    const char *name;
    std::vector<uint64_t> write_seqs;       // records written, in this order
    std::vector<int> deliver;               // indices into the written records
    int tamper;                             // index whose datagram is changed, or -1
    unsigned char first_byte;               // replaces byte 0 when tamper >= 0 (0: flip a body byte)
    std::vector<uint64_t> want_seqs;        // what the reader hands out
};

TEST(DtlsRecordLayer, DropRules)
{
    const DtlsDropCase cases[] = {
        {"replayed record", {5}, {0, 0}, -1, 0, {5}},
        {"64 below the highest", {100, 36}, {0, 1}, -1, 0, {100}},
        {"63 below the highest, unseen", {100, 37}, {0, 1}, -1, 0, {100, 37}},
        {"63 below, seen", {100, 37}, {1, 0, 1}, -1, 0, {37, 100}},
        {"reordered", {3, 1, 2}, {0, 1, 2}, -1, 0, {3, 1, 2}},
        {"bad tag is dropped silently", {1, 2}, {0, 1}, 0, 0, {2}},
        {"record of an unknown epoch", {1, 2}, {0, 1}, 0, 0xFF, {2}},
    };
    for (const DtlsDropCase &c : cases) {
        SCOPED_TRACE(c.name);
        DtlsLink link;
        DtlsLayer w, r;
        DtlsSpec s;
        s.cipher = "AES-128-GCM";
        s.epoch = 1;
        s.direction = RL_DIR_WRITE;
        ASSERT_EQ(make_dtls_layer(w, s, link.wend), TSRN_RECORD_RETURN_SUCCESS);
        s.direction = RL_DIR_READ;
        ASSERT_EQ(make_dtls_layer(r, s, link.rbio), TSRN_RECORD_RETURN_SUCCESS);
        std::vector<DBytes> written;
        for (uint64_t seq : c.write_seqs) {
            ASSERT_TRUE(tsrn_dtls_record_method.set_sequence_number(w.rl, seq));
            written.push_back(dtls_write_one(w, link.peer, SSL3_RT_HANDSHAKE, dtls_pattern(30, 1)));
        }
        if (c.tamper >= 0) {
            DBytes &d = written[(size_t)c.tamper];
            if (c.first_byte == 0)
                d[20] ^= 1;
            else
                d[3] = c.first_byte;  // epoch high byte
        }
        for (int i : c.deliver)
            link.deliver(written[(size_t)i]);
        std::vector<uint64_t> got;
        for (;;) {
            const DtlsRead rd = dtls_read_one(r.rl);
            if (rd.ret != TSRN_RECORD_RETURN_SUCCESS) {
                EXPECT_EQ(rd.ret, TSRN_RECORD_RETURN_RETRY);
                break;
            }
            got.push_back(rd.seq);
        }
        EXPECT_EQ(got, c.want_seqs);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// A unified header with the connection-id bit is dropped, and so is a
// 13-byte header above epoch 0; the next datagram is read. This reader sits
// on the datagram pair itself.
TEST(DtlsRecordLayer, Dtls13DropsConnectionIdAndPlainRecordsAboveEpoch0)
{
    DtlsLink link;
    DtlsLayer w, r;
    DtlsSpec s;
    s.version = 0xFEFC;
    s.epoch = 3;
    s.cipher = "AES-128-GCM";
    s.sncipher = "AES-128-ECB";
    s.direction = RL_DIR_WRITE;
    ASSERT_EQ(make_dtls_layer(w, s, link.wend), TSRN_RECORD_RETURN_SUCCESS);
    s.direction = RL_DIR_READ;
    ASSERT_EQ(make_dtls_layer(r, s, link.peer), TSRN_RECORD_RETURN_SUCCESS);
    DBytes with_cid = dtls_write_one(w, link.peer, SSL3_RT_HANDSHAKE, dtls_pattern(30, 1));
    with_cid[0] |= DTLS13_UNI_HDR_CID_BIT;
    const DBytes plain = {SSL3_RT_HANDSHAKE, 0xFE, 0xFD, 0, 3, 0, 0, 0, 0, 0, 9, 0, 2, 1, 2};
    const DBytes good = dtls_pattern(30, 9);
    const DBytes good_rec = dtls_write_one(w, link.peer, SSL3_RT_HANDSHAKE, good);
    for (const DBytes *d : std::vector<const DBytes *>{&with_cid, &plain, &good_rec})
        ASSERT_EQ(BIO_write(link.wend, d->data(), (int)d->size()), (int)d->size());
    const DtlsRead rd = dtls_read_one(r.rl);
    ASSERT_EQ(rd.ret, TSRN_RECORD_RETURN_SUCCESS);
    EXPECT_EQ(rd.seq, 1u);
    EXPECT_EQ(rd.data, good);
    EXPECT_EQ(dtls_read_one(r.rl).ret, TSRN_RECORD_RETURN_RETRY);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// Records of the next epoch that arrive during the handshake are queued (16
// at most) and read by the following layer after the key change.
TEST(DtlsRecordLayer, NextEpochRecordsAreQueuedForTheNextLayer)
{
    DtlsLink link;
    DtlsLayer w, r0, r1;
    DtlsSpec s;
    s.cipher = "AES-128-GCM";
    s.epoch = 1;
    s.direction = RL_DIR_WRITE;
    ASSERT_EQ(make_dtls_layer(w, s, link.wend), TSRN_RECORD_RETURN_SUCCESS);
    for (int i = 0; i < 17; i++)
        link.deliver(dtls_write_one(w, link.peer, SSL3_RT_HANDSHAKE, dtls_pattern(20, (unsigned char)i)));
    BIO *next = BIO_new(BIO_s_mem());
    DtlsSpec s0;  // plaintext epoch 0, in its handshake
    ASSERT_EQ(make_dtls_layer(r0, s0, link.rbio, nullptr, next), TSRN_RECORD_RETURN_SUCCESS);
    EXPECT_EQ(dtls_read_one(r0.rl).ret, TSRN_RECORD_RETURN_RETRY);
    EXPECT_EQ(tsrn_dtls_record_method.get_buffered_record_count(r0.rl), 16u);
    r0.reset();  // the key change: queued records go to `next`

    s.direction = RL_DIR_READ;
    ASSERT_EQ(make_dtls_layer(r1, s, link.rbio, next, nullptr), TSRN_RECORD_RETURN_SUCCESS);
    BIO_free(next);
    for (uint64_t i = 0; i < 16; i++) {
        const DtlsRead rd = dtls_read_one(r1.rl);
        ASSERT_EQ(rd.ret, TSRN_RECORD_RETURN_SUCCESS) << i;
        EXPECT_EQ(rd.seq, i);
        EXPECT_EQ(rd.epoch, 1);
        EXPECT_EQ(rd.data, dtls_pattern(20, (unsigned char)i));
    }
    EXPECT_EQ(dtls_read_one(r1.rl).ret, TSRN_RECORD_RETURN_RETRY);  // the 17th was not kept
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// DTLS 1.3 keeps the previous read epoch: after the switch to epoch 3 a
// late handshake record of epoch 2 is taken, application data of epoch 2 is
// not. Freeing idle buffers takes the retained layer's too, and reading
// still works afterwards.
TEST(DtlsRecordLayer, PreviousEpochLayerTakesLateHandshakeRecords)
{
    DtlsLink link;
    DtlsLayer w2, w3, r2, r3;
    DtlsSpec s;
    s.version = 0xFEFC;
    s.cipher = "AES-128-GCM";
    s.sncipher = "AES-128-ECB";
    s.epoch = 2;
    s.direction = RL_DIR_WRITE;
    ASSERT_EQ(make_dtls_layer(w2, s, link.wend), TSRN_RECORD_RETURN_SUCCESS);
    s.direction = RL_DIR_READ;
    ASSERT_EQ(make_dtls_layer(r2, s, link.rbio), TSRN_RECORD_RETURN_SUCCESS);
    link.deliver(dtls_write_one(w2, link.peer, SSL3_RT_HANDSHAKE, dtls_pattern(20, 1)));
    ASSERT_EQ(dtls_read_one(r2.rl).ret, TSRN_RECORD_RETURN_SUCCESS);

    s.epoch = 3;
    ASSERT_EQ(make_dtls_layer(r3, s, link.rbio), TSRN_RECORD_RETURN_SUCCESS);
    ASSERT_TRUE(tsrn_dtls_record_method.set_prev_epoch_layer(r3.rl, r2.release()));
    s.direction = RL_DIR_WRITE;
    ASSERT_EQ(make_dtls_layer(w3, s, link.wend), TSRN_RECORD_RETURN_SUCCESS);

    link.deliver(dtls_write_one(w2, link.peer, SSL3_RT_APPLICATION_DATA, dtls_pattern(20, 2)));
    link.deliver(dtls_write_one(w2, link.peer, SSL3_RT_HANDSHAKE, dtls_pattern(20, 3)));
    DtlsRead rd = dtls_read_one(r3.rl);
    ASSERT_EQ(rd.ret, TSRN_RECORD_RETURN_SUCCESS);
    EXPECT_EQ(rd.type, SSL3_RT_HANDSHAKE);
    EXPECT_EQ(rd.epoch, 2);
    EXPECT_EQ(rd.seq, 2u);
    EXPECT_EQ(rd.data, dtls_pattern(20, 3));
    EXPECT_EQ(dtls_read_one(r3.rl).ret, TSRN_RECORD_RETURN_RETRY);

    ASSERT_TRUE(tsrn_dtls_record_method.release_idle_buffers(r3.rl));
    EXPECT_EQ(r3.rl->prev_epoch_rl->rbuf.buf, nullptr);
    link.deliver(dtls_write_one(w2, link.peer, SSL3_RT_HANDSHAKE, dtls_pattern(20, 4)));
    link.deliver(dtls_write_one(w3, link.peer, SSL3_RT_APPLICATION_DATA, dtls_pattern(20, 5)));
    rd = dtls_read_one(r3.rl);
    ASSERT_EQ(rd.ret, TSRN_RECORD_RETURN_SUCCESS);
    EXPECT_EQ(rd.epoch, 2);
    rd = dtls_read_one(r3.rl);
    ASSERT_EQ(rd.ret, TSRN_RECORD_RETURN_SUCCESS);
    EXPECT_EQ(rd.epoch, 3);
    EXPECT_EQ(rd.data, dtls_pattern(20, 5));
}

// The 48-bit counter of DTLS 1.0/1.2 stops at 2^48 - 1; DTLS 1.3 counts on.
TEST(DtlsRecordLayer, SequenceCounterLimits)
{
    BIO *b = BIO_new(BIO_s_mem());
    for (int version : {0xFEFD, 0xFEFC}) {
        DtlsLayer w;
        DtlsSpec s;
        s.version = version;
        s.direction = RL_DIR_WRITE;
        ASSERT_EQ(make_dtls_layer(w, s, b), TSRN_RECORD_RETURN_SUCCESS);
        const uint64_t top = ((uint64_t)1 << 48) - 1;
        ASSERT_TRUE(tsrn_dtls_record_method.set_sequence_number(w.rl, top - 1));
        EXPECT_TRUE(tsrn_dtls_record_method.increment_sequence_ctr(w.rl));
        ERR_clear_error();
        if (version == 0xFEFD) {
            EXPECT_FALSE(tsrn_dtls_record_method.increment_sequence_ctr(w.rl));
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), SSL_R_SEQUENCE_CTR_WRAPPED);
            EXPECT_EQ(tsrn_dtls_record_method.pending_alert(w.rl), RL_AD_INTERNAL_ERROR);
        } else {
            EXPECT_TRUE(tsrn_dtls_record_method.increment_sequence_ctr(w.rl));
        }
        ERR_clear_error();
    }
    BIO_free(b);
}

TEST(DtlsRecordLayer, OverheadAndVersions)
{
    BIO *b = BIO_new(BIO_s_mem());
    struct Case {
        int version;
        const char *cipher;
        const char *digest;
        uint16_t epoch;
        size_t want;
    };
    const Case cases[] = {
        {0xFEFD, "AES-128-GCM", "", 1, 13 + 8 + 16},
        {0xFEFD, "AES-128-CBC", "SHA2-256", 1, 13 + 16 + 16},
        {0xFEFC, "AES-128-GCM", "", 0, 13 + 16 + 1},
        {0xFEFC, "AES-128-GCM", "", 2, 5 + 16 + 1},
    };
    for (const Case &c : cases) {
        DtlsLayer w;
        DtlsSpec s;
        s.version = c.version;
        s.cipher = c.cipher;
        s.digest = c.digest;
        s.epoch = c.epoch;
        s.direction = RL_DIR_WRITE;
        ASSERT_EQ(make_dtls_layer(w, s, b), TSRN_RECORD_RETURN_SUCCESS);
        EXPECT_EQ(tsrn_dtls_record_method.get_max_record_overhead(w.rl), c.want)
            << std::hex << c.version << " " << c.cipher;
        EXPECT_EQ(tsrn_dtls_record_method.get_epoch(w.rl), c.epoch);
    }
    DtlsLayer bad;
    DtlsSpec s;
    s.version = 0x303;  // a TLS version is no DTLS layer
    EXPECT_EQ(make_dtls_layer(bad, s, b), TSRN_RECORD_RETURN_FATAL);
    ERR_clear_error();
    BIO_free(b);
}

}  // namespace

namespace {

// A datagram the transport does not take is dropped, not kept for a retry:
// the next record goes out on the next call. With a peer address the record
// goes out as one message to that peer.
TEST(DtlsRecordLayer, SendDropsWhatTheTransportRefusesAndUsesThePeerAddress)
{
    DtlsLink link;
    BIO *filter = BIO_new(bio_s_maybe_retry());
    ASSERT_NE(filter, nullptr);
    BIO_push(filter, link.wend);
    ASSERT_TRUE(BIO_up_ref(link.wend));
    DtlsLayer w;
    DtlsSpec s;
    s.direction = RL_DIR_WRITE;
    ASSERT_EQ(make_dtls_layer(w, s, filter), TSRN_RECORD_RETURN_SUCCESS);
    BIO_free(filter);  // the layer holds the chain

    auto send = [&](unsigned char tag) {
        const DBytes payload(20, tag);
        RECORD_TEMPLATE t = {};
        t.type = SSL3_RT_HANDSHAKE;
        t.version = 0xFEFD;
        t.buf = payload.data();
        t.buflen = payload.size();
        return tsrn_dtls_record_method.write_records(w.rl, &t, 1);
    };
    BIO_ctrl(filter, MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, 1, nullptr);
    EXPECT_EQ(send(0xA1), TSRN_RECORD_RETURN_SUCCESS);
    EXPECT_EQ(send(0xB2), TSRN_RECORD_RETURN_RETRY);  // refused: dropped
    BIO_ctrl(filter, MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, 5, nullptr);
    EXPECT_EQ(tsrn_dtls_record_method.retry_write_records(w.rl), TSRN_RECORD_RETURN_SUCCESS);
    EXPECT_EQ(send(0xC3), TSRN_RECORD_RETURN_SUCCESS);

    // The peer-address path straight over the datagram pair, whose far end
    // takes destination addresses.
    ASSERT_TRUE(BIO_dgram_set_caps(link.peer, BIO_DGRAM_CAP_HANDLES_DST_ADDR));
    DtlsLayer direct;
    ASSERT_EQ(make_dtls_layer(direct, s, link.wend), TSRN_RECORD_RETURN_SUCCESS);
    BIO_ADDR *peer = BIO_ADDR_new();
    const unsigned char lo[4] = {127, 0, 0, 1};
    ASSERT_TRUE(BIO_ADDR_rawmake(peer, AF_INET, lo, sizeof(lo), htons(4433)));
    ASSERT_TRUE(tsrn_dtls_record_method.set_peer_address(direct.rl, peer));
    BIO_ADDR_free(peer);
    std::swap(w.rl, direct.rl);
    EXPECT_EQ(send(0xD4), TSRN_RECORD_RETURN_SUCCESS);
    std::swap(w.rl, direct.rl);

    std::vector<unsigned char> tags;
    DBytes d(2000);
    int n;
    while ((n = BIO_read(link.peer, d.data(), (int)d.size())) > 0) {
        ASSERT_EQ(n, 13 + 20);
        tags.push_back(d[13]);
    }
    EXPECT_EQ(tags, (std::vector<unsigned char>{0xA1, 0xC3, 0xD4}));
    ERR_clear_error();
}

}  // namespace
