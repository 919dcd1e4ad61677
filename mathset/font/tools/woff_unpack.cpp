// Build-time tool: turns a WOFF 1.0 file into the plain OpenType (sfnt) bytes it wraps, so that the
// library can compile the font in without carrying a decompressor at run time.
//   woff_unpack IN.woff OUT.otf
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Reads a big-endian 32-bit value at `at` without bounds checks, so callers must first confirm
// that four bytes exist there.
std::uint32_t get32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}
std::uint16_t get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
// Appends the value most significant byte first, matching the big-endian layout that get32 reads.
void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) {
        b.push_back(static_cast<unsigned char>(v >> s));
    }
}
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

int fail(const std::string& message) {
    std::fprintf(stderr, "woff_unpack: %s\n", message.c_str());
    return 1;
}

// Tag and checksum are copied unchanged from the WOFF directory entry; data holds the table's
// uncompressed bytes.
struct Table {
    std::uint32_t tag, checksum;
    Bytes data;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return fail("usage: woff_unpack IN.woff OUT.otf");
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        return fail(std::string("cannot read ") + argv[1]);
    }
    const Bytes woff{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The WOFF header is 44 bytes. Each 20-byte directory entry holds tag, offset, compressed
    // length, original length and original checksum at +0, +4, +8, +12 and +16.
    constexpr std::size_t kHeader = 44, kEntry = 20;
    if (woff.size() < kHeader || get32(woff, 0) != 0x774F4646) {  // "wOFF"
        return fail("not a WOFF file");
    }
    const std::uint32_t flavor = get32(woff, 4);
    const std::uint16_t count = get16(woff, 12);
    // Confirming that the whole directory fits makes every get32 in the loop below stay inside the
    // buffer.
    if (count == 0 || kHeader + std::size_t{count} * kEntry > woff.size()) {
        return fail("bad table directory");
    }

    std::vector<Table> tables;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = kHeader + i * kEntry;
        const std::uint32_t offset = get32(woff, e + 4), comp = get32(woff, e + 8),
                            orig = get32(woff, e + 12);
        // The 64-bit sum keeps offset plus length from wrapping. Each original length is capped at
        // 64 MiB.
        if (std::uint64_t{offset} + comp > woff.size() || comp > orig || orig > (64u << 20)) {
            return fail("table outside the file");
        }
        Table t{get32(woff, e), get32(woff, e + 16), {}};
        // Equal lengths mean the table is stored uncompressed, so its bytes are copied as they
        // are.
        if (comp == orig) {
            t.data.assign(woff.begin() + offset, woff.begin() + offset + comp);
        } else {
            t.data.resize(orig);
            uLongf out_len = orig;
            // The inflated size must equal the declared original length exactly, or the table is
            // rejected.
            if (uncompress(t.data.data(), &out_len, woff.data() + offset, comp) != Z_OK || out_len != orig) {
                return fail("corrupt compressed table");
            }
        }
        tables.push_back(std::move(t));
    }

    // sfnt header: the binary-search fields follow from the table count.
    Bytes out;
    // pow2 becomes the largest power of two not above count. For count 11: pow2 8, log2 3,
    // searchRange 128, rangeShift 176 - 128 = 48.
    std::uint16_t pow2 = 1, log2 = 0;
    while (pow2 * 2 <= count) {
        pow2 = static_cast<std::uint16_t>(pow2 * 2);
        ++log2;
    }
    put32(out, flavor);
    put16(out, count);
    put16(out, static_cast<std::uint16_t>(pow2 * 16));
    put16(out, log2);
    put16(out, static_cast<std::uint16_t>(count * 16 - pow2 * 16));
    // Table data starts after the 12-byte sfnt header and one 16-byte record per table.
    std::uint32_t offset = 12 + 16u * count;
    for (const Table& t : tables) {
        put32(out, t.tag);
        put32(out, t.checksum);
        put32(out, offset);
        put32(out, static_cast<std::uint32_t>(t.data.size()));
        offset += (static_cast<std::uint32_t>(t.data.size()) + 3) & ~3u;
    }
    for (const Table& t : tables) {
        out.insert(out.end(), t.data.begin(), t.data.end());
        out.resize((out.size() + 3) & ~std::size_t{3}, 0);
    }

    std::ofstream dst(argv[2], std::ios::binary | std::ios::trunc);
    dst.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Checking the stream after writing catches both a failed open and a failed write.
    if (!dst) {
        return fail(std::string("cannot write ") + argv[2]);
    }
    return 0;
}
