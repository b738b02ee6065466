// Base64 codec: RFC 4648 vectors, line structure, arbitrary chunking, the
// decoder's error rules, and the vector encoder against the scalar one.
#include <gtest/gtest.h>

#include <nettle/base64.h>

#include <random>
#include <string>
#include <vector>

#include "cap_override.h"
#include "internal/evp_encode.h"
#include "tessarn/evp_encode.h"

namespace {

// Tests the base64 block calls, the streaming encoder and decoder, and their vector versions.
// Encoded text is compared with RFC 4648 vectors or Nettle's output cut into 64-character lines,
// while fixed cases set out the decoder's return values and buffered counts. For the vector
// decoders a run is recorded as a trace of results plus the whole output buffer, repeated with
// processor features switched off, and the traces must be equal. The portable trace is the
// reference there, and clean text is also checked against the original bytes. Fixed random seeds
// keep the data the same from run to run.
std::string bytes(const unsigned char *p, int n)
{
    return std::string(reinterpret_cast<const char *>(p), (size_t)n);
}

const unsigned char *u8(const std::string &s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

// RFC 4648, section 10.
const std::pair<const char *, const char *> kRfcVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

// Independent reference: Nettle's raw encoding, wrapped at 64 characters
// with a final line feed.
std::string reference_lines(const std::string &in, bool newlines)
{
    std::string raw(BASE64_ENCODE_RAW_LENGTH(in.size()), '\0');
    base64_encode_raw(raw.data(), in.size(), u8(in));
    if (!newlines)
        return raw;
    std::string out;
    // 49 bytes give 68 characters: a line of 64 and one of 4, each with a line feed. Empty input
    // gives no line at all.
    for (size_t i = 0; i < raw.size(); i += 64)
        out += raw.substr(i, 64) + "\n";
    return out;
}

// Streams the input through one context and joins the pieces. The chunk sizes repeat in a cycle:
// {2, 3} cuts 7 bytes into 2, 3 and 2. The list must not be empty, and a 0 in it would fail, since
// an update without input returns 0.
std::string encode_chunked(const std::string &in, const std::vector<int> &chunks, bool nl)
{
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    EVP_EncodeInit(ctx);
    if (!nl)
        encode_ctx_set_flags(ctx, EVP_ENCODE_CTX_NO_NEWLINES);
    std::string out;
    std::vector<unsigned char> buf(EVP_ENCODE_LENGTH(in.size()) + 80);
    size_t pos = 0;
    for (size_t k = 0; pos < in.size(); k++) {
        int n = std::min<int>(chunks[k % chunks.size()], (int)(in.size() - pos));
        int outl = -1;
        EXPECT_EQ(EVP_EncodeUpdate(ctx, buf.data(), &outl, u8(in) + pos, n), 1);
        out += bytes(buf.data(), outl);
        pos += (size_t)n;
    }
    int outl = -1;
    EVP_EncodeFinal(ctx, buf.data(), &outl);
    out += bytes(buf.data(), outl);
    EVP_ENCODE_CTX_free(ctx);
    return out;
}

TEST(Base64, RfcVectors)
{
    for (const auto &[plain, enc] : kRfcVectors) {
        const std::string in = plain;
        unsigned char buf[32];
        EXPECT_EQ(EVP_EncodeBlock(buf, u8(in), (int)in.size()), (int)strlen(enc));
        EXPECT_STREQ(reinterpret_cast<char *>(buf), enc);

        const std::string lines = in.empty() ? "" : std::string(enc) + "\n";
        EXPECT_EQ(encode_chunked(in, {1}, true), lines);
        EXPECT_EQ(encode_chunked(in, {100}, false), enc);

        EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
        EVP_DecodeInit(ctx);
        int outl = -1;
        const std::string e = enc;
        int rv = EVP_DecodeUpdate(ctx, buf, &outl, u8(e), (int)e.size());
        // 0 says the data has ended, which padding does; full groups without padding give 1, as
        // more may follow. Empty input gives 0 as well.
        EXPECT_EQ(rv, e.find('=') != std::string::npos ? 0 : (e.empty() ? 0 : 1)) << enc;
        EXPECT_EQ(bytes(buf, outl), in);
        EXPECT_EQ(EVP_DecodeFinal(ctx, buf, &outl), 1);
        EXPECT_EQ(outl, 0);
        EVP_ENCODE_CTX_free(ctx);
    }
    unsigned char buf[8];
    EXPECT_EQ(EVP_DecodeBlock(buf, u8(std::string("Zm9v")), 4), 3);
    // The block call returns 3 per group whatever the padding, so the caller must subtract: only
    // buf[0] is data here.
    EXPECT_EQ(EVP_DecodeBlock(buf, u8(std::string("Zg==")), 4), 3);  // padding counted
    EXPECT_EQ(buf[0], 'f');
    EXPECT_EQ(EVP_DecodeBlock(buf, u8(std::string(" Zm9v\n")), 6), 3);
    EXPECT_EQ(EVP_DecodeBlock(buf, u8(std::string("Zm9")), 3), -1);
}

TEST(Base64, LineStructure)
{
    std::string in48(48, 'A'), in96(96, 'B');
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    EVP_EncodeInit(ctx);
    unsigned char buf[256];
    int outl;
    EXPECT_EQ(EVP_EncodeUpdate(ctx, buf, &outl, u8(in48), 48), 1);
    EXPECT_EQ(outl, 65);
    EXPECT_EQ(buf[64], '\n');
    EXPECT_EQ(EVP_EncodeUpdate(ctx, buf, &outl, u8(in96), 96), 1);
    EXPECT_EQ(outl, 130);
    EXPECT_EQ(EVP_EncodeUpdate(ctx, buf, &outl, u8(in96), 0), 0);
    EXPECT_EQ(outl, 0);
    EXPECT_EQ(EVP_ENCODE_CTX_num(ctx), 0);
    EVP_EncodeFinal(ctx, buf, &outl);
    EXPECT_EQ(outl, 0);

    // The alternative alphabet: 62 is '.', 63 is '/', 0 is '0'.
    EVP_EncodeInit(ctx);
    encode_ctx_set_flags(ctx, EVP_ENCODE_CTX_USE_SRP_ALPHABET | EVP_ENCODE_CTX_NO_NEWLINES);
    // The bits 11111000 00001111 10111111 regroup as 111110 000000 111110 111111.
    const unsigned char vals[3] = {0xF8, 0x0F, 0xBF};  // 62, 0, 62, 63
    EXPECT_EQ(EVP_EncodeUpdate(ctx, buf, &outl, vals, 3), 1);
    // Three bytes stay below a full line, so the update yields nothing and the final step writes
    // all four characters.
    EVP_EncodeFinal(ctx, buf, &outl);
    EXPECT_EQ(bytes(buf, outl), ".0./");
    EVP_ENCODE_CTX_free(ctx);
}

TEST(Base64, ArbitraryChunkingMatchesReference)
{
    std::mt19937 rng(1234);
    const std::vector<std::vector<int>> chunkings = {{1}, {2, 3}, {47}, {48}, {49, 1}, {97, 5, 300}};
    for (int len : {0, 1, 2, 3, 46, 47, 48, 49, 95, 96, 97, 100, 143, 144, 1000, 4099}) {
        std::string in((size_t)len, '\0');
        for (auto &c : in)
            c = (char)rng();
        for (bool nl : {true, false}) {
            const std::string want = reference_lines(in, nl);
            for (const auto &ch : chunkings)
                EXPECT_EQ(encode_chunked(in, ch, nl), want) << len << " nl=" << nl;
        }
        // Decoding in chunks gives the data back.
        const std::string enc = reference_lines(in, true);
        for (int chunk : {1, 3, 64, 65, 1000}) {
            EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
            EVP_DecodeInit(ctx);
            std::string got;
            std::vector<unsigned char> buf(enc.size() + 64);
            int rv = 1;
            for (size_t pos = 0; pos < enc.size(); pos += (size_t)chunk) {
                int n = std::min<int>(chunk, (int)(enc.size() - pos));
                int outl;
                rv = EVP_DecodeUpdate(ctx, buf.data(), &outl, u8(enc) + pos, n);
                // 0 is accepted too, since it is the normal answer once padding is reached; a
                // negative result is an error.
                ASSERT_GE(rv, 0) << len << " chunk " << chunk;
                got += bytes(buf.data(), outl);
            }
            int outl;
            EXPECT_EQ(EVP_DecodeFinal(ctx, buf.data(), &outl), 1);
            got += bytes(buf.data(), outl);
            EXPECT_EQ(got, in) << len << " chunk " << chunk;
            EVP_ENCODE_CTX_free(ctx);
        }
    }
}

TEST(Base64, VectorAndScalarEncodersAgree)
{
    std::mt19937 rng(99);
    std::string in(3000, '\0');
    for (auto &c : in)
        c = (char)rng();
    EVP_ENCODE_CTX ctx{};
    for (int flags : {0, EVP_ENCODE_CTX_USE_SRP_ALPHABET}) {
        ctx.flags = flags;
        for (int line : {48, 0, 3, 6, 9, 12, 24, 36}) {
            for (int len = 0; len <= 400; len += (len < 130 ? 1 : 37)) {
                // Three times the input is ample even at a line of 3, where 3 bytes become 5: four
                // characters and a line feed.
                std::vector<unsigned char> a(len * 3 + 16), b(len * 3 + 16);
                int sa = 0, sb = 0;
                // The two take the line length in different units: output characters here, input
                // bytes below, so 48 becomes 64.
                int na = tsrn_encode_lines_scalar(&ctx, a.data(), u8(in), len, line / 3 * 4, &sa);
                int nb = encode_block_avx2(&ctx, b.data(), u8(in), len, line, &sb);
                ASSERT_EQ(na, nb) << "len " << len << " line " << line;
                EXPECT_EQ(bytes(a.data(), na), bytes(b.data(), nb)) << len << " " << line;
                EXPECT_EQ(sa, sb);
            }
        }
    }
    // Whole updates with the vector path forced off give the same text.
    const std::string want = encode_chunked(in, {1000}, true);
    TsrnCapScope scope;
    // want was made before this, on the path the processor normally takes; cleared earlier, both
    // runs would use the same code.
    scope.clear(2, 5);
    EXPECT_EQ(encode_chunked(in, {1000}, true), want);
}

// One update on a fresh context. A result of 1 lets more data follow, 0 marks the end and -1 an
// error, for which no output is expected. The input is measured with strlen, so it cannot contain
// a zero byte.
struct DecodeCase {
    const char *in;
    int rv;
    const char *out;
    int count;  // characters left buffered
};

TEST(Base64, DecoderRules)
{
    const DecodeCase cases[] = {
        {"QUJD\n", 1, "ABC", 0},
        {"QUI=", 0, "AB", 0},
        {"QQ==\n", 0, "A", 0},
        {"QUI=QUJD", -1, "", 4},   // data after padding
        {"Q===", -1, "", 3},       // three '='
        {"QU JD", 1, "ABC", 0},    // whitespace inside a group
        {"QU\r\nJD\t", 1, "ABC", 0},
        {"QUJD-", 0, "ABC", 0},    // end marker
        {"QUJ-", -1, "", 3},       // incomplete group at the end marker
        {"QUJ", 1, "", 3},
        {"QU!D", -1, "", 2},
        {"QU\xc3\x89", -1, "", 2},  // bytes from 0x80 up
        {"", 0, "", 0},
    };
    for (const auto &c : cases) {
        EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
        EVP_DecodeInit(ctx);
        unsigned char buf[64];
        int outl = -1;
        EXPECT_EQ(EVP_DecodeUpdate(ctx, buf, &outl, u8(c.in), (int)strlen(c.in)), c.rv) << c.in;
        EXPECT_EQ(bytes(buf, outl), c.out) << c.in;
        EXPECT_EQ(EVP_ENCODE_CTX_num(ctx), c.count) << c.in;
        EVP_ENCODE_CTX_free(ctx);
    }

    // Three characters stay buffered; the final step then fails.
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    unsigned char buf[128];
    int outl;
    EXPECT_EQ(EVP_DecodeUpdate(ctx, buf, &outl, u8(std::string("QUJ")), 3), 1);
    EXPECT_EQ(EVP_DecodeFinal(ctx, buf, &outl), -1);

    // A 64-character run is decoded inside the update.
    EVP_DecodeInit(ctx);
    const std::string run(64, 'Q');
    EXPECT_EQ(EVP_DecodeUpdate(ctx, buf, &outl, u8(run), 64), 1);
    EXPECT_EQ(outl, 48);
    EXPECT_EQ(EVP_ENCODE_CTX_num(ctx), 0);

    // '+' is not in the alternative alphabet.
    EVP_DecodeInit(ctx);
    encode_ctx_set_flags(ctx, EVP_ENCODE_CTX_USE_SRP_ALPHABET);
    EXPECT_EQ(EVP_DecodeUpdate(ctx, buf, &outl, u8(std::string("AB+D")), 4), -1);
    EVP_DecodeInit(ctx);
    encode_ctx_set_flags(ctx, EVP_ENCODE_CTX_USE_SRP_ALPHABET);
    EXPECT_EQ(EVP_DecodeUpdate(ctx, buf, &outl, u8(std::string(".0./")), 4), 1);
    EXPECT_EQ(bytes(buf, outl), "\xF8\x0F\xBF");
    EVP_ENCODE_CTX_free(ctx);
}

// Everything a decode run shows: per update the return value, length and
// buffered count, then the final step, and the whole output buffer (so a
// store past the reported length shows too).
struct DecodeTrace {
    // Result, length and buffered count for each update, then result and length of the final step:
    // 3n + 2 numbers for n updates.
    std::vector<int> steps;
    std::string out;
    bool operator==(const DecodeTrace &) const = default;
};

// Decodes text in pieces ending at the given cuts, with the last piece running to the end: 10
// characters cut at 2 and 5 go in as 0-2, 2-5 and 5-10. Cuts must ascend and lie within the text.
// offset shifts the start of the input, and offset % 3 that of a separate output.
DecodeTrace decode_trace(const std::string &text, const std::vector<size_t> &cuts, size_t offset,
                         bool in_place)
{
    DecodeTrace t;
    // Misaligned input; in place the output overwrites it, as the PEM reader does.
    std::vector<unsigned char> in(text.size() + offset + 1, 0x5A);
    std::copy(text.begin(), text.end(), in.begin() + (long)offset);
    std::vector<unsigned char> out(text.size() + 64, 0xA5);
    // In place, four characters yield at most three bytes, so the reported output stays behind the
    // input still to be read.
    unsigned char *o = in_place ? in.data() + offset : out.data() + offset % 3;
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    EVP_DecodeInit(ctx);
    size_t pos = 0;
    // Later pieces are fed even after an end or an error, so that what follows such a result is
    // compared as well.
    for (size_t k = 0; k <= cuts.size(); k++) {
        const size_t end = k < cuts.size() ? cuts[k] : text.size();
        int outl = -7;
        const int rv = EVP_DecodeUpdate(ctx, o, &outl, in.data() + offset + pos, (int)(end - pos));
        t.steps.insert(t.steps.end(), {rv, outl, EVP_ENCODE_CTX_num(ctx)});
        if (outl > 0)
            o += outl;
        pos = end;
    }
    int outl = -7;
    t.steps.push_back(EVP_DecodeFinal(ctx, o, &outl));
    t.steps.push_back(outl);
    EVP_ENCODE_CTX_free(ctx);
    t.out = in_place ? bytes(in.data(), (int)in.size()) : bytes(out.data(), (int)out.size());
    return t;
}

// Base64 text with line feeds after every 64 characters (PEM body layout).
std::string pem_text(const std::string &raw)
{
    return reference_lines(raw, true);
}

// The run under each processor path: VBMI, AVX2 and the portable loop.
std::vector<DecodeTrace> decode_paths(const std::string &text, const std::vector<size_t> &cuts,
                                      size_t offset, bool in_place)
{
    std::vector<DecodeTrace> r;
    // Features are only taken away from run to run, so the order is fixed: all of them, then
    // without VBMI, then none.
    r.push_back(decode_trace(text, cuts, offset, in_place));
    TsrnCapScope scope;
    scope.clear(3, 1);
    r.push_back(decode_trace(text, cuts, offset, in_place));
    scope.clear_all();
    r.push_back(decode_trace(text, cuts, offset, in_place));
    return r;
}

void expect_paths_agree(const std::string &text, const std::vector<size_t> &cuts, size_t offset,
                        bool in_place)
{
    const auto r = decode_paths(text, cuts, offset, in_place);
    EXPECT_TRUE(r[0] == r[2]) << "VBMI differs: " << testing::PrintToString(text);
    EXPECT_TRUE(r[1] == r[2]) << "AVX2 differs: " << testing::PrintToString(text);
}

TEST(Base64, VectorDecodersMatchScalarOnCleanText)
{
    std::mt19937 rng(68);
    std::string raw(300, '\0');
    for (auto &c : raw)
        c = (char)rng();
    for (size_t len = 0; len <= 300; len++) {
        std::string text = pem_text(raw.substr(0, len));
        // Inserting at p moves the line feed to p + 1, so the search goes on from p + 2; starting
        // any earlier would find the same one again.
        if (len % 5 == 1)  // CRLF line ends
            for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 2))
                text.insert(p, 1, '\r');
        // This replaces the CRLF text where both apply, as for 16 bytes.
        if (len % 7 == 2)  // no line ends at all
            text = reference_lines(raw.substr(0, len), false);
        std::vector<size_t> cuts;
        // The first cut is 0, so the first update is empty; the later pieces hold 1 to 90
        // characters, short of a line or across its end.
        for (size_t c = 0; c < text.size(); c += 1 + rng() % 90)
            cuts.push_back(c);
        expect_paths_agree(text, {}, len % 8, len % 3 == 0);
        expect_paths_agree(text, cuts, len % 16, false);
        // The decoded bytes are the input (independent check of the fast path).
        if (len % 7 != 2 && len % 5 != 1) {
            // Agreement alone would hide an error that all paths share. Offset 0 puts the output
            // at the start of the buffer, where the substring looks.
            const DecodeTrace t = decode_trace(text, {}, 0, false);
            EXPECT_EQ(t.out.substr(0, len), raw.substr(0, len)) << len;
        }
    }
}

TEST(Base64, VectorDecodersMatchScalarOnEveryDisturbance)
{
    // Replaced or inserted at every position: padding, blanks, the end
    // marker, invalid and high bytes, and the two characters the vector
    // paths treat specially.
    const char disturb[] = {'=',    ' ', '\t', '\n', '\r', '-', '*', '.',     '\0',   '\x80',
                            '\xFF', '/', '+',  '@',  '[',  '`', '{', '0' - 1, '9' + 1};
    std::mt19937 rng(4648);
    std::string raw(300, '\0');
    for (auto &c : raw)
        c = (char)rng();
    for (size_t len : {47, 48, 49, 96, 145, 200, 300}) {
        const std::string text = pem_text(raw.substr(0, len));
        for (size_t p = 0; p < text.size(); p++) {
            // '@' and '[' lie just outside A to Z, '`' and '{' just outside a to z, and '9' + 1
            // just past the digits, where an inexact range check would slip.
            for (char d : disturb) {
                std::string rep = text, ins = text;
                rep[p] = d;
                // An insertion shifts the later characters by one place in their groups, while the
                // replacement above keeps the length.
                ins.insert(p, 1, d);
                expect_paths_agree(rep, {}, p % 8, p % 2 == 0);
                // The second cut falls right after the inserted character, so that character ends
                // its update: p = 10 gives 0-5, 5-11 and the rest.
                expect_paths_agree(ins, {p / 2, p + 1}, p % 5, false);
            }
        }
    }
}

}  // namespace
