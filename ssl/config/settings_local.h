// Connection settings: the internal control routine and the fragment limits.
#pragma once

#include "config_local.h"

long tsrn_ssl_ctrl_internal(SSL *s, int cmd, long larg, void *parg, int quic_only);
// The maximum send fragment for a negotiated maximum-fragment-length mode
// (1 to 4; other values: none negotiated), and the split fragment in
// *split_out.
size_t ssl_fragment_for_mode(int mode, size_t max_send, size_t split, size_t *split_out);
size_t ssl_get_max_send_fragment(const SSL_CONNECTION *sc);
size_t ssl_get_split_send_fragment(const SSL_CONNECTION *sc);
