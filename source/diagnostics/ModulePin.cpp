#include "ModulePin.h"

#if defined(_WIN32)
    #include "compat/WindowsApi.h"
#else
    #include <dlfcn.h>
#endif

namespace merlox
{

void keepThisModuleLoaded()
{
#if defined(_WIN32)
    // Pinned: FreeLibrary no longer unloads the module, however often the host calls it.
    HMODULE module = nullptr;
    GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                        reinterpret_cast<LPCWSTR> (&keepThisModuleLoaded), &module);
#else
    // Opening the library that is already loaded, without loading anything, marks it as never
    // to be unloaded; the handle is kept on purpose.
    Dl_info info{};
    if (dladdr (reinterpret_cast<void*> (&keepThisModuleLoaded), &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

} // namespace merlox
