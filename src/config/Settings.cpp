#include "config/Settings.h"

std::unordered_map<std::string, std::string> map_Settings;
std::string str_sFlowSR;

std::string GetSetting(const std::string& str_Key) {
    auto it = map_Settings.find(str_Key);
    return it == map_Settings.end() ? std::string() : it->second;
}

void GetSettings() {}
void Resettings() {}
bool AddUpdateItem() {
    return false;
}
bool WriteSetting() {
    return false;
}
