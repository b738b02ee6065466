// The AES S-box as a Boolean circuit, for the bit-sliced implementations.
#pragma once

namespace tsrn_aes {

// SubBytes without its additive constant 0x63 (the multiplicative inverse
// in GF(2^8) followed by the linear part of the affine map), on bit planes:
// s[b] holds bit b of every byte. 32 ANDs and 83 XORs in three layers: a
// linear input layer, a shared non-linear middle (the inversion in a tower
// field) and a linear output layer, after the minimised circuit of Boyar
// and Peralta. W is any type with bitwise ^ and & (a machine word or a
// vector register); callers add the constant where it suits them (it passes
// unchanged through ShiftRows and MixColumns, so it can go into the next
// round key).
template <class W>
inline void sbox_circuit(W *s)
{
    const W U0 = s[7], U1 = s[6], U2 = s[5], U3 = s[4];
    const W U4 = s[3], U5 = s[2], U6 = s[1], U7 = s[0];

    const W T1 = U0 ^ U3;
    const W T2 = U0 ^ U5;
    const W T3 = U0 ^ U6;
    const W T4 = U3 ^ U5;
    const W T5 = U4 ^ U6;
    const W T6 = T1 ^ T5;
    const W T7 = U1 ^ U2;
    const W T8 = U7 ^ T6;
    const W T9 = U7 ^ T7;
    const W T10 = T6 ^ T7;
    const W T11 = U1 ^ U5;
    const W T12 = U2 ^ U5;
    const W T13 = T3 ^ T4;
    const W T14 = T6 ^ T11;
    const W T15 = T5 ^ T11;
    const W T16 = T5 ^ T12;
    const W T17 = T9 ^ T16;
    const W T18 = U3 ^ U7;
    const W T19 = T7 ^ T18;
    const W T20 = T1 ^ T19;
    const W T21 = U6 ^ U7;
    const W T22 = T7 ^ T21;
    const W T23 = T2 ^ T22;
    const W T24 = T2 ^ T10;
    const W T25 = T20 ^ T17;
    const W T26 = T3 ^ T16;
    const W T27 = T1 ^ T12;

    const W M1 = T13 & T6;
    const W M2 = T23 & T8;
    const W M3 = T14 ^ M1;
    const W M4 = T19 & U7;
    const W M5 = M4 ^ M1;
    const W M6 = T3 & T16;
    const W M7 = T22 & T9;
    const W M8 = T26 ^ M6;
    const W M9 = T20 & T17;
    const W M10 = M9 ^ M6;
    const W M11 = T1 & T15;
    const W M12 = T4 & T27;
    const W M13 = M12 ^ M11;
    const W M14 = T2 & T10;
    const W M15 = M14 ^ M11;
    const W M16 = M3 ^ M2;
    const W M17 = M5 ^ T24;
    const W M18 = M8 ^ M7;
    const W M19 = M10 ^ M15;
    const W M20 = M16 ^ M13;
    const W M21 = M17 ^ M15;
    const W M22 = M18 ^ M13;
    const W M23 = M19 ^ T25;
    const W M24 = M22 ^ M23;
    const W M25 = M22 & M20;
    const W M26 = M21 ^ M25;
    const W M27 = M20 ^ M21;
    const W M28 = M23 ^ M25;
    const W M29 = M28 & M27;
    const W M30 = M26 & M24;
    const W M31 = M20 & M23;
    const W M32 = M27 & M31;
    const W M33 = M27 ^ M25;
    const W M34 = M21 & M22;
    const W M35 = M24 & M34;
    const W M36 = M24 ^ M25;
    const W M37 = M21 ^ M29;
    const W M38 = M32 ^ M33;
    const W M39 = M23 ^ M30;
    const W M40 = M35 ^ M36;
    const W M41 = M38 ^ M40;
    const W M42 = M37 ^ M39;
    const W M43 = M37 ^ M38;
    const W M44 = M39 ^ M40;
    const W M45 = M42 ^ M41;
    const W M46 = M44 & T6;
    const W M47 = M40 & T8;
    const W M48 = M39 & U7;
    const W M49 = M43 & T16;
    const W M50 = M38 & T9;
    const W M51 = M37 & T17;
    const W M52 = M42 & T15;
    const W M53 = M45 & T27;
    const W M54 = M41 & T10;
    const W M55 = M44 & T13;
    const W M56 = M40 & T23;
    const W M57 = M39 & T19;
    const W M58 = M43 & T3;
    const W M59 = M38 & T22;
    const W M60 = M37 & T20;
    const W M61 = M42 & T1;
    const W M62 = M45 & T4;
    const W M63 = M41 & T2;

    const W L0 = M61 ^ M62;
    const W L1 = M50 ^ M56;
    const W L2 = M46 ^ M48;
    const W L3 = M47 ^ M55;
    const W L4 = M54 ^ M58;
    const W L5 = M49 ^ M61;
    const W L6 = M62 ^ L5;
    const W L7 = M46 ^ L3;
    const W L8 = M51 ^ M59;
    const W L9 = M52 ^ M53;
    const W L10 = M53 ^ L4;
    const W L11 = M60 ^ L2;
    const W L12 = M48 ^ M51;
    const W L13 = M50 ^ L0;
    const W L14 = M52 ^ M61;
    const W L15 = M55 ^ L1;
    const W L16 = M56 ^ L0;
    const W L17 = M57 ^ L1;
    const W L18 = M58 ^ L8;
    const W L19 = M63 ^ L4;
    const W L20 = L0 ^ L1;
    const W L21 = L1 ^ L7;
    const W L22 = L3 ^ L12;
    const W L23 = L18 ^ L2;
    const W L24 = L15 ^ L9;
    const W L25 = L6 ^ L10;
    const W L26 = L7 ^ L9;
    const W L27 = L8 ^ L10;
    const W L28 = L11 ^ L14;
    const W L29 = L11 ^ L17;

    s[7] = L6 ^ L24;
    s[6] = L16 ^ L26;
    s[5] = L19 ^ L28;
    s[4] = L6 ^ L21;
    s[3] = L20 ^ L22;
    s[2] = L25 ^ L29;
    s[1] = L13 ^ L27;
    s[0] = L6 ^ L23;
}

// The inverse of the linear part of the affine map, on bit planes:
// out_i = in_{i+2} ^ in_{i+5} ^ in_{i+7} (indices mod 8). Bracketing the
// circuit above with it gives the inversion alone, so InvSubBytes(y) is
// inv_affine . sbox_circuit . inv_affine applied to y ^ 0x63.
template <class W>
inline void inv_affine(W *s)
{
    W t[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++)
        t[i] = s[(i + 2) & 7] ^ s[(i + 5) & 7] ^ s[(i + 7) & 7];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++)
        s[i] = t[i];
}

} // namespace tsrn_aes
