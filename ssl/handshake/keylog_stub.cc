// Stand-in for the key log until the application callback arrives: the
// key schedule reports every secret here, and nothing is recorded.
#include "hs_local.h"

int ssl_log_secret(SSL_CONNECTION *, const char *, const unsigned char *, size_t) { return 1; }
