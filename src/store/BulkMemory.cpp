#include "store/BulkMemory.h"

#include <cstdlib>
#include <sys/mman.h>

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kHugePage = 2 << 20;
// From here on an array gets pages of its own.
constexpr size_t kOwnPages = 4 << 20;

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// A length that is a multiple of the huge page size is placed on a huge page
// boundary by the kernel, so every part of it can be a huge page.
void* MapPages(size_t bytes)
{
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    ::madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

}  // namespace

void* AllocateBulk(size_t bytes)
{
    if (bytes < kOwnPages) return std::malloc(bytes);
    return MapPages(RoundUp(bytes, kHugePage));
}

void FreeBulk(void* p, size_t bytes)
{
    if (!p) return;
    if (bytes < kOwnPages)
        std::free(p);
    else
        ::munmap(p, RoundUp(bytes, kHugePage));
}

void ReleaseUnusedBulk(void* p, size_t used, size_t bytes)
{
    if (!p || bytes < kOwnPages) return;
    // A huge page that is only partly used is split, and only its used part
    // stays resident.
    size_t keep = RoundUp(used, kPage), mapped = RoundUp(bytes, kHugePage);
    if (keep < mapped) ::madvise((char*)p + keep, mapped - keep, MADV_DONTNEED);
}

bool cBulkBuffer::Reserve(size_t bytes)
{
    if (data_ && bytes <= capacity_) return true;
    if (mapped_ && bytes >= kOwnPages) {
        // The pages already touched stay: a reload of a grown index faults in
        // only what it adds.
        size_t grown = RoundUp(bytes, kHugePage);
        void* p = ::mremap(data_, mapped_, grown, MREMAP_MAYMOVE);
        if (p != MAP_FAILED) {
            data_ = (char*)p;
            mapped_ = capacity_ = grown;
            ::madvise(p, grown, MADV_HUGEPAGE);
            return true;
        }
    }
    Release();
    if (bytes < kOwnPages) {
        data_ = (char*)std::malloc(bytes == 0 ? 1 : bytes);
        capacity_ = bytes;
    } else {
        mapped_ = RoundUp(bytes, kHugePage);
        data_ = (char*)MapPages(mapped_);
        capacity_ = mapped_;
    }
    if (!data_) {
        capacity_ = mapped_ = 0;
        return false;
    }
    return true;
}

void cBulkBuffer::Trim(size_t bytes)
{
    if (!data_ || bytes >= capacity_) return;
    if (mapped_ == 0) {
        if (char* p = (char*)std::realloc(data_, bytes == 0 ? 1 : bytes)) {
            data_ = p;
            capacity_ = bytes;
        }
        return;
    }
    size_t keep = RoundUp(bytes == 0 ? 1 : bytes, kPage);
    if (keep < mapped_ && ::munmap(data_ + keep, mapped_ - keep) == 0) mapped_ = capacity_ = keep;
}

void cBulkBuffer::Release()
{
    if (mapped_)
        ::munmap(data_, mapped_);
    else
        std::free(data_);
    data_ = nullptr;
    capacity_ = mapped_ = 0;
}
