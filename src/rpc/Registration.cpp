#include "rpc/Registration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

// A decoded JSON value (the parts a registration uses). Strings hold their decoded bytes,
// numbers the text as written.
struct JsonMember;
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object };
    Kind i_Kind = Null;
    std::string str_Text;
    std::vector<JsonValue> sli_Items;
    std::vector<JsonMember> sli_Members;  // in the order written
};
struct JsonMember {
    std::string str_Name;
    JsonValue obj_Value;
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    auto Lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](unsigned char x, unsigned char y) { return Lower(x) == Lower(y); });
}

// A strict JSON reader (RFC 8259) of a registration in one pass: every byte is looked at once,
// nesting is bounded, and only the members a registration uses are kept (the others are
// checked and dropped), so neither time, memory nor stack depends on how the value is shaped.
class JsonReader {
  public:
    explicit JsonReader(std::string_view str_Text) : str_Text(str_Text) {}

    // The whole text as one value, or nothing when it is not exactly one valid JSON value.
    std::optional<JsonValue> Document() {
        JsonValue obj_Value;
        SkipSpace();
        if (!Value(&obj_Value, 0)) {
            return std::nullopt;
        }
        SkipSpace();
        if (i_Pos != str_Text.size()) {
            return std::nullopt;
        }
        return obj_Value;
    }

  private:
    bool AtEnd() const { return i_Pos >= str_Text.size(); }
    char Peek() const { return AtEnd() ? '\0' : str_Text[i_Pos]; }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            ++i_Pos;
        }
    }

    bool Literal(std::string_view str_Word) {
        if (str_Text.substr(i_Pos, str_Word.size()) != str_Word) {
            return false;
        }
        i_Pos += str_Word.size();
        return true;
    }

    // Reads one value into *p_Out, or only checks it when p_Out is null.
    bool Value(JsonValue* p_Out, int i_Depth) {
        JsonValue obj_Dropped;
        JsonValue& obj_Out = p_Out != nullptr ? *p_Out : obj_Dropped;
        switch (Peek()) {
            // A nested value goes one level deeper, at most to the bound.
            case '{':
                obj_Out.i_Kind = JsonValue::Object;
                return i_Depth < i_MaxRegistrationDepth && ObjectValue(p_Out, i_Depth + 1);
            case '[':
                obj_Out.i_Kind = JsonValue::Array;
                return i_Depth < i_MaxRegistrationDepth && ArrayValue(p_Out, i_Depth + 1);
            case '"':
                obj_Out.i_Kind = JsonValue::String;
                return StringValue(obj_Out.str_Text);
            case 't':
                obj_Out.i_Kind = JsonValue::Bool;
                return Literal("true");
            case 'f':
                obj_Out.i_Kind = JsonValue::Bool;
                return Literal("false");
            case 'n':
                obj_Out.i_Kind = JsonValue::Null;
                return Literal("null");
            default:
                obj_Out.i_Kind = JsonValue::Number;
                return NumberValue(obj_Out.str_Text);
        }
    }

    // The members a registration uses: "Address", "Metadata" and the three the operator is
    // shown, in any case at the top, and "weight" inside an object one level down (the only
    // object that is looked into).
    static bool KeepMember(int i_Depth, std::string_view str_Name) {
        if (i_Depth != 1) {
            return i_Depth == 2 && str_Name == "weight";
        }
        for (std::string_view str_Kept : {"Address", "Metadata", "InstanceId", "Name", "Version"}) {
            if (EqualsNoCase(str_Name, str_Kept)) {
                return true;
            }
        }
        return false;
    }

    bool ObjectValue(JsonValue* p_Out, int i_Depth) {
        bool bl_End = Open('}');
        std::string str_Name;
        while (!bl_End) {
            str_Name.clear();
            if (Peek() != '"' || !StringValue(str_Name)) {
                return false;
            }
            SkipSpace();
            if (Peek() != ':') {
                return false;
            }
            ++i_Pos;
            SkipSpace();
            JsonValue* p_Member = nullptr;
            if (p_Out != nullptr && KeepMember(i_Depth, str_Name)) {
                JsonMember& obj_Member = p_Out->sli_Members.emplace_back();
                obj_Member.str_Name = str_Name;
                p_Member = &obj_Member.obj_Value;
            }
            if (!Value(p_Member, i_Depth) || !Next('}', bl_End)) {
                return false;
            }
        }
        return true;
    }

    // Only the first element of an array is kept: the weight is the first of its list.
    bool ArrayValue(JsonValue* p_Out, int i_Depth) {
        bool bl_End = Open(']');
        for (bool bl_First = true; !bl_End; bl_First = false) {
            JsonValue* p_Item =
                p_Out != nullptr && bl_First ? &p_Out->sli_Items.emplace_back() : nullptr;
            if (!Value(p_Item, i_Depth) || !Next(']', bl_End)) {
                return false;
            }
        }
        return true;
    }

    // Past the opening bracket and the space after it; true when the closing one follows
    // at once (and is passed too).
    bool Open(char c_Close) {
        ++i_Pos;
        SkipSpace();
        if (Peek() == c_Close) {
            ++i_Pos;
            return true;
        }
        return false;
    }

    // After an element: past a comma (bl_End false) or the closing bracket (bl_End true);
    // false for anything else.
    bool Next(char c_Close, bool& bl_End) {
        SkipSpace();
        bl_End = Peek() == c_Close;
        if (!bl_End && Peek() != ',') {
            return false;
        }
        ++i_Pos;
        SkipSpace();
        return true;
    }

    static void AppendUtf8(std::string& str_Out, char32_t c) {
        if (c < 0x80) {
            str_Out += static_cast<char>(c);
        } else if (c < 0x800) {
            str_Out += static_cast<char>(0xc0 | (c >> 6));
            str_Out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            str_Out += static_cast<char>(0xe0 | (c >> 12));
            str_Out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            str_Out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            str_Out += static_cast<char>(0xf0 | (c >> 18));
            str_Out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            str_Out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            str_Out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }

    // The four hex digits of a \u escape.
    bool Hex4(char32_t& c) {
        if (str_Text.size() - i_Pos < 4) {
            return false;
        }
        c = 0;
        for (int i = 0; i < 4; ++i) {
            char h = str_Text[i_Pos++];
            c <<= 4;
            if (h >= '0' && h <= '9') {
                c |= static_cast<char32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                c |= static_cast<char32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                c |= static_cast<char32_t>(h - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // The rest of a UTF-8 sequence whose lead byte c was just read: true when it is well formed
    // (shortest form, no surrogate, at most U+10FFFF), with its bytes appended.
    bool Utf8Tail(unsigned char c, std::string& str_Out) {
        int i_More = c >= 0xc2 && c <= 0xdf   ? 1
                     : c >= 0xe0 && c <= 0xef ? 2
                     : c >= 0xf0 && c <= 0xf4 ? 3
                                              : -1;
        if (i_More < 0 || str_Text.size() - i_Pos < static_cast<std::size_t>(i_More)) {
            return false;
        }
        // The second byte's range depends on the lead byte; the others are 0x80..0xbf.
        unsigned char c_Low = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
        unsigned char c_High = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
        str_Out += static_cast<char>(c);
        for (int i = 0; i < i_More; ++i) {
            unsigned char c_Next = static_cast<unsigned char>(str_Text[i_Pos++]);
            if (c_Next < (i == 0 ? c_Low : 0x80) || c_Next > (i == 0 ? c_High : 0xbf)) {
                return false;
            }
            str_Out += static_cast<char>(c_Next);
        }
        return true;
    }

    // A quoted string of UTF-8 text.
    bool StringValue(std::string& str_Out) {
        ++i_Pos;  // '"'
        for (;;) {
            if (AtEnd()) {
                return false;
            }
            unsigned char c = static_cast<unsigned char>(str_Text[i_Pos++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c >= 0x80) {
                if (!Utf8Tail(c, str_Out)) {
                    return false;
                }
                continue;
            }
            if (c != '\\') {
                str_Out += static_cast<char>(c);
                continue;
            }
            if (AtEnd()) {
                return false;
            }
            switch (str_Text[i_Pos++]) {
                case '"':
                    str_Out += '"';
                    break;
                case '\\':
                    str_Out += '\\';
                    break;
                case '/':
                    str_Out += '/';
                    break;
                case 'b':
                    str_Out += '\b';
                    break;
                case 'f':
                    str_Out += '\f';
                    break;
                case 'n':
                    str_Out += '\n';
                    break;
                case 'r':
                    str_Out += '\r';
                    break;
                case 't':
                    str_Out += '\t';
                    break;
                case 'u': {
                    char32_t u = 0;
                    if (!Hex4(u)) {
                        return false;
                    }
                    if (u >= 0xd800 && u < 0xdc00 && str_Text.substr(i_Pos, 2) == "\\u") {
                        std::size_t i_Back = i_Pos;
                        i_Pos += 2;
                        char32_t u2 = 0;
                        if (!Hex4(u2)) {
                            return false;
                        }
                        if (u2 >= 0xdc00 && u2 < 0xe000) {
                            u = 0x10000 + ((u - 0xd800) << 10) + (u2 - 0xdc00);
                        } else {
                            i_Pos = i_Back;  // the second escape stands on its own
                        }
                    }
                    // A lone surrogate has no character of its own.
                    AppendUtf8(str_Out, u >= 0xd800 && u < 0xe000 ? U'\uFFFD' : u);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    bool Digits() {
        std::size_t i_Start = i_Pos;
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
            ++i_Pos;
        }
        return i_Pos > i_Start;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool NumberValue(std::string& str_Out) {
        std::size_t i_Start = i_Pos;
        if (Peek() == '-') {
            ++i_Pos;
        }
        if (Peek() == '0') {
            ++i_Pos;
        } else if (!Digits()) {
            return false;
        }
        if (Peek() == '.') {
            ++i_Pos;
            if (!Digits()) {
                return false;
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++i_Pos;
            if (Peek() == '+' || Peek() == '-') {
                ++i_Pos;
            }
            if (!Digits()) {
                return false;
            }
        }
        str_Out.assign(str_Text.substr(i_Start, i_Pos - i_Start));
        return true;
    }

    std::string_view str_Text;
    std::size_t i_Pos = 0;
};

// The member whose name matches without regard to case; an exact match wins (the first one),
// otherwise the first matching name in byte order, so that the choice does not depend on the
// order of the members.
const JsonValue* FindMember(const JsonValue& obj_Object, std::string_view str_Name) {
    const JsonMember* p_Found = nullptr;
    for (const JsonMember& obj_Member : obj_Object.sli_Members) {
        if (obj_Member.str_Name == str_Name) {
            return &obj_Member.obj_Value;
        }
        if (EqualsNoCase(obj_Member.str_Name, str_Name) &&
            (p_Found == nullptr || obj_Member.str_Name < p_Found->str_Name)) {
            p_Found = &obj_Member;
        }
    }
    return p_Found == nullptr ? nullptr : &p_Found->obj_Value;
}

std::optional<std::int64_t> ParseWholeNumber(const JsonValue& obj_Value) {
    if (obj_Value.i_Kind == JsonValue::Number) {
        const std::string& str_Number = obj_Value.str_Text;
        double d = 0;
        auto [p_End, obj_Ec] =
            std::from_chars(str_Number.data(), str_Number.data() + str_Number.size(), d);
        if (obj_Ec == std::errc() && std::isfinite(d) && d == std::trunc(d)) {
            return static_cast<std::int64_t>(std::clamp(d, -1e18, 1e18));
        }
        return std::nullopt;
    }
    if (obj_Value.i_Kind != JsonValue::String) {
        return std::nullopt;
    }
    std::string_view str_Text = obj_Value.str_Text;
    if (!str_Text.empty() && str_Text.front() == '+') {
        str_Text.remove_prefix(1);
    }
    std::int64_t i_Number = 0;
    auto [p_End, obj_Ec] =
        std::from_chars(str_Text.data(), str_Text.data() + str_Text.size(), i_Number);
    if (str_Text.empty() || obj_Ec != std::errc() || p_End != str_Text.data() + str_Text.size()) {
        return std::nullopt;
    }
    return i_Number;
}

std::int64_t WeightOf(const JsonValue* p_Metadata) {
    if (p_Metadata == nullptr || p_Metadata->i_Kind != JsonValue::Object) {
        return 1;
    }
    // The reader keeps only members named exactly "weight" there: the first one counts.
    const JsonValue* p_Weight = FindMember(*p_Metadata, "weight");
    if (p_Weight == nullptr || p_Weight->i_Kind != JsonValue::Array ||
        p_Weight->sli_Items.empty()) {
        return 1;
    }
    std::optional<std::int64_t> i_Weight = ParseWholeNumber(p_Weight->sli_Items.front());
    if (!i_Weight) {
        return 1;
    }
    return std::clamp<std::int64_t>(*i_Weight, 0, i_MaxRegistrationWeight);
}

// The member's text, or the empty text when it is absent or not a text.
std::string TextMember(const JsonValue& obj_Object, std::string_view str_Name) {
    const JsonValue* p_Member = FindMember(obj_Object, str_Name);
    return p_Member != nullptr && p_Member->i_Kind == JsonValue::String ? p_Member->str_Text
                                                                        : std::string();
}

}  // namespace

std::optional<Registration> ParseRegistration(std::string_view str_Value,
                                              RegistrationProblem* p_Why) {
    RegistrationProblem e_Ignored;
    RegistrationProblem& e_Why = p_Why != nullptr ? *p_Why : e_Ignored;
    e_Why = RegistrationProblem::None;
    if (str_Value.size() > i_MaxRegistrationBytes) {
        e_Why = RegistrationProblem::TooLarge;
        return std::nullopt;
    }
    std::optional<JsonValue> obj_Object = JsonReader(str_Value).Document();
    if (!obj_Object || obj_Object->i_Kind != JsonValue::Object) {
        e_Why = obj_Object ? RegistrationProblem::NotObject : RegistrationProblem::NotJson;
        return std::nullopt;
    }
    Registration obj_Reg;
    obj_Reg.str_Address = TextMember(*obj_Object, "Address");
    if (obj_Reg.str_Address.empty()) {
        e_Why = RegistrationProblem::NoAddress;
        return std::nullopt;
    }
    obj_Reg.i_Weight = WeightOf(FindMember(*obj_Object, "Metadata"));
    obj_Reg.str_InstanceId = TextMember(*obj_Object, "InstanceId");
    obj_Reg.str_Name = TextMember(*obj_Object, "Name");
    obj_Reg.str_Version = TextMember(*obj_Object, "Version");
    return obj_Reg;
}
