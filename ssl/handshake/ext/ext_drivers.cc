// The extension drivers: collect the raw entries of a received block,
// parse them in table order (custom extensions after the built-in rows)
// and run the final checks, and construct the block of an outgoing message
// (custom extensions first, then the built-in rows in two passes so that
// the rows Encrypted ClientHello compresses stay contiguous).
#include "ext_local.h"
#include "tessarn/dtls1.h"

namespace {

// Messages whose extensions are not replies. Received ones skip the solicited check in
// answers_sent, and sent ones leave the mark which that check later looks for.
constexpr unsigned int kAnswerFree = SSL_EXT_CLIENT_HELLO | SSL_EXT_TLS1_3_CERTIFICATE_REQUEST
                                     | SSL_EXT_TLS1_3_NEW_SESSION_TICKET;

typedef void (*ext_debug_fn)(SSL *s, int client_server, int type, const unsigned char *data,
                             int len, void *arg);

// The row of a built-in type, or -1.
int row_of_type(unsigned int type)
{
    for (int i = 0; i < TLSEXT_IDX_num_builtins; i++)
        if (tsrn_ext_defs[i].type == type)
            return i;
    return -1;
}

// The context suits the message and the protocol.
bool context_allows(const SSL_CONNECTION *s, unsigned int extctx, unsigned int thisctx)
{
    // An extension must name this message in its context and must not be bound to the other
    // protocol family. A failure here is an error for the peer, whereas extension_applies makes
    // the drivers skip an extension quietly.
    if ((extctx & thisctx) == 0)
        return false;
    const bool dtls = tsrn_ext_dtls(s);
    if (dtls && (extctx & SSL_EXT_TLS_ONLY) != 0)
        return false;
    return dtls || (extctx & SSL_EXT_DTLS_ONLY) == 0;
}

size_t custom_count(const SSL_CONNECTION *s)
{
    return s->cert != nullptr ? s->cert->custext.meths_count : 0;
}

SSL *user_handle(SSL_CONNECTION *s)
{
    return s->user_ssl != nullptr ? s->user_ssl : SSL_CONNECTION_GET_SSL(s);
}

// Finds the entry of one received extension: 1 with *slot set (or null
// for an extension nobody registered), 0 when it is not allowed here.
int entry_for(SSL_CONNECTION *s, unsigned int context, unsigned int type, TSRN_RAW_EXT *exts,
              TSRN_RAW_EXT **slot, unsigned int *extctx)
{
    const int row = row_of_type(type);
    // A built-in row takes precedence over a custom record of the same type.
    if (row >= 0) {
        *slot = &exts[row];
        *extctx = tsrn_ext_defs[row].context;
        return context_allows(s, *extctx, context) ? 1 : 0;
    }
    *slot = nullptr;
    if (s->cert == nullptr)
        return 1;
    size_t idx = 0;
    const tsrn_custom_ext *m = custom_ext_find(&s->cert->custext,
                                               tsrn_ext_custom_role(s, context), type, &idx);
    // An unknown extension is no error here: the null slot tells the caller to skip it.
    if (m == nullptr)
        return 1;
    *slot = &exts[TLSEXT_IDX_num_builtins + idx];
    *extctx = m->context;
    return context_allows(s, m->context, context) ? 1 : 0;
}

// Tells whether a received built-in extension was asked for. The types listed below are let
// through without a sent mark; for the rest the mark set by tls_construct_extensions decides.
bool answers_sent(const SSL_CONNECTION *s, unsigned int context, unsigned int type, size_t idx)
{
    if ((context & kAnswerFree) != 0)
        return true;
    if (type == TLSEXT_TYPE_signed_certificate_timestamp || type == TLSEXT_TYPE_cookie
        || type == TLSEXT_TYPE_renegotiate)
        return true;
    if (type == TLSEXT_TYPE_gost_legacy_oids && (context & SSL_EXT_TLS1_2_SERVER_HELLO) != 0)
        return true;
    return (s->exts.flags[idx] & SSL_EXT_FLAG_SENT) != 0;
}

bool is_end(const TSRN_RAW_EXT &e) { return e.received_order == SIZE_MAX; }

}  // namespace

// Gives the role to look up for a received message: 0 for client records, 1 for server records, 2
// for any. A ClientHello normally concerns server records, but client records while the inner
// hello of an ECH attempt is handled.
int tsrn_ext_custom_role(const SSL_CONNECTION *s, unsigned int context)
{
    if ((context & SSL_EXT_CLIENT_HELLO) != 0)
        return s->exts.ech.attempted && s->exts.ech.inner ? 0 : 1;
    if ((context & SSL_EXT_TLS1_2_SERVER_HELLO) != 0)
        return 0;
    return 2;
}

int extension_applies(SSL_CONNECTION *s, unsigned int extctx, unsigned int thisctx)
{
    // A HelloRetryRequest exists only in TLS 1.3, so it counts as such whatever the connection
    // reports.
    const bool tls13 = (thisctx & SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST) != 0 || tsrn_ext_tls13(s);
    if (tsrn_ext_dtls(s) && (extctx & SSL_EXT_TLS_IMPLEMENTATION_ONLY) != 0)
        return 0;
    // A ClientHello is exempt because a client offers TLS 1.3 extensions before the version is
    // settled. A server that is not on TLS 1.3 is still stopped by the later test.
    if (!tls13 && (extctx & SSL_EXT_TLS1_3_ONLY) != 0 && (thisctx & SSL_EXT_CLIENT_HELLO) == 0)
        return 0;
    if (tls13 && (extctx & SSL_EXT_TLS1_2_AND_BELOW_ONLY) != 0)
        return 0;
    if (s->server && !tls13 && (extctx & SSL_EXT_TLS1_3_ONLY) != 0)
        return 0;
    if (s->hit && (extctx & SSL_EXT_IGNORE_ON_RESUMPTION) != 0)
        return 0;
    return 1;
}

int extension_wanted(SSL_CONNECTION *s, unsigned int extctx, unsigned int thisctx,
                     int max_version)
{
    if ((extctx & thisctx) == 0 || !extension_applies(s, extctx, thisctx))
        return 0;
    if ((extctx & SSL_EXT_TLS1_3_ONLY) != 0 && (thisctx & SSL_EXT_CLIENT_HELLO) != 0) {
        // DTLS version numbers count downwards, 1.2 being 0xFEFD and 1.3 being 0xFEFC, so reaching
        // 1.3 means being at or below its number. Zero would pass that comparison and is ruled out
        // first.
        const bool reaches13 = tsrn_ext_dtls(s)
                                   ? max_version != 0 && max_version != DTLS1_BAD_VER
                                         && max_version <= DTLS1_3_VERSION
                                   : max_version >= TLS1_3_VERSION;
        if (!reaches13)
            return 0;
    }
    return 1;
}

// Sorts a received block into an array with one slot per built-in row, then one per custom record,
// without parsing the contents. On success the caller owns the array in *res, and len, if given,
// receives the slot count without the end marker. On failure *res is null and the array is freed.
int tls_collect_extensions(SSL_CONNECTION *s, PACKET *packet, unsigned int context,
                           TSRN_RAW_EXT **res, size_t *len, int init)
{
    *res = nullptr;
    // A new ClientHello must not inherit received marks from an earlier one. During an ECH attempt
    // the marks stay as they are.
    if ((context & SSL_EXT_CLIENT_HELLO) != 0 && !s->exts.ech.attempted && s->cert != nullptr)
        custom_ext_reset_flags(&s->cert->custext);

    // One entry per row and per custom extension, and an end marker.
    const size_t num = TLSEXT_IDX_num_builtins + custom_count(s);
    auto *raw = static_cast<TSRN_RAW_EXT *>(TSRN_zalloc_array(num + 1, sizeof(TSRN_RAW_EXT)));
    if (raw == nullptr) {
        TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_CRYPTO_LIB);
        return 0;
    }
    // Real entries count up from 0 in received_order, so SIZE_MAX cannot be mistaken for one. With
    // two custom records the marker sits two slots after the first custom one.
    raw[num].received_order = SIZE_MAX;

    // Reading from a copy leaves the caller's packet at its old position.
    PACKET block = *packet;
    for (size_t order = 0; PACKET_remaining(&block) > 0; order++) {
        unsigned int type = 0;
        PACKET data;
        if (!PACKET_get_net_2(&block, &type) || !PACKET_get_length_prefixed_2(&block, &data)) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
            goto err;
        }
        TSRN_RAW_EXT *slot = nullptr;
        unsigned int extctx = 0;
        // Three cases share this alert: an extension not allowed in this message, a second one of
        // a type that has a slot, and a ClientHello psk extension with anything after it, which
        // TLS 1.3 requires to be last.
        if (!entry_for(s, context, type, raw, &slot, &extctx)
            || (slot != nullptr && slot->present)
            || (type == TLSEXT_TYPE_psk && (context & SSL_EXT_CLIENT_HELLO) != 0
                && PACKET_remaining(&block) != 0)) {
            TSRN_HS_FATAL(s, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EXTENSION);
            goto err;
        }
        if (slot == nullptr)
            continue;
        const size_t idx = static_cast<size_t>(slot - raw);
        // Custom extensions are left out here because custom_ext_parse makes the same check
        // against their own sent marks.
        if (idx < TLSEXT_IDX_num_builtins && !answers_sent(s, context, type, idx)) {
            TSRN_HS_FATAL(s, SSL_AD_UNSUPPORTED_EXTENSION, SSL_R_UNSOLICITED_EXTENSION);
            goto err;
        }
        slot->data = data;
        slot->present = 1;
        slot->type = type;
        slot->received_order = order;
        if (s->debug_cb != nullptr)
            reinterpret_cast<ext_debug_fn>(s->debug_cb)(user_handle(s), !s->server,
                                                        static_cast<int>(type),
                                                        PACKET_data(&data),
                                                        static_cast<int>(PACKET_remaining(&data)),
                                                        s->debug_arg);
    }

    if (init) {
        // Runs for absent extensions too, so that rows can set up their state before any parsing.
        for (size_t i = 0; i < TLSEXT_IDX_num_builtins; i++) {
            const TSRN_EXT_DEF &row = tsrn_ext_defs[i];
            if (row.init != nullptr && (row.context & context) != 0
                && extension_applies(s, row.context, context) && !row.init(s, context))
                goto err;
        }
    }
    *res = raw;
    if (len != nullptr)
        *len = num;
    return 1;

err:
    TSRN_free(raw);
    return 0;
}

// Parses one slot at most once. The caller may parse a chosen extension early, and the later pass
// of tls_parse_all_extensions then skips it.
int tls_parse_extension(SSL_CONNECTION *s, size_t idx, int context, TSRN_RAW_EXT *exts, X509 *x,
                        size_t chainidx)
{
    TSRN_RAW_EXT &e = exts[idx];
    if (!e.present || e.parsed)
        return 1;
    // Set before the parser runs, so a repeated call for this slot does nothing even if the parser
    // failed.
    e.parsed = 1;
    const unsigned int ctx = static_cast<unsigned int>(context);
    if (idx < TLSEXT_IDX_num_builtins) {
        const TSRN_EXT_DEF &row = tsrn_ext_defs[idx];
        if (!extension_applies(s, row.context, ctx))
            return 1;
        tsrn_ext_parse_fn parser = s->server ? row.parse_ctos : row.parse_stoc;
        // A built-in row without a parser for this side falls through to the custom records, which
        // may hold one of the same type.
        if (parser != nullptr)
            return parser(s, &e.data, ctx, x, chainidx);
    }
    return custom_ext_parse(s, ctx, e.type, PACKET_data(&e.data), PACKET_remaining(&e.data), x,
                            chainidx);
}

int tls_parse_all_extensions(SSL_CONNECTION *s, int context, TSRN_RAW_EXT *exts, X509 *x,
                             size_t chainidx, int fin)
{
    // The entry array ends at its marker: a context switch during parsing
    // may change the number of custom extensions the connection knows.
    for (size_t i = 0; !is_end(exts[i]); i++)
        if (!tls_parse_extension(s, i, context, exts, x, chainidx))
            return 0;
    // Without fin the final checks are left out, and rows that depend on them have not been
    // completed.
    if (!fin)
        return 1;
    const unsigned int ctx = static_cast<unsigned int>(context);
    // Makes the whole array reachable from the final checks. The loop has no early return, so the
    // pointer is cleared on failure as well and never outlives this call.
    s->exts.finals_exts = exts;
    int ok = 1;
    for (size_t i = 0; ok && i < TLSEXT_IDX_num_builtins; i++) {
        const TSRN_EXT_DEF &row = tsrn_ext_defs[i];
        if (row.final == nullptr || (row.context & ctx) == 0)
            continue;
        // An extension of a row that does not apply here counts as absent.
        const int present = exts[i].present && extension_applies(s, row.context, ctx);
        ok = row.final(s, ctx, present);
    }
    s->exts.finals_exts = nullptr;
    return ok;
}

int tls_construct_extensions(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *x,
                             size_t chainidx)
{
    const bool quiet = (context & SSL_EXT_TLS1_3_CERTIFICATE_COMPRESSION) != 0;
    // Opens the block with a two-byte length. In a ClientHello or a TLS 1.2 ServerHello an empty
    // block is dropped altogether; in other messages its zero length is still written.
    if (!WPACKET_open_sub_len(pkt, 2)
        || ((context & (SSL_EXT_CLIENT_HELLO | SSL_EXT_TLS1_2_SERVER_HELLO)) != 0
            && !WPACKET_set_sub_flags(pkt, WPACKET_FLAGS_ABANDON_ON_ZERO_LENGTH))) {
        if (!quiet)
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    tsrn_ext_ech_state &ech = s->exts.ech;
    // max_version stays 0 for messages other than a ClientHello, which is fine because
    // extension_wanted reads it for a ClientHello alone.
    int min_version = 0, max_version = 0;
    if ((context & SSL_EXT_CLIENT_HELLO) != 0) {
        const int reason = ssl_get_enabled_version_range(s, &min_version, &max_version, nullptr);
        if (reason != 0) {
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, reason);
            return 0;
        }
        // With ECH the flags are cleared once, for the inner hello.
        if (!(ech.attempted && !ech.inner) && s->cert != nullptr)
            custom_ext_reset_flags(&s->cert->custext);
    }
    if (!custom_ext_add(s, static_cast<int>(context), pkt, x, chainidx, max_version))
        return 0;

    for (int pass = 0; pass < 2; pass++) {
        for (size_t i = 0; i < TLSEXT_IDX_num_builtins; i++) {
            const TSRN_EXT_DEF &row = tsrn_ext_defs[i];
            // Pass 0 takes the rows marked for compression and pass 1 the others, so each row is
            // visited once: a compressed row gives true against true in pass 0 and is built, then
            // true against false in pass 1 and is skipped.
            if ((row.ech_handling == TSRN_ECH_HANDLING_COMPRESS) != (pass == 0))
                continue;
            // Set before the constructor is called, so that code running under it can tell which
            // row is being built.
            ech.row = i;
            tsrn_ext_construct_fn construct = s->server ? row.construct_stoc : row.construct_ctos;
            if (construct == nullptr || !extension_wanted(s, row.context, context, max_version))
                continue;
            const EXT_RETURN r = construct(s, pkt, context, x, chainidx);
            if (r == EXT_RETURN_FAIL)
                return 0;
            // Remembered for answers_sent, which accepts the peer's reply to this extension only
            // if the mark is there, apart from its listed exceptions.
            if (r == EXT_RETURN_SENT && (context & kAnswerFree) != 0)
                s->exts.flags[i] |= SSL_EXT_FLAG_SENT;
        }
    }
    // The outer ClientHello's block stays open: the ClientHello constructor
    // closes it and encrypts the inner hello into the ECH payload.
    if (context == SSL_EXT_CLIENT_HELLO && ech.attempted && !ech.inner && !ech.grease)
        return 1;
    if (!WPACKET_close(pkt)) {
        if (!quiet)
            TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// Checks an already collected array again for the given message context. It raises no alert
// itself, so a return of 0 leaves the reporting to the caller.
int tls_validate_all_contexts(SSL_CONNECTION *s, unsigned int thisctx, TSRN_RAW_EXT *exts)
{
    int role = 2;
    if ((thisctx & SSL_EXT_CLIENT_HELLO) != 0)
        role = 1;
    else if ((thisctx & SSL_EXT_TLS1_2_SERVER_HELLO) != 0)
        role = 0;
    for (size_t i = 0; !is_end(exts[i]); i++) {
        if (!exts[i].present)
            continue;
        unsigned int extctx;
        if (i < TLSEXT_IDX_num_builtins) {
            extctx = tsrn_ext_defs[i].context;
        } else {
            // The record is looked up by type instead of by slot position, because the
            // connection's custom list may have changed since the array was built; a record that
            // is gone now fails the check.
            const tsrn_custom_ext *m = s->cert != nullptr
                                           ? custom_ext_find(&s->cert->custext, role, exts[i].type, nullptr)
                                           : nullptr;
            if (m == nullptr)
                return 0;
            extctx = m->context;
        }
        if (!context_allows(s, extctx, thisctx))
            return 0;
    }
    return 1;
}

// Walks a raw block without collecting or parsing it and refuses the first type that has neither a
// built-in row nor a custom record for the role. tls_collect_extensions would skip such a type.
int tls_validate_no_unknown_extensions(SSL_CONNECTION *s, PACKET *packet, unsigned int context)
{
    // Works on a copy, so the same packet can still be collected afterwards.
    PACKET block = *packet;
    const int role = tsrn_ext_custom_role(s, context);
    while (PACKET_remaining(&block) > 0) {
        unsigned int type = 0;
        PACKET data;
        if (!PACKET_get_net_2(&block, &type) || !PACKET_get_length_prefixed_2(&block, &data)) {
            TSRN_HS_FATAL(s, SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
            return 0;
        }
        // Only the type is tested: whether a known extension suits this message is not decided
        // here.
        if (row_of_type(type) < 0
            && (s->cert == nullptr || custom_ext_find(&s->cert->custext, role, type, nullptr) == nullptr)) {
            TSRN_HS_FATAL(s, SSL_AD_UNSUPPORTED_EXTENSION, SSL_R_UNSOLICITED_EXTENSION);
            return 0;
        }
    }
    return 1;
}
