// SCTs as indented text: version, log (when a store names it), log id,
// timestamp with milliseconds, extensions and signature.
#include <stdio.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/ct.h>
#include <tessarn/objects.h>

#include "ct_local.h"

namespace {

// Writes one SCT or a list of them to a BIO as labelled, indented lines. SCT_print goes through
// the fields in order and leaves the time and the signature algorithm to the two helpers, while
// the list printer calls it for each entry. An SCT of an unknown version has no parsed fields, so
// its raw bytes are dumped instead.
constexpr uint64_t kMsPerDay = 86400000;
// 9999-12-31T23:59:59.999Z: later times have no four-digit year.
constexpr uint64_t kLastPrintableMs = 253402300799999;

// The timestamp through the GeneralizedTime printer, with milliseconds;
// nothing when it cannot be expressed.
void timestamp_print(uint64_t timestamp, BIO *out)
{
    if (timestamp > kLastPrintableMs)
        return;
    ASN1_GENERALIZEDTIME *gen = ASN1_GENERALIZEDTIME_new();
    if (gen == nullptr)
        return;
    // Splits the time into whole days and seconds within the day, counted from 1970. For 86401234
    // ms that is day 1 and second 1, with 234 ms left for the text below.
    if (ASN1_GENERALIZEDTIME_adj(gen, 0, static_cast<int>(timestamp / kMsPerDay),
                                 static_cast<long>((timestamp % kMsPerDay) / 1000))
        != nullptr
        && gen->length >= 14) {
        // Holds 14 digits, a point, three digits, the Z and the terminator, 20 bytes in all. The
        // precision in %.14s cuts off the Z that the printer's own text ends with, so 86401234 ms
        // becomes 19700102000001.234Z.
        char genstr[20];
        snprintf(genstr, sizeof(genstr), "%.14s.%03dZ", reinterpret_cast<const char *>(gen->data),
                 static_cast<int>(timestamp % 1000));
        if (ASN1_GENERALIZEDTIME_set_string(gen, genstr))
            ASN1_GENERALIZEDTIME_print(out, gen);
    }
    ASN1_GENERALIZEDTIME_free(gen);
}

// Prints the algorithm's long name, or the two raw bytes in hex when the pair is not a known one:
// 5 and 3 give 0503.
void signature_algorithm_print(const SCT *sct, BIO *out)
{
    const int nid = SCT_get_signature_nid(sct);
    if (nid == NID_undef)
        BIO_printf(out, "%02X%02X", sct->hash_alg, sct->sig_alg);
    else
        BIO_printf(out, "%s", OBJ_nid2ln(nid));
}

}  // namespace

extern "C" {

// Each field begins with its own newline and none follows the last, so the caller decides what
// comes after the SCT.
void SCT_print(const SCT *sct, BIO *out, int indent, const CTLOG_STORE *log_store)
{
    BIO_printf(out, "%*sSigned Certificate Timestamp:", indent, "");
    BIO_printf(out, "\n%*sVersion   : ", indent + 4, "");
    if (sct->version != SCT_VERSION_V1) {
        BIO_printf(out, "unknown\n%*s", indent + 16, "");
        BIO_hex_string(out, indent + 16, 16, sct->sct, static_cast<int>(sct->sct_len));
        return;
    }
    BIO_printf(out, "v1 (0x0)");
    const CTLOG *log =
        log_store != nullptr ? CTLOG_STORE_get0_log_by_id(log_store, sct->log_id, sct->log_id_len)
                             : nullptr;
    if (log != nullptr)
        BIO_printf(out, "\n%*sLog       : %s", indent + 4, "", CTLOG_get0_name(log));
    BIO_printf(out, "\n%*sLog ID    : ", indent + 4, "");
    BIO_hex_string(out, indent + 16, 16, sct->log_id, static_cast<int>(sct->log_id_len));
    BIO_printf(out, "\n%*sTimestamp : ", indent + 4, "");
    timestamp_print(sct->timestamp, out);
    BIO_printf(out, "\n%*sExtensions: ", indent + 4, "");
    if (sct->ext_len == 0)
        BIO_printf(out, "none");
    else
        BIO_hex_string(out, indent + 16, 16, sct->ext, static_cast<int>(sct->ext_len));
    BIO_printf(out, "\n%*sSignature : ", indent + 4, "");
    signature_algorithm_print(sct, out);
    // The 12 spaces after indent + 4 reach column indent + 16, the indent also passed to
    // BIO_hex_string, so the first row lines up with the rest.
    BIO_printf(out, "\n%*s            ", indent + 4, "");
    BIO_hex_string(out, indent + 16, 16, sct->sig, static_cast<int>(sct->sig_len));
}

// The separator goes between entries only, not after the last one.
void SCT_LIST_print_text(const TESSARN_STACK *list, BIO *out, int indent, const char *separator,
                         const CTLOG_STORE *log_store)
{
    const int n = TESSARN_sk_num(list);
    for (int i = 0; i < n; i++) {
        SCT_print(static_cast<const SCT *>(TESSARN_sk_value(list, i)), out, indent, log_store);
        if (i < n - 1)
            BIO_printf(out, "%s", separator);
    }
}

}  // extern "C"
