/*
 * Builds the paths of the configuration files from the shared str_Pwd and reads integer settings
 * out of conf/app.conf. The single-key readers all go through ReadConfigIntegers, which keeps
 * nothing between calls. A result of 0 can mean a real 0 or a failure, and callers cannot tell
 * which.
 */
#include "config/ConfigFile.h"

#include <algorithm>

#include "base/FileText.h"
#include "base/Numeric.h"
#include "config/IniDocument.h"
#include "config/SettingsRegistry.h"

std::string str_Pwd;

std::string ProgramPath(const std::string& str_Relative) {
    if (str_Pwd.empty()) {
        return str_Relative;
    }
    // A program directory of "/" gives "/conf/app.conf", not "//conf/app.conf".
    if (str_Pwd.back() == '/') {
        return str_Pwd + str_Relative;
    }
    return str_Pwd + "/" + str_Relative;
}

std::string ConfigFilePath() {
    return ProgramPath("conf/app.conf");
}

std::string PreviousConfigFilePath() {
    return ProgramPath("conf/app.conf.prev");
}

std::string GoodConfigFilePath() {
    return ProgramPath("conf/app.conf.good");
}

std::vector<std::int64_t> ReadConfigIntegers(const std::vector<std::string>& sli_Keys) {
    // Filled with zeros first, so every early return still has one entry per key;
    // ReadConfigInteger relies on that when it takes element 0.
    std::vector<std::int64_t> sli_Values(sli_Keys.size(), 0);
    std::string str_Text;
    std::string str_Error;
    if (!ReadWholeFile(ConfigFilePath(), str_Text, str_Error)) {
        return sli_Values;
    }
    // One pass that holds only these keys, however long the file.
    const auto map_Values = ParseIniKeys(
        str_Text,
        [&sli_Keys](std::string_view str_Key) {
            return std::find(sli_Keys.begin(), sli_Keys.end(), str_Key) != sli_Keys.end();
        },
        &str_Error);
    if (!str_Error.empty()) {
        return sli_Values;  // a bad line anywhere gives 0, even for a key above it
    }
    for (size_t i = 0; i < sli_Keys.size(); ++i) {
        if (auto it = map_Values.find(sli_Keys[i]); it != map_Values.end()) {
            sli_Values[i] = StrToInt(it->second);
        }
    }
    return sli_Values;
}

std::int64_t ReadConfigInteger(const std::string& str_Key) {
    return ReadConfigIntegers({str_Key})[0];
}

std::int64_t GetgRPCServiceDiscoverMode() {
    return ReadConfigInteger(Key("gRPCServiceDiscover"));
}

std::int64_t Get_etcdPort() {
    return ReadConfigInteger(Key("etcdClientPort"));
}
