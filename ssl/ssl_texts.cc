// Texts of the TLS library: alert levels and descriptions, the reason
// table of the error queue and the long handshake-state names.
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

struct AlertText {
    int desc;
    const char *text;
};
constexpr AlertText kAlertTexts[] = {
    {0, "close notify"},
    {10, "unexpected message"},
    {20, "bad record mac"},
    {21, "decryption failed"},
    {22, "record overflow"},
    {30, "decompression failure"},
    {40, "handshake failure"},
    {41, "no certificate"},
    {42, "bad certificate"},
    {43, "unsupported certificate"},
    {44, "certificate revoked"},
    {45, "certificate expired"},
    {46, "certificate unknown"},
    {47, "illegal parameter"},
    {48, "unknown CA"},
    {49, "access denied"},
    {50, "decode error"},
    {51, "decrypt error"},
    {60, "export restriction"},
    {70, "protocol version"},
    {71, "insufficient security"},
    {80, "internal error"},
    {90, "user canceled"},
    {100, "no renegotiation"},
    {110, "unsupported extension"},
    {111, "certificate unobtainable"},
    {112, "unrecognized name"},
    {113, "bad certificate status response"},
    {114, "bad certificate hash value"},
    {115, "unknown PSK identity"},
    {120, "no application protocol"},
    {121, "ECH required"},
};

const ERR_STRING_DATA kReasons[] = {
#include "ssl_reasons.inc"
    {0, nullptr},
};

// Long names of the handshake states that have one here.
struct StateText {
    int state;
    const char *text;
};
constexpr StateText kStateTexts[] = {
    {0, "before SSL initialization"},
    {1, "SSL negotiation finished successfully"},
    {13, "SSLv3/TLS write client hello"},
};

}  // namespace

extern "C" const char *SSL_alert_level_text(int value)
{
    if ((value >> 8) == SSL3_AL_WARNING)
        return "warning";
    if (value >= 0x200 && value <= 0x2FF)
        return "fatal";
    return "unknown";
}

extern "C" const char *SSL_alert_description_text(int value)
{
    for (const AlertText &a : kAlertTexts)
        if (a.desc == (value & 0xFF))
            return a.text;
    return "unknown";
}

int ssl_load_reason_strings(void)
{
    // The first row of the table is the one looked for: "application data
    // after close notify" known means the table is in.
    if (ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_APPLICATION_DATA_AFTER_CLOSE_NOTIFY))
        == nullptr)
        (void)ERR_load_strings_const(kReasons);
    return 1;
}

size_t ssl_reason_count(void) { return sizeof(kReasons) / sizeof(kReasons[0]) - 1; }

extern "C" const char *SSL_state_string_long(const SSL *s)
{
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    if (sc == nullptr)
        return "unknown state";
    if (sc->statem.flow == 1)
        return "error";
    for (const StateText &t : kStateTexts)
        if (t.state == sc->statem.hand_state)
            return t.text;
    return "unknown state";
}
