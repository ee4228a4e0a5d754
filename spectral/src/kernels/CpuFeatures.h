// What the processor runs, for the kernels built twice.
#pragma once

namespace zospectral::detail
{
inline bool avx2_supported()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
} // namespace zospectral::detail
