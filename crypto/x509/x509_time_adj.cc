// A time set from a base (or now) and an offset in days and seconds; a
// UTCTime or plain GeneralizedTime keeps its form.
#include <tessarn/asn1.h>
#include <tessarn/x509_vfy.h>

#include "internal/time.h"

extern "C" {

ASN1_TIME *X509_time_adj_ex(ASN1_TIME *s, int offset_day, long offset_sec, time_t *in_tm)
{
    const time_t base = in_tm != nullptr ? *in_tm : tsrn_time_seconds_now();
    if (s != nullptr) {
        if (s->type == V_ASN1_UTCTIME)
            return ASN1_UTCTIME_adj(s, base, offset_day, offset_sec);
        if (s->type == V_ASN1_GENERALIZEDTIME && (s->flags & ASN1_STRING_FLAG_MSTRING) == 0)
            return ASN1_GENERALIZEDTIME_adj(s, base, offset_day, offset_sec);
    }
    return ASN1_TIME_adj(s, base, offset_day, offset_sec);
}

}  // extern "C"
