#pragma once
// Counting replacements of the global allocation functions, for a test that checks a path
// allocates nothing. Include it in exactly one source file of a test program (it defines the
// replacements); AllocationCount() is then every allocation the program has made so far.
#include <atomic>
#include <cstdlib>
#include <new>

namespace testsupport {
inline std::atomic<long> g_allocations{0};
inline long AllocationCount() { return g_allocations.load(); }
}  // namespace testsupport

void* operator new(std::size_t size) {
    ++testsupport::g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
