// The handshake state machine: the values of the state record, the result
// families of the role handlers, the handler set a role gives the loop, and
// the entry points of the machine that the connection and record layers use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../ssl_local.h"
#include "tessarn/err.h"
#include "tessarn/hs_state.h"

// ---- Values of the state record (TSRN_HANDSHAKE_RECORD, ssl_local.h) ----
enum MSG_FLOW_STATE {
    MSG_FLOW_UNINITED = 0,
    MSG_FLOW_ERROR = 1,
    MSG_FLOW_READING = 2,
    MSG_FLOW_WRITING = 3,
    MSG_FLOW_FINISHED = 4
};

enum WRITE_STATE {
    WRITE_STATE_TRANSITION = 0,
    WRITE_STATE_PRE_WORK = 1,
    WRITE_STATE_SEND = 2,
    WRITE_STATE_POST_WORK = 3
};

enum READ_STATE { READ_STATE_HEADER = 0, READ_STATE_BODY = 1, READ_STATE_POST_PROCESS = 2 };

// Results of pre-work, post-work and post-processing; WORK_MORE_* means
// "not done": the same handler is called again with that value.
enum WORK_STATE {
    WORK_ERROR = 0,
    WORK_FINISHED_STOP = 1,
    WORK_FINISHED_CONTINUE = 2,
    WORK_FINISHED_SWAP = 3,
    WORK_MORE_A = 4,
    WORK_MORE_B = 5,
    WORK_MORE_C = 6
};

// Results of the two sub-machines.
enum SUB_STATE_RETURN { SUB_STATE_ERROR = 0, SUB_STATE_FINISHED = 1, SUB_STATE_END_HANDSHAKE = 2 };

// Results of a write transition.
enum WRITE_TRAN { WRITE_TRAN_ERROR = 0, WRITE_TRAN_CONTINUE = 1, WRITE_TRAN_FINISHED = 2 };

// Results of a message processor.
enum MSG_PROCESS_RETURN {
    MSG_PROCESS_ERROR = 0,
    MSG_PROCESS_FINISHED_READING = 1,
    MSG_PROCESS_CONTINUE_PROCESSING = 2,
    MSG_PROCESS_CONTINUE_READING = 3
};

// Results of a message constructor.
enum CON_FUNC_RETURN { CON_FUNC_ERROR = 0, CON_FUNC_SUCCESS = 1, CON_FUNC_DONT_SEND = 2 };

// Post-handshake authentication states of the connection.
#define SSL_PHA_NONE 0
#define SSL_PHA_EXT_SENT 1
#define SSL_PHA_EXT_RECEIVED 2
#define SSL_PHA_REQUEST_PENDING 3
#define SSL_PHA_REQUESTED 4

// Bits of the record's flag word.
#define TSRN_STATEM_FLAG_REWRITTEN 0x1U    // the message was passed to the rewrite hook

// ---- Handshake message types ----
#define SSL3_MT_HELLO_REQUEST 0
#define SSL3_MT_CLIENT_HELLO 1
#define SSL3_MT_SERVER_HELLO 2
#define DTLS1_MT_HELLO_VERIFY_REQUEST 3
#define SSL3_MT_NEWSESSION_TICKET 4
#define SSL3_MT_END_OF_EARLY_DATA 5
#define SSL3_MT_ENCRYPTED_EXTENSIONS 8
#define SSL3_MT_CERTIFICATE 11
#define SSL3_MT_SERVER_KEY_EXCHANGE 12
#define SSL3_MT_CERTIFICATE_REQUEST 13
#define SSL3_MT_SERVER_DONE 14
#define SSL3_MT_CERTIFICATE_VERIFY 15
#define SSL3_MT_CLIENT_KEY_EXCHANGE 16
#define SSL3_MT_FINISHED 20
#define SSL3_MT_CERTIFICATE_STATUS 22
#define SSL3_MT_KEY_UPDATE 24
#define SSL3_MT_NEXT_PROTO 67
#ifndef SSL3_MT_MESSAGE_HASH
#define SSL3_MT_MESSAGE_HASH 254
#endif
// Pseudo types of the readers and of the constructor tables.
#define SSL3_MT_CHANGE_CIPHER_SPEC 0x0101
#define DTLS13_MT_ACK 0x0126
#define SSL3_MT_DUMMY -1

#define SSL3_HM_HEADER_LENGTH 4
#define DTLS1_HM_HEADER_LENGTH 12
// The handshake buffer grows in steps of this size.
#define SSL3_RT_MAX_PLAIN_LENGTH_STEP 16384

// s3 flags the machine reads.
#define TLS1_FLAGS_STATELESS 0x0800U
#define TLS1_FLAGS_QUIC 0x2000U

// ---- The handler set of a role ----
// A message constructor: the write packet is positioned after the header.
typedef CON_FUNC_RETURN (*tsrn_confunc_f)(SSL_CONNECTION *s, WPACKET *pkt);

struct tsrn_statem_handlers {
    // Non-zero when the message type is acceptable now (hand_state moved);
    // 0 after the handler raised the fatal error.
    int (*read_transition)(SSL_CONNECTION *s, int mt);
    // Largest acceptable body for the current hand_state.
    size_t (*max_message_size)(SSL_CONNECTION *s);
    MSG_PROCESS_RETURN (*process_message)(SSL_CONNECTION *s, PACKET *pkt);
    WORK_STATE (*post_process_message)(SSL_CONNECTION *s, WORK_STATE wst);
    WRITE_TRAN (*write_transition)(SSL_CONNECTION *s);
    WORK_STATE (*pre_work)(SSL_CONNECTION *s, WORK_STATE wst);
    // Runs after a message was sent (or a state sent nothing); it resets
    // init_num so that the handshake buffer is free for the next read.
    WORK_STATE (*post_work)(SSL_CONNECTION *s, WORK_STATE wst);
    // The constructor (may be none) and message type of the current state;
    // 1, or 0 after a fatal error. Type SSL3_MT_DUMMY: nothing is sent.
    int (*construct_message)(SSL_CONNECTION *s, tsrn_confunc_f *confunc, int *mt);
    // DTLS: non-zero starts the retransmission timer before sending.
    int (*use_timer)(SSL_CONNECTION *s);
};

// The handler sets of the two roles. Until the client and server handlers
// are built, both answer every step with "internal error".
const struct tsrn_statem_handlers *tsrn_statem_client_handlers(void);
const struct tsrn_statem_handlers *tsrn_statem_server_handlers(void);

// ---- Entry points ----
// The handshake functions of the two roles: 1 done, -1 failed or blocked.
int tsrn_statem_accept(SSL *s);
int tsrn_statem_connect(SSL *s);

// The single error entry of handshake code: records an SSL error with the
// reason (and formatted data when fmt is set) and, the first time only,
// enters the error flow and sends a fatal alert (alert -1: none).
// The error record is opened at the caller's file and line.
void tsrn_statem_fatal_record(SSL_CONNECTION *s, int alert, int reason, const char *fmt, ...);
#define tsrn_statem_fatal(s, ...) \
    (ERR_new(), ERR_set_debug(TSRN_FILE, TSRN_LINE, TSRN_FUNC), tsrn_statem_fatal_record((s), __VA_ARGS__))
// The same without recording an error.
void tsrn_statem_send_fatal(SSL_CONNECTION *s, int alert);
int tsrn_statem_in_error(const SSL_CONNECTION *s);
void tsrn_statem_clear(SSL_CONNECTION *s);
void tsrn_statem_set_in_init(SSL_CONNECTION *s, int init);
void tsrn_statem_set_in_handshake(SSL_CONNECTION *s, int inc);
int tsrn_statem_get_in_handshake(const SSL_CONNECTION *s);
void tsrn_statem_set_renegotiate(SSL_CONNECTION *s);
void tsrn_statem_set_hello_verify_done(SSL_CONNECTION *s);
int tsrn_statem_check_finish_init(SSL_CONNECTION *s, int sending);
int tsrn_statem_app_data_allowed(const SSL_CONNECTION *s);
int tsrn_statem_export_allowed(const SSL_CONNECTION *s);
int tsrn_statem_skip_early_data(const SSL_CONNECTION *s);
int statem_flush(SSL_CONNECTION *s);
