#pragma once
// Outlook Express 5 store files written byte by byte for the tests: the
// header, tree nodes, records and chained text blocks, damaged where a test
// asks for it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Writes a .dbx file: a header holding the root node's offset (48) and the
// item count (196), then nodes, records and text blocks where asked.
struct cDbxWriter {
    std::string Bytes = std::string(0x200, '\0');

    void Put32(int64_t at, int64_t v)
    {
        if ((size_t)at + 4 > Bytes.size()) Bytes.resize((size_t)at + 4, '\0');
        for (int i = 0; i < 4; ++i) Bytes[(size_t)at + i] = (char)((uint64_t)v >> (8 * i));
    }
    int64_t Reserve(size_t n)
    {
        int64_t at = (int64_t)Bytes.size();
        Bytes.resize(Bytes.size() + n, '\0');
        return at;
    }
    void Header(int64_t root, int32_t count)
    {
        Put32(48, root);
        Put32(196, count);
    }
    // entries: type and either an inline value (type >= 128) or bytes put
    // into the data area.
    struct cEntry {
        int Type;
        uint32_t Value;
        std::string Data;
    };
    int64_t Record(const std::vector<cEntry>& entries, int64_t ownOffset = -1)
    {
        std::string index, data;
        for (const cEntry& e : entries) {
            uint32_t v = e.Type >= 128 ? e.Value : (uint32_t)data.size();
            if (e.Type < 128) data += e.Data;
            index += (char)e.Type;
            index += (char)(v & 0xFF);
            index += (char)((v >> 8) & 0xFF);
            index += (char)((v >> 16) & 0xFF);
        }
        int64_t at = Reserve(12 + index.size() + data.size());
        Put32(at, ownOffset < 0 ? at : ownOffset);
        Put32(at + 4, (int64_t)(index.size() + data.size()));
        Bytes[(size_t)at + 10] = (char)entries.size();
        Bytes.replace((size_t)at + 12, index.size() + data.size(), index + data);
        return at;
    }
    int64_t Node(const std::vector<std::pair<int64_t, int64_t>>& entries, int64_t linkA = 0, int64_t linkB = 0)
    {
        int64_t at = Reserve(24 + 12 * entries.size());
        Put32(at, at);
        Put32(at + 8, linkA);
        Put32(at + 12, linkB);
        Put32(at + 16, (int64_t)entries.size() << 8);
        for (size_t k = 0; k < entries.size(); ++k) {
            Put32(at + 24 + 12 * (int64_t)k, entries[k].first);
            Put32(at + 28 + 12 * (int64_t)k, entries[k].second);
        }
        return at;
    }
    // The text in blocks of at most 512 bytes; the block numbered badBlock
    // (from 0) carries a wrong own offset.
    int64_t Text(const std::string& text, int badBlock = -1)
    {
        std::vector<int64_t> blocks;
        for (size_t i = 0; i == 0 || i < text.size(); i += 512) blocks.push_back(Reserve(528));
        for (size_t b = 0; b < blocks.size(); ++b) {
            std::string part = text.substr(b * 512, 512);
            Put32(blocks[b], (int)b == badBlock ? blocks[b] + 4 : blocks[b]);
            Put32(blocks[b] + 8, (int64_t)part.size());
            Put32(blocks[b] + 12, b + 1 < blocks.size() ? blocks[b + 1] : 0);
            Bytes.replace((size_t)blocks[b] + 16, part.size(), part);
        }
        return blocks[0];
    }
};

inline std::string Cstr(const std::string& s) { return s + std::string(1, '\0'); }

inline int64_t FolderRecord(cDbxWriter& w, int id, int parent, const std::string& name, const std::string& file)
{
    std::vector<cDbxWriter::cEntry> e = {{128, (uint32_t)id, ""}, {129, (uint32_t)parent, ""}, {2, 0, Cstr(name)}};
    if (!file.empty()) e.push_back({3, 0, Cstr(file)});
    else e.push_back({6, 0, Cstr("")});
    return w.Record(e);
}

// A folder file holding the messages, each with its flags.
inline std::string FolderFile(const std::vector<std::pair<std::string, uint32_t>>& messages, int badBlockOfFirst = -1)
{
    cDbxWriter w;
    std::vector<std::pair<int64_t, int64_t>> entries;
    bool first = true;
    for (const auto& [text, flags] : messages) {
        int64_t t = w.Text(text, first ? badBlockOfFirst : -1);
        first = false;
        entries.push_back({w.Record({{129, flags, ""}, {132, (uint32_t)t, ""}}), 0});
    }
    // A record whose own offset is wrong is no record.
    int64_t stray = w.Record({{132, 0, ""}}, 12345);
    entries.push_back({stray, 0});
    int64_t node = w.Node(entries);
    w.Header(node, (int32_t)messages.size());
    return w.Bytes;
}

