#pragma once
// A sentence for the operator that translates whole: a catalogue text with "%s" marks and the
// parts that take them in turn. The configuration store words its refusals this way and the
// layers above put them into the operator's language; the command-line modes print them in
// English. A part is a value (a key, a line number, a path) that is never looked up, or a
// sentence of its own ("press OK again") that is.

#include <functional>
#include <string>
#include <vector>

struct Wording {
    std::string str_Text;            // the catalogue text, or the value itself
    std::vector<Wording> sli_Parts;  // what takes its "%s" marks, in order
    bool bl_Value = false;           // a value: never looked up, no marks

    // The sentence, each text looked up with fn_Word first (none: English).
    std::string Text(const std::function<std::string(const std::string&)>& fn_Word = {}) const;
    bool IsEmpty() const { return str_Text.empty() && sli_Parts.empty(); }
};

// A catalogue text with its parts.
Wording Say(std::string str_Template, std::vector<Wording> sli_Parts = {});
// A value: a key, a number, a path, a system's error text.
Wording Value(std::string str_Value);

// The parts one after the other, str_Between between them ("HttpPort, SyslogPort").
Wording Listed(std::vector<Wording> sli_Parts, const std::string& str_Between = ", ");

// str_Template with its "%s" marks taken by sli_Parts in turn; what a part holds is never taken
// for a mark, and marks beyond the parts stay as they are.
std::string FillMarks(const std::string& str_Template, const std::vector<std::string>& sli_Parts);
