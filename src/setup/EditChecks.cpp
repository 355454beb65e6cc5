#include "setup/EditChecks.h"

#include <algorithm>

#include "base/Numeric.h"
#include "rpc/Lrpc.h"
#include "setup/PortChecks.h"
#include "setup/ServiceChecks.h"

namespace {

const std::vector<std::string> sli_TlsKeys{Key("HTTPSCertFile"), Key("HTTPSKeyFile")};
const std::vector<std::string> sli_DbKeys{Key("SyslogDbType"), Key("SyslogDbServerAddr"),
                                          Key("SyslogDbUsername"), Key("SyslogDbPassword")};

bool TouchesAny(const EditRound& obj_Round, const std::vector<std::string>& sli_Keys) {
    return std::any_of(sli_Keys.begin(), sli_Keys.end(), [&](const std::string& str_Key) {
        return obj_Round.sli_Written.count(str_Key) != 0 || obj_Round.Changes(str_Key);
    });
}

EditLine Failure(const ServiceCheckFailure& obj_Failure) {
    return EditLine{true, obj_Failure.sli_Keys, Value(obj_Failure.str_Text)};
}

}  // namespace

void RunEditChecks(const EditRound& obj_Round, const EditSink& fn_Sink) {
    const EditPolicy e_Policy = obj_Round.e_Policy;
    const bool bl_Everything = e_Policy == EditPolicy::Commit || e_Policy == EditPolicy::Check;

    // The duplicate ports, as the bind tests and the server read them.
    for (const PortDuplicate& obj_Pair :
         PortDuplicates(obj_Round.map_After, obj_Round.bl_NetFlowFunction)) {
        const std::vector<std::string> sli_Keys{obj_Pair.str_Key, obj_Pair.str_OtherKey};
        if (!bl_Everything && !TouchesAny(obj_Round, sli_Keys)) {
            continue;  // two ports the change leaves alone
        }
        // A port whose fault is said already is no duplicate too (two missing ports would
        // be), whoever edits: the paths judge one file alike.
        if (obj_Round.sli_Faulty.count(obj_Pair.str_Key) != 0 ||
            obj_Round.sli_Faulty.count(obj_Pair.str_OtherKey) != 0) {
            continue;
        }
        if (!fn_Sink({true, sli_Keys, Value(obj_Pair.str_Message)})) {
            return;
        }
    }

    // The ports are bound on the outbound address in its file form.
    SettingsMap map_Check = obj_Round.map_After;
    ToFileForm(Key("OutboundIP"), map_Check);
    // A new outbound address is bound once, on a port the system picks, which proves that this
    // host has it; then its ports are all bound there while the server is stopped (a running
    // one may hold them on the old address).
    bool bl_NewAddress = false;
    if (!bl_Everything && obj_Round.sli_Written.count(Key("OutboundIP").View()) != 0 &&
        obj_Round.sli_Faulty.count(Key("OutboundIP").View()) == 0) {
        const std::string str_Error =
            ListenTest(i_ListenTcp, ValueIn(map_Check, Key("OutboundIP")), "0");
        if (!str_Error.empty()) {
            if (!fn_Sink({true, {Key("OutboundIP")}, Value(str_Error)})) {
                return;
            }
        } else {
            bl_NewAddress =
                !IsOrvantaStart(StrToInt(ValueIn(obj_Round.map_After, Key("LrpcPort"))));
        }
    }

    bool bl_Bind = true;
    if (e_Policy == EditPolicy::Check &&
        IsOrvantaStart(StrToInt(ValueIn(obj_Round.map_After, Key("LrpcPort"))))) {
        // A running server holds its own ports, so every bind test would fail.
        bl_Bind = false;
        if (!fn_Sink(FileLine(Say("Orvanta is running and holds its ports, so they were not "
                                  "bind-tested."),
                              false))) {
            return;
        }
    }
    bool bl_On = true;
    BindTests(
        map_Check,
        [&](std::string_view str_Port) {
            if (!bl_Bind) {
                return false;
            }
            // A value whose fault is said already is not bound too.
            if (obj_Round.sli_Faulty.count(str_Port) != 0) {
                return false;
            }
            if (bl_Everything) {
                return true;
            }
            const SettingRow* p_Row = FindSetting(str_Port);
            return obj_Round.Changes(str_Port) ||
                   (p_Row != nullptr && !BindTestApplies(p_Row->obj_Port, obj_Round.map_Before)) ||
                   (bl_NewAddress && p_Row != nullptr && !p_Row->obj_Port.bl_Loopback);
        },
        [&](const ServiceCheckFailure& obj_Failure) {
            bl_On = fn_Sink(Failure(obj_Failure));
            return bl_On;
        });
    if (!bl_On) {
        return;
    }

    if (bl_Everything || TouchesAny(obj_Round, sli_TlsKeys)) {
        if (auto obj_Failure = TlsPairFailure(map_Check);
            obj_Failure && !fn_Sink(Failure(*obj_Failure))) {
            return;
        }
    }
    if (bl_Everything || TouchesAny(obj_Round, sli_DbKeys)) {
        if (auto obj_Failure = DatabaseFailure(map_Check)) {
            fn_Sink(Failure(*obj_Failure));
        }
    }
}
