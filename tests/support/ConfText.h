#pragma once
// Reading and changing the text of a conf/app.conf made of "KEY = VALUE" lines.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The value of a key in the text of conf/app.conf ("KEY = VALUE" lines).
inline std::string ConfValue(const std::string& str_Conf, const std::string& str_Key) {
    std::istringstream obj_In(str_Conf);
    for (std::string str_Line; std::getline(obj_In, str_Line);) {
        if (str_Line.rfind(str_Key + " =", 0) == 0) {
            size_t i = str_Key.size() + 2;
            return str_Line.substr(str_Line[i] == ' ' ? i + 1 : i);
        }
    }
    return "";
}

// The text with the line of each key replaced by "KEY = VALUE".
inline std::string WithLines(const std::string& str_Conf,
                             const std::vector<std::pair<std::string, std::string>>& sli_Lines) {
    std::istringstream obj_In(str_Conf);
    std::string str_Out;
    for (std::string str_Line; std::getline(obj_In, str_Line);) {
        for (const auto& [str_Key, str_Value] : sli_Lines) {
            if (str_Line.rfind(str_Key + " =", 0) == 0) {
                str_Line = str_Key + " = " + str_Value;
            }
        }
        str_Out += str_Line + "\n";
    }
    return str_Out;
}

}  // namespace testsupport
