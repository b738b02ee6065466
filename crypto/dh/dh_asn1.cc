// DER forms of DH parameters: PKCS#3 DHParameter ::= SEQUENCE { p, g,
// privateValueLength INTEGER OPTIONAL } and X9.42 DomainParameters ::=
// SEQUENCE { p, g, q, j OPTIONAL, validationParms SEQUENCE { seed BIT
// STRING, pgenCounter INTEGER } OPTIONAL }.
#include <initializer_list>

#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/der_ints.h"
#include "crypto/dh.h"

namespace {

struct Numbers {
    BIGNUM *v[5] = {};  // p, g, q or length, j, counter
    ~Numbers()
    {
        for (BIGNUM *b : v)
            BN_release(b);
    }
};

bool integer(PACKET *seq, BIGNUM **out)
{
    return tsrn_der_take_integer(seq, out) != 0;
}

bool next_is(const PACKET *seq, unsigned int tag)
{
    unsigned int t;
    return PACKET_peek_1(seq, &t) && t == tag;
}

// Clears the type bits, sets the form and recognises a named group.
void finish_key(DH *dh, int type)
{
    dh->flags = (dh->flags & ~DH_FLAG_TYPE_MASK) | type;
    tsrn_dh_detect_named_group(dh);
    dh->dirty_cnt++;
}

void store(DH **a, DH *dh)
{
    if (a != nullptr) {
        DH_release(*a);
        *a = dh;
    }
}

}  // namespace

extern "C" {

DH *DH_params_from_der(DH **a, const unsigned char **pp, long length)
{
    Numbers n;
    PACKET in, seq;
    DH *dh = nullptr;
    if (length < 0 || !PACKET_buf_init(&in, *pp, (size_t)length) ||
        !tsrn_der_take(&in, 0x30, &seq) || !integer(&seq, &n.v[0]) || !integer(&seq, &n.v[1]) ||
        (PACKET_remaining(&seq) != 0 && !integer(&seq, &n.v[2])) || PACKET_remaining(&seq) != 0 ||
        (n.v[2] != nullptr && BN_bit_length(n.v[2]) > 31)) {
        ERR_raise(ERR_LIB_DH, DH_R_DECODE_ERROR);
        return nullptr;
    }
    if ((dh = DH_create()) == nullptr)
        return nullptr;
    dh->length = n.v[2] == nullptr ? 0 : (int32_t)BN_word_value(n.v[2]);
    tsrn_ffc_params_adopt_pqg(&dh->params, n.v[0], nullptr, n.v[1]);
    n.v[0] = n.v[1] = nullptr;
    finish_key(dh, DH_FLAG_TYPE_DH);
    *pp = PACKET_data(&in);
    store(a, dh);
    return dh;
}

int DH_params_to_der(const DH *dh, unsigned char **pp)
{
    if (dh->length < 0)
        return -1;
    BIGNUM *len = nullptr;
    if (dh->length > 0 &&
        ((len = BN_create()) == nullptr || !BN_assign_word(len, (BN_ULONG)dh->length))) {
        BN_release(len);
        return -1;
    }
    const BIGNUM *v[] = {dh->params.p, dh->params.g, len};
    const int ret = tsrn_der_write_integers(v, len != nullptr ? 3 : 2, pp);
    BN_release(len);
    return ret;
}

DH *DH_x942_params_from_der(DH **a, const unsigned char **pp, long length)
{
    Numbers n;
    PACKET in, seq, vp, seed;
    bool have_vp = false;
    DH *dh = nullptr;
    if (length < 0 || !PACKET_buf_init(&in, *pp, (size_t)length) ||
        !tsrn_der_take(&in, 0x30, &seq) || !integer(&seq, &n.v[0]) || !integer(&seq, &n.v[1]) ||
        !integer(&seq, &n.v[2]))
        goto decerr;
    if (next_is(&seq, 0x02) && !integer(&seq, &n.v[3]))
        goto decerr;
    if (PACKET_remaining(&seq) != 0) {
        unsigned int unused;
        if (!tsrn_der_take(&seq, 0x30, &vp) || !tsrn_der_take(&vp, 0x03, &seed) ||
            !PACKET_get_1(&seed, &unused) || unused != 0 || PACKET_remaining(&seed) == 0 ||
            !integer(&vp, &n.v[4]) || PACKET_remaining(&vp) != 0)
            goto decerr;
        have_vp = true;
    }
    if (PACKET_remaining(&seq) != 0)
        goto decerr;
    if ((dh = DH_create()) == nullptr)
        return nullptr;
    if (have_vp) {
        // A counter wider than a machine word reads as all ones (-1).
        const int counter = BN_bit_length(n.v[4]) > 64 ? -1 : (int)BN_word_value(n.v[4]);
        if (!tsrn_ffc_params_put_seed_and_counter(&dh->params, PACKET_data(&seed),
                                                  PACKET_remaining(&seed), counter)) {
            DH_release(dh);
            return nullptr;
        }
    }
    tsrn_ffc_params_adopt_pqg(&dh->params, n.v[0], n.v[2], n.v[1]);
    tsrn_ffc_params_adopt_j(&dh->params, n.v[3]);
    n.v[0] = n.v[1] = n.v[2] = n.v[3] = nullptr;
    finish_key(dh, DH_FLAG_TYPE_DHX);
    *pp = PACKET_data(&in);
    store(a, dh);
    return dh;
decerr:
    ERR_raise(ERR_LIB_DH, DH_R_DECODE_ERROR);
    return nullptr;
}

int DH_x942_params_to_der(const DH *dh, unsigned char **pp)
{
    const FFC_PARAMETERS *f = &dh->params;
    if (f->p == nullptr || f->g == nullptr || f->q == nullptr)
        return -1;
    BIGNUM *counter = nullptr;
    TSRN_DER_ITEM vparams[2] = {}, items[5] = {};
    size_t n = 0;
    for (const BIGNUM *b : {f->p, f->g, f->q, f->j}) {
        if (b == nullptr)
            continue;
        items[n].tag = 0x02;
        items[n++].bn = b;
    }
    if (f->pcounter != -1 && f->seed != nullptr && f->seed_length > 0) {
        if ((counter = BN_create()) == nullptr ||
            !BN_assign_word(counter, (BN_ULONG)(unsigned int)f->pcounter)) {
            BN_release(counter);
            return 0;
        }
        vparams[0].tag = 0x03;
        vparams[0].bits = f->seed;
        vparams[0].bits_len = f->seed_length;
        vparams[1].tag = 0x02;
        vparams[1].bn = counter;
        items[n].tag = 0x30;
        items[n].items = vparams;
        items[n++].n_items = 2;
    }
    const int ret = tsrn_der_write_sequence(items, n, pp);
    BN_release(counter);
    return ret;
}

}  // extern "C"
