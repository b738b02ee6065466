// The table of built-in extensions: type, the message contexts and
// protocols each may appear in, its Encrypted ClientHello handling, and its
// six operations. The order is the order of construction and of the final
// checks; pre_shared_key is last because its binders cover everything
// before it in a ClientHello.
#include "ext_local.h"

namespace {

// Each row ties an extension type to a mask of the messages and protocols it belongs to, an ECH
// handling mode and the functions that act on it. The short names below keep those masks readable:
// message bits are combined with a protocol limit where one applies. A row's position is also its
// identity, because tsrn_ech_same_ext and tsrn_ech_ext_compressible index this table directly and
// the inner hello's entries are looked up by the same number. Moving a row therefore changes more
// than the sending order.
constexpr uint32_t kCh = SSL_EXT_CLIENT_HELLO;
// Kept apart from the TLS 1.3 ServerHello because many answers moved: the server_name and ALPN
// rows carry this bit together with kEe, so the reply goes in the ServerHello up to TLS 1.2 and in
// EncryptedExtensions from TLS 1.3 on.
constexpr uint32_t kSh12 = SSL_EXT_TLS1_2_SERVER_HELLO;
// Few rows have this bit, since a TLS 1.3 ServerHello is sent in the clear and holds just what is
// needed to settle version and keys: supported_versions, key_share and pre_shared_key.
constexpr uint32_t kSh13 = SSL_EXT_TLS1_3_SERVER_HELLO;
constexpr uint32_t kEe = SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS;
// A row needs this bit of its own even if it has kSh13: cookie and ECH may appear in a
// HelloRetryRequest but not in a TLS 1.3 ServerHello, and pre_shared_key the other way round.
constexpr uint32_t kHrr = SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST;
// Set for status_request and signed_certificate_timestamp, whose TLS 1.3 answers travel with the
// certificate they concern instead of in a ServerHello.
constexpr uint32_t kCert = SSL_EXT_TLS1_3_CERTIFICATE;
// Set on the early_data row alone, where a ticket announces that early data may be used with it.
constexpr uint32_t kNst = SSL_EXT_TLS1_3_NEW_SESSION_TICKET;
// In a CertificateRequest the server does the asking, so the signature_algorithms row puts its
// ctos parser and constructor in the stoc places as well.
constexpr uint32_t kCr = SSL_EXT_TLS1_3_CERTIFICATE_REQUEST;
// A protocol limit, not a message: it is added to the message bits. A row with neither this nor
// k13, such as server_name, is not tied to one side of the TLS 1.3 boundary.
constexpr uint32_t k12 = SSL_EXT_TLS1_2_AND_BELOW_ONLY;
constexpr uint32_t k13 = SSL_EXT_TLS1_3_ONLY;

// Used by the two GREASE rows: the outer hello repeats the inner bytes, but the row is not
// recorded as compressible.
constexpr int kDup = TSRN_ECH_HANDLING_DUPLICATE;
// The constructor runs for both hellos, which lets values such as the server name or the
// pre-shared key differ between them.
constexpr int kBoth = TSRN_ECH_HANDLING_CALL_BOTH;
constexpr int kCompress = TSRN_ECH_HANDLING_COMPRESS;

}  // namespace

// After type, mask and ECH mode the functions come in the order init, parse ctos, parse stoc,
// construct stoc, construct ctos, final. The parsers run client first but the constructors server
// first, and since each pair shares a signature the compiler will not notice a swap. A null entry
// means the row has no such step. Rows must follow the TLSEXT_IDX numbering: an extra row fails to
// compile, but a forgotten one leaves a zeroed row at the end, with type 0, which is also the
// number of server_name. The per-row flags in tsrn_ext_state have room for 32 rows.
const TSRN_EXT_DEF tsrn_ext_defs[TLSEXT_IDX_num_builtins] = {
    {TLSEXT_TYPE_renegotiate, kCh | kSh12 | k12, kCompress, nullptr, tls_parse_ctos_renegotiate,
     tls_parse_stoc_renegotiate, tls_construct_stoc_renegotiate, tls_construct_ctos_renegotiate,
     final_renegotiate},
    {TLSEXT_TYPE_server_name, kCh | kSh12 | kEe, kBoth, init_server_name,
     tls_parse_ctos_server_name, tls_parse_stoc_server_name, tls_construct_stoc_server_name,
     tls_construct_ctos_server_name, final_server_name},
    {TLSEXT_TYPE_max_fragment_length, kCh | kSh12 | kEe, kCompress, nullptr,
     tls_parse_ctos_maxfragmentlen, tls_parse_stoc_maxfragmentlen,
     tls_construct_stoc_maxfragmentlen, tls_construct_ctos_maxfragmentlen, final_maxfragmentlen},
    {TLSEXT_TYPE_srp, kCh | k12, kCompress, init_srp, tls_parse_ctos_srp, nullptr, nullptr,
     tls_construct_ctos_srp, nullptr},
    {TLSEXT_TYPE_ec_point_formats, kCh | kSh12 | k12, kCompress, init_ec_point_formats,
     tls_parse_ec_pt_formats, tls_parse_ec_pt_formats, tls_construct_stoc_ec_pt_formats,
     tls_construct_ctos_ec_pt_formats, nullptr},
    {TLSEXT_TYPE_supported_groups, kCh | kSh12 | kEe, kCompress, nullptr,
     tls_parse_ctos_supported_groups, nullptr, tls_construct_stoc_supported_groups,
     tls_construct_ctos_supported_groups, nullptr},
    {TLSEXT_TYPE_session_ticket, kCh | kSh12 | k12, kCompress, init_session_ticket,
     tls_parse_ctos_session_ticket, tls_parse_stoc_session_ticket,
     tls_construct_stoc_session_ticket, tls_construct_ctos_session_ticket, nullptr},
    {TLSEXT_TYPE_status_request, kCh | kSh12 | kCert | kCr, kCompress, init_status_request,
     tls_parse_ctos_status_request, tls_parse_stoc_status_request,
     tls_construct_stoc_status_request, tls_construct_ctos_status_request, nullptr},
    {TLSEXT_TYPE_next_proto_neg, kCh | kSh12 | k12, kCompress, init_npn, tls_parse_ctos_npn,
     tls_parse_stoc_npn, tls_construct_stoc_next_proto_neg, tls_construct_ctos_npn, nullptr},
    {TLSEXT_TYPE_application_layer_protocol_negotiation, kCh | kSh12 | kEe, kBoth, init_alpn,
     tls_parse_ctos_alpn, tls_parse_stoc_alpn, tls_construct_stoc_alpn, tls_construct_ctos_alpn,
     final_alpn},
    {TLSEXT_TYPE_use_srtp, kCh | kSh12 | kEe | SSL_EXT_DTLS_ONLY, kCompress, init_srtp,
     tls_parse_ctos_use_srtp, tls_parse_stoc_use_srtp, tls_construct_stoc_use_srtp,
     tls_construct_ctos_use_srtp, nullptr},
    {TLSEXT_TYPE_encrypt_then_mac, kCh | kSh12 | k12, kCompress, init_etm, tls_parse_ctos_etm,
     tls_parse_stoc_etm, tls_construct_stoc_etm, tls_construct_ctos_etm, nullptr},
    {TLSEXT_TYPE_signed_certificate_timestamp, kCh | kSh12 | kCert | kCr, kCompress, nullptr,
     nullptr, tls_parse_stoc_sct, nullptr, tls_construct_ctos_sct, nullptr},
    {TLSEXT_TYPE_extended_master_secret, kCh | kSh12 | k12, kCompress, init_ems,
     tls_parse_ctos_ems, tls_parse_stoc_ems, tls_construct_stoc_ems, tls_construct_ctos_ems,
     final_ems},
    {TLSEXT_TYPE_signature_algorithms_cert, kCh | kCr, kCompress, init_sig_algs_cert,
     tls_parse_ctos_sig_algs_cert, tls_parse_ctos_sig_algs_cert, nullptr, nullptr, nullptr},
    {TLSEXT_TYPE_post_handshake_auth, kCh | k13, kCompress, init_post_handshake_auth,
     tls_parse_ctos_post_handshake_auth, nullptr, nullptr, tls_construct_ctos_post_handshake_auth,
     nullptr},
    {TLSEXT_TYPE_client_cert_type, kCh | kSh12 | kEe, kBoth, init_client_cert_type,
     tls_parse_ctos_client_cert_type, tls_parse_stoc_client_cert_type,
     tls_construct_stoc_client_cert_type, tls_construct_ctos_client_cert_type, nullptr},
    {TLSEXT_TYPE_server_cert_type, kCh | kSh12 | kEe, kBoth, init_server_cert_type,
     tls_parse_ctos_server_cert_type, tls_parse_stoc_server_cert_type,
     tls_construct_stoc_server_cert_type, tls_construct_ctos_server_cert_type, nullptr},
    {TLSEXT_TYPE_signature_algorithms, kCh | kCr, kCompress, init_sig_algs,
     tls_parse_ctos_sig_algs, tls_parse_ctos_sig_algs, tls_construct_ctos_sig_algs,
     tls_construct_ctos_sig_algs, final_sig_algs},
    {TLSEXT_TYPE_supported_versions, kCh | kSh13 | kHrr, kCompress, nullptr, nullptr,
     tls_parse_stoc_supported_versions, tls_construct_stoc_supported_versions,
     tls_construct_ctos_supported_versions, final_supported_versions},
    {TLSEXT_TYPE_psk_kex_modes, kCh | k13, kCompress, init_psk_kex_modes,
     tls_parse_ctos_psk_kex_modes, nullptr, nullptr, tls_construct_ctos_psk_kex_modes, nullptr},
    {TLSEXT_TYPE_key_share, kCh | kSh13 | kHrr | k13, kCompress, nullptr,
     tls_parse_ctos_key_share, tls_parse_stoc_key_share, tls_construct_stoc_key_share,
     tls_construct_ctos_key_share, final_key_share},
    {TLSEXT_TYPE_cookie, kCh | kHrr | k13, kCompress, nullptr, tls_parse_ctos_cookie,
     tls_parse_stoc_cookie, tls_construct_stoc_cookie, tls_construct_ctos_cookie, nullptr},
    {TLSEXT_TYPE_gost_legacy_oids, kCh | kSh12 | k12, kCompress, nullptr, nullptr, nullptr,
     tls_construct_stoc_gost_legacy_oids, nullptr, nullptr},
    {TLSEXT_TYPE_compress_certificate, kCh | kCr | k13, kCompress, init_compress_certificate,
     tls_parse_accept_all, tls_parse_accept_all, tls_construct_never_sends,
     tls_construct_never_sends, nullptr},
    {TLSEXT_TYPE_early_data, kCh | kEe | kNst | k13, kBoth, nullptr, tls_parse_ctos_early_data,
     tls_parse_stoc_early_data, tls_construct_stoc_early_data, tls_construct_ctos_early_data,
     final_early_data},
    {TLSEXT_TYPE_certificate_authorities, kCh | kCr | k13, kCompress,
     init_certificate_authorities, tls_parse_certificate_authorities,
     tls_parse_certificate_authorities, tls_construct_certificate_authorities,
     tls_construct_certificate_authorities, nullptr},
    {TLSEXT_TYPE_ech, kCh | kEe | kHrr | k13, kBoth, init_ech, tls_parse_ctos_ech,
     tls_parse_stoc_ech, tls_construct_stoc_ech, tls_construct_ctos_ech, final_ech},
    {TLSEXT_TYPE_outer_extensions, kCh | k13, kBoth, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {TLSEXT_TYPE_grease1, kCh, kDup, nullptr, nullptr, nullptr, nullptr,
     tls_construct_ctos_grease1, nullptr},
    {TLSEXT_TYPE_grease2, kCh, kDup, nullptr, nullptr, nullptr, nullptr,
     tls_construct_ctos_grease2, nullptr},
    {TLSEXT_TYPE_psk, kCh | kSh13 | k13, kBoth, nullptr, tls_parse_ctos_psk,
     tls_parse_stoc_psk, tls_construct_stoc_psk, tls_construct_ctos_psk, final_psk},
};
