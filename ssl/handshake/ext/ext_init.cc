// The init operations of the extension table: run for each relevant row
// when a block is collected, before any row's parser, to forget what an
// earlier handshake on the connection left behind.
#include "../../ech/ech_hs.h"
#include "ext_local.h"
#include "tessarn/ocsp.h"
#include "tessarn/x509.h"

namespace {

// Clearing the pointer with the length lets a later init or the final release free the field again
// without harm.
void free_bytes(unsigned char **p, size_t *len)
{
    TSRN_free(*p);
    *p = nullptr;
    *len = 0;
}

void free_groups(uint16_t **p, size_t *len)
{
    TSRN_free(*p);
    *p = nullptr;
    *len = 0;
}

// Gives X509_NAME_free the void pointer signature that the stack's free function needs.
void free_ca_name(void *n) { X509_NAME_free(static_cast<X509_NAME *>(n)); }

}  // namespace

int init_server_name(SSL_CONNECTION *s, unsigned int)
{
    // Only the server's name came from the peer. On a client hostname is left alone, as init must
    // not lose the name it asked for.
    if (s->server) {
        s->exts.servername_done = 0;
        TSRN_free(s->hostname);
        s->hostname = nullptr;
    }
    return 1;
}

int init_srp(SSL_CONNECTION *s, unsigned int)
{
    TSRN_free(s->exts.srp_login);
    s->exts.srp_login = nullptr;
    return 1;
}

int init_ec_point_formats(SSL_CONNECTION *s, unsigned int)
{
    free_bytes(&s->exts.peer_ecpointformats, &s->exts.peer_ecpointformats_len);
    return 1;
}

int init_session_ticket(SSL_CONNECTION *s, unsigned int)
{
    // Only the client forgets the flag here; the server's value is left for its other code, such
    // as drop_ticket.
    if (!s->server)
        s->ticket_expected = 0;
    return 1;
}

int init_status_request(SSL_CONNECTION *s, unsigned int)
{
    // The server forgets what the client asked for; the client keeps its own request and drops the
    // responses it received.
    if (s->server) {
        s->tlsext_status_type = -1;
    } else {
        free_bytes(&s->ocsp_resp, &s->ocsp_resp_len);
        TESSARN_sk_pop_free(s->ocsp_stapled,
                            reinterpret_cast<TESSARN_sk_freefunc>(OCSP_RESPONSE_free));
        s->ocsp_stapled = nullptr;
    }
    return 1;
}

int init_npn(SSL_CONNECTION *s, unsigned int)
{
    s->exts.npn_seen = 0;
    return 1;
}

int init_alpn(SSL_CONNECTION *s, unsigned int)
{
    free_bytes(&s->exts.alpn_selected, &s->exts.alpn_selected_len);
    // The proposed list is cleared only on the server; a client's selected protocol is forgotten
    // all the same.
    if (s->server)
        free_bytes(&s->exts.alpn_proposed, &s->exts.alpn_proposed_len);
    return 1;
}

int init_srtp(SSL_CONNECTION *s, unsigned int)
{
    // Reset without a free: the connection does not own the profile it points to.
    if (s->server)
        s->exts.srtp_profile = nullptr;
    return 1;
}

int init_etm(SSL_CONNECTION *s, unsigned int)
{
    s->s3.hs.use_etm = 0;
    return 1;
}

int init_ems(SSL_CONNECTION *s, unsigned int)
{
    // Turns "received last time" into "required this time": bit 0x0200 goes off and 0x1000 comes
    // on. final_ems then fails a renegotiation without the extension. REQUIRED is not cleared
    // here, so it holds for later handshakes too.
    if ((s->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS) != 0) {
        s->s3.flags &= ~TLS1_FLAGS_RECEIVED_EXTMS;
        s->s3.flags |= TLS1_FLAGS_REQUIRED_EXTMS;
    }
    return 1;
}

int init_sig_algs_cert(SSL_CONNECTION *s, unsigned int)
{
    free_groups(&s->peer_cert_sigalgs, &s->peer_cert_sigalgslen);
    return 1;
}

int init_sig_algs(SSL_CONNECTION *s, unsigned int)
{
    free_groups(&s->peer_sigalgs, &s->peer_sigalgslen);
    return 1;
}

int init_post_handshake_auth(SSL_CONNECTION *s, unsigned int)
{
    s->post_handshake_auth = 0;
    return 1;
}

int init_client_cert_type(SSL_CONNECTION *s, unsigned int)
{
    if (s->server)
        s->exts.client_cert_type = 0;
    return 1;
}

int init_server_cert_type(SSL_CONNECTION *s, unsigned int)
{
    if (s->server)
        s->exts.server_cert_type = 0;
    return 1;
}

int init_psk_kex_modes(SSL_CONNECTION *s, unsigned int)
{
    s->exts.psk_kex_mode = 0;
    return 1;
}

int init_compress_certificate(SSL_CONNECTION *s, unsigned int)
{
    s->exts.compress_certificate = 0;
    return 1;
}

int init_certificate_authorities(SSL_CONNECTION *s, unsigned int)
{
    // Frees the names along with the stack that holds them.
    TESSARN_sk_pop_free(s->peer_ca_names, free_ca_name);
    s->peer_ca_names = nullptr;
    return 1;
}

int init_ech(SSL_CONNECTION *s, unsigned int context)
{
    // Limited to a ClientHello, so collecting a later message's block does not undo the mark.
    if ((context & SSL_EXT_CLIENT_HELLO) != 0)
        s->exts.ech.done = 0;
    return 1;
}

// Frees what the extension state owns when the connection gives it up. It also wipes settings such
// as the early-data callback, so it is no substitute for the init operations between handshakes.
void tsrn_ext_state_release(SSL_CONNECTION *s)
{
    tsrn_ext_state &e = s->exts;
    TSRN_free(e.srp_login);
    TSRN_free(e.peer_ecpointformats);
    TSRN_free(e.alpn_selected);
    TSRN_free(e.alpn_proposed);
    TSRN_free(e.npn);
    EVP_PKEY_free(e.peer_tmp);
    SSL_SESSION_free(e.psksession);
    TSRN_free(e.pha_context);
    TSRN_free(e.ech.inner_exts);
    // Must come before the reset below, while the ECH state is still in place.
    tsrn_ech_conn_state_free(s);
    // Leaves null pointers behind, so a second release finds nothing to free twice.
    e = {};
}
