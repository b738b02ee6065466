// A new ECH configuration: a fresh HPKE key pair for the suite, the
// ECHConfig written around its public key, and the entry with its private
// key appended to the store.
#include <cstring>

#include "ech_local.h"
#include "internal/packet.h"
#include "internal/time.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"

namespace {

// Creates an ECH configuration with its private key and adds it to a store.
// TSRN_ECHSTORE_new_config draws a random id, generates the key pair and has write_list serialise
// both into a stack buffer; the entry then receives its own copies of the fields and the encoding.
// The append comes last, after every copy and the final checks have succeeded, so no half-filled
// entry reaches the store.
constexpr size_t kMaxConfigPub = 2048;
constexpr size_t kMaxPublicNameLen = 255;

// Writes the ECHConfigList of one ECHConfig into buf; the list's length.
bool write_list(unsigned char *buf, size_t cap, size_t *written, uint8_t config_id,
                const TSRN_HPKE_CIPHERSUITE &suite, const unsigned char *pub, size_t publen,
                uint8_t max_name_length, const char *public_name)
{
    WPACKET pkt;
    // The packet writes straight into buf and cannot grow, so a configuration larger than cap
    // fails. With a 32-byte public key and an 11-character name, *written is 64, the list's own
    // 2-byte length included.
    if (!WPACKET_init_static_len(&pkt, buf, cap, 0))
        return false;
    const size_t namelen = std::strlen(public_name);
    const bool ok = WPACKET_open_sub_len(&pkt, 2) &&
                    WPACKET_put_bytes_u16(&pkt, TSRN_ECH_VERSION) &&
                    WPACKET_open_sub_len(&pkt, 2) && WPACKET_put_bytes_u8(&pkt, config_id) &&
                    WPACKET_put_bytes_u16(&pkt, suite.kem_id) &&
                    WPACKET_put_prefixed_bytes(&pkt, pub, publen, 2) &&
                    WPACKET_put_bytes_u16(&pkt, 4) && WPACKET_put_bytes_u16(&pkt, suite.kdf_id) &&
                    WPACKET_put_bytes_u16(&pkt, suite.aead_id) &&
                    WPACKET_put_bytes_u8(&pkt, max_name_length) &&
                    WPACKET_put_prefixed_bytes(&pkt, public_name, namelen, 1) &&
                    WPACKET_put_bytes_u16(&pkt, 0) && WPACKET_close(&pkt) &&
                    WPACKET_close(&pkt) && WPACKET_get_total_written(&pkt, written) &&
                    WPACKET_finish(&pkt);
    if (!ok)
        WPACKET_drop_subs(&pkt);
    return ok;
}

}  // namespace

int TSRN_ECHSTORE_new_config(TSRN_ECHSTORE *es, uint16_t echversion, uint8_t max_name_length,
                             const char *public_name, TSRN_HPKE_CIPHERSUITE suite)
{
    if (es == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const size_t namelen = public_name == nullptr ? 0 : std::strlen(public_name);
    // The name is written with a one-byte length, which is why 255 is the limit. A null name
    // counts as empty and is refused.
    if (namelen == 0 || namelen > kMaxPublicNameLen || echversion != TSRN_ECH_VERSION) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    unsigned char config_id = 0;
    if (RAND_bytes_ex(es->libctx, &config_id, 1, 0) <= 0) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char pub[kMaxConfigPub];
    size_t publen = sizeof(pub);
    EVP_PKEY *priv = nullptr;
    // publen goes in as the buffer's capacity and comes back as the key's real length.
    if (TSRN_HPKE_keygen(suite, pub, &publen, &priv, nullptr, 0, es->libctx, es->propq) != 1) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char list[TSRN_ECH_MAX_ECHCONFIGLIST_LEN];
    size_t listlen = 0;
    if (!write_list(list, sizeof(list), &listlen, config_id, suite, pub, publen,
                    max_name_length, public_name)) {
        EVP_PKEY_free(priv);
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    auto *ee = static_cast<TSRN_ECHSTORE_ENTRY *>(TSRN_zalloc(sizeof(TSRN_ECHSTORE_ENTRY)));
    if (ee == nullptr) {
        EVP_PKEY_free(priv);
        return 0;
    }
    // From here the entry holds the private key, so the later failure paths free the entry and not
    // priv.
    ee->keyshare = priv;
    ee->version = TSRN_ECH_VERSION;
    ee->config_id = config_id;
    ee->max_name_length = max_name_length;
    ee->pub_len = publen;
    ee->pub = static_cast<unsigned char *>(TSRN_memdup(pub, publen));
    ee->nsuites = 1;
    ee->suites = static_cast<TSRN_HPKE_CIPHERSUITE *>(TSRN_memdup(&suite, sizeof(suite)));
    ee->public_name = TSRN_strdup(public_name);
    ee->loadtime = (time_t)tsrn_time2seconds(tsrn_time_now());
    // The ECHConfig without the list's own length.
    ee->encoded_len = listlen - 2;
    // For a 64-byte list this keeps 62 bytes, starting at the version field. These are the bytes
    // that later go into the HPKE info, so they must stay exactly as written.
    ee->encoded = static_cast<unsigned char *>(TSRN_memdup(list + 2, listlen - 2));
    // The copies can be checked together because the entry was zero-allocated and a failed copy
    // just leaves a null pointer.
    if (ee->pub == nullptr || ee->suites == nullptr || ee->public_name == nullptr ||
        ee->encoded == nullptr || ech_final_config_checks(ee) != 1) {
        tsrn_echstore_entry_free(ee);
        return 0;
    }
    // Once appended, the entry belongs to the store; only on failure is it still freed here.
    if (!tsrn_echstore_append(es, ee)) {
        tsrn_echstore_entry_free(ee);
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}
