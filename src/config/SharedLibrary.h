#pragma once
// A shared library loaded when it is first needed rather than at program start. The database
// client and the TLS library serve only the setup's checks: loaded at start, they would cost
// every run a millisecond or more before the first frame.

#include <initializer_list>
#include <string>

// One function of the library and where its address goes, e.g. {"mysql_init", &fn_Init}.
struct SharedSymbol {
    const char* p_Name;
    void** p_Slot;

    template <typename F>
    SharedSymbol(const char* p_Name, F** p_Function)
        : p_Name(p_Name), p_Slot(reinterpret_cast<void**>(p_Function)) {}
};

// Loads the library by its file name (e.g. "libmariadb.so.3"; it stays loaded for the rest of
// the run) and fills every slot. On failure returns false with str_Error naming the library
// and the reason, and fills nothing.
bool LoadSharedLibrary(const char* p_Library, std::initializer_list<SharedSymbol> sli_Symbols,
                       std::string& str_Error);
