#pragma once
// Where the console finds its files, and the single-key readers of conf/app.conf.

#include <cstdint>
#include <string>
#include <vector>

// Absolute path of the program's directory, also the working directory (empty when unknown:
// paths are then relative).
extern std::string str_Pwd;

// str_Pwd joined with the given relative path, one '/' between them.
std::string ProgramPath(const std::string& str_Relative);

// str_Pwd/conf/app.conf.
std::string ConfigFilePath();

// str_Pwd/conf/app.conf.prev: the text that conf/app.conf held before the last write that
// changed it.
std::string PreviousConfigFilePath();

// str_Pwd/conf/app.conf.good: the text conf/app.conf held at the last Start from the console's
// Start button that the server answered, the settings Orvanta last ran with.
std::string GoodConfigFilePath();

// Reads conf/app.conf afresh and gives the key's value as a decimal integer: 0 when the file
// cannot be read or parsed, the key is absent, or the value is not a whole 64-bit number.
std::int64_t ReadConfigInteger(const std::string& str_Key);
// The same for several keys, from one read of the file.
std::vector<std::int64_t> ReadConfigIntegers(const std::vector<std::string>& sli_Keys);

std::int64_t GetgRPCServiceDiscoverMode();
std::int64_t Get_etcdPort();
