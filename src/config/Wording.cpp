/*
 * Renders a tree of sentences from the leaves up: the parts become finished text first, then the
 * template around them is looked up and filled.
 */
#include "config/Wording.h"

#include <utility>

std::string Wording::Text(const std::function<std::string(const std::string&)>& fn_Word) const {
    if (bl_Value) {
        return str_Text;
    }
    std::vector<std::string> sli_Texts;
    sli_Texts.reserve(sli_Parts.size());
    for (const Wording& obj_Part : sli_Parts) {
        sli_Texts.push_back(obj_Part.Text(fn_Word));
    }
    // An empty fn_Word must not be called, since that throws std::bad_function_call.
    return FillMarks(fn_Word ? fn_Word(str_Text) : str_Text, sli_Texts);
}

Wording Say(std::string str_Template, std::vector<Wording> sli_Parts) {
    return Wording{std::move(str_Template), std::move(sli_Parts), false};
}

Wording Value(std::string str_Value) {
    return Wording{std::move(str_Value), {}, true};
}

Wording Listed(std::vector<Wording> sli_Parts, const std::string& str_Between) {
    // A template of marks alone is in no catalogue, so only the parts are looked up.
    std::string str_Template;
    for (size_t i = 0; i < sli_Parts.size(); ++i) {
        // Three parts give "%s, %s, %s"; a "%s" within str_Between would take a part meant for a
        // later mark.
        str_Template += (i == 0 ? "" : str_Between) + "%s";
    }
    return Say(std::move(str_Template), std::move(sli_Parts));
}

std::string FillMarks(const std::string& str_Template, const std::vector<std::string>& sli_Parts) {
    std::string str_Out;
    size_t i_From = 0;
    for (const std::string& str_Part : sli_Parts) {
        size_t i_At = str_Template.find("%s", i_From);
        if (i_At == std::string::npos) {
            // Parts beyond the last mark are dropped.
            break;
        }
        str_Out.append(str_Template, i_From, i_At - i_From);
        str_Out += str_Part;
        i_From = i_At + 2;
    }
    // With "%s: %s" and the one part "x", i_From is 2 here, so ": %s" follows and the result is
    // "x: %s".
    str_Out.append(str_Template, i_From, std::string::npos);
    return str_Out;
}
