#include "AllowedCpus.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
    #include <sched.h>
#elif defined(_WIN32)
    #include <bitset>
    #ifndef NOMINMAX
        #define NOMINMAX
    #endif
    #include <windows.h>
#endif

namespace merlox::analyze
{
namespace
{
int machineCpuCount() noexcept
{
    return std::max (1, (int) std::thread::hardware_concurrency());
}
} // namespace

int allowedCpuCount() noexcept
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return std::max (1, CPU_COUNT (&set));
#elif defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask (GetCurrentProcess(), &process, &system) != 0 && process != 0)
        return (int) std::bitset<sizeof (DWORD_PTR) * 8> (process).count();
#endif
    return machineCpuCount();
}

} // namespace merlox::analyze
