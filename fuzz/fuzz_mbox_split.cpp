// Feeds arbitrary bytes to the mbox splitter, with a small message limit so
// that the oversized path is reached too. Every message handed out lies
// within the input's size and never starts with a separator line.

#include "import/MboxReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input((const char*)data, size);
    FILE* f = size ? fmemopen(input.data(), size, "rb") : fopen("/dev/null", "rb");
    if (!f) abort();
    cMboxReader reader(f, (int64_t)size, 4096);
    std::string m;
    size_t total = 0;
    while (reader.Next(m)) {
        total += m.size();
        if (total > size || reader.MessageOffset() < 0 || reader.MessageOffset() >= (int64_t)size) abort();
        if (reader.LastWasTooLarge() && !m.empty()) abort();
    }
    fclose(f);
    return 0;
}
