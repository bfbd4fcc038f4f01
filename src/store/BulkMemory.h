#pragma once
// Memory for the few large arrays of a loaded mailbox (its header records,
// their order and the buffer of their texts), which run to tens or hundreds
// of megabytes for a large mailbox and are filled in one pass right after
// they are allocated. Below a few megabytes they come from the ordinary heap;
// above, from pages of their own that the kernel may back with huge pages, so
// filling them takes a few hundred page faults instead of one per 4 KB. They
// go back to the system the moment they are freed.

#include <cstddef>
#include <new>

// bytes > 0. nullptr when the memory cannot be had.
void* AllocateBulk(size_t bytes);
// p came from AllocateBulk(bytes) (or is nullptr).
void FreeBulk(void* p, size_t bytes);
// Gives the memory of p beyond its first used bytes back to the system while
// p stays allocated: that part reads as zeros when it is used again. Nothing
// for a block from the ordinary heap.
void ReleaseUnusedBulk(void* p, size_t used, size_t bytes);

// One buffer of bytes. Reserve does not keep the contents; Trim keeps the
// first bytes and gives the rest back.
class cBulkBuffer {
public:
    cBulkBuffer() = default;
    ~cBulkBuffer() { Release(); }
    cBulkBuffer(const cBulkBuffer&) = delete;
    cBulkBuffer& operator=(const cBulkBuffer&) = delete;

    char* Data() const { return data_; }
    size_t Capacity() const { return capacity_; }
    // At least bytes of room (contents undefined); false when out of memory.
    bool Reserve(size_t bytes);
    // Keeps the first bytes and gives back what lies beyond. Pages of its
    // own stay where they are; a block from the heap may move (Data()).
    void Trim(size_t bytes);
    void Release();

private:
    char* data_ = nullptr;
    size_t capacity_ = 0;  // usable bytes
    size_t mapped_ = 0;    // bytes of pages of its own; 0: from the heap
};

// For std::vector<T, cBulkAllocator<T>>.
template <typename T>
struct cBulkAllocator {
    using value_type = T;
    cBulkAllocator() = default;
    template <typename U>
    cBulkAllocator(const cBulkAllocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        if (n > (size_t)-1 / sizeof(T)) throw std::bad_array_new_length();
        void* p = AllocateBulk(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept { FreeBulk(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const cBulkAllocator<U>&) const noexcept { return true; }
};
