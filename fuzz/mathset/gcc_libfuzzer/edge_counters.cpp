// GCC reports every basic block through __sanitizer_cov_trace_pc; libFuzzer learns coverage from
// 8-bit counters. Each calling address is hashed into a fixed table of counters that is registered
// with libFuzzer before it starts. This file is not instrumented itself.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

namespace {

constexpr unsigned kBits = 17;
constexpr std::size_t kCount = std::size_t{1} << kBits;
alignas(64) std::uint8_t counters[kCount];
std::uintptr_t pc_table[2 * kCount];  // (pc, flags) per counter, as libFuzzer expects

__attribute__((constructor)) void register_counters() {
    for (std::size_t i = 0; i < kCount; ++i) {
        pc_table[2 * i] = i + 1;
        pc_table[2 * i + 1] = 0;
    }
    __sanitizer_cov_8bit_counters_init(counters, counters + kCount);
    __sanitizer_cov_pcs_init(pc_table, pc_table + 2 * kCount);
}

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
    auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    std::uint8_t& c = counters[(pc * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
    if (c != 0xFF) {
        ++c;
    }
}
