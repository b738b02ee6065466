// The method records of the TLS library: the version-family record, the
// method record, the version tables and the suite rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/packet.h"
#include "internal/refcount.h"
#include "internal/time.h"
#include "handshake/ext/ext_state.h"
#include "handshake/client/clnt_state.h"
#include "record/rec_glue.h"
#include "tessarn/async.h"
#include "tessarn/comp.h"
#include "tessarn/ct.h"
#include "tessarn/evp.h"
#include "tessarn/lhash.h"
#include "tessarn/libctx.h"
#include "tessarn/ssl.h"
#include "tessarn/stack.h"
#include "tessarn/pem.h"
#include "tessarn/x509_vfy.h"

// Dispatches protocol-dependent work through function pointers. A row of a version table yields a
// client or server method record, and that record's enc pointer leads on to the callbacks, labels
// and flags of its version family. Connection and context calls go through the method's slots,
// handshake framing and key work through the family's. Suite rows describe each cipher suite with
// bit masks and version ranges, and a method reaches them through its cipher slots.
struct ssl_connection_st;
typedef struct ssl_connection_st SSL_CONNECTION;
struct cert_st;
typedef struct cert_st CERT;
struct TLS_GROUP_RECORD;
struct TLS_SIGALG_RECORD;
struct TLS_PROVIDER_SIGALG;
struct SSL_CERT_LOOKUP;

// ---- Version-family record ----
struct ssl3_enc_method_st {
    int (*key_block_setup)(SSL_CONNECTION *s);
    int (*master_secret_generate)(SSL_CONNECTION *s, unsigned char *out, unsigned char *p,
                                  size_t len, size_t *secret_size);
    int (*cipher_state_change)(SSL_CONNECTION *s, int which);
    size_t (*finished_mac)(SSL_CONNECTION *s, const char *str, size_t slen, unsigned char *p);
    // Each label travels with an explicit length, which matches the str and slen pair that
    // finished_mac takes.
    const char *client_finished_label;
    size_t client_finished_label_len;
    const char *server_finished_label;
    size_t server_finished_label_len;
    int (*alert_code)(int code);
    int (*export_keying_material)(SSL_CONNECTION *s, unsigned char *out, size_t olen,
                                  const char *label, size_t llen, const unsigned char *ctx,
                                  size_t ctxlen, int use_context);
    // A combination of the SSL_ENC_FLAG bits below; test single bits with &, since several may be
    // set at once.
    uint32_t family_flags;
    int (*handshake_header_open)(SSL_CONNECTION *s, WPACKET *pkt, int type);
    int (*handshake_close)(SSL_CONNECTION *s, WPACKET *pkt, int type);
    int (*handshake_write)(SSL_CONNECTION *s);
};
typedef struct ssl3_enc_method_st SSL3_ENC_METHOD;

// family_flags bits.
#define SSL_ENC_FLAG_SIGALGS 0x2
#define SSL_ENC_FLAG_SHA256_PRF 0x4
#define SSL_ENC_FLAG_DTLS 0x8
#define SSL_ENC_FLAG_TLS1_2_CIPHERS 0x10

// Method flags.
#define SSL_METHOD_NO_SUITEB 0x2

// ---- Method record ----
struct ssl_method_st {
    int32_t version;
    uint32_t flags;
    uint32_t mask;
    SSL *(*conn_new)(SSL_CTX *ctx);
    void (*conn_free)(SSL *s);
    int (*conn_reset)(SSL *s);
    int (*conn_init)(SSL *s);
    int (*conn_clear)(SSL *s);
    void (*conn_deinit)(SSL *s);
    int (*accept)(SSL *s);
    int (*connect)(SSL *s);
    // The int result is only a status. The byte count comes back through readbytes, so it can span
    // the full size_t range; peek and write follow the same pattern.
    int (*read)(SSL *s, void *buf, size_t len, size_t *readbytes);
    int (*peek)(SSL *s, void *buf, size_t len, size_t *readbytes);
    int (*write)(SSL *s, const void *buf, size_t len, size_t *written);
    int (*shutdown)(SSL *s);
    int (*renegotiate)(SSL *s);
    int (*renegotiate_check)(SSL *s, int initok);
    // type is what the caller asks for, while recvd_type is a separate out-pointer for what
    // arrived.
    int (*read_bytes)(SSL *s, uint8_t type, uint8_t *recvd_type, unsigned char *buf, size_t len,
                      int peek, size_t *readbytes);
    int (*write_bytes)(SSL *s, uint8_t type, const void *buf, size_t len, size_t *written);
    int (*dispatch_alert)(SSL *s);
    long (*ctrl)(SSL *s, int cmd, long larg, void *parg);
    long (*ctx_ctrl)(SSL_CTX *ctx, int cmd, long larg, void *parg);
    const SSL_CIPHER *(*cipher_from_bytes)(const unsigned char *ptr);
    int (*cipher_to_bytes)(const SSL_CIPHER *c, WPACKET *pkt, size_t *len);
    size_t (*pending)(const SSL *s);
    int (*num_ciphers)(void);
    const SSL_CIPHER *(*cipher_at)(unsigned int i);
    TSRN_TIME (*default_timeout)(void);
    const SSL3_ENC_METHOD *enc;
    int (*version_query)(void);
    // Callbacks have their own control slot because C++ does not guarantee that a function pointer
    // survives a trip through the void pointer of ctrl. The generic fp must be cast back to its
    // real type before it is called.
    long (*callback_ctrl)(SSL *s, int cmd, void (*fp)(void));
    long (*ctx_callback_ctrl)(SSL_CTX *ctx, int cmd, void (*fp)(void));
};

// One row of a version table: newest first, ended by a zero row.
struct ssl_version_row {
    int version;
    const SSL_METHOD *(*client)(void);
    const SSL_METHOD *(*server)(void);
};
// Declared without a bound, so sizeof cannot give the row count here; walk the rows until the zero
// row.
extern const ssl_version_row tls_version_table[];
extern const ssl_version_row dtls_version_table[];

// Has the signature of slots such as accept, connect and shutdown, whereas the void variant below
// fits slots without arguments, such as num_ciphers.
int ssl_undefined_function(SSL *s);
int ssl_undefined_void_function(void);
int ssl_undefined_const_function(void);
int ssl_method_is_dtls(const SSL_METHOD *m);
int ssl_method_is_quic(const SSL_METHOD *m);
// Version test of the handshake for one candidate record: 0 when usable,
// else the SSL reason of the refusal.
int ssl_method_check(const SSL_CONNECTION *s, const SSL_METHOD *m);
// The dtls argument matters because DTLS numbers fall as versions rise: DTLS 1.0 is 0xFEFF and
// DTLS 1.2 is 0xFEFD, so a plain integer comparison would order them backwards.
int ssl_version_cmp(int dtls, int a, int b);
// 1 when version is a valid bound (0: none) for a method of that version;
// the bound is stored when it belongs to the method's family.
int ssl_check_version_bound(int method_version, int version, int *bound);

// ---- Suite rows ----
struct ssl_cipher_st {
    uint32_t valid;
    const char *name;
    const char *stdname;
    uint32_t id;
    uint32_t algorithm_mkey;
    uint32_t algorithm_auth;
    uint32_t algorithm_enc;
    uint32_t algorithm_mac;
    // TLS and DTLS bounds are kept apart because the two number their versions in opposite
    // directions and cannot share one range.
    int32_t min_tls;
    int32_t max_tls;
    int32_t min_dtls;
    int32_t max_dtls;
    uint32_t algo_strength;
    uint32_t algorithm2;
    int32_t strength_bits;
    uint32_t alg_bits;
};

// Key exchange bits.
#define SSL_kRSA 0x1U
#define SSL_kDHE 0x2U
#define SSL_kECDHE 0x4U
#define SSL_kPSK 0x8U
#define SSL_kGOST 0x10U
#define SSL_kSRP 0x20U
#define SSL_kRSAPSK 0x40U
#define SSL_kECDHEPSK 0x80U
#define SSL_kDHEPSK 0x100U
#define SSL_kGOST18 0x200U
// Covers the four PSK exchanges, 0x8 | 0x40 | 0x80 | 0x100 = 0x1C8. Test it with &, as a suite
// that uses just one of them never equals the whole mask.
#define SSL_PSK (SSL_kPSK | SSL_kRSAPSK | SSL_kECDHEPSK | SSL_kDHEPSK)
// Authentication bits.
#define SSL_aRSA 0x1U
#define SSL_aDSS 0x2U
#define SSL_aNULL 0x4U
#define SSL_aECDSA 0x8U
#define SSL_aPSK 0x10U
#define SSL_aGOST01 0x20U
#define SSL_aSRP 0x40U
#define SSL_aGOST12 0x80U
// Bulk cipher bits: bit n is cipher index n.
#define SSL_eNULL 0x20U
// 0x40 is 1 << 6, so this cipher has index 6; likewise 0x80000 below gives index 19.
#define SSL_AES128 0x40U
#define SSL_AES256 0x80U
#define SSL_AES128GCM 0x1000U
#define SSL_AES256GCM 0x2000U
#define SSL_CHACHA20POLY1305 0x80000U
#define SSL_AESGCM (SSL_AES128GCM | SSL_AES256GCM)
// Valid indexes run from 0 to 25, so a cipher bit at position 26 or above needs a larger value
// here.
#define SSL_ENC_NUM_IDX 26
// MAC bits and digest indexes.
#define SSL_MD5 0x1U
#define SSL_SHA1 0x2U
#define SSL_SHA256 0x10U
#define SSL_SHA384 0x20U
#define SSL_AEAD 0x40U
#define SSL_MD_NUM_IDX 15
// Strength bits.
#define SSL_STRONG_NONE 0x1U
#define SSL_LOW 0x2U
#define SSL_MEDIUM 0x4U
#define SSL_HIGH 0x8U
#define SSL_NOT_DEFAULT 0x20U
// Keeps bits 0 to 4 and drops SSL_NOT_DEFAULT: 0x28 & 0x1F leaves 0x08, which is SSL_HIGH.
#define SSL_STRONG_MASK 0x1FU
// Flags above the two digest bytes of algorithm2.
#define TLS1_STREAM_MAC 0x10000U
#define TLS1_TLSTREE 0x20000U
#define SSL_QUIC 0x40000U

// Combined with the two-byte wire value to form an id: suite 0x1301 becomes 0x03001301. The two
// signalling values below already include it.
#define SSL3_CK_CIPHERSUITE_FLAG 0x03000000U
#define SSL3_CK_SCSV 0x030000FFU
#define SSL3_CK_FALLBACK_SCSV 0x03005600U

#define SSL3_NUM_CIPHERS 167
#define TLS13_NUM_CIPHERS 9
#define SSL3_NUM_SCSVS 2

const SSL_CIPHER *cipher_from_bytes(const unsigned char *p);
const SSL_CIPHER *ssl3_cipher_by_id(uint32_t id);
const SSL_CIPHER *ssl3_cipher_by_standard_name(const char *stdname);
int ssl3_num_ciphers(void);
// Takes an unsigned index although ssl3_num_ciphers returns int, so a loop over both has to mind
// the signed comparison.
const SSL_CIPHER *ssl3_cipher_at(unsigned int u);
int ssl3_cipher_to_bytes(const SSL_CIPHER *c, WPACKET *pkt, size_t *len);
// The raw tables (for the initialisation sort and the tests).
SSL_CIPHER *ssl3_tls13_table(void);
// The table pointers are not const, so a write through them changes the shared rows for every
// user.
SSL_CIPHER *ssl3_older_table(void);
SSL_CIPHER *ssl3_scsv_table(void);
void ssl3_sort_suite_tables(void);

