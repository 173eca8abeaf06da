#pragma once

namespace merlox::analyze
{

// How many CPUs this process may run on: its CPU affinity where the system has one (a process
// pinned by taskset, a container's cpuset, a job object), otherwise the machine's count; at
// least 1.
int allowedCpuCount() noexcept;

} // namespace merlox::analyze
