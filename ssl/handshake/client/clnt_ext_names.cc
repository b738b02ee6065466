// Client constructors of renegotiation_info, server_name,
// max_fragment_length, srp, next_protocol_negotiation, ALPN, use_srtp,
// status_request and signed_certificate_timestamp.
#include "clnt_local.h"
#include "tessarn/ocsp.h"

namespace {

// Whether this is the first handshake of the connection (no Finished of
// both sides yet).
bool first_handshake(const SSL_CONNECTION *s) { return !s->s3.renegotiate; }

// An empty extension of that type.
EXT_RETURN put_empty(SSL_CONNECTION *s, WPACKET *pkt, unsigned int type)
{
    // The second 16-bit value is the body length, so the whole extension is four bytes, the type
    // and then 00 00, and there is no sub-packet to open or close.
    if (!WPACKET_put_bytes_u16(pkt, type) || !WPACKET_put_bytes_u16(pkt, 0))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

// An extension whose body is one length-prefixed block.
EXT_RETURN put_prefixed(SSL_CONNECTION *s, WPACKET *pkt, unsigned int type,
                        const unsigned char *p, size_t len, size_t lenbytes)
{
    // The outer 2-byte length is filled in by WPACKET_close, so it covers the inner prefix as well
    // as the block. With lenbytes 1 and a 12-byte block the type is followed by 00 0D, 0C and the
    // block.
    if (!WPACKET_put_bytes_u16(pkt, type) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_put_prefixed_bytes(pkt, p, len, lenbytes) || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

}  // namespace

// In a first handshake the body is a single zero byte; in a renegotiation it is the client's
// previous Finished data, which ties the new handshake to the old one. The version checks belong
// to the first form alone, so a renegotiation sends the extension whatever the minimum version is.
EXT_RETURN tls_construct_ctos_renegotiate(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context,
                                          X509 *, size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    // When the shared entry check says stop, the value in ret is handed back as it stands. It
    // starts as not sent, so that is the answer unless the check changes it.
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    if (!s->s3.renegotiate) {
        // The flag also goes to ssl_version_cmp, because DTLS version numbers run downwards and a
        // plain >= would order them the wrong way round.
        const bool dtls = tsrn_ext_dtls(s);
        // Zero means that no minimum is set. It skips the TLS 1.3 test but satisfies minv <=
        // TLS1_VERSION, so an unset minimum counts as willing to speak TLS 1.0.
        const int minv = s->min_proto_version;
        // A client that may speak TLS 1.0 signals with the cipher-suite
        // value instead.
        if (minv != 0 && ssl_version_cmp(dtls, minv, dtls ? DTLS1_3_VERSION : TLS1_3_VERSION) >= 0)
            return EXT_RETURN_NOT_SENT;
        // With a minimum of TLS 1.2 this test fails and the extension is written. DTLS skips it,
        // and so reaches the write unless its minimum is DTLS 1.3 or later.
        if (!dtls && ssl_security_version(s, TLS1_VERSION) && minv <= TLS1_VERSION)
            return EXT_RETURN_NOT_SENT;
        // The body is one byte long and holds the length prefix of an empty block, the same bytes
        // put_prefixed would produce for a length of 0.
        if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_renegotiate) || !WPACKET_put_bytes_u16(pkt, 1)
            || !WPACKET_put_bytes_u8(pkt, 0))
            return tsrn_clnt_ext_internal(s);
        return EXT_RETURN_SENT;
    }
    // The 1-byte prefix limits the Finished data to 255 bytes. tls_parse_stoc_renegotiate compares
    // the server's answer with this same buffer followed by the server's own Finished data.
    return put_prefixed(s, pkt, TLSEXT_TYPE_renegotiate, s->previous_client_finished,
                        s->previous_client_finished_len, 1);
}

EXT_RETURN tls_construct_ctos_server_name(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                          size_t)
{
    // The inner hello names the server; the outer hello of an encrypted
    // ClientHello names the configuration's public name.
    const tsrn_ext_ech_state &e = s->exts.ech;
    const char *name = s->hostname;
    // If the configuration has no public name, name becomes null here and the extension is left
    // out, so the real host name does not leak into the outer hello. A connection that did not
    // attempt ECH keeps its own hostname.
    if (e.has_config && e.attempted && !e.inner)
        name = e.outer_hostname;
    if (name == nullptr)
        return EXT_RETURN_NOT_SENT;
    const size_t len = strlen(name);
    // The first length covers the extension and the second the list of names. For an 11-byte name
    // the name's own prefix says 11, the list is 1 + 2 + 11 = 14 bytes and the extension 16. The
    // two closes finish the list first, then the extension.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_server_name) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_open_sub_len(pkt, 2) || !WPACKET_put_bytes_u8(pkt, TLSEXT_NAMETYPE_host_name)
        || !WPACKET_put_prefixed_bytes(pkt, name, len, 2) || !WPACKET_close(pkt)
        || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_maxfragmentlen(SSL_CONNECTION *s, WPACKET *pkt,
                                             unsigned int context, X509 *, size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    // Zero stands for no request. The mode must stay unchanged until the answer arrives, because
    // tls_parse_stoc_maxfragmentlen accepts nothing but an echo of this value.
    const uint8_t mode = s->clnt.max_fragment_len_mode;
    if (mode == 0)
        return EXT_RETURN_NOT_SENT;
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_max_fragment_length) || !WPACKET_put_bytes_u16(pkt, 1)
        || !WPACKET_put_bytes_u8(pkt, mode))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_srp(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *,
                                  size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    // The client's login is in its SRP state (the extension field holds
    // what a server received).
    const char *login = s->srp_ctx.login;
    if (login == nullptr)
        return EXT_RETURN_NOT_SENT;
    // The 1-byte length is opened by hand instead of through put_prefixed so that it can be
    // flagged as non-zero. An empty login then makes the close fail and ends in an internal error
    // rather than an empty name on the wire. A login above 255 bytes does not fit the prefix
    // either.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_srp) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_open_sub_len(pkt, 1) || !WPACKET_set_sub_flags(pkt, WPACKET_FLAGS_NON_ZERO_LENGTH)
        || !WPACKET_copy_bytes(pkt, login, strlen(login)) || !WPACKET_close(pkt)
        || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_npn(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *,
                                  size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    // Offered only for an application that selects among the server's
    // protocols, and only in a first handshake.
    if (SSL_CONNECTION_GET_CTX(s)->npn_select_cb == nullptr || !first_handshake(s))
        return EXT_RETURN_NOT_SENT;
    // The offer has an empty body because in NPN the server lists its protocols and the client
    // picks. tls_parse_stoc_npn passes that list to the callback tested above.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_next_proto_neg) || !WPACKET_put_bytes_u16(pkt, 0))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_alpn(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *, size_t)
{
    tsrn_client_state &c = s->clnt;
    // Cleared ahead of the early returns, so a hello without ALPN cannot inherit a 1 from an
    // earlier hello on the same connection. tls_parse_stoc_alpn refuses an answer while this is 0.
    c.alpn_sent = 0;
    if (!first_handshake(s))
        return EXT_RETURN_NOT_SENT;
    const unsigned char *list = c.alpn;
    size_t len = c.alpn_len;
    const tsrn_ext_ech_state &e = s->exts.ech;
    // An outer hello gets its own protocol list if one is configured; with alpn_outer null it
    // carries the ordinary list. tls_parse_stoc_alpn picks between the same two lists when it
    // checks the answer, so the two choices have to stay in step.
    if (e.attempted && !e.inner && c.alpn_outer != nullptr) {
        list = c.alpn_outer;
        len = c.alpn_outer_len;
    }
    if (list == nullptr || len == 0)
        return EXT_RETURN_NOT_SENT;
    // The list is already in wire form, with a 1-byte length before each name, and is copied
    // whole. Offering h2 and http/1.1 takes 3 + 9 = 12 bytes of list, which makes an extension
    // body of 14 bytes.
    const EXT_RETURN ret = put_prefixed(s, pkt, TLSEXT_TYPE_application_layer_protocol_negotiation,
                                        list, len, 2);
    if (ret == EXT_RETURN_SENT)
        c.alpn_sent = 1;
    return ret;
}

EXT_RETURN tls_construct_ctos_use_srtp(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context,
                                       X509 *, size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    const tsrn_client_state &c = s->clnt;
    // No configured profiles means no offer, and tls_parse_stoc_use_srtp refuses an answer in that
    // case.
    if (c.srtp_profiles_len == 0)
        return EXT_RETURN_NOT_SENT;
    // The outer length covers the profile list and the MKI field, the inner one the profiles
    // alone. Two profiles give a list length of 4 and an extension length of 2 + 4 + 1 = 7.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_use_srtp) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_open_sub_len(pkt, 2))
        return tsrn_clnt_ext_internal(s);
    for (size_t i = 0; i < c.srtp_profiles_len; i++)
        if (!WPACKET_put_bytes_u16(pkt, c.srtp_profiles[i]))
            return tsrn_clnt_ext_internal(s);
    // The order matters: the first close ends the profile list, so the zero byte lands after it as
    // the length of an empty MKI. Written before that close, it would be counted as part of the
    // list.
    if (!WPACKET_close(pkt) || !WPACKET_put_bytes_u8(pkt, 0) || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_status_request(SSL_CONNECTION *s, WPACKET *pkt,
                                             unsigned int context, X509 *, size_t chainidx)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    // A chain index other than 0 adds nothing, so the request is made once and not again for
    // further certificates of a chain.
    if (chainidx != 0 || s->tlsext_status_type != TLSEXT_STATUSTYPE_ocsp)
        return EXT_RETURN_NOT_SENT;
    // The body is the status type, a responder list and a block of request extensions, the last
    // two with 2-byte lengths. With neither IDs nor extensions it is five bytes: 01 00 00 00 00.
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_status_request) || !WPACKET_open_sub_len(pkt, 2)
        || !WPACKET_put_bytes_u8(pkt, TLSEXT_STATUSTYPE_ocsp) || !WPACKET_open_sub_len(pkt, 2))
        return tsrn_clnt_ext_internal(s);
    for (int i = 0; i < TESSARN_sk_num(s->ocsp_ids); i++) {
        auto *id = static_cast<const OCSP_RESPID *>(TESSARN_sk_value(s->ocsp_ids, i));
        // Encoding runs twice: a null output pointer yields the size, then the same call writes
        // into exactly that much reserved space. Comparing the two results catches an encoding
        // whose size changed in between. The second call moves p past the data, so p no longer
        // marks the start.
        const int idlen = i2d_OCSP_RESPID(id, nullptr);
        unsigned char *p = nullptr;
        if (idlen <= 0 || !WPACKET_open_sub_len(pkt, 2)
            || !WPACKET_allocate_bytes(pkt, (size_t)idlen, &p) || i2d_OCSP_RESPID(id, &p) != idlen
            || !WPACKET_close(pkt))
            return tsrn_clnt_ext_internal(s);
    }
    // The responder list must be closed before the extensions block is opened, or the block would
    // be nested inside it. The block's length is written even when ocsp_exts is null, as 00 00,
    // because the field is mandatory.
    if (!WPACKET_close(pkt) || !WPACKET_open_sub_len(pkt, 2))
        return tsrn_clnt_ext_internal(s);
    if (s->ocsp_exts != nullptr) {
        auto *exts = reinterpret_cast<const X509_EXTENSIONS *>(s->ocsp_exts);
        const int extlen = i2d_X509_EXTENSIONS(exts, nullptr);
        unsigned char *p = nullptr;
        // A size of 0 is allowed here, unlike for a responder ID above, since an empty extensions
        // block is valid.
        if (extlen < 0 || !WPACKET_allocate_bytes(pkt, (size_t)extlen, &p)
            || i2d_X509_EXTENSIONS(exts, &p) != extlen)
            return tsrn_clnt_ext_internal(s);
    }
    if (!WPACKET_close(pkt) || !WPACKET_close(pkt))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}

EXT_RETURN tls_construct_ctos_sct(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *,
                                  size_t chainidx)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    // SCTs are requested when the application has a callback to judge them. tls_parse_stoc_sct
    // looks at the same field to decide who handles the answer.
    if (s->ct_validation_callback == nullptr || chainidx != 0)
        return EXT_RETURN_NOT_SENT;
    return put_empty(s, pkt, TLSEXT_TYPE_signed_certificate_timestamp);
}

namespace {

// An empty extension unless an option turns it off.
EXT_RETURN empty_unless(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, uint64_t off,
                        unsigned int type)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    // off is a mask of suppressing options, so with the bit clear the extension is sent by
    // default. tls_parse_stoc_etm and tls_parse_stoc_ems test the same bits and ignore an answer
    // when they are set.
    return (s->options & off) != 0 ? EXT_RETURN_NOT_SENT : put_empty(s, pkt, type);
}

}  // namespace

EXT_RETURN tls_construct_ctos_etm(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *,
                                  size_t)
{
    return empty_unless(s, pkt, context, SSL_OP_NO_ENCRYPT_THEN_MAC, TLSEXT_TYPE_encrypt_then_mac);
}

EXT_RETURN tls_construct_ctos_ems(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, X509 *,
                                  size_t)
{
    return empty_unless(s, pkt, context, SSL_OP_NO_EXTENDED_MASTER_SECRET,
                        TLSEXT_TYPE_extended_master_secret);
}

EXT_RETURN tls_construct_ctos_post_handshake_auth(SSL_CONNECTION *s, WPACKET *pkt,
                                                  unsigned int context, X509 *, size_t)
{
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    if (!s->pha_enabled)
        return EXT_RETURN_NOT_SENT;
    ret = put_empty(s, pkt, TLSEXT_TYPE_post_handshake_auth);
    // The state advances after a successful write alone; a disabled option or a failed write
    // leaves post_handshake_auth as it was.
    if (ret == EXT_RETURN_SENT)
        s->post_handshake_auth = SSL_PHA_EXT_SENT;
    return ret;
}

namespace {

EXT_RETURN put_cert_types(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context,
                          unsigned int type, const unsigned char *list, size_t len, int *offered)
{
    *offered = 0;
    // The offered flag is cleared before any early return, so a 1 left by an earlier hello cannot
    // make parse_cert_type accept an answer to a list that was not sent this time.
    EXT_RETURN ret = EXT_RETURN_NOT_SENT;
    if (!tsrn_clnt_ext_begin(s, pkt, context, &ret))
        return ret;
    if (list == nullptr || len == 0)
        return EXT_RETURN_NOT_SENT;
    // The list has a 1-byte length, so two types give a body of 02 and the two type bytes, three
    // bytes in all.
    ret = put_prefixed(s, pkt, type, list, len, 1);
    if (ret == EXT_RETURN_SENT)
        *offered = 1;
    return ret;
}

}  // namespace

EXT_RETURN tls_construct_ctos_client_cert_type(SSL_CONNECTION *s, WPACKET *pkt,
                                               unsigned int context, X509 *, size_t)
{
    tsrn_client_state &c = s->clnt;
    // The flag goes in by address, so the helper updates the client state that
    // tls_parse_stoc_client_cert_type reads later.
    return put_cert_types(s, pkt, context, TLSEXT_TYPE_client_cert_type, c.client_cert_types,
                          c.client_cert_types_len, &c.client_cert_type_offered);
}

EXT_RETURN tls_construct_ctos_server_cert_type(SSL_CONNECTION *s, WPACKET *pkt,
                                               unsigned int context, X509 *, size_t)
{
    tsrn_client_state &c = s->clnt;
    return put_cert_types(s, pkt, context, TLSEXT_TYPE_server_cert_type, c.server_cert_types,
                          c.server_cert_types_len, &c.server_cert_type_offered);
}

EXT_RETURN tls_construct_ctos_grease1(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                      size_t)
{
    if ((s->options & SSL_OP_GREASE) == 0 || s->server)
        return EXT_RETURN_NOT_SENT;
    // GREASE sends reserved values that a server has to ignore, which shows whether it tolerates
    // unknown extensions. The index differs from the 3 in tls_construct_ctos_grease2 because a
    // hello must not carry the same extension type twice.
    return put_empty(s, pkt, tsrn_grease_value(s, 2));
}

EXT_RETURN tls_construct_ctos_grease2(SSL_CONNECTION *s, WPACKET *pkt, unsigned int, X509 *,
                                      size_t)
{
    if ((s->options & SSL_OP_GREASE) == 0 || s->server)
        return EXT_RETURN_NOT_SENT;
    // This one has a one-byte body, so a server meets an unknown extension with content as well as
    // the empty one from tls_construct_ctos_grease1.
    if (!WPACKET_put_bytes_u16(pkt, tsrn_grease_value(s, 3)) || !WPACKET_put_bytes_u16(pkt, 1)
        || !WPACKET_put_bytes_u8(pkt, 0))
        return tsrn_clnt_ext_internal(s);
    return EXT_RETURN_SENT;
}
