#include "setup/ConfigCheck.h"

#include "setup/ConfigRestore.h"
#include "setup/EditChecks.h"

namespace {

// The settings that differ from those Orvanta last ran with, as notes: a change is no problem,
// but before a start the operator may want to know which ones -restore would put back, and
// which it would not. A .good that cannot be read gives no note.
void NoteGoodDifferences(std::string_view str_Text, const EditSink& fn_Sink) {
    std::string str_Good;
    std::time_t t_Kept = 0;
    Wording obj_Why;
    if (!ReadGoodText(str_Good, t_Kept, obj_Why)) {
        return;
    }
    const RestorePlan obj_Plan = PlanRestore(str_Text, str_Good);
    if (!obj_Plan.sli_Back.empty()) {
        std::vector<Wording> sli_Keys;
        for (const RestoreKey& obj_Key : obj_Plan.sli_Back) {
            sli_Keys.push_back(Value(obj_Key.str_Key));
        }
        fn_Sink(FileLine(
            Say("%s setting(s) differ from those Orvanta last ran with: %s.",
                {Value(std::to_string(obj_Plan.sli_Back.size())), Listed(std::move(sli_Keys))}),
            false));
    }
    for (const EditLine& obj_Line : obj_Plan.sli_Not) {
        fn_Sink(obj_Line);
    }
}

}  // namespace

void CheckConfigFile(bool bl_NetFlowFunction, const CheckSink& fn_Sink,
                     const std::function<void()>& fn_Waiting) {
    EditRequest obj_Request;
    obj_Request.e_Policy = EditPolicy::Check;
    obj_Request.bl_NetFlowFunction = bl_NetFlowFunction;
    obj_Request.fn_Waiting = fn_Waiting;
    obj_Request.fn_Line = fn_Sink;
    obj_Request.fn_Checks = [](const EditRound& obj_Round, const EditSink& fn_Checked) {
        RunEditChecks(obj_Round, fn_Checked);
        NoteGoodDifferences(obj_Round.str_Text, fn_Checked);
    };
    const EditResult obj_Result = RunConfigEdit(obj_Request);
    if (std::optional<EditLine> obj_Line = OutcomeLine(obj_Result)) {
        fn_Sink(*obj_Line);
    }
}
