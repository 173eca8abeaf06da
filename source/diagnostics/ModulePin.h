#pragma once

namespace merlox
{

// Keeps the library that holds this code loaded until the process ends, whatever the host
// unloads later. For a thread of the plug-in that could not be joined before the plug-in's last
// instance went: once the host unloaded the library, that thread would run unmapped code.
// Harmless in a program that has the code built in. Safe to call more than once.
void keepThisModuleLoaded();

} // namespace merlox
