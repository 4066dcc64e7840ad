#pragma once

// On x86-64, library code built for AVX that returns without clearing the
// upper halves of the vector registers (Qt 6.4's seeded string hashing, used
// by every QHash<QString> operation, does) makes every later SSE instruction
// pay a state-transition penalty until they are cleared: the simulator's
// geometry measured 10 to 16 times slower. ClearUpperVectorState clears them;
// it costs about one cycle and does nothing on processors without AVX.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx"))) inline void ClearUpperVectorStateAvx() {
    __builtin_ia32_vzeroupper();
}

inline void ClearUpperVectorState() {
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ClearUpperVectorStateAvx();
}
#else
inline void ClearUpperVectorState() {}
#endif
