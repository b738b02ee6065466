// The transport library's part of the former engine interface: a client
// certificate engine cannot be set, since no engine exists.
#include "tessarn/engine.h"

extern "C" int SSL_CTX_set_client_cert_engine(struct ssl_ctx_st *, ENGINE *)
{
    return 0;
}
