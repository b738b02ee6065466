// Stand-ins until the DTLS message layer is built: the DTLS hooks answer as
// a DTLS connection to which no message arrives.
#include "statem_local.h"
#include "tessarn/err.h"

namespace {

int refuse(SSL_CONNECTION *s)
{
    tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
    return 0;
}

}  // namespace

// No DTLS handshake message ever arrives: the reader waits.
int dtls_get_message(SSL_CONNECTION *s, int *)
{
    s->rwstate = SSL_READING;
    return 0;
}
int dtls_get_message_body(SSL_CONNECTION *s, size_t *)
{
    s->rwstate = SSL_READING;
    return 0;
}
int dtls1_do_write(SSL_CONNECTION *s, uint8_t) { return refuse(s) - 1; }
void dtls1_start_timer(SSL_CONNECTION *) {}
int dtls1_after_message(SSL_CONNECTION *) { return 1; }
int tsrn_dtls_read_epoch(const SSL_CONNECTION *) { return 0; }
void tsrn_dtls_next_read_seq(SSL_CONNECTION *) {}
void tsrn_dtls_handshake_done(SSL_CONNECTION *, int) {}
