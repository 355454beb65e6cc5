#include "config/ConfigFile.h"

#include "config/IniDocument.h"
#include "config/Numeric.h"

std::string str_Pwd;

std::string ProgramPath(const std::string& str_Relative) {
    if (str_Pwd.empty()) {
        return str_Relative;
    }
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

std::int64_t ReadConfigInteger(const std::string& str_Key) {
    IniDocument obj_Doc;
    std::string str_Error;
    if (!LoadIniDocument(obj_Doc, ConfigFilePath(), str_Error)) {
        return 0;
    }
    auto str_Value = LookupValue(obj_Doc, str_Key);
    if (!str_Value) {
        return 0;
    }
    return StrToInt(*str_Value);
}

std::int64_t GetgRPCServiceDiscoverMode() {
    return ReadConfigInteger("gRPCServiceDiscover");
}

std::int64_t Get_etcdPort() {
    return ReadConfigInteger("etcdClientPort");
}
