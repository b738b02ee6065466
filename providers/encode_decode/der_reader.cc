// One DER element from the core's input handle.
#include "der_reader.h"

#include "crypto/asn1.h"
#include "crypto/prov_util.h"
#include "tessarn/bio.h"
#include "tessarn/buffer.h"
#include "tessarn/crypto.h"

int tsrn_read_der(TsrnProvCtx *provctx, TSRN_CORE_BIO *cin, unsigned char **data, long *len)
{
    *data = nullptr;
    *len = 0;
    BIO *in = tsrn_bio_new_from_core_bio(provctx, cin);
    if (in == nullptr)
        return 0;
    BUF_MEM *mem = nullptr;
    const int n = asn1_d2i_read_bio(in, &mem);
    BIO_free(in);
    if (n <= 0 || mem == nullptr)
        return 0;
    // The bytes change hands; only the bookkeeping record is released here.
    *data = reinterpret_cast<unsigned char *>(mem->data);
    *len = n;
    mem->data = nullptr;
    mem->max = mem->length = 0;
    BUF_MEM_free(mem);
    return 1;
}
