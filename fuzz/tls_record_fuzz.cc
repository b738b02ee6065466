// Fuzz target for the record read path. The first input byte picks the
// layer's switches (bit 0: first handshake, bit 1: plaintext alerts allowed,
// bit 2: read-ahead, bit 3: pipelines); the rest is the transport's bytes,
// read through a pre-negotiation layer and through keyed layers with fixed
// test keys (TLS 1.2 AES-128-CBC-SHA with MAC-then-encrypt and with
// encrypt-then-MAC, AES-128-GCM, ChaCha20-Poly1305; TLS 1.3 AES-128-GCM).
// Every result must be one of the five codes, every record handed out must
// lie inside the layer's buffers, and a fatal result must leave an alert the
// layer may hold.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../ssl/record/record.h"
#include "fuzz_check.h"
#include "tessarn/err.h"

namespace {

struct FuzzLayer {
    int version;
    const char *cipher;
    const char *digest;
    size_t keylen, ivlen, mackeylen, taglen;
    int etm;
};

constexpr FuzzLayer kLayers[] = {
    {TLS_ANY_VERSION, nullptr, nullptr, 0, 0, 0, 0, 0},
    {0x303, "AES-128-CBC", "SHA1", 16, 16, 20, 0, 0},
    {0x303, "AES-128-CBC", "SHA1", 16, 16, 20, 0, 1},
    {0x303, "AES-128-GCM", nullptr, 16, 4, 0, 16, 0},
    {0x303, "ChaCha20-Poly1305", nullptr, 32, 12, 0, 16, 0},
    {0x304, "AES-128-GCM", nullptr, 16, 12, 0, 16, 0},
};

// The fixed test keys: every key byte 0x4B, IV bytes 0x1F, MAC key bytes 0x6D.
unsigned char kKey[32], kIv[16], kMacKey[20];

bool valid_result(int r)
{
    return r >= TSRN_RECORD_RETURN_EOF && r <= TSRN_RECORD_RETURN_SUCCESS;
}

bool valid_alert(int a)
{
    switch (a) {
    case RL_AD_NO_ALERT:
    case RL_AD_UNEXPECTED_MESSAGE:
    case RL_AD_BAD_RECORD_MAC:
    case RL_AD_RECORD_OVERFLOW:
    case RL_AD_DECOMPRESSION_FAILURE:
    case RL_AD_DECODE_ERROR:
    case RL_AD_PROTOCOL_VERSION:
    case RL_AD_INTERNAL_ERROR:
        return true;
    default:
        return false;
    }
}

bool inside(const TSRN_RECORD_LAYER *rl, const unsigned char *p, size_t len)
{
    const RL_BUFFER &b = rl->rbuf;
    if (b.buf != nullptr && p >= b.buf && p + len <= b.buf + b.len)
        return true;
    for (size_t i = 0; i < rl->rd_slots; i++)
        if (const RL_RECORD &r = rl->rd_records[i]; r.expand_buf != nullptr && p >= r.expand_buf && p + len <= r.expand_buf + 17408)
            return true;
    return len == 0;
}

void run_layer(const FuzzLayer &f, unsigned flags, const uint8_t *data, size_t size)
{
    const TSRN_RECORD_METHOD &m = tsrn_tls_record_method;
    BIO *in = BIO_new(BIO_s_mem());
    if (in == nullptr)
        return;
    BIO_write(in, data, (int)size);
    BIO_set_mem_eof_return(in, 0);
    EVP_CIPHER *ciph = f.cipher != nullptr ? EVP_CIPHER_fetch(nullptr, f.cipher, nullptr) : nullptr;
    EVP_MD *md = f.digest != nullptr ? EVP_MD_fetch(nullptr, f.digest, nullptr) : nullptr;
    int etm = f.etm, read_ahead = (flags & 4) != 0;
    TSRN_PARAM settings[2] = {TSRN_PARAM_construct_int("use_etm", &etm), TSRN_PARAM_construct_end()};
    TSRN_PARAM options[2] = {TSRN_PARAM_construct_int("read_ahead", &read_ahead),
                             TSRN_PARAM_construct_end()};
    TSRN_RECORD_LAYER *rl = nullptr;
    const int level = f.cipher == nullptr ? RL_LEVEL_NONE : RL_LEVEL_APPLICATION;
    if ((f.cipher == nullptr || ciph != nullptr)
        && m.new_record_layer(nullptr, nullptr, f.version, 1, RL_DIR_READ, level, 0, nullptr, 0,
                              nullptr, kKey, f.keylen, kIv, f.ivlen, kMacKey, f.mackeylen,
                              nullptr, ciph, f.taglen, md != nullptr ? RL_NID_HMAC : 0, md,
                              nullptr, nullptr, nullptr, in, nullptr, 0, settings, options,
                              nullptr, nullptr, nullptr, &rl)
               == TSRN_RECORD_RETURN_SUCCESS) {
        m.mark_first_handshake(rl, (flags & 1) != 0);
        m.allow_plaintext_alerts(rl, (flags & 2) != 0);
        if ((flags & 8) != 0)
            m.set_pipeline_limit(rl, 4);
        int ret = TSRN_RECORD_RETURN_SUCCESS;
        for (int i = 0; i < 200 && ret == TSRN_RECORD_RETURN_SUCCESS; i++) {
            void *h = nullptr;
            int v = 0;
            uint8_t type = 0;
            const unsigned char *rec = nullptr;
            size_t len = 0;
            ret = m.read_record(rl, &h, &v, &type, &rec, &len, nullptr, nullptr);
            fuzz_check(valid_result(ret));
            if (ret != TSRN_RECORD_RETURN_SUCCESS)
                break;
            fuzz_check(len <= 16384 && inside(rl, rec, len));
            // Release in two steps to walk the partial-release path (a
            // release that reaches the end consumes the record, so an empty
            // record takes one).
            const size_t half = len / 2;
            if (half > 0)
                fuzz_check(m.release_record(rl, h, half) == TSRN_RECORD_RETURN_SUCCESS);
            fuzz_check(m.release_record(rl, h, len - half) == TSRN_RECORD_RETURN_SUCCESS);
        }
        if (ret == TSRN_RECORD_RETURN_FATAL)
            fuzz_check(valid_alert(m.pending_alert(rl)));
        m.free_layer(rl);
    }
    EVP_CIPHER_free(ciph);
    EVP_MD_free(md);
    BIO_free(in);
    ERR_clear_error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    memset(kKey, 0x4B, sizeof(kKey));
    memset(kIv, 0x1F, sizeof(kIv));
    memset(kMacKey, 0x6D, sizeof(kMacKey));
    for (const FuzzLayer &f : kLayers)
        run_layer(f, data[0], data + 1, size - 1);
    return 0;
}
