// Stand-in for the handshake-message layer of DTLS (fragments, resending,
// acknowledgements) until it is built: there is nothing buffered to resend.
#include "d1_state.h"

int dtls1_retransmit_buffered_messages(SSL_CONNECTION *) { return 1; }
