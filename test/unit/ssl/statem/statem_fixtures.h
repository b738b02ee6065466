// A scripted handler set for the handshake loop: each side follows a list
// of steps (write or read one message in a given state), with optional
// "not done yet" results from its work handlers, and a pair of plaintext
// connections over memory BIOs that can be stepped one byte at a time or
// through the maybe-retry BIO.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "handshake/statem_local.h"
#include "test_bios.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace statem_test {

using Bytes = std::vector<unsigned char>;

struct Step {
    Step(char d, int st, int m, size_t b = 0, int mo = 0, CON_FUNC_RETURN c = CON_FUNC_SUCCESS)
        : dir(d), state(st), mt(m), body(b), more(mo), con(c)
    {
    }
    char dir;         // 'W' write, 'R' read
    int state;        // hand_state while the message is handled
    int mt;           // message type (SSL3_MT_DUMMY: nothing sent)
    size_t body = 0;  // body length of a written message
    int more = 0;     // WORK_MORE_* results of pre-work (write) or post-processing (read)
    CON_FUNC_RETURN con = CON_FUNC_SUCCESS;
    bool silent = false;  // a failing constructor raises nothing
    // Counters.
    int built = 0, pre_calls = 0, post_calls = 0, processed = 0;
    std::vector<int> work_seen;
    Bytes received;
};

struct Script {
    std::vector<Step> steps;
    size_t next = 0, cur = 0;
    int flush_refusals = 0;  // post-work "not done" results before the flush is tried
};

inline std::map<const SSL_CONNECTION *, Script *> &scripts()
{
    static std::map<const SSL_CONNECTION *, Script *> m;
    return m;
}
inline Script &script_of(const SSL_CONNECTION *s) { return *scripts().at(s); }

inline unsigned char body_byte(int state, size_t i) { return (unsigned char)(state * 7 + i); }

inline WORK_STATE more_result(int n) { return (WORK_STATE)(WORK_MORE_A + (n - 1) % 3); }

inline int read_transition(SSL_CONNECTION *s, int mt)
{
    Script &sc = script_of(s);
    if (sc.next < sc.steps.size() && sc.steps[sc.next].dir == 'R' && sc.steps[sc.next].mt == mt) {
        sc.cur = sc.next++;
        s->statem.hand_state = sc.steps[sc.cur].state;
        return 1;
    }
    tsrn_statem_fatal(s, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE, nullptr);
    return 0;
}

inline size_t max_message_size(SSL_CONNECTION *s) { return tsrn_max_message_size(s); }

inline MSG_PROCESS_RETURN process_message(SSL_CONNECTION *s, PACKET *pkt)
{
    Step &st = script_of(s).steps[script_of(s).cur];
    st.processed++;
    st.received.assign(PACKET_data(pkt), PACKET_data(pkt) + PACKET_remaining(pkt));
    if (st.mt == SSL3_MT_CHANGE_CIPHER_SPEC)
        return MSG_PROCESS_CONTINUE_READING;
    return st.more > 0 ? MSG_PROCESS_CONTINUE_PROCESSING : MSG_PROCESS_FINISHED_READING;
}

inline WORK_STATE post_process_message(SSL_CONNECTION *s, WORK_STATE wst)
{
    Step &st = script_of(s).steps[script_of(s).cur];
    st.work_seen.push_back(wst);
    if (++st.post_calls <= st.more)
        return more_result(st.post_calls);
    return WORK_FINISHED_SWAP;
}

inline WRITE_TRAN write_transition(SSL_CONNECTION *s)
{
    Script &sc = script_of(s);
    if (sc.next == sc.steps.size()) {
        if (s->statem.hand_state == TLS_ST_OK)
            return WRITE_TRAN_FINISHED;
        s->statem.hand_state = TLS_ST_OK;
        return WRITE_TRAN_CONTINUE;
    }
    if (sc.steps[sc.next].dir != 'W')
        return WRITE_TRAN_FINISHED;
    sc.cur = sc.next++;
    s->statem.hand_state = sc.steps[sc.cur].state;
    return WRITE_TRAN_CONTINUE;
}

inline WORK_STATE pre_work(SSL_CONNECTION *s, WORK_STATE wst)
{
    if (s->statem.hand_state == TLS_ST_OK)
        return tls_finish_handshake(s, wst, 1, 1);
    Step &st = script_of(s).steps[script_of(s).cur];
    st.work_seen.push_back(wst);
    if (++st.pre_calls <= st.more)
        return more_result(st.pre_calls);
    return WORK_FINISHED_CONTINUE;
}

inline WORK_STATE post_work(SSL_CONNECTION *s, WORK_STATE)
{
    Script &sc = script_of(s);
    s->init_num = 0;  // the message is out: the buffer is free for reading
    sc.steps[sc.cur].post_calls++;
    const bool flight_end = sc.next == sc.steps.size() || sc.steps[sc.next].dir == 'R';
    if (flight_end) {
        if (sc.flush_refusals > 0) {
            sc.flush_refusals--;
            return WORK_MORE_A;
        }
        if (!statem_flush(s))
            return WORK_MORE_A;
    }
    return WORK_FINISHED_CONTINUE;
}

inline CON_FUNC_RETURN construct(SSL_CONNECTION *s, WPACKET *pkt)
{
    Step &st = script_of(s).steps[script_of(s).cur];
    st.built++;
    if (st.con == CON_FUNC_ERROR) {
        if (!st.silent)
            tsrn_statem_fatal(s, SSL_AD_HANDSHAKE_FAILURE, SSL_R_BAD_HANDSHAKE_STATE, nullptr);
        return CON_FUNC_ERROR;
    }
    if (st.mt == SSL3_MT_CHANGE_CIPHER_SPEC)
        return tls_construct_change_cipher_spec(s, pkt);
    for (size_t i = 0; i < st.body; i++)
        if (!WPACKET_put_bytes_u8(pkt, body_byte(st.state, i)))
            return CON_FUNC_ERROR;
    return st.con;
}

inline int construct_message(SSL_CONNECTION *s, tsrn_confunc_f *cf, int *mt)
{
    Script &sc = script_of(s);
    if (s->statem.hand_state == TLS_ST_OK) {
        tsrn_statem_fatal(s, SSL_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_STATE, nullptr);
        return 0;
    }
    const Step &st = sc.steps[sc.cur];
    *mt = st.mt;
    *cf = st.mt == SSL3_MT_DUMMY ? nullptr : construct;
    return 1;
}

inline int use_timer(SSL_CONNECTION *) { return 0; }

inline const tsrn_statem_handlers *scripted_handlers()
{
    static const tsrn_statem_handlers h = {read_transition, max_message_size, process_message,
                                           post_process_message, write_transition, pre_work,
                                           post_work, construct_message, use_timer};
    return &h;
}

// The message a written step puts on the wire.
inline Bytes wire_message(const Step &st)
{
    if (st.mt == SSL3_MT_CHANGE_CIPHER_SPEC)
        return {1};
    Bytes m = {(unsigned char)st.mt, (unsigned char)(st.body >> 16), (unsigned char)(st.body >> 8),
               (unsigned char)st.body};
    for (size_t i = 0; i < st.body; i++)
        m.push_back(body_byte(st.state, i));
    return m;
}

// One scripted connection over memory BIOs (to: what it writes; from: what
// it reads), optionally behind the maybe-retry BIO.
struct Side {
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *sc = nullptr;
    BIO *in = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    BIO *retry = nullptr;
    Script script;

    Side(bool server, const SSL_METHOD *method = TLS_method(), bool with_retry = false)
    {
        ctx = SSL_CTX_new(method);
        ssl = SSL_new(ctx);
        sc = SSL_CONNECTION_FROM_SSL(ssl);
        BIO_up_ref(in);
        BIO_up_ref(out);
        BIO *w = out;
        if (with_retry) {
            retry = BIO_new(bio_s_maybe_retry());
            BIO_ctrl(retry, MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, 1000000, nullptr);
            w = BIO_push(retry, out);
        }
        SSL_set_bio(ssl, in, w);
        sc->statem.handlers = scripted_handlers();
        scripts()[sc] = &script;
        if (server)
            SSL_set_accept_state(ssl);
        else
            SSL_set_connect_state(ssl);
    }
    ~Side()
    {
        scripts().erase(sc);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        BIO_free(in);
        BIO_free(out);
    }
    Side(const Side &) = delete;
    Side &operator=(const Side &) = delete;

    Bytes take_output()
    {
        Bytes b;
        unsigned char buf[4096];
        int n;
        while ((n = BIO_read(out, buf, sizeof(buf))) > 0)
            b.insert(b.end(), buf, buf + n);
        return b;
    }
    void feed(const Bytes &b)
    {
        if (!b.empty())
            BIO_write(in, b.data(), (int)b.size());
    }
};

// A plaintext record.
inline Bytes record(uint8_t type, const Bytes &body, int version = 0x0303)
{
    Bytes r = {type, (unsigned char)(version >> 8), (unsigned char)version,
               (unsigned char)(body.size() >> 8), (unsigned char)body.size()};
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// The payloads of a run of plaintext records.
inline std::vector<std::pair<int, Bytes>> records_of(const Bytes &wire)
{
    std::vector<std::pair<int, Bytes>> out;
    size_t i = 0;
    while (i + 5 <= wire.size()) {
        const size_t len = ((size_t)wire[i + 3] << 8) | wire[i + 4];
        if (i + 5 + len > wire.size())
            break;
        out.push_back({wire[i], Bytes(wire.begin() + (long)i + 5, wire.begin() + (long)(i + 5 + len))});
        i += 5 + len;
    }
    return out;
}

// The handshake bytes of a run of records, joined.
inline Bytes handshake_bytes(const Bytes &wire)
{
    Bytes hs;
    for (const auto &r : records_of(wire))
        if (r.first == SSL3_RT_HANDSHAKE)
            hs.insert(hs.end(), r.second.begin(), r.second.end());
    return hs;
}

}  // namespace statem_test
