#pragma once

namespace merlox::test
{
// The child process of the unload test (UnloadProbe.cpp); returns its exit status.
int runUnloadProbe();
} // namespace merlox::test
