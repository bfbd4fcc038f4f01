// The record file reader against files written here byte by byte, sound
// and damaged, with and without a password.

#include "records/QDB.h"
#include "records/QDBFormat.h"

#include "base/Files.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Writes v as four little-endian bytes. The cast to uint32_t turns a negative value such as -5
// into FB FF FF FF, which the damaged-length cases rely on.
std::string Le32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = (char)((uint32_t)v >> (8 * i));
    return s;
}

// Builds raw bytes from ints, so that zeros and values above 0x7F need no escapes in string
// literals.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b) s += (char)c;
    return s;
}

// The cipher as the format describes it, written out again on the test side
// so that the files here do not come from the code under test.
void Encipher(std::string& section, const std::string& password)
{
    // The key is the 20-byte SHA-1 digest read as five little-endian words, all XORed together.
    cSha1Digest d = Sha1(password);
    uint32_t key = 0;
    for (int w = 0; w < 5; ++w)
        key ^= (uint32_t)d[4 * w] | (uint32_t)d[4 * w + 1] << 8 | (uint32_t)d[4 * w + 2] << 16 |
               (uint32_t)d[4 * w + 3] << 24;
    // The section is cut into blocks of 524288 bytes. Each block restarts the generator from the
    // key, so a block's key stream does not depend on the blocks before it.
    for (size_t block = 0; block < section.size(); block += 524288) {
        uint32_t state = key;
        size_t end = std::min(section.size(), block + 524288), i = block;
        // For whole words, each step of the linear congruential generator (wrapping modulo 2^32)
        // XORs its four bytes, lowest first, into the next four bytes.
        for (; i + 4 <= end; i += 4) {
            state = state * 1664525u + 1013904223u;
            for (int k = 0; k < 4; ++k) section[i + k] = (char)((unsigned char)section[i + k] ^ (state >> (8 * k)));
        }
        // Each of the one to three bytes left at a block's end takes a fresh step of its own and
        // uses only that step's low byte.
        for (; i < end; ++i) {
            state = state * 1664525u + 1013904223u;
            section[i] = (char)((unsigned char)section[i] ^ (state & 0xFF));
        }
    }
}

// Stored goes into the data section as it is, compressed or not. Flags is copied into the index
// unchanged; the tests use 1 for administrative keys and 2 for compressed items.
struct cItem {
    std::string Key;
    std::string Stored;  // as it stands in the data section
    int32_t Flags = 0;
};

// A container: items in the order given (a writer gives the administrative
// ones first, each group from the last key to the first).
struct cQDBFile {
    std::vector<cItem> Items;
    std::string Password;
    bool Protected = false;
    std::string IndexTail;  // bytes after the entries, inside the index section

    std::string Data() const
    {
        std::string d;
        for (const cItem& i : Items) d += i.Stored;
        return d;
    }
    std::string Index() const
    {
        // The index holds a four-byte count, then for each item its key, a zero byte, and then
        // offset, size and flags as four-byte numbers. Offsets run from 0 in item order: items
        // "third" and "first" get offsets 0 and 5.
        std::string x = Le32((int32_t)Items.size());
        int32_t offset = 0;
        for (const cItem& i : Items) {
            x += i.Key + std::string(1, '\0') + Le32(offset) + Le32((int32_t)i.Stored.size()) + Le32(i.Flags);
            offset += (int32_t)i.Stored.size();
        }
        return x + IndexTail;
    }
    std::string Bytes() const
    {
        // The layout is "QDB" with its terminating zero, then optionally "QPW", its zero and the
        // 20-byte password check, then the data length and data, then "QIX", its zero, the index
        // length and the index. The data and the index are enciphered separately, each from the
        // start of the key stream.
        std::string data = Data(), index = Index();
        std::string out = std::string("QDB", 4);
        if (Protected) {
            cSha1Digest check = QDBPasswordCheck(Password);
            out += std::string("QPW", 4) + std::string(check.begin(), check.end());
            Encipher(data, Password);
            Encipher(index, Password);
        }
        return out + Le32((int32_t)data.size()) + data + std::string("QIX", 4) + Le32((int32_t)index.size()) + index;
    }
};

// One compressed item from raw text: chunks stored as they are (0x80).
std::string StoredChunks(const std::string& raw)
{
    // Each chunk holds at most 30000 raw bytes behind the 0x80 marker and is preceded by its body
    // length as two little-endian bytes. For example, "ay" becomes 03 00 80 'a' 'y'.
    std::string s;
    for (size_t i = 0; i < raw.size(); i += 30000) {
        std::string body = "\x80" + raw.substr(i, 30000);
        s += Bytes({(int)(body.size() & 0xFF), (int)(body.size() >> 8)}) + body;
    }
    return s;
}

// Points TMPDIR at a private directory, so that the scratch files the reader writes can be counted
// there. Unsetting TMPDIR on destruction does not bring back any earlier value.
struct cQDBHome {
    cTempDir dir;
    cTempDir tmp;
    cQDBHome() { ::setenv("TMPDIR", ExcludeTrailingSlash(tmp.Path()).c_str(), 1); }
    ~cQDBHome() { ::unsetenv("TMPDIR"); }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        WriteTestFile(dir / name, bytes);
        return dir / name;
    }
    size_t ScratchFiles() const { return ListDirectory(tmp.Path()).size(); }
};

// Reads each item by moving to it and then fetching it, paired with its key as "key=value", so
// that order and contents are checked together.
std::vector<std::string> ReadAll(TQDB& db)
{
    std::vector<std::string> out;
    for (int i = 0; i < db.ItemCount(); ++i) {
        db.GoToItem(i);
        std::string item;
        db.GetItem(item);
        out.push_back(db.ItemKey(i) + "=" + item);
    }
    return out;
}

// A chunk body of n runs of 4111 letters "A", the longest a run may be.
std::string RunsOf4111(int n)
{
    // n = 7 expands to 28777 bytes, within 32768; n = 8 expands to 32888, beyond it.
    std::string body = Bytes({0x00, 0xFF, 0xFF});
    for (int i = 0; i < n; ++i) body += Bytes({0x00, 0x0F, 0xFF, 0x41});
    return body;
}

TEST(QDBFormat, Sha1AndChunkExpansion)
{
    cSha1Digest abc = Sha1("abc");  // the published test vector
    EXPECT_EQ(abc[0], 0xa9);
    EXPECT_EQ(abc[19], 0x9d);

    struct {
        const char* Name;
        std::string Body;
        bool Ok;
        std::string Expanded;
    } cases[] = {
        {"run of one byte", Bytes({0x00, 0x80, 0x00, 0x00, 0x00, 0x15, 0x41}), true, std::string(37, 'A')},
        {"overlapping copy", Bytes({0x00, 0x40, 0x00, 0x61, 0x00, 0x12}), true, "aaaaaa"},
        {"stored", "\x80hello", true, "hello"},
        {"shorter than two bytes", "\x05", true, ""},
        {"literals across two control words",
         Bytes({0x00, 0x00, 0x00}) + "0123456789abcdef" + Bytes({0x00, 0x00}) + "g", true, "0123456789abcdefg"},
        {"copy before the chunk's start", Bytes({0x00, 0x40, 0x00, 0x61, 0x00, 0x22}), false, ""},
        {"copy cut short", Bytes({0x00, 0x80, 0x00, 0x00}), false, ""},
        {"runs past the chunk's limit of 32768 bytes", RunsOf4111(8), false, ""},
        {"runs up to the limit", RunsOf4111(7), true, std::string(7 * 4111, 'A')},
    };
    // For failing bodies only the result is checked; their output is not compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string out;
        EXPECT_EQ(QDBExpandChunk(c.Body, out), c.Ok);
        if (c.Ok) {
            EXPECT_EQ(out, c.Expanded);
        }
    }
}

TEST(QDB, VisitsItemsInKeyOrderExpandingCompressedOnes)
{
    cQDBHome h;
    cQDBFile f;
    // The items are written out of key order, with the administrative key first. Only the four
    // ordinary keys are expected back, with "A" sorted before "a" because QDBCaseSensitive is set.
    f.Items = {{"QDBCaseSensitive", "\x01", 1},
               {"c", "third", 0},
               {"b", StoredChunks("second, compressed"), 2},
               {"a", "first", 0},
               {"A", "upper", 0}};
    TQDB db;
    db.SetFileName(h.Write("box.sqx", f.Bytes()));
    EXPECT_TRUE(db.CaseSensitive());
    EXPECT_EQ(ReadAll(db), (std::vector<std::string>{"A=upper", "a=first", "b=second, compressed", "c=third"}));
    // An open reader keeps two scratch files in TMPDIR, and Close removes them. After Close, every
    // access throws EQDBNoFile.
    EXPECT_EQ(h.ScratchFiles(), 2u);
    db.Close();
    EXPECT_EQ(h.ScratchFiles(), 0u);
    std::string item;
    EXPECT_THROW(db.GetItem(item), EQDBNoFile);
    EXPECT_THROW(db.GoToItem(0), EQDBNoFile);
}

TEST(QDB, EmptyContainerAndPathsWithoutExtension)
{
    cQDBHome h;
    cQDBFile f;
    f.IndexTail = std::string(1, '\0');  // a writer's stray zero after the count
    h.Write("empty.QDB", f.Bytes());
    TQDB db;
    // The path has no extension. The reader finds empty.QDB and reports that full name.
    db.SetFileName(h.dir / "empty");
    EXPECT_EQ(db.FileName(), h.dir / "empty.QDB");
    EXPECT_EQ(db.ItemCount(), 0);
    EXPECT_FALSE(db.CaseSensitive());
    // With zero items even index 0 is refused, and the exception is EQDBNoData, not
    // EQDBOutOfBounds.
    EXPECT_THROW(db.GoToItem(0), EQDBNoData);
    std::string item;
    EXPECT_THROW(db.GetItem(item), EQDBNoData);
}

TEST(QDB, PasswordCheckAndCipherBlocks)
{
    cQDBHome h;
    cQDBFile f;
    f.Protected = true;
    f.Password = "s3cret";
    // A data section larger than one cipher block by one word and three
    // bytes: they are a block of their own, enciphered from the key again.
    // (With a single byte over, both readings agree: the generator's low
    // byte repeats every 256 steps.)
    std::string big(524288 + 7 - 4, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 7);
    f.Items = {{"z", "last", 0}, {"m", big, 0}};
    const std::string path = h.Write("locked.sqx", f.Bytes());

    int asked = 0;
    // A password differing only in case and an empty password are both refused. The handler is
    // asked once per attempt, so it is asked twice in all.
    for (const char* wrong : {"S3cret", ""}) {
        TQDB db;
        db.OnDemandPassword = [&](std::string& pw) {
            ++asked;
            pw = wrong;
            return true;
        };
        try {
            db.SetFileName(path);
            ADD_FAILURE() << "opened with " << wrong;
        } catch (const EQDBInvalidPW& e) {
            EXPECT_STREQ(e.what(), "The password you have provided is invalid");
        }
        EXPECT_EQ(h.ScratchFiles(), 0u);  // refused before anything was written
        EXPECT_EQ(db.ItemCount(), 0);
    }
    EXPECT_EQ(asked, 2);
    TQDB none;  // no handler: an empty password
    EXPECT_THROW(none.SetFileName(path), EQDBInvalidPW);

    TQDB db;
    db.OnDemandPassword = [](std::string& pw) {
        pw = "s3cret";
        return true;
    };
    db.SetFileName(path);
    ASSERT_EQ(db.ItemCount(), 2);
    std::string item;
    // Index 0 is "m" because items are listed in key order, even though "m" was written second.
    db.GoToItem(0);
    db.GetItem(item);
    EXPECT_TRUE(item == big) << "the data section's last block was deciphered wrongly";
    db.GoToItem(1);
    db.GetItem(item);
    EXPECT_EQ(item, "last");
    EXPECT_THROW(db.GoToItem(2), EQDBOutOfBounds);
    EXPECT_THROW(db.GoToItem(-1), EQDBOutOfBounds);
}

// Damaged and hostile files: each is refused with its fixed message, no
// scratch file stays behind and the reader has no file afterwards.
TEST(QDB, DamagedFilesAreRefused)
{
    cQDBHome h;
    cQDBFile good;
    good.Items = {{"b", "bee", 0}, {"a", StoredChunks("ay"), 2}};
    const std::string sound = good.Bytes();
    // dataLengthAt skips the four-byte "QDB" magic. indexAt skips the magic, the data length, the
    // data, the "QIX" magic and the index length, landing on the item count.
    const size_t dataLengthAt = 4, indexAt = 8 + good.Data().size() + 8;

    // Overwrites bytes inside a copy of the sound file, keeping its length.
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string s = sound;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    auto withItems = [&](std::vector<cItem> items) {
        cQDBFile f;
        f.Items = std::move(items);
        return f.Bytes();
    };
    const std::string invalid = "is not a valid QDB file";
    // indexAt + 4 skips the count and + 2 skips the key "b" with its zero, landing on the first
    // entry's offset. Four bytes further on lies its size.
    struct {
        const char* Name;
        std::string Bytes;
        bool OnOpen;  // refused when opening, else when reading the item
        const char* Says;
    } cases[] = {
        {"bad magic", "QDX" + sound.substr(3), true, "is not a valid QDB file"},
        {"empty file", "", true, "is not a valid QDB file"},
        {"cut inside the data section", sound.substr(0, 12), true, "is not a valid QDB file"},
        {"data length beyond the file", patched(dataLengthAt, Le32(1 << 30)), true, "is not a valid QDB file"},
        {"negative data length", patched(dataLengthAt, Le32(-5)), true, "is not a valid QDB file"},
        {"index magic missing", patched(indexAt - 8, "QIY"), true, "is not a valid QDB file"},
        {"count beyond the index", patched(indexAt, Le32(1000000)), true, "is not a valid QDB file"},
        {"negative count", patched(indexAt, Le32(-1)), true, "is not a valid QDB file"},
        {"item beyond the data section", patched(indexAt + 4 + 2, Le32(100)), true, "is not a valid QDB file"},
        {"negative item size", patched(indexAt + 4 + 2 + 4, Le32(-1)), true, "is not a valid QDB file"},
        {"key without its zero", withItems({{std::string(300, 'k'), "x", 0}}), true, "is not a valid QDB file"},
        {"duplicate administrative key", withItems({{"Q", "1", 1}, {"Q", "2", 1}}), true, "is not a valid QDB file"},
        {"chunk longer than the item", withItems({{"a", Bytes({0x40, 0x00}) + "\x80" + "ab", 2}}), false, invalid.c_str()},
        {"chunk length cut", withItems({{"a", "\x03", 2}}), false, invalid.c_str()},
        {"copy reaching before the chunk",
         withItems({{"a", Bytes({0x06, 0x00, 0x00, 0x40, 0x00, 0x61, 0x00, 0x22}), 2}}), false, invalid.c_str()},
    };
    // Every case overwrites the same file name, so no earlier case's file is left to be read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = h.Write("damaged.sqx", c.Bytes);
        TQDB db;
        try {
            db.SetFileName(path);
            // Opening may succeed only in the cases that are refused when the item is read.
            EXPECT_FALSE(c.OnOpen);
            db.GoToItem(0);
            std::string item;
            db.GetItem(item);
            ADD_FAILURE() << "read";
        } catch (const EQDBError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            if (c.OnOpen) {
                // Refusals at open time must be file or index errors, must leave no items and must
                // leave no scratch files.
                EXPECT_TRUE(dynamic_cast<const EQDBFileError*>(&e) || dynamic_cast<const EQDBIndexError*>(&e));
                EXPECT_EQ(db.ItemCount(), 0);
                EXPECT_EQ(h.ScratchFiles(), 0u);
            }
        }
    }

    TQDB db;
    try {
        db.SetFileName(h.dir / "missing.sqx");
        ADD_FAILURE();
    } catch (const EQDBFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Could not find the file " + h.dir / "missing.sqx");
    }
}

}  // namespace
