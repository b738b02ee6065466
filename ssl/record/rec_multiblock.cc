// Multi-block writes: a large application-data write with a stitched
// AES-CBC-HMAC cipher goes out as a batch of 4 or 8 records encrypted in one
// interleaved cipher call. Anything else takes the ordinary write path.
#include "record.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// Both the size query and the batch writer call this, so a split suggested by one is judged on the
// same conditions by the other. A zero frag is refused, and len must fill at least four fragments.
int multiblock_capable(const TSRN_RECORD_LAYER *rl, uint8_t type, size_t len, size_t frag)
{
    return type == SSL3_RT_APPLICATION_DATA && frag > 0 && len >= 4 * frag
           && rl->comp_ctx == nullptr && rl->msg_callback == nullptr && !rl->use_etm
           && rl_version_pipelines(rl->version) && rl->cipher_ctx != nullptr
           && (EVP_CIPHER_get_flags(EVP_CIPHER_CTX_get0_cipher(rl->cipher_ctx))
               & EVP_CIPH_FLAG_TLS1_1_MULTIBLOCK)
                  != 0;
}

// 1 when the batch was built, 0 when it does not apply, -1 on failure.
int write_multiblock_batch(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates, size_t numtempl)
{
    if (numtempl != 4 && numtempl != 8)
        return 0;
    // The cipher gets one input pointer and one total length, so the templates must be equal in
    // size and type and lie back to back. With len 1000, the second buffer must start at offset
    // 1000 and the third at 2000.
    const size_t len = templates[0].buflen;
    for (size_t i = 1; i < numtempl; i++)
        if (templates[i].type != templates[0].type || templates[i].buflen != len
            || templates[i].buf != templates[i - 1].buf + len)
            return 0;
    if (!multiblock_capable(rl, templates[0].type, numtempl * len, len))
        return 0;
    EVP_CIPHER_CTX *ctx = rl->cipher_ctx;
    const int per = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_TLS1_1_MULTIBLOCK_MAX_BUFSIZE, (int)len,
                                        nullptr);
    if (per <= 0 || !tls_setup_write_buffer(rl, 1, numtempl * (size_t)per, 0)) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    RL_BUFFER *b = &rl->out_bufs[0];
    unsigned char aad[13];
    rl_put_u64(aad, rl->seq_ctr);
    aad[8] = templates[0].type;
    rl_put_u16(aad + 9, (unsigned int)templates[0].version);
    // The two length bytes stay zero here; the total travels in mb.len.
    aad[11] = aad[12] = 0;
    EVP_CTRL_TLS1_1_MULTIBLOCK_PARAM mb = {nullptr, aad, numtempl * len, (unsigned int)numtempl};
    // Yields the packed size of the whole batch, which has to fit the buffer before anything is
    // encrypted into it.
    const int packlen = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_TLS1_1_MULTIBLOCK_AAD, (int)sizeof(mb),
                                            &mb);
    if (packlen <= 0 || (size_t)packlen > b->len) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    mb.out = b->buf;
    mb.inp = templates[0].buf;
    mb.len = numtempl * len;
    mb.interleave = (unsigned int)numtempl;
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_TLS1_1_MULTIBLOCK_ENCRYPT, (int)sizeof(mb), &mb) <= 0
        || rl->seq_ctr > UINT64_MAX - numtempl) {
        RLAYERfatal(rl, RL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    // The one cipher call used a sequence number per record, so the counter moves by 4 or 8, and
    // only on success.
    rl->seq_ctr += numtempl;
    b->offset = 0;
    b->left = (size_t)packlen;
    b->type = templates[0].type;
    return 1;
}

}  // namespace

size_t tls_get_max_records_multiblock(TSRN_RECORD_LAYER *rl, uint8_t type, size_t len,
                                      size_t maxfrag, size_t *preffrag)
{
    if (!multiblock_capable(rl, type, len, *preffrag))
        return tls_get_max_records_default(rl, type, len, maxfrag, preffrag);
    // A preferred size of 16384 becomes 15872. Eight such fragments need 126976 bytes, so a len of
    // 65536 gives 4 records and 131072 gives 8.
    if (*preffrag % 4096 == 0)
        *preffrag -= 512;
    return len < 8 * *preffrag ? 4 : 8;
}

int tls_write_records_multiblock(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates,
                                 size_t numtempl)
{
    // A result of 0 comes before the counter or the output buffer has changed, so the ordinary
    // path can take the same templates.
    const int ret = write_multiblock_batch(rl, templates, numtempl);
    if (ret < 0)
        return 0;
    if (ret > 0)
        return 1;
    return tls_write_records_default(rl, templates, numtempl);
}
