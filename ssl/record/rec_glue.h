// The TLS library's side of the record layers: the state inside every
// connection that ties it to its read and write layers, the installation of
// new layers on every key change, and the reading and writing of records on
// behalf of the handshake and the application.
#pragma once

#include <cstddef>
#include <cstdint>

#include "record.h"
#include "tessarn/ssl.h"

struct ssl_connection_st;

// Mode and option bits the glue reads.
#define SSL_MODE_ENABLE_PARTIAL_WRITE 0x00000001U
#define SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER 0x00000002U

// Early-data states the glue compares with.
#define SSL_EARLY_DATA_WRITING 4
#define SSL_EARLY_DATA_UNAUTH_WRITING 6
#define SSL_EARLY_DATA_READING 11

// Alerts the glue sends.
#ifndef SSL_AD_UNEXPECTED_MESSAGE
#define SSL_AD_UNEXPECTED_MESSAGE 10
#endif
#ifndef SSL_AD_ILLEGAL_PARAMETER
#define SSL_AD_ILLEGAL_PARAMETER 47
#endif
#ifndef SSL_AD_DECODE_ERROR
#define SSL_AD_DECODE_ERROR 50
#endif

// Information-callback event of a received alert.
#define SSL_CB_READ_ALERT 0x4004

// A record fetched from the read layer (or made by the library itself,
// then without a handle and with an owned copy).
struct PENDING_RECORD {
    void *layer_handle;
    int version;
    uint8_t type;
    const unsigned char *data;
    unsigned char *owned_copy;
    size_t length;
    size_t consumed;
    uint16_t epoch;
    uint64_t seq_num;
};

// What the initial (plaintext) layers were made from.
struct RL_MADE_FROM {
    const void *ctx;
    const void *method;
    const TSRN_RECORD_METHOD *custom;
    void *custom_arg;
    uint64_t options;
    uint32_t mode;
    size_t block_padding, hs_padding, read_buf_len, max_send, max_pipelines;
    int read_ahead, etm_read, etm_write, frag_mode, msg_cb, finished_both;
};

struct RECORD_LAYER {
    struct ssl_connection_st *s;
    const TSRN_RECORD_METHOD *custom_method;
    void *custom_method_arg;
    const TSRN_RECORD_METHOD *rrlmethod;
    const TSRN_RECORD_METHOD *wrlmethod;
    TSRN_RECORD_LAYER *rrl;
    TSRN_RECORD_LAYER *wrl;
    BIO *rrlnext;  // the next BIO of the current read layer
    size_t default_read_buf_len;
    size_t written_so_far;
    unsigned char hs_fragment[4];
    size_t hs_fragment_len;
    size_t pending_write_total;
    int pending_write_type;
    const unsigned char *pending_write_buf;
    unsigned int warn_alert_count;
    size_t rd_count;
    size_t rd_next;
    // rec_slots fetched records: first_record, or an array made when the
    // read layer hands over several decoded records at once.
    PENDING_RECORD *records;
    size_t rec_slots;
    PENDING_RECORD first_record;
    int version;  // fixed by set_record_layers_version, 0 before
    // Encrypt-then-MAC in force for reading and for writing (set by the
    // key schedule before it installs the layers).
    int use_etm_read;
    int use_etm_write;
    // The alerts received: the last warning and the fatal one (-1 none).
    int warn_alert;
    int fatal_alert;
    // Early data: the state of the handshake and the bytes counted.
    int early_data_state;
    uint32_t early_data_count;
    // DTLS: epochs and the records kept for later (ssl/dtls/d1_state.h).
    struct dtls_record_layer_st *d;
    // The initial layers as made, while nothing has passed through them.
    int initial_fresh;
    RL_MADE_FROM made_from;
};

void RECORD_LAYER_init(RECORD_LAYER *rl, struct ssl_connection_st *s);
int RECORD_LAYER_drop_all(RECORD_LAYER *rl);
int RECORD_LAYER_start_over(RECORD_LAYER *rl);
// The same, unless the initial layers are unused and would be made from the
// same settings again.
int RECORD_LAYER_start_over_if_used(RECORD_LAYER *rl);
int RECORD_LAYER_processed_read_pending(const RECORD_LAYER *rl);
int RECORD_LAYER_unparsed_pending(const RECORD_LAYER *rl);
int RECORD_LAYER_write_pending(const RECORD_LAYER *rl);

int ssl_set_new_record_layer(struct ssl_connection_st *s, int version, int direction, int level,
                             const unsigned char *secret, size_t secretlen,
                             const unsigned char *snkey, const unsigned char *key, size_t keylen,
                             const unsigned char *iv, size_t ivlen, const unsigned char *mackey,
                             size_t mackeylen, const EVP_CIPHER *snciph, const EVP_CIPHER *ciph,
                             size_t taglen, int mactype, const EVP_MD *md, COMP_METHOD *comp,
                             const EVP_MD *kdfdigest);
int set_record_layers_version(struct ssl_connection_st *s, int version);
int ssl_install_custom_record_method(struct ssl_connection_st *s,
                                     const TSRN_RECORD_METHOD *method, void *arg);
int tsrn_early_data_count_ok(struct ssl_connection_st *s, size_t length, size_t overhead,
                             int sending);

// Result handling of every record-layer call: -1, 0 or the positive result.
int ssl_handle_record_layer_result(struct ssl_connection_st *s, int writing, int ret);
// Consumes n bytes of a fetched record (0: all that remain).
int ssl_release_pending_record(struct ssl_connection_st *s, PENDING_RECORD *rec, size_t n);

// The connection's record-layer entry points: the read-bytes, write-bytes
// and pending slots of the TLS methods, and what the connection object
// calls when it is made, reset, freed or given new BIOs.
int ssl3_read_bytes(SSL *s, uint8_t type, uint8_t *recvd_type, unsigned char *buf, size_t len,
                    int peek, size_t *readbytes);
int ssl3_write_bytes(SSL *s, uint8_t type, const void *buf, size_t len, size_t *written);
size_t tls_record_pending(const SSL *s);
int ssl_record_layer_bind(struct ssl_connection_st *s);
int ssl_record_layer_reset(struct ssl_connection_st *s);
void ssl_record_layer_clear(struct ssl_connection_st *s);
void ssl_record_layer_set_rbio(struct ssl_connection_st *s, BIO *rbio);
void ssl_record_layer_set_wbio(struct ssl_connection_st *s, BIO *wbio);
int ssl_record_layer_write_pending(const struct ssl_connection_st *s);
int ssl_record_layer_read_pending(const struct ssl_connection_st *s);
int ssl_record_layer_free_buffers(struct ssl_connection_st *s);
// Settings pushed to the layers (dir 0 read, 1 write).
void ssl_record_layer_set_options(struct ssl_connection_st *s, int dir, uint64_t options);
void ssl_record_layer_set_mode(struct ssl_connection_st *s, int dir, uint32_t mode);
void ssl_record_layer_set_max_fragment(struct ssl_connection_st *s, size_t max_frag);
void ssl_record_layer_set_max_pipelines(struct ssl_connection_st *s, size_t n);
