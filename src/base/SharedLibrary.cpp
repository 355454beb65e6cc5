#include "base/SharedLibrary.h"

#include <dlfcn.h>

#include <vector>

namespace {

bool LoadSymbols(const char* p_Library, const std::vector<SharedSymbol>& sli_Symbols,
                 std::string& str_Error) {
    // Bound lazily: the library's own thousands of symbols are not looked up at load, only what
    // a call reaches (the symbols asked for are found here all the same).
    void* p_Handle = ::dlopen(p_Library, RTLD_LAZY | RTLD_LOCAL);
    if (p_Handle == nullptr) {
        const char* p_Reason = ::dlerror();
        str_Error = std::string("cannot load ") + p_Library + ": " +
                    (p_Reason != nullptr ? p_Reason : "unknown error");
        return false;
    }
    std::vector<void*> sli_Found;
    for (const SharedSymbol& obj_Symbol : sli_Symbols) {
        ::dlerror();
        void* p_Address = ::dlsym(p_Handle, obj_Symbol.p_Name);
        if (p_Address == nullptr) {
            str_Error = std::string("cannot load ") + p_Library + ": no " + obj_Symbol.p_Name;
            return false;
        }
        sli_Found.push_back(p_Address);
    }
    size_t i = 0;
    for (const SharedSymbol& obj_Symbol : sli_Symbols) {
        *obj_Symbol.p_Slot = sli_Found[i++];
    }
    return true;
}

}  // namespace

bool SharedLibrary::Load(std::string& str_Error) {
    std::call_once(obj_Once,
                   [this] { bl_Loaded = LoadSymbols(p_Library, sli_Symbols, str_LoadError); });
    if (!bl_Loaded) {
        str_Error = str_LoadError;
    }
    return bl_Loaded;
}
