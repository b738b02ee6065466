// Fuzz target for the DTLS record read path. The first input byte picks the
// layer's switches (bit 0: in its handshake, bit 1: plaintext alerts
// allowed, bit 2: server role); the rest is a sequence of datagrams, each
// preceded by its 2-byte big-endian length, delivered over a datagram pair
// to read layers with fixed test keys: the layer used before the version is
// known, DTLS 1.2 AES-128-GCM and AES-128-CBC-SHA with encrypt-then-MAC at
// epoch 1, DTLS 1.3 AES-128-GCM (AES record-number masks) at epoch 2, and
// DTLS 1.3 ChaCha20-Poly1305 (ChaCha20 masks) at epoch 3 that retains the
// epoch-2 layer. Every result must be one of the five codes, every record
// handed out must lie inside the layer's read buffer, at most 16 records may
// wait for the next epoch, and a fatal result must leave a known alert.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../ssl/record/record.h"
#include "fuzz_check.h"
#include "tessarn/err.h"

namespace {

struct DtlsFuzzLayer {
    int version;
    uint16_t epoch;
    const char *cipher;
    const char *digest;
    const char *sncipher;
    size_t keylen, ivlen, mackeylen, taglen;
    int etm;
};

constexpr DtlsFuzzLayer kDtlsLayers[] = {
    {DTLS_ANY_VERSION, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0},
    {0xFEFD, 1, "AES-128-GCM", nullptr, nullptr, 16, 4, 0, 16, 0},
    {0xFEFD, 1, "AES-128-CBC", "SHA1", nullptr, 16, 16, 20, 0, 1},
    {0xFEFC, 2, "AES-128-GCM", nullptr, "AES-128-ECB", 16, 12, 0, 16, 0},
    {0xFEFC, 3, "ChaCha20-Poly1305", nullptr, "ChaCha20", 32, 12, 0, 16, 0},
};

// The fixed test keys: key bytes 0x4B, IV bytes 0x1F, MAC key bytes 0x6D,
// record-number key bytes 0x52.
unsigned char kDKey[32], kDIv[16], kDMacKey[20], kDSnKey[32];

bool dtls_valid_alert(int a)
{
    switch (a) {
    case RL_AD_NO_ALERT:
    case RL_AD_UNEXPECTED_MESSAGE:
    case RL_AD_BAD_RECORD_MAC:
    case RL_AD_RECORD_OVERFLOW:
    case RL_AD_DECOMPRESSION_FAILURE:
    case RL_AD_DECODE_ERROR:
    case RL_AD_INTERNAL_ERROR:
        return true;
    default:
        return false;
    }
}

struct DtlsFuzzAlgs {
    EVP_CIPHER *ciph = nullptr, *snciph = nullptr;
    EVP_MD *md = nullptr;
    ~DtlsFuzzAlgs()
    {
        EVP_CIPHER_free(ciph);
        EVP_CIPHER_free(snciph);
        EVP_MD_free(md);
    }
};

TSRN_RECORD_LAYER *new_dtls_layer(const DtlsFuzzLayer &f, uint16_t epoch, unsigned flags,
                                  BIO *in, DtlsFuzzAlgs &a)
{
    if (f.cipher != nullptr && a.ciph == nullptr)
        a.ciph = EVP_CIPHER_fetch(nullptr, f.cipher, nullptr);
    if (f.sncipher != nullptr && a.snciph == nullptr)
        a.snciph = EVP_CIPHER_fetch(nullptr, f.sncipher, nullptr);
    if (f.digest != nullptr && a.md == nullptr)
        a.md = EVP_MD_fetch(nullptr, f.digest, nullptr);
    if ((f.cipher != nullptr && a.ciph == nullptr) || (f.sncipher != nullptr && a.snciph == nullptr))
        return nullptr;
    int etm = f.etm;
    TSRN_PARAM settings[2] = {TSRN_PARAM_construct_int("use_etm", &etm), TSRN_PARAM_construct_end()};
    const int level = f.cipher == nullptr ? RL_LEVEL_NONE : RL_LEVEL_APPLICATION;
    TSRN_RECORD_LAYER *rl = nullptr;
    const TSRN_RECORD_METHOD &m = tsrn_dtls_record_method;
    if (m.new_record_layer(nullptr, nullptr, f.version, (flags & 4) != 0, RL_DIR_READ, level,
                           epoch, nullptr, 0, kDSnKey, kDKey, f.keylen, kDIv, f.ivlen, kDMacKey,
                           f.mackeylen, a.snciph, a.ciph, f.taglen,
                           a.md != nullptr ? RL_NID_HMAC : 0, a.md, nullptr, nullptr, nullptr, in,
                           nullptr, 0, settings, nullptr, nullptr, nullptr, nullptr, &rl)
        != TSRN_RECORD_RETURN_SUCCESS)
        return nullptr;
    m.mark_in_handshake(rl, (flags & 1) != 0);
    m.allow_plaintext_alerts(rl, (flags & 2) != 0);
    return rl;
}

void run_dtls_layer(const DtlsFuzzLayer &f, unsigned flags, const uint8_t *data, size_t size)
{
    const TSRN_RECORD_METHOD &m = tsrn_dtls_record_method;
    BIO *wend = nullptr, *rend = nullptr;
    if (!BIO_new_bio_dgram_pair(&wend, 0, &rend, 0))
        return;
    // The datagrams go in first; what does not fit the pair is left out.
    size_t pos = 0;
    while (pos + 2 <= size) {
        size_t len = ((size_t)data[pos] << 8) | data[pos + 1];
        pos += 2;
        if (len > size - pos)
            len = size - pos;
        if (len > 0 && BIO_write(wend, data + pos, (int)len) <= 0)
            break;
        pos += len;
    }
    DtlsFuzzAlgs algs;
    TSRN_RECORD_LAYER *rl = new_dtls_layer(f, f.epoch, flags, rend, algs);
    if (rl != nullptr && f.epoch == 3) {
        // DTLS 1.3 at epoch 3 keeps an epoch-2 layer of the same suite.
        TSRN_RECORD_LAYER *prev = new_dtls_layer(f, 2, flags, rend, algs);
        if (prev != nullptr && !m.set_prev_epoch_layer(rl, prev))
            m.free_layer(prev);
    }
    if (rl != nullptr) {
        int ret = TSRN_RECORD_RETURN_SUCCESS;
        for (int i = 0; i < 200 && ret == TSRN_RECORD_RETURN_SUCCESS; i++) {
            void *h = nullptr;
            int v = 0;
            uint8_t type = 0;
            const unsigned char *rec = nullptr;
            size_t len = 0;
            uint16_t epoch = 0;
            uint64_t seq = 0;
            ret = m.read_record(rl, &h, &v, &type, &rec, &len, &epoch, &seq);
            fuzz_check(ret >= TSRN_RECORD_RETURN_EOF && ret <= TSRN_RECORD_RETURN_SUCCESS);
            fuzz_check(m.get_buffered_record_count(rl) <= DTLS_MAX_NEXT_EPOCH_RECORDS);
            if (ret != TSRN_RECORD_RETURN_SUCCESS)
                break;
            const RL_BUFFER &b = rl->rbuf;
            fuzz_check(len > 0 && len <= 16384 && rec >= b.buf && rec + len <= b.buf + b.len);
            fuzz_check(m.release_record(rl, h, len) == TSRN_RECORD_RETURN_SUCCESS);
        }
        if (ret == TSRN_RECORD_RETURN_FATAL)
            fuzz_check(dtls_valid_alert(m.pending_alert(rl)));
        m.free_layer(rl);
    }
    BIO_free(wend);
    BIO_free(rend);
    ERR_clear_error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    memset(kDKey, 0x4B, sizeof(kDKey));
    memset(kDIv, 0x1F, sizeof(kDIv));
    memset(kDMacKey, 0x6D, sizeof(kDMacKey));
    memset(kDSnKey, 0x52, sizeof(kDSnKey));
    for (const DtlsFuzzLayer &f : kDtlsLayers)
        run_dtls_layer(f, data[0], data + 1, size - 1);
    return 0;
}
