/*
 * Converts base64 in both directions, in pieces. cBase64Decoder keeps up to three pending sextets
 * in acc_ and count_ between Feed calls, so input may be split anywhere, and Finish turns that
 * leftover into the last one or two bytes. Base64Decode and Base64DecodeStream are Feed followed
 * by Finish, over one string or over a stream in 64 KiB chunks. EncodeBlock writes padded base64,
 * and EncodeBase64Lines cuts the input into 57-byte slices so that each emitted line holds 76
 * characters.
 */
#include "message/Base64.h"

#include <cstring>
#include <vector>

namespace {

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps every byte to its sextet value or -1, so a character outside the alphabet, including "="
// and line breaks, is recognised with one lookup.
struct cB64Table {
    int8_t v[256];
    cB64Table()
    {
        memset(v, -1, sizeof v);
        for (int i = 0; i < 64; ++i) v[(unsigned char)kB64[i]] = (int8_t)i;
    }
};
const cB64Table kB64Table;

}  // namespace

void cBase64Decoder::Feed(std::string_view text, std::string& out)
{
    size_t base = out.size();
    // Four input characters give at most three bytes; the extra 3 covers a group completed with
    // sextets carried from the last call, and the string is then shrunk to what was written.
    out.resize(base + text.size() / 4 * 3 + 3);
    out.resize(base + Feed(text, out.data() + base));
}

size_t cBase64Decoder::Feed(std::string_view text, char* const outStart)
{
    char* o = outStart;
    uint32_t acc = acc_;
    int count = count_;
    const unsigned char* p = (const unsigned char*)text.data();
    const unsigned char* e = p + text.size();
    while (p < e) {
        // Fast path: four alphabet characters in a row.
        if (count == 0 && e - p >= 4) {
            int a = kB64Table.v[p[0]], b = kB64Table.v[p[1]], c = kB64Table.v[p[2]], d = kB64Table.v[p[3]];
            // All four are in the alphabet only when none is -1, which the OR detects through the
            // sign bit.
            if ((a | b | c | d) >= 0) {
                uint32_t x = ((uint32_t)a << 18) | ((uint32_t)b << 12) | ((uint32_t)c << 6) | (uint32_t)d;
                o[0] = (char)(x >> 16);
                o[1] = (char)(x >> 8);
                o[2] = (char)x;
                o += 3;
                p += 4;
                continue;
            }
        }
        int v = kB64Table.v[*p++];
        // Characters outside the alphabet, including "=" padding and whitespace, are skipped
        // without error.
        if (v < 0) continue;
        acc = (acc << 6) | (uint32_t)v;
        // Four sextets make 24 bits, which are written as three bytes, high byte first.
        if (++count == 4) {
            o[0] = (char)(acc >> 16);
            o[1] = (char)(acc >> 8);
            o[2] = (char)acc;
            o += 3;
            acc = 0;
            count = 0;
        }
    }
    acc_ = acc;
    count_ = count;
    return (size_t)(o - outStart);
}

void cBase64Decoder::Finish(std::string& out)
{
    // Two leftover sextets hold 12 bits, whose top 8 form one byte; three hold 18 bits, giving two
    // bytes; a single one holds less than a byte and yields nothing.
    if (count_ == 2) {
        out += (char)(acc_ >> 4);
    } else if (count_ == 3) {
        out += (char)(acc_ >> 10);
        out += (char)(acc_ >> 2);
    }
    acc_ = 0;
    count_ = 0;
}

void Base64DecodeStream(std::istream& source, std::ostream& dest)
{
    cBase64Decoder dec;
    std::vector<char> buf(1 << 16);
    std::string out;
    while (source) {
        source.read(buf.data(), (std::streamsize)buf.size());
        std::streamsize got = source.gcount();
        // gcount also catches the short final read, which sets failbit and ends the loop after its
        // bytes are decoded.
        if (got <= 0) break;
        out.clear();
        dec.Feed(std::string_view(buf.data(), (size_t)got), out);
        dest.write(out.data(), (std::streamsize)out.size());
    }
    out.clear();
    dec.Finish(out);
    dest.write(out.data(), (std::streamsize)out.size());
}

std::string Base64Decode(std::string_view text)
{
    cBase64Decoder dec;
    std::string out;
    dec.Feed(text, out);
    dec.Finish(out);
    return out;
}

namespace {

void EncodeBlock(const unsigned char* p, size_t n, std::string& out)
{
    size_t i = 0;
    // Each 3 bytes become 4 characters; for example, "Man" (0x4D616E) gives "TWFu".
    for (; i + 3 <= n; i += 3) {
        uint32_t x = ((uint32_t)p[i] << 16) | ((uint32_t)p[i + 1] << 8) | p[i + 2];
        out += kB64[x >> 18];
        out += kB64[(x >> 12) & 63];
        out += kB64[(x >> 6) & 63];
        out += kB64[x & 63];
    }
    // One or two remaining bytes are zero-filled to a group and marked with "==" or "=".
    if (n - i == 1) {
        uint32_t x = (uint32_t)p[i] << 16;
        out += kB64[x >> 18];
        out += kB64[(x >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        uint32_t x = ((uint32_t)p[i] << 16) | ((uint32_t)p[i + 1] << 8);
        out += kB64[x >> 18];
        out += kB64[(x >> 12) & 63];
        out += kB64[(x >> 6) & 63];
        out += '=';
    }
}

}  // namespace

std::string Base64Encode(std::string_view bytes)
{
    std::string out;
    // The exact output length is 4 characters for every started group of 3 bytes.
    out.reserve((bytes.size() + 2) / 3 * 4);
    EncodeBlock((const unsigned char*)bytes.data(), bytes.size(), out);
    return out;
}

void EncodeBase64Lines(std::istream& source, const std::function<void(std::string_view)>& emit)
{
    // Read many lines' worth at a time; each 57-byte slice is one line and
    // a short (or empty) last slice ends the text.
    const size_t kLine = 57;
    std::vector<char> buf(kLine * 1024);
    std::string line;
    for (;;) {
        source.read(buf.data(), (std::streamsize)buf.size());
        size_t got = (size_t)source.gcount();
        size_t off = 0;
        // Whole 57-byte slices go out as full lines.
        while (got - off >= kLine) {
            line.clear();
            EncodeBlock((const unsigned char*)buf.data() + off, kLine, line);
            emit(line);
            off += kLine;
        }
        // A short read means the input is done, and the remainder becomes the last line even when
        // it is empty; an input that is a multiple of 57 bytes therefore ends with an empty line.
        if (got < buf.size() || !source) {
            line.clear();
            EncodeBlock((const unsigned char*)buf.data() + off, got - off, line);
            emit(line);
            return;
        }
    }
}

void EncodeBase64Lines(std::istream& source, std::ostream& dest)
{
    EncodeBase64Lines(source, [&](std::string_view line) {
        dest.write(line.data(), (std::streamsize)line.size());
        // Each line ends in CR LF, an empty last line included.
        dest.write("\r\n", 2);
    });
}
