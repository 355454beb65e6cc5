#pragma once
// A program's output as lines, compared with expected lines in which '*' stands for any text.

#include <string>
#include <vector>

namespace testsupport {

// The lines of a text, without their LF (a last line without LF counts too).
inline std::vector<std::string> Lines(const std::string& str_Text) {
    std::vector<std::string> sli_Lines;
    size_t i = 0;
    while (i < str_Text.size()) {
        size_t j = str_Text.find('\n', i);
        if (j == std::string::npos) {
            j = str_Text.size();
        }
        sli_Lines.push_back(str_Text.substr(i, j - i));
        i = j + 1;
    }
    return sli_Lines;
}

// Whether the line is the pattern, where one '*' in it stands for any text.
inline bool Matches(const std::string& str_Line, const std::string& str_Pattern) {
    size_t i_Star = str_Pattern.find('*');
    if (i_Star == std::string::npos) {
        return str_Line == str_Pattern;
    }
    std::string str_Head = str_Pattern.substr(0, i_Star);
    std::string str_Tail = str_Pattern.substr(i_Star + 1);
    return str_Line.size() >= str_Head.size() + str_Tail.size() && str_Line.starts_with(str_Head) &&
           str_Line.ends_with(str_Tail);
}

// Whether the line is the pattern, where every '*' in it stands for any text (each part between
// them found in order, the first at the start and the last at the end).
inline bool MatchesEach(const std::string& str_Line, const std::string& str_Pattern) {
    size_t i_Star = str_Pattern.find('*');
    if (i_Star == std::string::npos) {
        return str_Line == str_Pattern;
    }
    if (!str_Line.starts_with(str_Pattern.substr(0, i_Star))) {
        return false;
    }
    size_t i_At = i_Star;  // in the line: past what the parts took so far
    for (;;) {
        size_t i_Next = str_Pattern.find('*', i_Star + 1);
        if (i_Next == std::string::npos) {
            std::string str_Tail = str_Pattern.substr(i_Star + 1);
            return str_Line.size() >= i_At + str_Tail.size() && str_Line.ends_with(str_Tail);
        }
        std::string str_Part = str_Pattern.substr(i_Star + 1, i_Next - i_Star - 1);
        size_t i_Found = str_Line.find(str_Part, i_At);
        if (i_Found == std::string::npos) {
            return false;
        }
        i_At = i_Found + str_Part.size();
        i_Star = i_Next;
    }
}

}  // namespace testsupport
