// The extension table of the handshake: constructor results, the
// per-connection extension flags, the row indices, the table row, the
// signatures of every row's operations and the drivers that walk the table
// for each message that carries extensions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../hs_local.h"
#include "../statem.h"
#include "../statem_local.h"
#include "internal/packet.h"
#include "tessarn/ssl.h"

// Results of an extension constructor.
enum EXT_RETURN { EXT_RETURN_FAIL = 0, EXT_RETURN_SENT = 1, EXT_RETURN_NOT_SENT = 2 };

// Per-connection extension flags, one byte per built-in row.
#define SSL_EXT_FLAG_RECEIVED 0x1
// A bit of its own, so a row that went both ways holds 0x1 | 0x2 = 0x3 in its byte.
#define SSL_EXT_FLAG_SENT 0x2

// Message contexts that answer an extension sent by the peer.
#define SSL_EXT_RESPONSE_CONTEXTS                                                       \
    (SSL_EXT_TLS1_2_SERVER_HELLO | SSL_EXT_TLS1_3_SERVER_HELLO                          \
     | SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS | SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST         \
     | SSL_EXT_TLS1_3_CERTIFICATE | SSL_EXT_TLS1_3_RAW_PUBLIC_KEY)

// Row indices, in table order (the order of construction and of the
// final checks).
enum {
    // Fixed at 0 and counted up from there, because the values index tsrn_ext_defs and the
    // collected array. Moving a row here means moving it in the table too.
    TLSEXT_IDX_renegotiate = 0,
    // Stands near the front because its final check runs the application's callback, which may
    // switch contexts or turn tickets off. The later checks then see the outcome.
    TLSEXT_IDX_server_name,
    TLSEXT_IDX_max_fragment_length,
    TLSEXT_IDX_srp,
    TLSEXT_IDX_ec_point_formats,
    TLSEXT_IDX_supported_groups,
    TLSEXT_IDX_session_ticket,
    TLSEXT_IDX_status_request,
    TLSEXT_IDX_next_proto_neg,
    // Must stay ahead of early_data: final_alpn may clear early_data_ok, which final_early_data
    // then reads.
    TLSEXT_IDX_application_layer_protocol_negotiation,
    TLSEXT_IDX_use_srtp,
    TLSEXT_IDX_encrypt_then_mac,
    TLSEXT_IDX_signed_certificate_timestamp,
    TLSEXT_IDX_extended_master_secret,
    TLSEXT_IDX_signature_algorithms_cert,
    TLSEXT_IDX_post_handshake_auth,
    TLSEXT_IDX_client_cert_type,
    TLSEXT_IDX_server_cert_type,
    TLSEXT_IDX_signature_algorithms,
    TLSEXT_IDX_supported_versions,
    // final_psk looks this index up in the collected array to see whether the modes came with the
    // PSK.
    TLSEXT_IDX_psk_kex_modes,
    // Must stay ahead of early_data, since final_key_share may mark a HelloRetryRequest, and
    // final_early_data rejects early data once one is marked.
    TLSEXT_IDX_key_share,
    // final_key_share reads cookie_ok although this row comes later. That works because the finals
    // start after the whole block has been parsed.
    TLSEXT_IDX_cookie,
    TLSEXT_IDX_gost_legacy_oids,
    TLSEXT_IDX_compress_certificate,
    TLSEXT_IDX_early_data,
    TLSEXT_IDX_certificate_authorities,
    TLSEXT_IDX_ech,
    TLSEXT_IDX_outer_extensions,
    TLSEXT_IDX_grease1,
    TLSEXT_IDX_grease2,
    // Kept last because TLS 1.3 requires pre_shared_key to end the ClientHello, and rows are built
    // in this order. New rows go above it.
    TLSEXT_IDX_psk,
    TLSEXT_IDX_num_builtins
};
// psk has index 31, so the count is 32. A row added here without a larger flag array stops the
// build instead of writing past the array.
static_assert(TLSEXT_IDX_num_builtins == TSRN_EXT_BUILTIN_ROWS, "one flag byte per row");

// Extension types on the wire (values above 0xFFFF are pseudo types of
// rows that write a type chosen at run time).
#define TLSEXT_TYPE_server_name 0
#define TLSEXT_TYPE_max_fragment_length 1
#define TLSEXT_TYPE_status_request 5
#define TLSEXT_TYPE_supported_groups 10
#define TLSEXT_TYPE_ec_point_formats 11
#define TLSEXT_TYPE_srp 12
// Also governs the signatures in certificates when signature_algorithms_cert (50) is absent.
#define TLSEXT_TYPE_signature_algorithms 13
#define TLSEXT_TYPE_use_srtp 14
#define TLSEXT_TYPE_application_layer_protocol_negotiation 16
#define TLSEXT_TYPE_signed_certificate_timestamp 18
#define TLSEXT_TYPE_client_cert_type 19
#define TLSEXT_TYPE_server_cert_type 20
#define TLSEXT_TYPE_encrypt_then_mac 22
#define TLSEXT_TYPE_extended_master_secret 23
#define TLSEXT_TYPE_compress_certificate 27
// Carries the tickets of TLS 1.2 and earlier; TLS 1.3 resumes through psk (41) instead.
#define TLSEXT_TYPE_session_ticket 35
#define TLSEXT_TYPE_psk 41
#define TLSEXT_TYPE_early_data 42
#define TLSEXT_TYPE_supported_versions 43
#define TLSEXT_TYPE_cookie 44
#define TLSEXT_TYPE_psk_kex_modes 45
#define TLSEXT_TYPE_certificate_authorities 47
#define TLSEXT_TYPE_post_handshake_auth 49
#define TLSEXT_TYPE_signature_algorithms_cert 50
#define TLSEXT_TYPE_key_share 51
#define TLSEXT_TYPE_next_proto_neg 13172
// Belongs inside the encrypted inner hello, where it lists the types to be copied from the outer
// one.
#define TLSEXT_TYPE_outer_extensions 0xFD00
#define TLSEXT_TYPE_ech 0xFE0D
#define TLSEXT_TYPE_gost_legacy_oids 65000
#define TLSEXT_TYPE_renegotiate 0xFF01
// 0x10002 does not fit the two-byte type field, so no received extension can match this row by
// type. The constructor has to pick the value that goes on the wire.
#define TLSEXT_TYPE_grease1 0x10002
#define TLSEXT_TYPE_grease2 0x10003

// How a row is treated by Encrypted ClientHello.
#define TSRN_ECH_HANDLING_DUPLICATE 0  // the outer hello repeats the inner value
// The row's constructor runs for each of the two hellos, so it must be able to tell which one it
// is building.
#define TSRN_ECH_HANDLING_CALL_BOTH 1  // built separately for inner and outer hello
// Saves space: the inner hello names the type and the receiver takes the body from the outer
// hello, so both must have the same value.
#define TSRN_ECH_HANDLING_COMPRESS 2   // listed in ech_outer_extensions
#define TSRN_ECH_MAX_COMPRESSED 20

// Results of tsrn_ech_same_ext.
#define TSRN_ECH_SAME_EXT_ERR 0
// Only the error is 0; the other three results are all non-zero, so a caller has to compare with
// the constants and not just test for truth.
#define TSRN_ECH_SAME_EXT_DONE 1
#define TSRN_ECH_SAME_EXT_CONTINUE 2
#define TSRN_ECH_SAME_EXT_ABSENT 3  // the inner hello has no such extension

// Server-name callback results.
#define SSL_TLSEXT_ERR_OK 0
// final_server_name queues the callback's alert before TLS 1.3, clears servername_done and lets
// the handshake go on.
#define SSL_TLSEXT_ERR_ALERT_WARNING 1
// Ends the handshake with the alert the callback left in *al, or unrecognized_name if it left that
// untouched.
#define SSL_TLSEXT_ERR_ALERT_FATAL 2
// Also what final_server_name assumes when neither context has a callback; the name is then not
// acknowledged.
#define SSL_TLSEXT_ERR_NOACK 3

// HelloRetryRequest states, PSK modes and early-data results.
#define SSL_HRR_NONE 0
// Set by final_key_share on the server when the first hello has no usable share, or no good cookie
// in stateless mode. It stays set until the second hello passes.
#define SSL_HRR_PENDING 1
// Set when the second ClientHello passes final_key_share. Being different from NONE, it still
// blocks a further retry and early data.
#define SSL_HRR_COMPLETE 2
// PSK alone, without a key exchange. The modes are bits, so a peer that allows both has 0x1 | 0x2
// = 0x3, and final_key_share tests each one separately.
#define TLSEXT_KEX_MODE_FLAG_KE 0x1
// PSK together with a key exchange. On a resumption final_key_share asks for a retry only if this
// bit is set, as a new share would otherwise be of no use.
#define TLSEXT_KEX_MODE_FLAG_KE_DHE 0x2

// Version-3 flag bits the extension code reads.
#ifndef TLS1_FLAGS_RECEIVED_EXTMS
#define TLS1_FLAGS_RECEIVED_EXTMS 0x0200U
#endif
#define TLS1_FLAGS_STATELESS 0x0800U
// Set by init_ems once a handshake on the connection had the extended master secret, and enforced
// by final_ems in the next one.
#define TLS1_FLAGS_REQUIRED_EXTMS 0x1000U

// Alert descriptions the extension code sends.
#ifndef SSL_AD_DECODE_ERROR
#define SSL_AD_DECODE_ERROR 50
#endif
#ifndef SSL_AD_ILLEGAL_PARAMETER
// The guards let a definition from a header included earlier stand. The numbers go on the wire as
// TLS alert codes, so they cannot be renumbered.
#define SSL_AD_ILLEGAL_PARAMETER 47
#endif
#ifndef SSL_AD_DECRYPT_ERROR
#define SSL_AD_DECRYPT_ERROR 51
#endif
#ifndef SSL_AD_UNSUPPORTED_EXTENSION
// The standard alert for an answer to an extension that was not requested, as opposed to
// missing_extension for one that had to come.
#define SSL_AD_UNSUPPORTED_EXTENSION 110
#endif
#ifndef SSL_AD_MISSING_EXTENSION
// Used by the finals for extensions whose absence is the error, such as signature_algorithms in a
// full TLS 1.3 handshake.
#define SSL_AD_MISSING_EXTENSION 109
#endif
#ifndef SSL_AD_UNRECOGNIZED_NAME
// The alert final_server_name starts with before it calls the callback, which may replace it.
#define SSL_AD_UNRECOGNIZED_NAME 112
#endif
#ifndef SSL_AD_CERTIFICATE_UNKNOWN
#define SSL_AD_CERTIFICATE_UNKNOWN 46
#endif

// The version families are the state machine's (statem_local.h).
inline bool tsrn_ext_tls13(const SSL_CONNECTION *s) { return tsrn_is_tls13(s) != 0; }
// The comparison with 0 turns the state machine's int into a proper bool.
inline bool tsrn_ext_dtls(const SSL_CONNECTION *s) { return tsrn_is_dtls(s) != 0; }

// Row operations. Parsers and finals return 1/0 with the alert raised.
typedef int (*tsrn_ext_init_fn)(SSL_CONNECTION *s, unsigned int context);
// x and chainidx matter for extensions inside a Certificate message, where each certificate of the
// chain has its own block.
typedef int (*tsrn_ext_parse_fn)(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x,
                                 size_t chainidx);
// Returns EXT_RETURN and not 1/0: NOT_SENT is 2, so a plain truth test would take a skipped
// extension for a sent one.
typedef EXT_RETURN (*tsrn_ext_construct_fn)(SSL_CONNECTION *s, WPACKET *pkt,
                                            unsigned int context, X509 *x, size_t chainidx);
// Called whether or not the extension came, with sent telling which. That is how a check can fail
// on absence.
typedef int (*tsrn_ext_final_fn)(SSL_CONNECTION *s, unsigned int context, int sent);

// One row of the table.
struct TSRN_EXT_DEF {
    // 32 bits wide, though wire types have 16, so that the pseudo types 0x10002 and 0x10003 fit.
    uint32_t type;
    // Bit set of SSL_EXT_ values: the messages the extension may appear in, along with its limits
    // on version and protocol.
    uint32_t context;
    // One of the TSRN_ECH_HANDLING_ values. DUPLICATE is 0, so a row that leaves this at zero
    // repeats the inner value in the outer hello.
    int ech_handling;
    // Runs before the block's parsers and clears what they are about to fill in, so an extension
    // that is now absent leaves no old value behind.
    tsrn_ext_init_fn init;
    // Reads what a client sends. For some rows it also serves a client reading a
    // CertificateRequest.
    tsrn_ext_parse_fn parse_ctos;
    tsrn_ext_parse_fn parse_stoc;
    // The stoc constructor comes before the ctos one, the reverse of the parsers. Both have the
    // same type, so the compiler will not notice a positional initialiser that swaps them.
    tsrn_ext_construct_fn construct_stoc;
    tsrn_ext_construct_fn construct_ctos;
    // Runs after the parsers, in table order, so it may rely on parsed state from all rows and on
    // the finals of earlier rows.
    tsrn_ext_final_fn final;
};

// The 32 built-in rows.
extern const TSRN_EXT_DEF tsrn_ext_defs[TLSEXT_IDX_num_builtins];

// ---- Drivers (ext_drivers.cc) ----
// Collects a received block (the cursor stands after its 2-byte length):
// *res gets 32 + the custom-extension count entries (the caller frees them
// with TSRN_free), *len that count when len is not null. The entries point
// into the block, and an end marker (received_order SIZE_MAX) follows the
// last, which the parse and validate drivers stop at.
int tls_collect_extensions(SSL_CONNECTION *s, PACKET *packet, unsigned int context,
                           TSRN_RAW_EXT **res, size_t *len, int init);
// Handles one entry, so a caller can read a chosen row ahead of the rest. For built-in rows idx is
// the TLSEXT_IDX_ value.
int tls_parse_extension(SSL_CONNECTION *s, size_t idx, int context, TSRN_RAW_EXT *exts, X509 *x,
                        size_t chainidx);
// fin asks for the final checks after the last parser. Pass it once the whole message has been
// read, as the finals judge absence too.
int tls_parse_all_extensions(SSL_CONNECTION *s, int context, TSRN_RAW_EXT *exts, X509 *x,
                             size_t chainidx, int fin);
// Goes through the rows in table order, which is what puts psk at the end of a ClientHello.
int tls_construct_extensions(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x,
                             size_t chainidx);
// Compares a row's context bits (extctx) with the message at hand (thisctx) and the state of the
// connection.
int extension_applies(SSL_CONNECTION *s, unsigned int extctx, unsigned int thisctx);
// Takes max_version because a ClientHello is built before a version has been agreed.
int extension_wanted(SSL_CONNECTION *s, unsigned int extctx, unsigned int thisctx,
                     int max_version);
// Needs the array as tls_collect_extensions left it, end marker included, since that marker is
// where the walk stops.
int tls_validate_all_contexts(SSL_CONNECTION *s, unsigned int thisctx, TSRN_RAW_EXT *exts);
// Works on the packet itself, so the block need not have been collected first.
int tls_validate_no_unknown_extensions(SSL_CONNECTION *s, PACKET *packet, unsigned int context);
// The custom-extension role a message context implies (0 client, 1
// server, 2 any).
int tsrn_ext_custom_role(const SSL_CONNECTION *s, unsigned int context);

// ---- Init operations (ext_init.cc) ----
int init_server_name(SSL_CONNECTION *s, unsigned int context);
int init_srp(SSL_CONNECTION *s, unsigned int context);
int init_ec_point_formats(SSL_CONNECTION *s, unsigned int context);
// Acts on the client alone; a server calling it changes nothing.
int init_session_ticket(SSL_CONNECTION *s, unsigned int context);
// Clears opposite halves by role: the client's request on a server, the received responses on a
// client.
int init_status_request(SSL_CONNECTION *s, unsigned int context);
int init_npn(SSL_CONNECTION *s, unsigned int context);
// Frees the chosen protocol on both sides and the peer's proposals on the server.
int init_alpn(SSL_CONNECTION *s, unsigned int context);
int init_srtp(SSL_CONNECTION *s, unsigned int context);
int init_etm(SSL_CONNECTION *s, unsigned int context);
// Has to run before the parser sets RECEIVED again, or the flag of this handshake would be taken
// for that of the last.
int init_ems(SSL_CONNECTION *s, unsigned int context);
// Kept apart from init_sig_algs because the two lists are separate fields, and one may come
// without the other.
int init_sig_algs_cert(SSL_CONNECTION *s, unsigned int context);
int init_sig_algs(SSL_CONNECTION *s, unsigned int context);
int init_post_handshake_auth(SSL_CONNECTION *s, unsigned int context);
// Changes the field on the server only, as does init_server_cert_type.
int init_client_cert_type(SSL_CONNECTION *s, unsigned int context);
int init_server_cert_type(SSL_CONNECTION *s, unsigned int context);
// After the reset no mode is allowed, so on a server a hello without the modes extension fails
// both PSK mode tests of final_key_share.
int init_psk_kex_modes(SSL_CONNECTION *s, unsigned int context);
int init_compress_certificate(SSL_CONNECTION *s, unsigned int context);
int init_certificate_authorities(SSL_CONNECTION *s, unsigned int context);
int init_ech(SSL_CONNECTION *s, unsigned int context);

// ---- Final checks (ext_finals.cc, ext_finals_hello.cc) ----
int final_renegotiate(SSL_CONNECTION *s, unsigned int context, int sent);
// Runs application code, so the connection's context and options may differ after it returns. Do
// not carry values read earlier across the call.
int final_server_name(SSL_CONNECTION *s, unsigned int context, int sent);
// More than a check: it sets the fragment limits of the record layer from the mode held in the
// session.
int final_maxfragmentlen(SSL_CONNECTION *s, unsigned int context, int sent);
// On a TLS 1.3 server this makes the ALPN choice and returns its result; on a client it may
// withdraw early_data_ok.
int final_alpn(SSL_CONNECTION *s, unsigned int context, int sent);
// Relies on init_ems having moved the flag of the previous handshake from RECEIVED to REQUIRED.
int final_ems(SSL_CONNECTION *s, unsigned int context, int sent);
int final_sig_algs(SSL_CONNECTION *s, unsigned int context, int sent);
int final_supported_versions(SSL_CONNECTION *s, unsigned int context, int sent);
// Returns 1 for a usable share and also when a retry is needed, so the caller must check
// hello_retry_request to tell them apart.
int final_key_share(SSL_CONNECTION *s, unsigned int context, int sent);
// On a server, rejected early data still returns 1; the answer is in early_data_status. A 0 there
// means the switch of the read keys failed.
int final_early_data(SSL_CONNECTION *s, unsigned int context, int sent);
// Reads s->exts.finals_exts, which must point to the collected array by then; null is treated as a
// missing modes extension.
int final_psk(SSL_CONNECTION *s, unsigned int context, int sent);
// Fails a server that decrypted the inner hello but found no ECH marker in it.
int final_ech(SSL_CONNECTION *s, unsigned int context, int sent);

// ---- Extension code both roles share (ext_shared.cc) ----
int tls_parse_ec_pt_formats(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x,
                            size_t chainidx);
// Shared because in TLS 1.3 both the ClientHello and the server's CertificateRequest may carry
// this list.
EXT_RETURN tls_construct_certificate_authorities(SSL_CONNECTION *s, WPACKET *pkt,
                                                 unsigned int context, X509 *x, size_t chainidx);
int tls_parse_certificate_authorities(SSL_CONNECTION *s, PACKET *pkt, unsigned int context,
                                      X509 *x, size_t chainidx);
// Rows the library carries without building: accept anything, never send.
int tls_parse_accept_all(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x,
                         size_t chainidx);
// The partner of tls_parse_accept_all for such rows; its EXT_RETURN type sets it apart from the
// 1/0 functions around it.
EXT_RETURN tls_construct_never_sends(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context,
                                     X509 *x, size_t chainidx);
// Returns one of the TSRN_ECH_SAME_EXT_ values, not 1/0.
int tsrn_ech_same_ext(SSL_CONNECTION *s, WPACKET *pkt);
int tsrn_ech_copy_inner_ext(SSL_CONNECTION *s, unsigned int type, size_t ind, WPACKET *pkt);
int tsrn_ech_ext_compressible(size_t ind);
// Non-zero makes final_key_share insist on a good cookie, with a single HelloRetryRequest to hand
// one out.
int tls_stateless_cookie_mode(const SSL_CONNECTION *s);
int ssl_group_in_list(SSL_CONNECTION *s, uint16_t group_id, const uint16_t *groups,
                      size_t num_groups, int checkallow, size_t *pos);

// ---- Custom extensions in messages (custom_ext_msg.cc) ----
void custom_ext_reset_flags(tsrn_custom_ext_list *list);
// Takes maxversion for the same reason as extension_wanted: a hello goes out before the version is
// known.
int custom_ext_add(SSL_CONNECTION *s, int context, WPACKET *pkt, X509 *x, size_t chainidx,
                   int maxversion);
// Takes the body as pointer and size instead of a PACKET, because custom extensions have no row
// parser of their own.
int custom_ext_parse(SSL_CONNECTION *s, unsigned int context, unsigned int ext_type,
                     const unsigned char *ext_data, size_t ext_size, X509 *x, size_t chainidx);

// The TLS 1.3 server's ALPN choice (ClientHello processing): 1/0.
int tls_handle_alpn(SSL_CONNECTION *s);

// ---- Client row operations (the client extension work) ----
int tls_parse_stoc_renegotiate(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_server_name(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// The mode kept in the session takes effect later, when final_maxfragmentlen sets the record
// layer's limits.
int tls_parse_stoc_maxfragmentlen(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_session_ticket(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_status_request(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_npn(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_alpn(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_use_srtp(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_etm(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_sct(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// final_ems judges by the RECEIVED flag in s3.flags, so the flag has to be set by the time this
// parser returns.
int tls_parse_stoc_ems(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_client_cert_type(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_server_cert_type(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_supported_versions(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// When a share comes, final_key_share derives nothing on the client. It derives the handshake
// secret itself only in the PSK-only case, with a null shared key.
int tls_parse_stoc_key_share(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_cookie(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// Acceptance by the server still has to pass final_early_data, which fails it if early_data_ok has
// been cleared.
int tls_parse_stoc_early_data(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_ech(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_stoc_psk(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);

EXT_RETURN tls_construct_ctos_renegotiate(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_server_name(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_maxfragmentlen(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_srp(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_ec_pt_formats(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_supported_groups(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_session_ticket(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_status_request(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_npn(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_alpn(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_use_srtp(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_etm(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_sct(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_ems(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_post_handshake_auth(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_client_cert_type(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_server_cert_type(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// Also the server's signature_algorithms of a CertificateRequest.
EXT_RETURN tls_construct_ctos_sig_algs(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_supported_versions(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// The modes offered here come back into play if the server sends no share: final_key_share then
// requires the PSK-only bit.
EXT_RETURN tls_construct_ctos_psk_kex_modes(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_key_share(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// Returns the cookie of a HelloRetryRequest, which lets a stateless server recognise the second
// hello.
EXT_RETURN tls_construct_ctos_cookie(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_early_data(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_ech(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// Two GREASE rows exist so that a hello can carry two reserved types; they must differ, as a type
// may appear once per block.
EXT_RETURN tls_construct_ctos_grease1(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_ctos_grease2(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// The binder covers the hello up to the binder list, so nothing may be added or changed ahead of
// it once it has been computed.
EXT_RETURN tls_construct_ctos_psk(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);

// ---- Server row operations (the server extension work) ----
int tls_parse_ctos_renegotiate(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// The name must be in s->hostname before the finals, where final_server_name copies it into a new
// session.
int tls_parse_ctos_server_name(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_maxfragmentlen(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_srp(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_supported_groups(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_session_ticket(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_status_request(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_npn(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// For TLS 1.3 the choice among the client's protocols waits for final_alpn, which calls
// tls_handle_alpn.
int tls_parse_ctos_alpn(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_use_srtp(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_etm(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_ems(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// Also the client's reader of a CertificateRequest's lists.
int tls_parse_ctos_sig_algs_cert(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_sig_algs(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_post_handshake_auth(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_client_cert_type(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_server_cert_type(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_psk_kex_modes(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// Leaves its result for final_key_share: peer_tmp for a usable share, or hrr_candidate_group for a
// group worth a retry.
int tls_parse_ctos_key_share(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// final_key_share reads the outcome as cookie_ok; in stateless mode a second hello without it is
// fatal.
int tls_parse_ctos_cookie(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_early_data(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_ech(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
int tls_parse_ctos_psk(SSL_CONNECTION *s, PACKET *pkt, unsigned int context, X509 *x, size_t chainidx);

EXT_RETURN tls_construct_stoc_renegotiate(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_server_name(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_maxfragmentlen(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_ec_pt_formats(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_supported_groups(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// Tied to ticket_expected, which drop_ticket clears when the server-name callback turns tickets
// off.
EXT_RETURN tls_construct_stoc_session_ticket(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_status_request(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_next_proto_neg(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_alpn(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_use_srtp(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_etm(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_ems(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_client_cert_type(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_server_cert_type(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_supported_versions(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// In a HelloRetryRequest this extension holds just the chosen group, which final_key_share put in
// group_id; in a ServerHello it holds the server's share.
EXT_RETURN tls_construct_stoc_key_share(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_cookie(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// The fixed 36-byte answer some legacy GOST clients need in a TLS 1.2
// ServerHello (type 65000).
EXT_RETURN tls_construct_stoc_gost_legacy_oids(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
// The answer that tells a client its early data was accepted, so it must agree with
// early_data_status.
EXT_RETURN tls_construct_stoc_early_data(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_ech(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);
EXT_RETURN tls_construct_stoc_psk(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x, size_t chainidx);

// ---- Certificate lists, CA names, raw public keys (cert_*.cc) ----
int ssl3_output_cert_chain(SSL_CONNECTION *s, WPACKET *pkt, CERT_PKEY *cpk, int for_comp);
int ssl_add_cert_chain(SSL_CONNECTION *s, WPACKET *pkt, CERT_PKEY *cpk, int for_comp);
// chain is the certificate's position, not a list, and goes with x to the extension code as the
// chainidx of a per-certificate block.
int ssl_add_cert_to_wpacket(SSL_CONNECTION *s, WPACKET *pkt, X509 *x, size_t chain, int for_comp);
int tls_output_rpk(SSL_CONNECTION *s, WPACKET *pkt, CERT_PKEY *cpk);
// Hands the key out through peer_rpk, unlike the certificate readers, as a raw public key has no
// chain.
int tls_process_rpk(SSL_CONNECTION *s, PACKET *pkt, EVP_PKEY **peer_rpk);
int construct_ca_names(SSL_CONNECTION *s, const TESSARN_STACK *ca_sk, WPACKET *pkt);
int parse_ca_names(SSL_CONNECTION *s, PACKET *pkt);
// Returns a const list that stays with its owner, so the caller must not free or alter it.
const TESSARN_STACK *ssl_ca_names_to_send(const SSL_CONNECTION *s);
// Takes an X509 verification result, a long, and gives the alert to send for it.
int ssl_verify_result_to_alert(long vr);
// One entry of a received Certificate list pushed onto chain (idx its
// position); 1, or 0 after the alert. from_client: the server's reading.
int tsrn_read_cert_entry(SSL_CONNECTION *s, PACKET *pkt, TESSARN_STACK *chain, size_t idx,
                         int from_client);

// ---- PSK binder (psk_binder.cc) ----
// 1 written or verified, 0 mismatch, -1 error (alerts raised).
int tls_psk_do_binder(SSL_CONNECTION *s, const EVP_MD *md, const unsigned char *msgstart,
                      size_t binderoffset, const unsigned char *binderin,
                      unsigned char *binderout, SSL_SESSION *sess, int sign, int external);
