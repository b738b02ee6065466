// Custom extensions in handshake messages: added before the built-in rows
// when a message is built (a server answers only what it received), and
// handed to their parse callbacks after the built-in rows when one is
// received (a client accepts only answers to what it sent).
#include "ext_local.h"

namespace {

// Alerts when a failing callback stored none.
constexpr int kAddAlertDefault = SSL_AD_INTERNAL_ERROR;
constexpr int kParseAlertDefault = SSL_AD_DECODE_ERROR;

SSL *user_handle(SSL_CONNECTION *s)
{
    return s->user_ssl != nullptr ? s->user_ssl : SSL_CONNECTION_GET_SSL(s);
}

// The outer ClientHello repeats the inner hello's value of the extension.
int copy_from_inner(SSL_CONNECTION *s, unsigned int type, WPACKET *pkt)
{
    const tsrn_ext_ech_state &ech = s->exts.ech;
    // The first present entry of this type decides. A missing array, no matching entry and a
    // failed copy all end in the same fatal alert below.
    for (size_t j = 0; ech.inner_exts != nullptr && j < ech.inner_exts_count; j++) {
        if (!ech.inner_exts[j].present || ech.inner_exts[j].type != type)
            continue;
        if (tsrn_ech_copy_inner_ext(s, type, j, pkt))
            return 1;
        break;
    }
    TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_EXTENSION);
    return 0;
}

// Writes the 16-bit type, a 16-bit length and the body. Type 1000 with an empty body becomes 03 E8
// 00 00; the copy is skipped then, since out may still be null.
bool write_ext(WPACKET *pkt, unsigned int type, const unsigned char *out, size_t outlen)
{
    return WPACKET_put_bytes_u16(pkt, type) && WPACKET_open_sub_len(pkt, 2)
           && (outlen == 0 || WPACKET_copy_bytes(pkt, out, outlen)) && WPACKET_close(pkt);
}

}  // namespace

// Clears the received mark (0x1) and the sent mark (0x2) so that an earlier hello cannot influence
// the next one. Other bits, such as the one set at registration, stay.
void custom_ext_reset_flags(tsrn_custom_ext_list *list)
{
    for (size_t i = 0; i < list->meths_count; i++)
        list->meths[i].ext_flags &= ~(0x1U | 0x2U);
}

int custom_ext_add(SSL_CONNECTION *s, int context, WPACKET *pkt, X509 *x, size_t chainidx,
                   int maxversion)
{
    if (s->cert == nullptr)
        return 1;
    const unsigned int ctx = static_cast<unsigned int>(context);
    const bool quiet = (ctx & SSL_EXT_TLS1_3_CERTIFICATE_COMPRESSION) != 0;
    tsrn_custom_ext_list *list = &s->cert->custext;
    tsrn_ext_ech_state &ech = s->exts.ech;
    for (size_t i = 0; i < list->meths_count; i++) {
        tsrn_custom_ext *m = &list->meths[i];
        if (!extension_wanted(s, m->context, ctx, maxversion))
            continue;
        // Mark 0x1 comes from custom_ext_parse, which sets it on a ClientHello or a
        // CertificateRequest.
        if ((ctx & SSL_EXT_RESPONSE_CONTEXTS) != 0 && (m->ext_flags & 0x1U) == 0)
            continue;
        if ((ctx & SSL_EXT_CLIENT_HELLO) != 0 && ech.attempted) {
            if (!ech.inner) {
                if (!copy_from_inner(s, m->ext_type, pkt))
                    return 0;
                continue;
            }
            // Keeps the index within the list of compressed types, which is filled while the inner
            // hello is built.
            if (ech.n_compressed >= TSRN_ECH_MAX_COMPRESSED) {
                TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_EXTENSION);
                return 0;
            }
            ech.compressed[ech.n_compressed++] = m->ext_type;
        }
        // In a ClientHello a record without an add callback still goes out, with an empty body; in
        // other messages it is left out.
        if ((ctx & SSL_EXT_CLIENT_HELLO) == 0 && m->add_cb == nullptr)
            continue;
        const unsigned char *out = nullptr;
        size_t outlen = 0;
        if (m->add_cb != nullptr) {
            int al = kAddAlertDefault;
            // A negative result aborts the message, 0 leaves this extension out, and a positive
            // one sends what the callback put in out and outlen.
            const int r = m->add_cb(user_handle(s), m->ext_type, ctx, &out, &outlen, x, chainidx,
                                    &al, m->add_arg);
            if (r < 0) {
                if (!quiet)
                    TSRN_HS_FATAL(s, al, SSL_R_CALLBACK_FAILED);
                return 0;
            }
            if (r == 0)
                continue;
        }
        // A ClientHello sends each record once.
        const bool twice = (ctx & SSL_EXT_CLIENT_HELLO) != 0 && (m->ext_flags & 0x2U) != 0;
        // The callback has already succeeded at this point, so its buffer must go back through
        // free_cb on this failure path as well as after a successful write.
        if (twice || !write_ext(pkt, m->ext_type, out, outlen)) {
            if (m->free_cb != nullptr)
                m->free_cb(user_handle(s), m->ext_type, ctx, out, m->add_arg);
            if (!quiet)
                TSRN_HS_FATAL(s, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        if ((ctx & SSL_EXT_CLIENT_HELLO) != 0)
            m->ext_flags |= 0x2U;
        if (m->free_cb != nullptr)
            m->free_cb(user_handle(s), m->ext_type, ctx, out, m->add_arg);
    }
    return 1;
}

int custom_ext_parse(SSL_CONNECTION *s, unsigned int context, unsigned int ext_type,
                     const unsigned char *ext_data, size_t ext_size, X509 *x, size_t chainidx)
{
    if (s->cert == nullptr)
        return 1;
    // The two hello contexts can match separate client and server records of one type, so the
    // connection's own side picks the role. In other messages role 2 accepts the first record of
    // the type.
    const int role = (context & (SSL_EXT_CLIENT_HELLO | SSL_EXT_TLS1_2_SERVER_HELLO)) != 0
                         ? (s->server ? 1 : 0)
                         : 2;
    tsrn_custom_ext *m = custom_ext_find(&s->cert->custext, role, ext_type, nullptr);
    if (m == nullptr || !extension_applies(s, m->context, context))
        return 1;
    constexpr unsigned int kAnswers = SSL_EXT_TLS1_2_SERVER_HELLO | SSL_EXT_TLS1_3_SERVER_HELLO
                                      | SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS;
    // Mark 0x2 was set by custom_ext_add when the ClientHello was written, so an answer without it
    // was never asked for.
    if ((context & kAnswers) != 0 && (m->ext_flags & 0x2U) == 0) {
        TSRN_HS_FATAL(s, SSL_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // Set before the parse_cb test, so a record without a parse callback can still be answered by
    // custom_ext_add.
    if ((context & (SSL_EXT_CLIENT_HELLO | SSL_EXT_TLS1_3_CERTIFICATE_REQUEST)) != 0)
        m->ext_flags |= 0x1U;
    if (m->parse_cb == nullptr)
        return 1;
    int al = kParseAlertDefault;
    // Zero counts as failure here, unlike in the add callback, where it means leaving the
    // extension out.
    if (m->parse_cb(user_handle(s), ext_type, context, ext_data, ext_size, x, chainidx, &al,
                    m->parse_arg)
        <= 0) {
        TSRN_HS_FATAL(s, al, SSL_R_BAD_EXTENSION);
        return 0;
    }
    return 1;
}
