/*
 * Splits INI text into classified lines and builds key and value maps from them. ForEachIniLine is
 * the one place that cuts lines, trims them, has Classify name their kind and tracks whether a
 * section is read; ParseIniText and ParseIniKeys are callbacks on top of it, so they agree on what
 * a line means. Only entries outside named sections are kept, a later entry replaces an earlier
 * one with the same key, and the first line that is neither blank, comment, header nor entry ends
 * the parse.
 */
#include "config/IniDocument.h"

#include "base/FileText.h"

namespace {

// Length of the white-space character that starts at p (0 when there is none).
size_t SpaceAtFront(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    unsigned char c0 = static_cast<unsigned char>(s[0]);
    if (c0 == ' ' || (c0 >= '\t' && c0 <= '\r')) {
        return 1;
    }
    // From here on the bytes are taken as UTF-8: C2 85 is U+0085 and C2 A0 is the no-break space.
    // The size checks keep a sequence cut off at the end of s from being read past it.
    if (s.size() >= 2 && c0 == 0xC2) {
        unsigned char c1 = static_cast<unsigned char>(s[1]);
        return (c1 == 0x85 || c1 == 0xA0) ? 2 : 0;
    }
    if (s.size() >= 3) {
        unsigned char c1 = static_cast<unsigned char>(s[1]);
        unsigned char c2 = static_cast<unsigned char>(s[2]);
        if (c0 == 0xE1 && c1 == 0x9A && c2 == 0x80) {
            return 3;  // U+1680
        }
        if (c0 == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) &&
            c2 >= 0x80) {
            return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
        }
        if (c0 == 0xE2 && c1 == 0x81 && c2 == 0x9F) {
            return 3;  // U+205F
        }
        if (c0 == 0xE3 && c1 == 0x80 && c2 == 0x80) {
            return 3;  // U+3000
        }
    }
    return 0;
}

// Length of the white-space character that ends s (0 when there is none).
size_t SpaceAtBack(std::string_view s) {
    // Tries the last one, two and three bytes as one character. The length must match exactly: for
    // "a b" the two-byte tail " b" starts with a space of length 1, not 2, so nothing is cut. A
    // letter such as C3 A0 also stays whole, since its last byte alone is no space.
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        std::string_view tail = s.substr(s.size() - n);
        if (SpaceAtFront(tail) == n) {
            return n;
        }
    }
    return 0;
}

}  // namespace

std::string_view TrimIniSpace(std::string_view s) {
    while (size_t n = SpaceAtFront(s)) {
        s.remove_prefix(n);
    }
    while (size_t n = SpaceAtBack(s)) {
        s.remove_suffix(n);
    }
    return s;
}

namespace {

// The kind of a trimmed line, with its key and value when it is an entry.
void Classify(IniLine& obj_Line) {
    const std::string_view s = obj_Line.str_Text;
    obj_Line.str_Key = {};
    obj_Line.str_Value = {};
    if (s.empty()) {
        obj_Line.e_Kind = IniLineKind::Blank;
    } else if (s[0] == ';' || s[0] == '#') {
        // The order of these tests decides mixed lines: "#a=b" is a comment and "[a=b]" a header,
        // although both contain an equals sign. "[ ]" is a named section, as the inside is not
        // trimmed.
        obj_Line.e_Kind = IniLineKind::Comment;
    } else if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
        obj_Line.e_Kind = s.size() == 2 ? IniLineKind::EmptySection : IniLineKind::Section;
    } else if (size_t i_Eq = s.find('='); i_Eq != std::string_view::npos) {
        // The first equals sign divides the line, so "a = b=c" has the key "a" and the value
        // "b=c". "= x" is still an entry, with an empty key.
        obj_Line.e_Kind = IniLineKind::Entry;
        obj_Line.str_Key = TrimIniSpace(s.substr(0, i_Eq));
        obj_Line.str_Value = TrimIniSpace(s.substr(i_Eq + 1));
    } else {
        obj_Line.e_Kind = IniLineKind::NoEquals;
    }
}

}  // namespace

void ForEachIniLine(std::string_view str_Text,
                    const std::function<bool(const IniLine& obj_Line)>& fn_Line) {
    size_t i_Start = 0;
    bool bl_Read = true;
    for (size_t i_Number = 1; i_Start <= str_Text.size(); ++i_Number) {
        size_t i_End = str_Text.find('\n', i_Start);
        if (i_End == std::string_view::npos) {
            i_End = str_Text.size();
        }
        IniLine obj_Line;
        obj_Line.i_Number = i_Number;
        obj_Line.str_Raw = str_Text.substr(i_Start, i_End - i_Start);
        // A carriage return counts as white space, so lines ending in CR LF lose it here while
        // str_Raw keeps it.
        obj_Line.str_Text = TrimIniSpace(obj_Line.str_Raw);
        i_Start = i_End + 1;
        Classify(obj_Line);
        // A header's own line belongs to the section it opens.
        if (obj_Line.e_Kind == IniLineKind::Section) {
            bl_Read = false;
        } else if (obj_Line.e_Kind == IniLineKind::EmptySection) {
            bl_Read = true;
        }
        // The flag lasts from line to line until another header changes it: after "[x]" entries
        // are marked unread, and "[]" turns reading on again.
        obj_Line.bl_Read = bl_Read;
        if (!fn_Line(obj_Line)) {
            return;
        }
    }
}

IniLine Uncommented(const IniLine& obj_Line) {
    if (obj_Line.e_Kind != IniLineKind::Comment) {
        return obj_Line;
    }
    // The copy keeps the number, the raw text and bl_Read of the comment, so "# HttpPort = 80"
    // becomes an entry with key HttpPort and value 80 that still counts as unread when it stands
    // below a named header.
    IniLine obj_Inner = obj_Line;
    // One mark: "## HttpPort = 80" is a comment of a comment, no line of the key.
    obj_Inner.str_Text = TrimIniSpace(obj_Line.str_Text.substr(1));
    Classify(obj_Inner);
    return obj_Inner;
}

bool ParseIniText(IniDocument& obj_Doc, std::string_view str_Text, std::string& str_Error) {
    // Starts from a new empty map, so entries from an earlier parse do not survive, and even an
    // empty text leaves a map that LookupValue can search.
    obj_Doc.map_Unnamed.emplace();
    bool bl_Whole = true;
    ForEachIniLine(str_Text, [&](const IniLine& obj_Line) {
        switch (obj_Line.e_Kind) {
            case IniLineKind::Blank:
            case IniLineKind::Comment:
            case IniLineKind::Section:
                break;
            case IniLineKind::EmptySection:
                // An empty header names the unnamed section again and replaces it.
                obj_Doc.map_Unnamed->clear();
                break;
            case IniLineKind::Entry:
                // Entries below a named header go nowhere: nothing ever reads named sections.
                if (obj_Line.bl_Read) {
                    (*obj_Doc.map_Unnamed)[std::string(obj_Line.str_Key)] =
                        std::string(obj_Line.str_Value);
                }
                break;
            case IniLineKind::NoEquals:
                // This applies below named headers too, where entries are ignored. The entries
                // above the bad line stay in obj_Doc, so a caller has to look at the result before
                // using them.
                str_Error = NoEqualsError(obj_Line.str_Text);
                bl_Whole = false;
                return false;
        }
        return true;
    });
    return bl_Whole;
}

// Both parsers take their message from here, so a bad line is reported in the same words whichever
// of them meets it.
std::string NoEqualsError(std::string_view str_Line) {
    std::string str_Error = "Came accross an error : ";
    str_Error += str_Line;
    str_Error += " is NOT a valid key/value pair";
    return str_Error;
}

// Reads by the rules of ParseIniText but keeps only the keys that fn_Key accepts. A bad line ends
// the reading, and the values found above it are still returned; the caller learns of the stop
// only through p_Error, which is left alone when the text is read to its end.
IniKeys ParseIniKeys(std::string_view str_Text,
                     const std::function<bool(std::string_view str_Key)>& fn_Key,
                     std::string* p_Error,
                     const std::function<void(const IniLine&, IniKeys&)>& fn_Before) {
    IniKeys map_Values;
    ForEachIniLine(str_Text, [&](const IniLine& obj_Line) {
        // Runs before the line takes effect, so fn_Before sees the values from the lines above and
        // may change them. What it puts in at an empty header is cleared again just below.
        if (fn_Before) {
            fn_Before(obj_Line, map_Values);
        }
        switch (obj_Line.e_Kind) {
            case IniLineKind::Blank:
            case IniLineKind::Comment:
            case IniLineKind::Section:
                return true;
            case IniLineKind::EmptySection:
                map_Values.clear();
                return true;
            case IniLineKind::Entry:
                if (obj_Line.bl_Read && fn_Key(obj_Line.str_Key)) {
                    map_Values[std::string(obj_Line.str_Key)] = std::string(obj_Line.str_Value);
                }
                return true;
            case IniLineKind::NoEquals:
                if (p_Error != nullptr) {
                    *p_Error = NoEqualsError(obj_Line.str_Text);
                }
                return false;
        }
        return true;
    });
    return map_Values;
}

// When the file cannot be read, obj_Doc keeps what it held; when the text is bad, it has already
// been replaced by the entries above the bad line.
bool LoadIniDocument(IniDocument& obj_Doc, const std::string& str_Path, std::string& str_Error) {
    std::string str_Text;
    if (!ReadWholeFile(str_Path, str_Text, str_Error)) {
        return false;
    }
    return ParseIniText(obj_Doc, str_Text, str_Error);
}

// No map and no such key both give nullopt, while a line such as "Key =" gives an empty string, so
// callers can tell an absent key from an empty one.
std::optional<std::string> LookupValue(const IniDocument& obj_Doc, const std::string& str_Key) {
    if (!obj_Doc.map_Unnamed) {
        return std::nullopt;
    }
    auto it = obj_Doc.map_Unnamed->find(str_Key);
    if (it == obj_Doc.map_Unnamed->end()) {
        return std::nullopt;
    }
    return it->second;
}
