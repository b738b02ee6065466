// Stand-ins for the per-extension parsers and constructors of the client
// and server extension work, so that the extension table links: every
// parser accepts and every constructor sends nothing. The client and server
// extension sources replace them, and each arrival removes its entries from
// here: a real function beside its stand-in is a duplicate-symbol error at
// link time, so neither can hide the other.
#include "ext_local.h"

#define TSRN_EXT_ROW_STUB

TSRN_EXT_ROW_STUB int tls_parse_ctos_session_ticket(SSL_CONNECTION *, PACKET *, unsigned int, X509 *, size_t)
{
    return 1;
}
TSRN_EXT_ROW_STUB int tls_parse_ctos_status_request(SSL_CONNECTION *, PACKET *, unsigned int, X509 *, size_t)
{
    return 1;
}
TSRN_EXT_ROW_STUB int tls_parse_ctos_use_srtp(SSL_CONNECTION *, PACKET *, unsigned int, X509 *, size_t)
{
    return 1;
}
TSRN_EXT_ROW_STUB int tls_parse_ctos_client_cert_type(SSL_CONNECTION *, PACKET *, unsigned int, X509 *, size_t)
{
    return 1;
}
TSRN_EXT_ROW_STUB int tls_parse_ctos_server_cert_type(SSL_CONNECTION *, PACKET *, unsigned int, X509 *, size_t)
{
    return 1;
}
TSRN_EXT_ROW_STUB EXT_RETURN tls_construct_stoc_status_request(SSL_CONNECTION *, WPACKET *, unsigned int, X509 *, size_t)
{
    return EXT_RETURN_NOT_SENT;
}
TSRN_EXT_ROW_STUB EXT_RETURN tls_construct_stoc_use_srtp(SSL_CONNECTION *, WPACKET *, unsigned int, X509 *, size_t)
{
    return EXT_RETURN_NOT_SENT;
}
TSRN_EXT_ROW_STUB EXT_RETURN tls_construct_stoc_client_cert_type(SSL_CONNECTION *, WPACKET *, unsigned int, X509 *, size_t)
{
    return EXT_RETURN_NOT_SENT;
}
TSRN_EXT_ROW_STUB EXT_RETURN tls_construct_stoc_server_cert_type(SSL_CONNECTION *, WPACKET *, unsigned int, X509 *, size_t)
{
    return EXT_RETURN_NOT_SENT;
}

#undef TSRN_EXT_ROW_STUB
