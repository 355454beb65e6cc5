#include "setup/ConfigCheck.h"

#include "config/ConfigFile.h"
#include "config/FileText.h"
#include "config/IniDocument.h"
#include "config/Numeric.h"
#include "config/Settings.h"
#include "config/Upgrade.h"
#include "rpc/Lrpc.h"
#include "setup/ConfigRestore.h"
#include "setup/Pages.h"
#include "setup/PortChecks.h"
#include "setup/ServiceChecks.h"

namespace {

void Problem(const CheckSink& fn_Sink, const std::string& str_Keys, const std::string& str_Why) {
    fn_Sink({true, str_Keys + ": " + str_Why});
}

// The values the pages would refuse, in the loader's order of the keys.
void CheckRanges(const SettingsMap& map_Values, const CheckSink& fn_Sink) {
    for (const SettingRow* p_Row : a_LoadedRows) {
        std::optional<Bounds> obj_Bounds = p_Row->obj_Bounds;
        std::string str_Message = RangeMessageOf(p_Row->str_Key);
        if (!obj_Bounds || str_Message.empty()) {
            continue;
        }
        if (!CheckRange(ValueIn(map_Values, p_Row->str_Key), obj_Bounds->i_Min,
                        obj_Bounds->i_Max)) {
            Problem(fn_Sink, std::string(p_Row->str_Key), str_Message);
        }
    }
}

// The settings that differ from those Orvanta last ran with, as a note: a change is no problem,
// but before a start the operator may want to know which ones -restore would put back. A .good
// that cannot be read gives no note.
void NoteGoodDifferences(std::string_view str_Text, const CheckSink& fn_Sink) {
    std::string str_Good;
    std::time_t t_Kept = 0;
    std::string str_Why;
    if (!ReadGoodText(str_Good, t_Kept, str_Why)) {
        return;
    }
    const std::vector<RestoreKey> sli_Keys = GoodDifferences(str_Text, str_Good);
    if (sli_Keys.empty()) {
        return;
    }
    std::string str_Note = "Note: " + std::to_string(sli_Keys.size()) +
                           " setting(s) differ from those Orvanta last ran with: ";
    for (size_t i = 0; i < sli_Keys.size(); ++i) {
        str_Note += (i == 0 ? "" : ", ") + sli_Keys[i].str_Key;
    }
    fn_Sink({false, str_Note + "."});
}

}  // namespace

bool LoadSettingsForCheck(SettingsMap& map_Values, std::string& str_Error) {
    std::string str_Text;
    if (!ReadWholeFile(ConfigFilePath(), str_Text, str_Error)) {
        return false;
    }
    return SettingsOfConfText(str_Text, {}, map_Values, str_Error);
}

bool SettingsOfConfText(std::string_view str_Text, const SettingsMap& map_Assigned,
                        SettingsMap& map_Values, std::string& str_Error) {
    IniDocument obj_Doc;
    const std::string str_Upgraded = UpgradeConfigText(str_Text);
    if (!ParseIniText(obj_Doc, str_Upgraded, str_Error)) {
        // The reader quotes the bad line, which may be the password's without its "=".
        str_Error = ShownConfError(str_Error, str_Upgraded);
        return false;
    }
    for (const auto& [str_Key, str_Value] : map_Assigned) {
        (*obj_Doc.map_Unnamed)[str_Key] = str_Value;
    }
    map_Values = LoadedSettings(obj_Doc);
    return true;
}

void CheckConfigFile(const CheckSink& fn_Sink) {
    SettingsMap map_Values;
    std::string str_Text;
    std::string str_Error;
    // Without the whole file every later check would only report what is missing.
    if (!ReadWholeFile(ConfigFilePath(), str_Text, str_Error) ||
        !SettingsOfConfText(str_Text, {}, map_Values, str_Error)) {
        Problem(fn_Sink, "conf/app.conf", str_Error);
        return;
    }
    CheckValues(map_Values, fn_Sink);
    // A running server holds its own ports, so every bind test would fail.
    const bool bl_Running = IsOrvantaStart(StrToInt(ValueIn(map_Values, "LrpcPort")));
    if (bl_Running) {
        fn_Sink({false,
                 "Note: Orvanta is running and holds its ports, so they were not "
                 "bind-tested."});
    }
    CheckServices(
        map_Values, [bl_Running](std::string_view) { return !bl_Running; }, fn_Sink);
    NoteGoodDifferences(str_Text, fn_Sink);
}

void CheckValues(const SettingsMap& map_Values, const CheckSink& fn_Sink) {
    CheckRanges(map_Values, fn_Sink);
    for (const PortDuplicate& obj_Pair : PortDuplicates(map_Values)) {
        Problem(fn_Sink, obj_Pair.str_Key + ", " + obj_Pair.str_OtherKey, obj_Pair.str_Message);
    }
}

void CheckServices(const SettingsMap& map_Values, const BindChoice& fn_Binds,
                   const CheckSink& fn_Sink) {
    // As the commit runs them, on the any-address as "0.0.0.0"; but every failure is reported.
    SettingsMap map_Check = map_Values;
    ToFileForm("OutboundIP", map_Check);
    RunChosenServiceChecks(map_Check, fn_Binds, [&fn_Sink](const ServiceCheckFailure& obj_Failure) {
        Problem(fn_Sink, obj_Failure.str_Keys, obj_Failure.str_Text);
        return true;
    });
}
