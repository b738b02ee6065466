// MAC-then-encrypt TLS records (AES-CBC with HMAC-SHA1 / HMAC-SHA256) at
// 1 KiB and 16 KiB: the combined routines against our own separate CBC and
// hash passes, and the record ciphers through the high-level API against
// libgcrypt, Nettle and Botan doing HMAC then AES-CBC on the same record.
// Multi-buffer CBC at 4 and 8 lanes against sequential CBC calls.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_peers.h"
#include "crypto/aes_cbc_sha.h"
#include "crypto/aes_platform.h"
#include "crypto/sha.h"
#include "tessarn/core_names.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

#ifdef HAVE_BENCH_NETTLE
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/cipher_mode.h>
#include <botan/mac.h>
#endif

namespace {

using bench::finish;

// Times record encryption at two levels: direct calls to the AES and SHA routines, and whole
// records through EVP or a peer library. Each benchmark sets up keys and buffers before the timed
// loop and hands finish the payload bytes of one iteration. The peer side is split in two: a peer
// type supplies mac and cbc, and run_peer drives them in that order with header, record_len and
// finish_plain shaping the record. Sequence numbers and, among the peers, the CBC chain carry over
// between iterations, so a record depends on the one before it. Kind ties a cipher name to its key
// and MAC sizes for both sides.
struct Record {
    std::vector<uint8_t> buf;
    uint8_t key[32], mac_key[32], iv[16], hdr[13];
    explicit Record(size_t n) : buf(n + 64)
    {
        for (size_t i = 0; i < buf.size(); i++)
            buf[i] = (uint8_t)(i * 31 + 7);
        for (int i = 0; i < 32; i++) {
            key[i] = (uint8_t)(i * 3 + 1);
            mac_key[i] = (uint8_t)(i * 5 + 2);
        }
        for (int i = 0; i < 16; i++)
            iv[i] = (uint8_t)(i * 7);
        for (int i = 0; i < 13; i++)
            hdr[i] = (uint8_t)i;
        hdr[11] = (uint8_t)(n >> 8);
        hdr[12] = (uint8_t)n;
    }
};

// ---- routine level: one pass against CBC then compression ----

template <bool Sha256>
void BM_routine(benchmark::State &st, bool stitched)
{
    // Both sizes registered below are multiples of 64, so n / 64 covers the data exactly: 1024
    // gives 16 hash blocks and 16384 gives 256. A size that is not a multiple of 64 would make the
    // hash cover fewer bytes than finish is told.
    const size_t n = (size_t)st.range(0);
    Record r(n);
    AES_KEY ks;
    // The hash choice also fixes the AES key size: 256 bits with SHA-256, 128 bits with SHA-1,
    // which matches the pairs in kKinds.
    aesni_set_encrypt_key(r.key, Sha256 ? 256 : 128, &ks);
    SHA_CTX c1;
    SHA256_CTX c256;
    // Both contexts are set up once and never finished or reset in the loop, so the timing holds
    // block compression without the closing padding step of a hash.
    SHA1_Init(&c1);
    SHA256_Init(&c256);
    for (auto _ : st) {
        if (stitched) {
            // The hash input starts 16 bytes after the cipher input, as in a record whose first
            // block is the explicit IV. The hash therefore reads up to n + 16, which the 64 spare
            // bytes in Record's buffer cover.
            if (Sha256)
                aesni_cbc_sha256_enc(r.buf.data(), r.buf.data(), n / 64, &ks, r.iv, &c256, r.buf.data() + 16);
            else
                aesni_cbc_sha1_stitch(r.buf.data(), r.buf.data(), n / 64, &ks, r.iv, &c1, r.buf.data() + 16);
        } else {
            // The hash has to run before the CBC call: encryption is in place, so the other order
            // would hash ciphertext. It takes the same offset and block count as the combined
            // call, which keeps the two variants comparable.
            if (Sha256)
                sha256_blocks(&c256, r.buf.data() + 16, n / 64);
            else
                sha1_blocks(&c1, r.buf.data() + 16, n / 64);
            aesni_cbc_encrypt(r.buf.data(), r.buf.data(), n, &ks, r.iv, 1);
        }
        benchmark::DoNotOptimize(r.buf.data());
    }
    finish(st, n);
}

void BM_sha1_aes128_stitched(benchmark::State &st) { BM_routine<false>(st, true); }
void BM_sha1_aes128_separate(benchmark::State &st) { BM_routine<false>(st, false); }
void BM_sha256_aes256_stitched(benchmark::State &st) { BM_routine<true>(st, true); }
void BM_sha256_aes256_separate(benchmark::State &st) { BM_routine<true>(st, false); }
BENCHMARK(BM_sha1_aes128_stitched)->Arg(1024)->Arg(16384);
BENCHMARK(BM_sha1_aes128_separate)->Arg(1024)->Arg(16384);
BENCHMARK(BM_sha256_aes256_stitched)->Arg(1024)->Arg(16384);
BENCHMARK(BM_sha256_aes256_separate)->Arg(1024)->Arg(16384);

// ---- multi-buffer CBC: lanes of 16 KiB ----

void BM_multi_cbc(benchmark::State &st)
{
    // Expected to be a multiple of 4, because the multi-buffer call below is given lanes / 4: 4
    // lanes pass 1 and 8 lanes pass 2. Other counts would be rounded down while finish still
    // counted every lane.
    const int lanes = (int)st.range(0);
    const size_t n = 16384;
    std::vector<std::vector<uint8_t>> bufs(lanes, std::vector<uint8_t>(n, 0x5a));
    uint8_t key[16] = {1, 2, 3};
    AES_KEY ks;
    aesni_set_encrypt_key(key, 128, &ks);
    // The descriptors hold raw pointers into bufs, so bufs must not be resized or destroyed while
    // they are in use.
    std::vector<CIPH_LANE_DESC> d(lanes);
    // Each lane encrypts its own buffer in place. Its length is given in AES blocks, 16384 / 16 =
    // 1024, and the IV begins with bytes 1 and 2 with the rest zero.
    for (int i = 0; i < lanes; i++)
        d[i] = CIPH_LANE_DESC{bufs[i].data(), bufs[i].data(), (int32_t)(n / 16), {1, 2}};
    for (auto _ : st) {
        aesni_multi_cbc_encrypt(d.data(), &ks, lanes / 4);
        benchmark::DoNotOptimize(bufs[0].data());
    }
    finish(st, n * lanes);
}

// Baseline for BM_multi_cbc: same key, buffer contents and total bytes, with one CBC call per
// lane.
void BM_sequential_cbc(benchmark::State &st)
{
    const int lanes = (int)st.range(0);
    const size_t n = 16384;
    std::vector<std::vector<uint8_t>> bufs(lanes, std::vector<uint8_t>(n, 0x5a));
    uint8_t key[16] = {1, 2, 3};
    AES_KEY ks;
    aesni_set_encrypt_key(key, 128, &ks);
    for (auto _ : st) {
        for (int i = 0; i < lanes; i++) {
            // Declared inside the lane loop so that each call starts from the same IV, whatever
            // the routine leaves in the array.
            uint8_t iv[16] = {1};
            aesni_cbc_encrypt(bufs[i].data(), bufs[i].data(), n, &ks, iv, 1);
        }
        benchmark::DoNotOptimize(bufs[0].data());
    }
    finish(st, n * lanes);
}
// The argument is the lane count. Both benchmarks need the same list for their results to be set
// side by side.
BENCHMARK(BM_multi_cbc)->Arg(4)->Arg(8);
BENCHMARK(BM_sequential_cbc)->Arg(4)->Arg(8);


// ---- TLS records through the high-level API, against peers doing HMAC
// then AES-CBC on the same record: AES-128 with HMAC-SHA1 (kind 0) and
// AES-256 with HMAC-SHA256 (kind 1). A record: explicit IV, payload, MAC,
// padding, encrypted in place; the CBC chain runs on from record to record.

struct Kind {
    const char *name;
    // mac_len serves both as the size of the MAC in the record and as the length of the HMAC key
    // taken from Record::mac_key, so it may not exceed 32.
    size_t key_len, mac_len;
};
// The index into this table is the first benchmark argument, so record_args and multi_args may
// pass just 0 and 1.
const Kind kKinds[] = {{"AES-128-CBC-HMAC-SHA1", 16, 20}, {"AES-256-CBC-HMAC-SHA256", 32, 32}};

size_t record_len(const Kind &k, size_t n)
{
    // Rounds up to whole AES blocks with at least one byte of padding, as CBC records in TLS need.
    // For n = 1024 and a 20-byte MAC the sum is 1076, cut to 1072, which leaves 12 padding bytes.
    // With a 32-byte MAC it is 1088, already a multiple of 16, which leaves 16.
    return (16 + n + k.mac_len + 16) & ~(size_t)15;
}

// Builds the 13 bytes that TLS 1.2 puts in front of the payload under the MAC: sequence number,
// content type, version, length.
void header(uint8_t h[13], uint64_t seq, size_t len)
{
    // Big-endian, most significant byte first: i = 0 shifts by 56 and i = 7 by 0.
    for (int i = 0; i < 8; i++)
        h[i] = (uint8_t)(seq >> (56 - 8 * i));
    h[8] = 23;
    h[9] = 3;
    h[10] = 3;
    // The length has two bytes, so len must stay below 65536. A value of 16400 is stored as 0x40,
    // 0x10.
    h[11] = (uint8_t)(len >> 8);
    h[12] = (uint8_t)len;
}

// MAC and padding after the payload, as every peer does before CBC.
void finish_plain(std::vector<uint8_t> &buf, size_t n, const uint8_t *mac, size_t mac_len, size_t total)
{
    std::memcpy(buf.data() + 16 + n, mac, mac_len);
    // Never zero, since record_len reserves at least one byte. With total 1072, n 1024 and a
    // 20-byte MAC it is 12.
    const size_t pad = total - 16 - n - mac_len;
    // TLS padding repeats the count without the length byte itself, so 12 padding bytes each hold
    // 11.
    std::memset(buf.data() + 16 + n + mac_len, (int)(pad - 1), pad);
}

// Arguments are the kind and the payload size. One EVP_CipherUpdate call does the MAC, the padding
// and the encryption of a record that the peers build in separate steps.
void BM_evp_record(benchmark::State &st)
{
    const Kind &k = kKinds[st.range(0)];
    const size_t n = (size_t)st.range(1);
    Record r(n);
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, k.name, nullptr);
    // Checked before the context is created, so this return has nothing to free.
    if (c == nullptr) {
        st.SkipWithError("cipher not offered");
        return;
    }
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_with_params(ctx, c, r.key, r.iv, 1, nullptr);
    // The MAC key goes in as a parameter after the cipher key, and before the first record's
    // header is set.
    TSRN_PARAM mk[] = {TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_MAC_KEY, r.mac_key, k.mac_len),
                       TSRN_PARAM_construct_end()};
    EVP_CIPHER_CTX_set_params(ctx, mk);
    const size_t total = record_len(k, n);
    std::vector<uint8_t> buf(total, 0x5a);
    uint64_t seq = 0;
    for (auto _ : st) {
        uint8_t aad[13];
        // The length counts the 16-byte explicit IV as well as the payload, whereas run_peer
        // writes n alone because it hashes the header exactly as built.
        header(aad, seq++, 16 + n);
        TSRN_PARAM p[] = {TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, aad, 13),
                          TSRN_PARAM_construct_end()};
        // Needed before each update: the header carries a new sequence number, and the cipher has
        // to know the payload length to place the MAC and padding within total.
        EVP_CIPHER_CTX_set_params(ctx, p);
        int outl = 0;
        // In place over the full record, so the buffer must already have room for IV, payload, MAC
        // and padding. The output of one pass is the input of the next.
        EVP_CipherUpdate(ctx, buf.data(), &outl, buf.data(), (int)total);
        benchmark::DoNotOptimize(buf.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
    // Counts payload bytes, leaving out IV, MAC and padding, as run_peer does.
    finish(st, n);
}

// Records of several payloads in one multi-record call (4 or 8 lanes).
void BM_evp_multi(benchmark::State &st)
{
    const Kind &k = kKinds[st.range(0)];
    const unsigned int lanes = (unsigned int)st.range(1);
    // Both registered shapes give the same total: 4 x 8192 = 8 x 4096 = 32768 bytes.
    const size_t per = (size_t)st.range(2), total_in = per * lanes;
    // Supplies keys and IV alone; the payload comes from the separate in buffer, so the size given
    // here does not matter.
    Record r(16);
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, k.name, nullptr);
    if (c == nullptr) {
        st.SkipWithError("cipher not offered");
        return;
    }
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_with_params(ctx, c, r.key, r.iv, 1, nullptr);
    // Upper limit for one record's payload. The registered payloads of 8192 and 4096 bytes lie
    // below it.
    size_t frag = 16384;
    TSRN_PARAM mk[] = {TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_MAC_KEY, r.mac_key, k.mac_len),
                       TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_MAX_SEND_FRAGMENT, &frag),
                       TSRN_PARAM_construct_end()};
    EVP_CIPHER_CTX_set_params(ctx, mk);
    // Each lane gets 80 bytes beyond its payload. Explicit IV (16), the longer MAC (32) and the
    // most padding (16) take 64 of them.
    std::vector<uint8_t> in(total_in, 0x33), out(total_in + lanes * 80);
    // The preparation's entry declares the total payload; its first 13
    // bytes are the header.
    std::vector<uint8_t> aad(total_in);
    uint64_t seq = 0;
    for (auto _ : st) {
        // Rewritten for each call because the sequence number moves on. The length field is left
        // at 0, since the size of the parameter entry carries the total.
        header(aad.data(), seq, 0);
        unsigned int il = lanes, packlen = 0;
        TSRN_PARAM prep[] = {
            TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD, aad.data(), total_in),
            TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE, &il), TSRN_PARAM_construct_end()};
        // The preparation must come before the encryption call, which passes on the same
        // interleave variable.
        EVP_CIPHER_CTX_set_params(ctx, prep);
        TSRN_PARAM back[] = {TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD_PACKLEN, &packlen),
                             TSRN_PARAM_construct_end()};
        EVP_CIPHER_CTX_get_params(ctx, back);
        TSRN_PARAM enc[] = {
            TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC, out.data(), out.size()),
            TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC_IN, in.data(), in.size()),
            TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE, &il), TSRN_PARAM_construct_end()};
        // Checked on every pass, since a refused call would otherwise be timed as if it had
        // encrypted. The break still reaches the cleanup below.
        if (EVP_CIPHER_CTX_set_params(ctx, enc) != 1) {
            st.SkipWithError("multi-record call refused");
            break;
        }
        // Each lane is a record with its own sequence number, so the next call starts that many
        // further on.
        seq += lanes;
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
    finish(st, total_in);
}

// Peers: records records of n payload bytes each, HMAC then CBC.
template <class Peer>
void run_peer(benchmark::State &st, Peer &peer, const Kind &k, size_t records, size_t n)
{
    const size_t total = record_len(k, n);
    std::vector<uint8_t> buf(total, 0x5a);
    // Large enough for the longer of the two MACs; k.mac_len bytes of it are copied into the
    // record.
    uint8_t mac[32];
    uint64_t seq = 0;
    for (auto _ : st) {
        for (size_t i = 0; i < records; i++) {
            uint8_t hdr[13];
            header(hdr, seq++, n);
            // The MAC covers header and plaintext, so it has to come before cbc overwrites the
            // buffer. All records share one buffer, so from the second record on the payload is
            // the ciphertext left by the previous one.
            peer.mac(hdr, buf.data() + 16, n, mac);
            finish_plain(buf, n, mac, k.mac_len, total);
            peer.cbc(buf.data(), total);
        }
        benchmark::DoNotOptimize(buf.data());
    }
    finish(st, n * records);
}

#ifdef HAVE_BENCH_GCRYPT
// Keeps keyed MAC and cipher handles open for the whole run. The destructor closes them, so a copy
// would close them twice; run_peer takes the peer by reference.
struct GcryptPeer {
    gcry_mac_hd_t m;
    gcry_cipher_hd_t c;
    size_t mac_len;
    GcryptPeer(const Kind &k, const Record &r) : mac_len(k.mac_len)
    {
        bench::gcrypt_ready();
        gcry_mac_open(&m, k.mac_len == 20 ? GCRY_MAC_HMAC_SHA1 : GCRY_MAC_HMAC_SHA256, 0, nullptr);
        gcry_mac_setkey(m, r.mac_key, k.mac_len);
        gcry_cipher_open(&c, k.key_len == 16 ? GCRY_CIPHER_AES128 : GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_CBC, 0);
        gcry_cipher_setkey(c, r.key, k.key_len);
        // Set once. The handle keeps the last ciphertext block, so successive cbc calls continue
        // one chain.
        gcry_cipher_setiv(c, r.iv, 16);
    }
    ~GcryptPeer()
    {
        gcry_mac_close(m);
        gcry_cipher_close(c);
    }
    void mac(const uint8_t *hdr, const uint8_t *p, size_t n, uint8_t *out)
    {
        // Drops the previous message but keeps the key.
        gcry_mac_reset(m);
        gcry_mac_write(m, hdr, 13);
        gcry_mac_write(m, p, n);
        // gcry_mac_read takes the length by pointer and may write to it, so a local copy protects
        // mac_len.
        size_t l = mac_len;
        gcry_mac_read(m, out, &l);
    }
    // A null input with length 0 tells libgcrypt to encrypt the output buffer in place.
    void cbc(uint8_t *p, size_t n) { gcry_cipher_encrypt(c, p, n, nullptr, 0); }
};
#endif

#ifdef HAVE_BENCH_NETTLE
struct NettlePeer {
    hmac_sha1_ctx h1;
    hmac_sha256_ctx h256;
    aes128_ctx a128;
    aes256_ctx a256;
    uint8_t iv[16];
    bool sha256, aes256;
    NettlePeer(const Kind &k, const Record &r) : sha256(k.mac_len == 32), aes256(k.key_len == 32)
    {
        // Both hashes and both AES sizes are keyed whatever the kind; the two flags choose which
        // pair is used. Record's keys are 32 bytes long, enough for the larger of each.
        hmac_sha1_set_key(&h1, 20, r.mac_key);
        hmac_sha256_set_key(&h256, 32, r.mac_key);
        aes128_set_encrypt_key(&a128, r.key);
        aes256_set_encrypt_key(&a256, r.key);
        std::memcpy(iv, r.iv, 16);
    }
    void mac(const uint8_t *hdr, const uint8_t *p, size_t n, uint8_t *out)
    {
        if (sha256) {
            hmac_sha256_update(&h256, 13, hdr);
            hmac_sha256_update(&h256, n, p);
            // Nettle's digest call also resets the context for the next message under the same
            // key, so no reset is needed here.
            hmac_sha256_digest(&h256, 32, out);
        } else {
            hmac_sha1_update(&h1, 13, hdr);
            hmac_sha1_update(&h1, n, p);
            hmac_sha1_digest(&h1, 20, out);
        }
    }
    void cbc(uint8_t *p, size_t n)
    {
        // cbc_encrypt writes the last ciphertext block back into iv, which carries the chain to
        // the next record. The cast fits the typed AES function to Nettle's generic cipher
        // signature.
        if (aes256)
            cbc_encrypt(&a256, (nettle_cipher_func *)aes256_encrypt, 16, iv, n, p, p);
        else
            cbc_encrypt(&a128, (nettle_cipher_func *)aes128_encrypt, 16, iv, n, p, p);
    }
};
#endif

#ifdef HAVE_BENCH_BOTAN
struct BotanPeer {
    std::unique_ptr<Botan::MessageAuthenticationCode> m;
    std::unique_ptr<Botan::Cipher_Mode> c;
    std::vector<uint8_t> iv;
    BotanPeer(const Kind &k, const Record &r)
    {
        m = Botan::MessageAuthenticationCode::create_or_throw(k.mac_len == 20 ? "HMAC(SHA-1)" : "HMAC(SHA-256)");
        m->set_key(r.mac_key, k.mac_len);
        c = Botan::Cipher_Mode::create_or_throw(k.key_len == 16 ? "AES-128/CBC/NoPadding" : "AES-256/CBC/NoPadding",
                                                Botan::ENCRYPTION);
        c->set_key(r.key, k.key_len);
        iv.assign(r.iv, r.iv + 16);
    }
    void mac(const uint8_t *hdr, const uint8_t *p, size_t n, uint8_t *out)
    {
        m->update(hdr, 13);
        m->update(p, n);
        // final leaves the object keyed and ready for the next message.
        m->final(out);
    }
    void cbc(uint8_t *p, size_t n)
    {
        // Each start begins a new message, so the chain is carried by hand: the last 16 ciphertext
        // bytes become the next IV. n must be a nonzero multiple of 16, which record_len
        // guarantees.
        c->start(iv);
        c->process(p, n);
        iv.assign(p + n - 16, p + n);
    }
};
#endif

template <class Peer>
void BM_peer_record(benchmark::State &st)
{
    const Kind &k = kKinds[st.range(0)];
    Record r(16);
    Peer peer(k, r);
    // One record per iteration, to match BM_evp_record.
    run_peer(st, peer, k, 1, (size_t)st.range(1));
}

template <class Peer>
void BM_peer_multi(benchmark::State &st)
{
    const Kind &k = kKinds[st.range(0)];
    Record r(16);
    Peer peer(k, r);
    // Handles the lanes as that many records one after another, so an iteration covers the same
    // payload as one BM_evp_multi call.
    run_peer(st, peer, k, (size_t)st.range(1), (size_t)st.range(2));
}

void record_args(benchmark::internal::Benchmark *b)
{
    for (int kind : {0, 1})
        for (int n : {1024, 16384})
            b->Args({kind, n});
}

// Lanes and payload per record: 4 x 8 KiB and 8 x 4 KiB (32 KiB a call).
void multi_args(benchmark::internal::Benchmark *b)
{
    for (int kind : {0, 1}) {
        // The order is kind, lanes, payload per lane, as BM_evp_multi and BM_peer_multi read them
        // from range(0) to range(2).
        b->Args({kind, 4, 8192});
        b->Args({kind, 8, 4096});
    }
}

BENCHMARK(BM_evp_record)->Apply(record_args);
BENCHMARK(BM_evp_multi)->Apply(multi_args);
#ifdef HAVE_BENCH_GCRYPT
BENCHMARK_TEMPLATE(BM_peer_record, GcryptPeer)->Apply(record_args);
BENCHMARK_TEMPLATE(BM_peer_multi, GcryptPeer)->Apply(multi_args);
#endif
#ifdef HAVE_BENCH_NETTLE
BENCHMARK_TEMPLATE(BM_peer_record, NettlePeer)->Apply(record_args);
BENCHMARK_TEMPLATE(BM_peer_multi, NettlePeer)->Apply(multi_args);
#endif
#ifdef HAVE_BENCH_BOTAN
BENCHMARK_TEMPLATE(BM_peer_record, BotanPeer)->Apply(record_args);
BENCHMARK_TEMPLATE(BM_peer_multi, BotanPeer)->Apply(multi_args);
#endif

} // namespace

BENCHMARK_MAIN();
