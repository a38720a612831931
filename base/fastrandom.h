#pragma once
// A small fast random generator for simulations: xoshiro256++ with its state
// spread from the seed by splitmix64. A standard uniform random bit
// generator (usable with the <random> distributions); the same seed gives the
// same sequence on every platform.
#include <bit>
#include <cstdint>

namespace base {

class FastRandom {
public:
    using result_type = uint64_t;
    explicit FastRandom(uint64_t seed = 1)
    {
        for (uint64_t &word : state_) {
            uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return ~result_type{0}; }
    result_type operator()()
    {
        const uint64_t result = std::rotl(state_[0] + state_[3], 23) + state_[0];
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = std::rotl(state_[3], 45);
        return result;
    }
    // Uniform in [0, 1) with 53 bits.
    double uniform() { return static_cast<double>((*this)() >> 11) * 0x1.0p-53; }

private:
    uint64_t state_[4] = {};
};

} // namespace base
