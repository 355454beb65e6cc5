#pragma once
// A shared library loaded when it is first needed rather than at program start. The database
// client and the TLS library serve only the setup's checks: loaded at start, they would cost
// every run a millisecond or more before the first frame.

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

// One function of the library and where its address goes, e.g. {"mysql_init", &fn_Init}.
struct SharedSymbol {
    const char* p_Name;
    void** p_Slot;

    template <typename F>
    SharedSymbol(const char* p_Name, F** p_Function)
        : p_Name(p_Name), p_Slot(reinterpret_cast<void**>(p_Function)) {}
};

// A library (by its file name, e.g. "libmariadb.so.3") and the functions a module takes from
// it, loaded at the first Load, once per run and from any thread. It stays loaded.
class SharedLibrary {
  public:
    SharedLibrary(const char* p_Library, std::initializer_list<SharedSymbol> sli_Symbols)
        : p_Library(p_Library), sli_Symbols(sli_Symbols) {}

    // True when every slot is filled; otherwise false, str_Error naming the library and the
    // reason, and no slot filled.
    bool Load(std::string& str_Error);

  private:
    const char* p_Library;
    std::vector<SharedSymbol> sli_Symbols;
    std::once_flag obj_Once;
    bool bl_Loaded = false;
    std::string str_LoadError;
};
