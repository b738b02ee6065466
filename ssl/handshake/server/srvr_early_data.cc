// The end of a client's early data at the server.
#include "../../record/rec_glue.h"
#include "../hs_local.h"
#include "../statem_local.h"
#include "srvr_local.h"
#include "tessarn/err.h"

namespace {

constexpr int kEarlyReadRetry = 10;
constexpr int kEarlyReading = 11;
constexpr int kEarlyFinishedReading = 12;

}  // namespace

MSG_PROCESS_RETURN tls_process_end_of_early_data(SSL_CONNECTION *s, PACKET *pkt)
{
    if (PACKET_remaining(pkt) != 0) {
        tsrn_statem_fatal(s, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, nullptr);
        return MSG_PROCESS_ERROR;
    }
    const int eds = s->rlayer.early_data_state;
    if (eds != kEarlyReading && eds != kEarlyReadRetry) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR, nullptr);
        return MSG_PROCESS_ERROR;
    }
    // Records read past this message were protected with the early key:
    // the message has to end its record.
    if (RECORD_LAYER_processed_read_pending(&s->rlayer)) {
        tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_NOT_ON_RECORD_BOUNDARY, nullptr);
        return MSG_PROCESS_ERROR;
    }
    s->rlayer.early_data_state = kEarlyFinishedReading;
    const SSL3_ENC_METHOD *enc = SSL_CONNECTION_GET_SSL(s)->method->enc;
    if (!enc->cipher_state_change(s, SSL3_CC_HANDSHAKE | SSL3_CC_SERVER | SSL3_CC_READ))
        return MSG_PROCESS_ERROR;
    return MSG_PROCESS_CONTINUE_READING;
}
