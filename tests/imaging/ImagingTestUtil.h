/*
 * Deterministic pseudo-random byte buffers for the imaging tests: equal sizes and seeds always
 * give equal bytes.
 */
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/TestFiles.h"

inline std::vector<unsigned char> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = static_cast<unsigned char>(rng() & 0xFF);
    return v;
}
