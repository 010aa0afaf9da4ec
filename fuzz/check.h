// The fuzz targets' assertion: a broken promise of the code under test is reported as a crash,
// so libFuzzer keeps the input that shows it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

inline void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "harvora fuzz: broken promise: %s\n", what);
        std::abort();
    }
}

}  // namespace Fuzz
