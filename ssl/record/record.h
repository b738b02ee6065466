// The record layer: one object per direction that turns transport bytes into
// records and records into transport bytes, reached only through the record
// method table. The protocol functions inside a layer carry what differs
// between protocol versions (TLS 1.0-1.2, TLS 1.3, the layer used before the
// version is known).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tessarn/bio.h"
#include "tessarn/comp.h"
#include "tessarn/core.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "../dtls/pqueue.h"

// ---- Result codes of every reading or writing operation ----
#define TSRN_RECORD_RETURN_SUCCESS 1
#define TSRN_RECORD_RETURN_RETRY 0
#define TSRN_RECORD_RETURN_NON_FATAL_ERR -1
#define TSRN_RECORD_RETURN_FATAL -2
#define TSRN_RECORD_RETURN_EOF -3

// Protection levels and directions.
#define RL_LEVEL_NONE 0
#define RL_LEVEL_EARLY 1
#define RL_LEVEL_HANDSHAKE 2
#define RL_LEVEL_APPLICATION 3
#define RL_DIR_READ 0
#define RL_DIR_WRITE 1

// Content types and the two pseudo-types of the message callback.
#ifndef SSL3_RT_CHANGE_CIPHER_SPEC
#define SSL3_RT_CHANGE_CIPHER_SPEC 20
#define SSL3_RT_ALERT 21
#define SSL3_RT_HANDSHAKE 22
#define SSL3_RT_APPLICATION_DATA 23
#endif
#ifndef SSL3_RT_ACK
#define SSL3_RT_ACK 26
#endif
#ifndef SSL3_RT_HEADER
#define SSL3_RT_HEADER 256
#define SSL3_RT_INNER_CONTENT_TYPE 257
#endif

// Pseudo-versions of a layer whose version is not negotiated yet.
#define TLS_ANY_VERSION 0x10000
#define DTLS_ANY_VERSION 0x1FFFF

// Sizes.
#define SSL3_RT_HEADER_LENGTH 5
#ifndef DTLS1_RT_HEADER_LENGTH
#define DTLS1_RT_HEADER_LENGTH 13
#endif
#define SSL3_RT_MAX_PLAIN_LENGTH 16384
#define SSL3_RT_MAX_COMPRESSED_OVERHEAD 1024
#define SSL3_RT_MAX_COMPRESSED_LENGTH (SSL3_RT_MAX_PLAIN_LENGTH + SSL3_RT_MAX_COMPRESSED_OVERHEAD)
#define SSL3_RT_MAX_ENCRYPTED_OVERHEAD 320
#define SSL3_RT_MAX_ENCRYPTED_LENGTH (SSL3_RT_MAX_PLAIN_LENGTH + SSL3_RT_MAX_ENCRYPTED_OVERHEAD)
#define SSL3_RT_MAX_TLS13_ENCRYPTED_LENGTH (SSL3_RT_MAX_PLAIN_LENGTH + 256)
#define SSL3_ALIGN_PAYLOAD 8
#define SSL_MAX_PIPELINES 32
#define MAX_EMPTY_RECORDS 32
#define TLS13_MAX_EARLY_OVERHEAD 104

// Read states.
#define SSL_ST_READ_HEADER 0xF0
#define SSL_ST_READ_BODY 0xF1

// Alerts a layer may hold for its caller.
#define RL_AD_UNEXPECTED_MESSAGE 10
#define RL_AD_BAD_RECORD_MAC 20
#define RL_AD_RECORD_OVERFLOW 22
#define RL_AD_DECOMPRESSION_FAILURE 30
#define RL_AD_HANDSHAKE_FAILURE 40
#define RL_AD_ILLEGAL_PARAMETER 47
#define RL_AD_DECODE_ERROR 50
#define RL_AD_PROTOCOL_VERSION 70
#define RL_AD_INTERNAL_ERROR 80
#define RL_AD_NO_ALERT -1

// Option and mode bits the layer reads.
#define RL_OP_CLEANSE_PLAINTEXT 0x2ULL
#define RL_OP_NO_EMPTY_FRAGMENTS 0x800ULL
#define RL_OP_NO_COMPRESSION 0x20000ULL
#define RL_MODE_RELEASE_BUFFERS 0x10U

// Cipher flag of ciphers that take several records in one call.
#define RL_CIPH_FLAG_PIPELINE 0x800000UL
// Object id of HMAC, the MAC type of the record MACs.
#define RL_NID_HMAC 855
// Security-callback operation asking whether compression may be used.
#define RL_SECOP_COMPRESSION 15

// Callback ids of the dispatch array handed to a new layer.
#define RLAYER_CB_SKIP_EARLY_DATA 1
#define RLAYER_CB_MSG 2
#define RLAYER_CB_SECURITY 3
#define RLAYER_CB_PADDING 4
#define RLAYER_CB_GET_DATAGRAM 5
#define RLAYER_CB_RELEASE_DATAGRAM 6
#define RLAYER_CB_PUMP_LISTENER 7

typedef int (*rl_skip_early_data_fn)(void *cb_arg);
typedef void (*rl_msg_fn)(int write_p, int version, int content_type, const void *buf, size_t len,
                          void *cb_arg);
typedef int (*rl_security_fn)(void *cb_arg, int op, int bits, int nid, void *other);
typedef size_t (*rl_padding_fn)(void *cb_arg, int type, size_t len);
typedef int (*rl_get_datagram_fn)(void *cb_arg, unsigned char **data, size_t *len, void **handle);
typedef void (*rl_release_datagram_fn)(void *cb_arg, void *handle);
typedef int (*rl_pump_listener_fn)(void *cb_arg);

struct RL_BUFFER {
    unsigned char *buf;
    size_t min_size;
    size_t len;
    size_t offset;
    size_t left;
    int type;
};

struct RL_RECORD {
    int hdr_version;
    int type;
    size_t length;
    size_t received_len;
    size_t consumed;
    unsigned char *data;
    unsigned char *input;
    unsigned char *expand_buf;
    uint16_t epoch;
    uint64_t seq_num;
};

struct RECORD_TEMPLATE {
    uint8_t type;
    int version;
    uint64_t sequence_number;
    uint16_t epoch;
    const unsigned char *buf;
    size_t buflen;
};

// MAC extracted from a MAC-then-encrypt record: a pointer into the record,
// or an owned copy.
struct RL_MAC_SLOT {
    unsigned char *mac;
    int alloced;
};

// The bounded writer a record is laid out with inside one write buffer.
struct RL_WPACKET {
    unsigned char *buf;
    size_t cap;
    size_t written;
    size_t len_pos;   // where the 2-byte length field sits
    size_t body_pos;  // first byte after the length field
};

struct tsrn_record_layer_st;
typedef struct tsrn_record_layer_st TSRN_RECORD_LAYER;

// DTLS replay window: bit i of `map` is set when sequence number
// `max_seq_num` - i was accepted.
struct DTLS_REPLAY_BITMAP {
    uint64_t map;
    uint64_t max_seq_num;
};

// Protocol functions: what differs between versions.
struct RECORD_FUNCTIONS {
    int (*set_crypto_state)(TSRN_RECORD_LAYER *rl, int level, const unsigned char *snkey,
                            const unsigned char *key, size_t keylen, const unsigned char *iv,
                            size_t ivlen, const unsigned char *mackey, size_t mackeylen,
                            const EVP_CIPHER *snciph, const EVP_CIPHER *ciph, size_t taglen,
                            int mactype, const EVP_MD *md, COMP_METHOD *comp);
    int (*cipher)(TSRN_RECORD_LAYER *rl, RL_RECORD *recs, size_t n_recs, int sending,
                  RL_MAC_SLOT *macs, size_t macsize);
    int (*mac)(TSRN_RECORD_LAYER *rl, RL_RECORD *rec, unsigned char *md, int sending);
    int (*set_protocol_version)(TSRN_RECORD_LAYER *rl, int version);
    int (*read_n)(TSRN_RECORD_LAYER *rl, size_t n, size_t max, int extend, int clearold,
                  size_t *readbytes);
    int (*get_more_records)(TSRN_RECORD_LAYER *rl);
    int (*validate_record_header)(TSRN_RECORD_LAYER *rl, RL_RECORD *rec);
    int (*post_process_record)(TSRN_RECORD_LAYER *rl, RL_RECORD *rec);
    size_t (*max_records_for_write)(TSRN_RECORD_LAYER *rl, uint8_t type, size_t len,
                                    size_t maxfrag, size_t *preffrag);
    int (*write_records)(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates, size_t numtempl);
    int (*setup_write_buffers)(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates,
                               size_t numtempl, size_t *prefix);
    int (*initialise_write_packets)(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates,
                                    size_t numtempl, RECORD_TEMPLATE *prefixtempl,
                                    RL_WPACKET *pkts, RL_BUFFER *bufs, size_t *wpinited);
    uint8_t (*outer_record_type)(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templ);
    int (*prepare_record_header)(TSRN_RECORD_LAYER *rl, RL_WPACKET *pkt,
                                 RECORD_TEMPLATE *templ, uint8_t rectype,
                                 unsigned char **recdata);
    int (*add_record_padding)(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templ, RL_WPACKET *pkt,
                              RL_RECORD *rec);
    int (*prepare_for_encryption)(TSRN_RECORD_LAYER *rl, size_t mac_size, RL_WPACKET *pkt,
                                  RL_RECORD *rec);
    int (*post_encryption_processing)(TSRN_RECORD_LAYER *rl, size_t mac_size,
                                      RECORD_TEMPLATE *templ, RL_WPACKET *pkt, RL_RECORD *rec);
    int (*before_send)(TSRN_RECORD_LAYER *rl, int type);
};

struct tsrn_record_layer_st {
    // Identity.
    TSRN_LIB_CTX *libctx;
    const char *propq;
    int is_dtls;
    int version;
    int role;
    int direction;
    int level;
    const EVP_MD *mac_md;
    uint16_t epoch;

    // Transport.
    BIO *bio;
    BIO *prev;
    BIO *next;

    // Settings.
    uint64_t options;
    uint32_t mode;
    int read_ahead;
    unsigned int max_frag_len;
    uint32_t max_early_data;
    uint32_t early_bytes;
    size_t block_padding;
    size_t hs_padding;
    int use_etm;
    int stream_mac;
    int tlstree;
    int plain_alerts_ok;
    int first_handshake;
    size_t pipeline_limit;
    int empty_fragment_first;

    // Protection state. The record MAC of TLS 1.0-1.2 is a keyed MAC context
    // (`mac_digest_ctx`, with `mac_size` bytes of output); `hmac_ctx` is the
    // MAC of the TLS 1.3 integrity-only suites.
    EVP_CIPHER_CTX *cipher_ctx;
    EVP_MAC_CTX *mac_digest_ctx;
    size_t mac_size;
    int mac_ct_capable;  // the MAC digest has a constant-time padded-record form
    EVP_MAC_CTX *hmac_ctx;
    EVP_CIPHER_CTX *recnum_cipher_ctx;
    COMP_CTX *comp_ctx;
    size_t explicit_iv_len;
    size_t tag_len;
    unsigned char *iv;
    unsigned char *nonce;
    size_t iv_len;
    uint64_t seq_ctr;

    // Read side.
    RL_BUFFER rbuf;
    // rd_slots record slots: the one of the layer itself, or an array made
    // when a pipelining cipher decodes several records at once.
    RL_RECORD *rd_records;
    size_t rd_slots;
    RL_RECORD rd_first;
    size_t rd_count;
    size_t rd_next;
    size_t rd_released;
    int read_phase;
    unsigned char *cur_record;
    size_t cur_record_len;
    size_t empty_run;
    int awaiting_first_record;

    // Write side.
    // out_slots write buffers: the one of the layer itself, or an array
    // made when a write takes several records.
    RL_BUFFER *out_bufs;
    size_t out_slots;
    RL_BUFFER out_first;
    size_t out_buf_count;
    size_t out_next;

    // Failure.
    int alert;

    // Callbacks.
    rl_skip_early_data_fn skip_early_data;
    rl_msg_fn msg_callback;
    rl_security_fn security;
    rl_padding_fn padding;
    rl_get_datagram_fn get_datagram;
    rl_release_datagram_fn release_datagram;
    rl_pump_listener_fn pump_listener;
    void *cb_arg;

    const RECORD_FUNCTIONS *proto;

    // DTLS.
    DTLS_REPLAY_BITMAP bitmap;
    pqueue next_epoch_records;          // raw records of the next epoch, at most 16
    TSRN_RECORD_LAYER *prev_epoch_rl;   // DTLS 1.3: the previous read epoch's layer
    int handshaking;
    BIO_ADDR *peer;
    uint32_t dgram_flags;               // bit 0: use the datagram callbacks
    size_t dtls_frag_limit;             // plaintext that fits one datagram
    uint64_t buffer_counter;            // priority of queued epoch-2 records
};

// The record method: the operations through which a layer is reached.
struct TSRN_RECORD_METHOD {
    int (*new_record_layer)(TSRN_LIB_CTX *libctx, const char *propq, int vers, int role,
                            int direction, int level, uint16_t epoch, const unsigned char *secret,
                            size_t secretlen, const unsigned char *snkey, const unsigned char *key,
                            size_t keylen, const unsigned char *iv, size_t ivlen,
                            const unsigned char *mackey, size_t mackeylen,
                            const EVP_CIPHER *snciph, const EVP_CIPHER *ciph, size_t taglen,
                            int mactype, const EVP_MD *md, COMP_METHOD *comp,
                            const EVP_MD *kdfdigest, BIO *prev, BIO *transport, BIO *next,
                            int use_dgram_cbs, const TSRN_PARAM *settings,
                            const TSRN_PARAM *options, const TSRN_DISPATCH_ENTRY *fns,
                            void *cbarg, void *rlarg, TSRN_RECORD_LAYER **retrl);
    int (*free_layer)(TSRN_RECORD_LAYER *rl);
    int (*has_unparsed_bytes)(TSRN_RECORD_LAYER *rl);
    int (*has_decoded_records)(TSRN_RECORD_LAYER *rl);
    size_t (*app_data_pending)(TSRN_RECORD_LAYER *rl);
    size_t (*max_records_for_write)(TSRN_RECORD_LAYER *rl, uint8_t type, size_t len,
                                    size_t maxfrag, size_t *preffrag);
    int (*write_records)(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates, size_t numtempl);
    int (*retry_write_records)(TSRN_RECORD_LAYER *rl);
    int (*read_record)(TSRN_RECORD_LAYER *rl, void **rechandle, int *rversion, uint8_t *type,
                       const unsigned char **data, size_t *datalen, uint16_t *epoch,
                       uint64_t *seq_num);
    int (*release_record)(TSRN_RECORD_LAYER *rl, void *rechandle, size_t length);
    int (*pending_alert)(TSRN_RECORD_LAYER *rl);
    int (*set1_bio)(TSRN_RECORD_LAYER *rl, BIO *bio);
    int (*set_peer_address)(TSRN_RECORD_LAYER *rl, void *addr);
    int (*set_use_dgram_callbacks)(TSRN_RECORD_LAYER *rl, int use);
    int (*set_protocol_version)(TSRN_RECORD_LAYER *rl, int version);
    void (*allow_plaintext_alerts)(TSRN_RECORD_LAYER *rl, int allow);
    void (*mark_first_handshake)(TSRN_RECORD_LAYER *rl, int first);
    void (*set_pipeline_limit)(TSRN_RECORD_LAYER *rl, size_t n);
    void (*mark_in_handshake)(TSRN_RECORD_LAYER *rl, int in);
    void (*read_state_text)(TSRN_RECORD_LAYER *rl, const char **shortstr, const char **longstr);
    int (*set_options)(TSRN_RECORD_LAYER *rl, const TSRN_PARAM *options);
    const COMP_METHOD *(*compression_method)(TSRN_RECORD_LAYER *rl);
    void (*set_fragment_limit)(TSRN_RECORD_LAYER *rl, size_t max_frag_len);
    size_t (*get_max_record_overhead)(TSRN_RECORD_LAYER *rl);
    int (*increment_sequence_ctr)(TSRN_RECORD_LAYER *rl);
    int (*get_sequence_number)(TSRN_RECORD_LAYER *rl, uint64_t *seq);
    int (*set_sequence_number)(TSRN_RECORD_LAYER *rl, uint64_t seq);
    uint16_t (*get_epoch)(TSRN_RECORD_LAYER *rl);
    void (*set_dtls_frag_limit)(TSRN_RECORD_LAYER *rl, size_t limit);
    size_t (*get_buffered_record_count)(TSRN_RECORD_LAYER *rl);
    int (*ensure_buffers)(TSRN_RECORD_LAYER *rl);
    int (*release_idle_buffers)(TSRN_RECORD_LAYER *rl);
    int (*set_prev_epoch_layer)(TSRN_RECORD_LAYER *rl, TSRN_RECORD_LAYER *prev);
};

extern const TSRN_RECORD_METHOD tsrn_tls_record_method;
extern const TSRN_RECORD_METHOD tsrn_dtls_record_method;

// Protocol-function tables.
extern const RECORD_FUNCTIONS tls_1_funcs;
extern const RECORD_FUNCTIONS tls_1_3_funcs;
extern const RECORD_FUNCTIONS tls_any_funcs;
extern const RECORD_FUNCTIONS dtls_1_funcs;
extern const RECORD_FUNCTIONS dtls_1_3_funcs;
extern const RECORD_FUNCTIONS dtls_any_funcs;

// ---- Shared helpers of the layer's sources ----

// Records an error of the layer: the reason on the error queue and the
// alert (RL_AD_NO_ALERT for none) in the layer.
void rl_fatal(TSRN_RECORD_LAYER *rl, int alert, int reason);
#define RLAYERfatal(rl, al, r) rl_fatal((rl), (al), (r))

int tls_default_read_n(TSRN_RECORD_LAYER *rl, size_t n, size_t max, int extend, int clearold,
                       size_t *readbytes);
int tls_get_more_records(TSRN_RECORD_LAYER *rl);
int tls_default_validate_record_header(TSRN_RECORD_LAYER *rl, RL_RECORD *rec);
int tls_default_post_process_record(TSRN_RECORD_LAYER *rl, RL_RECORD *rec);
int tls13_common_post_process_record(TSRN_RECORD_LAYER *rl, RL_RECORD *rec);
int tls_setup_read_buffer(TSRN_RECORD_LAYER *rl);
int tls_release_read_buffer(TSRN_RECORD_LAYER *rl);
int tls_read_record(TSRN_RECORD_LAYER *rl, void **rechandle, int *rversion, uint8_t *type,
                    const unsigned char **data, size_t *datalen, uint16_t *epoch,
                    uint64_t *seq_num);
int tls_release_record(TSRN_RECORD_LAYER *rl, void *rechandle, size_t length);
int tls_increment_sequence_ctr(TSRN_RECORD_LAYER *rl);
int tls_set_options(TSRN_RECORD_LAYER *rl, const TSRN_PARAM *options);
int tls_default_set_protocol_version(TSRN_RECORD_LAYER *rl, int version);
size_t tls_get_max_records_default(TSRN_RECORD_LAYER *rl, uint8_t type, size_t len,
                                   size_t maxfrag, size_t *preffrag);
int tls_allow_compression(TSRN_RECORD_LAYER *rl);
int rl_version_pipelines(int version);
int tls_set_provider_parameters(TSRN_RECORD_LAYER *rl, EVP_CIPHER_CTX *ctx,
                                const EVP_CIPHER *ciph, const EVP_MD *md);
int rl_null_cipher(TSRN_RECORD_LAYER *rl, RL_RECORD *recs, size_t n_recs, int sending,
                   RL_MAC_SLOT *macs, size_t macsize);

// Writing (generic).
int tls_write_records(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates, size_t numtempl);
int tls_retry_write_records(TSRN_RECORD_LAYER *rl);
int tls_write_records_default(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates,
                              size_t numtempl);
// Makes room for n read record slots (reading) or n write buffers; the
// slots kept move. 0 on allocation failure, the layer unchanged.
int rl_reserve_slots(TSRN_RECORD_LAYER *rl, int reading, size_t n);
int tls_setup_write_buffer(TSRN_RECORD_LAYER *rl, size_t numwpipes, size_t firstlen,
                           size_t nextlen);
void tls_release_write_buffer(TSRN_RECORD_LAYER *rl);
int tls_setup_write_buffers_default(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates,
                                    size_t numtempl, size_t *prefix);
int tls_initialise_write_packets_default(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates,
                                         size_t numtempl, RECORD_TEMPLATE *prefixtempl,
                                         RL_WPACKET *pkts, RL_BUFFER *bufs, size_t *wpinited);
void rl_init_write_packet(RL_WPACKET *pkt, RL_BUFFER *b, size_t header_len);
int tls_prepare_record_header_default(TSRN_RECORD_LAYER *rl, RL_WPACKET *pkt,
                                      RECORD_TEMPLATE *templ, uint8_t rectype,
                                      unsigned char **recdata);
int tls_prepare_for_encryption_default(TSRN_RECORD_LAYER *rl, size_t mac_size, RL_WPACKET *pkt,
                                       RL_RECORD *rec);
int tls_post_encryption_processing_default(TSRN_RECORD_LAYER *rl, size_t mac_size,
                                           RECORD_TEMPLATE *templ, RL_WPACKET *pkt,
                                           RL_RECORD *rec);
int tls_write_records_multiblock(TSRN_RECORD_LAYER *rl, RECORD_TEMPLATE *templates,
                                 size_t numtempl);
size_t tls_get_max_records_multiblock(TSRN_RECORD_LAYER *rl, uint8_t type, size_t len,
                                      size_t maxfrag, size_t *preffrag);

// The constructor shared by the TLS and DTLS methods (`dtls` chooses the
// protocol-function tables of the DTLS versions).
int rl_new_layer(int dtls, TSRN_LIB_CTX *libctx, const char *propq, int vers, int role,
                 int direction, int level, uint16_t epoch, const unsigned char *snkey,
                 const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                 const unsigned char *mackey, size_t mackeylen, const EVP_CIPHER *snciph,
                 const EVP_CIPHER *ciph, size_t taglen, int mactype, const EVP_MD *md,
                 COMP_METHOD *comp, BIO *prev, BIO *transport, BIO *next, int use_dgram_cbs,
                 const TSRN_PARAM *settings, const TSRN_PARAM *options,
                 const TSRN_DISPATCH_ENTRY *fns, void *cbarg, TSRN_RECORD_LAYER **retrl);

// ---- DTLS ----
#define DTLS13_UNI_HDR_FIX_BITS 0x20
#define DTLS13_UNI_HDR_CID_BIT 0x10
#define DTLS13_UNI_HDR_SEQ_BIT 0x08
#define DTLS13_UNI_HDR_LEN_BIT 0x04
#define DTLS_MAX_NEXT_EPOCH_RECORDS 16

inline int dtls_is_unified_header(unsigned int first) { return (first & 0xE0) == DTLS13_UNI_HDR_FIX_BITS; }
size_t dtls_record_header_length(unsigned int first);
// XORs `n` (at most 16) record-number bytes with the mask made from the
// 16-byte ciphertext sample; 1 on success.
int dtls_crypt_sequence_number(EVP_CIPHER_CTX *ctx, unsigned char *seq, size_t n,
                               const unsigned char *sample);
uint64_t dtls13_reconstruct_seq_num(uint64_t max_seq, uint64_t bits, size_t nbytes);
int dtls_replay_check(const DTLS_REPLAY_BITMAP *b, uint64_t seq);
void dtls_replay_mark(DTLS_REPLAY_BITMAP *b, uint64_t seq);
int dtls_prev_epoch_allows_type(const TSRN_RECORD_LAYER *rl, int type);
int dtls_get_more_records(TSRN_RECORD_LAYER *rl);
int dtls_process_record(TSRN_RECORD_LAYER *rl, RL_RECORD *rec);
int dtls_increment_sequence_ctr(TSRN_RECORD_LAYER *rl);
int dtls_prepare_record_header(TSRN_RECORD_LAYER *rl, RL_WPACKET *pkt, RECORD_TEMPLATE *templ,
                               uint8_t rectype, unsigned char **recdata);
int dtls_after_encryption(TSRN_RECORD_LAYER *rl, size_t mac_size, RECORD_TEMPLATE *templ,
                          RL_WPACKET *pkt, RL_RECORD *rec);
int dtls_rlayer_buffer_record(TSRN_RECORD_LAYER *rl, const unsigned char *raw, size_t len,
                              const RL_RECORD *rec, uint64_t priority);
// DTLS slots of the record method.
int dtls_free(TSRN_RECORD_LAYER *rl);
int dtls_set_prev_epoch_layer(TSRN_RECORD_LAYER *rl, TSRN_RECORD_LAYER *old);
int dtls_set_peer_address(TSRN_RECORD_LAYER *rl, void *addr);
int dtls_set_use_dgram_callbacks(TSRN_RECORD_LAYER *rl, int use);
void dtls_mark_in_handshake(TSRN_RECORD_LAYER *rl, int in);
size_t dtls_get_max_record_overhead(TSRN_RECORD_LAYER *rl);
int dtls_get_sequence_number(TSRN_RECORD_LAYER *rl, uint64_t *seq);
int dtls_set_sequence_number(TSRN_RECORD_LAYER *rl, uint64_t seq);
uint16_t dtls_get_epoch(TSRN_RECORD_LAYER *rl);
void dtls_set_frag_limit(TSRN_RECORD_LAYER *rl, size_t limit);
size_t dtls_get_buffered_record_count(TSRN_RECORD_LAYER *rl);
// Moves the unread datagram bytes and the queued next-epoch records into
// the next BIO, where the following layer reads them first.
int dtls_hand_over_unread(TSRN_RECORD_LAYER *rl);

// Big-endian helpers.
inline void rl_put_u16(unsigned char *p, unsigned int v)
{
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}
inline void rl_put_u64(unsigned char *p, uint64_t v)
{
    for (int i = 7; i >= 0; i--) {
        p[i] = (unsigned char)v;
        v >>= 8;
    }
}
inline size_t rl_header_len(const TSRN_RECORD_LAYER *rl)
{
    return rl->is_dtls ? DTLS1_RT_HEADER_LENGTH : SSL3_RT_HEADER_LENGTH;
}
