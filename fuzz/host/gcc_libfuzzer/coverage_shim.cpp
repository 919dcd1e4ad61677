// GCC calls __sanitizer_cov_trace_pc at every basic block; libFuzzer counts coverage in inline 8-bit
// counters. Each caller's address is hashed into a table of counters registered with libFuzzer.
// This file itself is built without coverage instrumentation.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* begin, uint8_t* end);
extern "C" void __sanitizer_cov_pcs_init(const uintptr_t* begin, const uintptr_t* end);

namespace {

constexpr std::size_t bits = 18;
constexpr std::size_t size = std::size_t(1) << bits;
alignas(64) uint8_t counters[size];
uintptr_t pcs[2 * size];  // libFuzzer wants one (pc, flags) pair per counter

__attribute__((constructor)) void registerCounters() {
    for (std::size_t i = 0; i < size; ++i) {
        pcs[2 * i] = i + 1;
        pcs[2 * i + 1] = 0;
    }
    __sanitizer_cov_8bit_counters_init(counters, counters + size);
    __sanitizer_cov_pcs_init(pcs, pcs + 2 * size);
}

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    ++counters[(pc * 0x9E3779B97F4A7C15ull) >> (64 - bits)];
}

// GCC also traces floating-point comparisons, which libFuzzer has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
