// MTU handling of a DTLS connection: the minimum, settling the MTU from the
// link MTU or the write BIO, and the largest application payload that fits
// one record in one datagram.
#include "d1_state.h"
#include "../record/rec_glue.h"

namespace {

size_t write_bio_overhead(SSL_CONNECTION *s)
{
    return s->wbio == nullptr ? 0 : (size_t)BIO_dgram_get_mtu_overhead(s->wbio);
}

// Handshake states in which a DTLS 1.3 record still carries the 13-byte
// header: before the handshake keys and while the first flights are out.
bool long_header_state(int st)
{
    switch (st) {
    case 0: case 2: case 3: case 13: case 15: case 16:
    case 21: case 22: case 23: case 24: case 45:
        return true;
    default:
        return false;
    }
}

}  // namespace

size_t dtls1_min_mtu_value(SSL_CONNECTION *s)
{
    const size_t over = write_bio_overhead(s);
    return over >= DTLS1_MIN_LINK_MTU ? 0 : DTLS1_MIN_LINK_MTU - over;
}

int dtls1_query_mtu_value(SSL_CONNECTION *s)
{
    DTLS1_STATE *d1 = s->d1;
    if (d1->link_mtu != 0) {
        const size_t over = write_bio_overhead(s);
        d1->mtu = d1->link_mtu > over ? d1->link_mtu - over : 0;
        d1->link_mtu = 0;
    }
    const size_t minimum = dtls1_min_mtu_value(s);
    if (d1->mtu >= minimum)
        return 1;
    if ((s->options & DTLS1_OP_NO_QUERY_MTU) != 0)
        return 0;
    const long q = s->wbio == nullptr ? 0 : BIO_ctrl(s->wbio, BIO_CTRL_DGRAM_QUERY_MTU, 0, nullptr);
    d1->mtu = q > 0 ? (size_t)q : 0;
    if (d1->mtu < minimum) {
        d1->mtu = minimum;
        if (s->wbio != nullptr)
            BIO_ctrl(s->wbio, BIO_CTRL_DGRAM_SET_MTU, (long)d1->mtu, nullptr);
    }
    return 1;
}

size_t DTLS_app_data_mtu(SSL *ssl)
{
    if (ssl == nullptr || ssl->type != SSL_TYPE_SSL_CONNECTION)
        return 0;
    SSL_CONNECTION *s = reinterpret_cast<SSL_CONNECTION *>(ssl);
    if (s->d1 == nullptr || s->new_cipher == nullptr)
        return 0;
    size_t mac = 0, internal = 0, block = 0, ext = 0;
    if (!ssl_suite_record_overhead(s->new_cipher, s->version, &mac, &internal, &block, &ext))
        return 0;
    // The size is for records this connection writes: the write direction's
    // encrypt-then-MAC choice decides where the MAC goes.
    if (s->rlayer.use_etm_write)
        ext += mac;
    else
        internal += mac;
    size_t header = DTLS1_RT_HEADER_LENGTH;
    if (s->version == 0xFEFC) {
        internal += 1;
        if (!long_header_state(s->statem.hand_state))
            header = 5;
    }
    const size_t mtu = s->d1->mtu;
    if (ext + header >= mtu)
        return 0;
    size_t space = mtu - ext - header;
    if (block != 0)
        space -= space % block;
    return internal < space ? space - internal : 0;
}
