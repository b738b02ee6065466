// Alert texts, the reason table and the long state names.
#include <gtest/gtest.h>

#include <string>

#include "ssl_local.h"


namespace {

// Pins the exact wording of alerts, error reasons and handshake states. An alert value is split
// into a level in the high byte and a description in the low byte, and each half is looked up by
// itself: 0x0300 has an unknown level but still reads "close notify". The reason test loads the
// strings through library set-up before it queries them, and the state test writes the
// connection's fields directly instead of running a handshake.
TEST(Texts, AlertLevelAndDescription)
{
    struct Row {
        int value;
        const char *level, *desc;
    } const rows[] = {
        {0x0100, "warning", "close notify"},  {0x0228, "fatal", "handshake failure"},
        {0x02FF, "fatal", "unknown"},         {0x0300, "unknown", "close notify"},
        {0x0000, "unknown", "close notify"},  {0x0250, "fatal", "internal error"},
        {0x0179, "warning", "ECH required"},  {0x0230, "fatal", "unknown CA"},
        {0x025A, "fatal", "user canceled"},   {0x0273, "fatal", "unknown PSK identity"},
    };
    for (const Row &r : rows) {
        EXPECT_STREQ(SSL_alert_level_text(r.value), r.level) << std::hex << r.value;
        EXPECT_STREQ(SSL_alert_description_text(r.value), r.desc) << std::hex << r.value;
    }
}

TEST(Texts, ReasonTableRegistersOnce)
{
    EXPECT_EQ(ssl_reason_count(), 358u);
    ASSERT_EQ(TESSARN_init_ssl(TESSARN_INIT_TLS_STRINGS, nullptr), 1);
    EXPECT_STREQ(ERR_lib_error_string(ERR_PACK(ERR_LIB_SSL, 0, 0)), "SSL routines");
    const unsigned long first = ERR_PACK(ERR_LIB_SSL, 0, SSL_R_APPLICATION_DATA_AFTER_CLOSE_NOTIFY);
    ASSERT_NE(ERR_reason_error_string(first), nullptr);
    EXPECT_STREQ(ERR_reason_error_string(first), "application data after close notify");
    // Loading again after set-up has to succeed and leave the texts as they were, which the rows
    // below confirm.
    EXPECT_EQ(ssl_load_reason_strings(), 1);
    EXPECT_EQ(ssl_load_reason_strings(), 1);
    struct Row {
        int reason;
        const char *text;
    } const rows[] = {
        {SSL_R_AT_LEAST_TLS_1_2_NEEDED_IN_SUITEB_MODE, "at least (D)TLS 1.2 needed in Suite B mode"},
        {SSL_R_NULL_SSL_METHOD_PASSED, "null ssl method passed"},
        {SSL_R_INVALID_TICKET_KEYS_LENGTH, "invalid ticket keys length"},
        {SSL_R_BAD_RECORD_TYPE, "bad record type"},
        {999, "invalid session id"},
        {1120, "tlsv1 alert no application protocol"},
        {100, "app data in handshake"},
    };
    for (const Row &r : rows)
        EXPECT_STREQ(ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, r.reason)), r.text);
    // A gap in the numbering must give null, not the text of a neighbouring reason.
    EXPECT_EQ(ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, 138)), nullptr) << "no row 138";
}

TEST(Texts, StateStringLong)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    SSL *s = SSL_new(ctx);
    auto *sc = reinterpret_cast<SSL_CONNECTION *>(s);
    EXPECT_STREQ(SSL_state_string_long(s), "before SSL initialization");
    sc->statem.hand_state = 1;
    EXPECT_STREQ(SSL_state_string_long(s), "SSL negotiation finished successfully");
    sc->statem.hand_state = 9999;
    EXPECT_STREQ(SSL_state_string_long(s), "unknown state");
    // The hand state is still 9999 here, so the changed answer shows that the error flow is
    // considered before the hand state.
    sc->statem.flow = 1;
    EXPECT_STREQ(SSL_state_string_long(s), "error");
    SSL_free(s);
    SSL_CTX_free(ctx);
}

}  // namespace
