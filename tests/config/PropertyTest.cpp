// Random texts made of the pieces that matter (keys, near-keys, "ORM", separators, CR, NUL,
// bytes that are not UTF-8), from a fixed seed so that a failure repeats.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/IniDocument.h"
#include "config/Upgrade.h"
#include "config/Writer.h"

namespace {

class TextGenerator {
  public:
    explicit TextGenerator(unsigned i_Seed) : obj_Rng(i_Seed) {
        for (const CfgItem& obj_Item : NewCfgItems()) {
            sli_Pieces.emplace_back(obj_Item.str_Name);
        }
        for (std::string_view str_Key : a_WriterKeys) {
            sli_Pieces.emplace_back(str_Key);
        }
        for (const char* p_Piece :
             {"EnableHTTP", "EnableHTT", "EnableHTTPP", "HttpPor",  "SFlow",
              "ORM",        "orm",       " = ",         "=",        " ",
              "  ",         "\t",        "\r",          "#",        ";",
              "[s]",        "[]",        "true",        "8080",     "a:b",
              "P",          "S",         "\xff",        "\xc3\xa9", "\xef\xbb\xbf",
              "$1",         "\\",        "&",           "|",        "\"",
              "'"}) {
            sli_Pieces.emplace_back(p_Piece);
        }
        sli_Pieces.emplace_back(std::string(1, '\0'));
    }

    std::string Piece() { return sli_Pieces[Below(sli_Pieces.size())]; }

    // Gives 0 to i_Limit - 1. i_Limit must not be 0, as the subtraction would wrap round to the
    // largest size_t.
    size_t Below(size_t i_Limit) {
        return std::uniform_int_distribution<size_t>(0, i_Limit - 1)(obj_Rng);
    }

    // Gives 0 to 24 lines of 0 to 5 pieces, so empty texts and empty lines come up as well.
    std::string Text() {
        std::string str_Text;
        size_t i_Lines = Below(25);
        for (size_t i = 0; i < i_Lines; ++i) {
            for (size_t j = Below(6); j > 0; --j) {
                str_Text += Piece();
            }
            // Lines before the last always get an ending; the last gets one in two cases out of
            // three, so texts without a final line feed are tried too. One ending in four is CR
            // LF.
            if (i + 1 < i_Lines || Below(3) != 0) {
                str_Text += Below(4) == 0 ? "\r\n" : "\n";
            }
        }
        return str_Text;
    }

    // A value without LF (or NUL, which a sed script cannot carry).
    std::string Value() {
        std::string str_Value;
        for (size_t j = Below(4); j > 0; --j) {
            std::string str_Piece = Piece();
            if (str_Piece.find('\0') == std::string::npos) {
                str_Value += str_Piece;
            }
        }
        return str_Value;
    }

  private:
    std::mt19937 obj_Rng;
    std::vector<std::string> sli_Pieces;
};

// Gives one line more than there are line feeds: "a\n" becomes "a" and "". Joining the lines with
// line feeds therefore restores the text exactly, and the list is never empty. A CR stays in its
// line.
std::vector<std::string> SplitLines(const std::string& str_Text) {
    std::vector<std::string> sli_Lines;
    size_t i_Start = 0;
    for (;;) {
        size_t i_Lf = str_Text.find('\n', i_Start);
        if (i_Lf == std::string::npos) {
            sli_Lines.push_back(str_Text.substr(i_Start));
            return sli_Lines;
        }
        sli_Lines.push_back(str_Text.substr(i_Start, i_Lf - i_Start));
        i_Start = i_Lf + 1;
    }
}

// The upgrade as the operator's manual describes it, line by line, to check the faster search.
std::string UpgradeLineByLine(const std::string& str_Text) {
    std::vector<std::string> sli_Lines = SplitLines(str_Text);
    auto a_Items = NewCfgItems();
    size_t i_Orm = 0;
    for (size_t i = 0; i < sli_Lines.size(); ++i) {
        if (i_Orm == 0 || sli_Lines[i].find("ORM") != std::string::npos) {
            i_Orm = i;
        }
        for (CfgItem& obj_Item : a_Items) {
            if (obj_Item.i_Pos == i_CfgNotFound &&
                sli_Lines[i].find(obj_Item.str_Name) != std::string::npos) {
                obj_Item.i_Pos = static_cast<std::int64_t>(i);
                break;
            }
        }
    }
    // A section header above that line would hide the block: it goes above the header then (the
    // generator makes no white space beyond blanks, tabs and CR).
    std::optional<size_t> i_Hiding;
    for (size_t i = 0; i < i_Orm; ++i) {
        const std::string& str_Line = sli_Lines[i];
        const size_t i_First = str_Line.find_first_not_of(" \t\r");
        const size_t i_Last = str_Line.find_last_not_of(" \t\r");
        if (i_First == std::string::npos || i_Last - i_First < 1 || str_Line[i_First] != '[' ||
            str_Line[i_Last] != ']') {
            continue;
        }
        if (i_Last - i_First == 1) {
            i_Hiding.reset();
        } else if (!i_Hiding) {
            i_Hiding = i;
        }
    }
    i_Orm = i_Hiding.value_or(i_Orm);
    for (const CfgItem& obj_Item : a_Items) {
        if (obj_Item.i_Pos == i_CfgNotFound) {
            sli_Lines.insert(sli_Lines.begin() + static_cast<std::ptrdiff_t>(i_Orm),
                             std::string(obj_Item.str_Default));
        }
    }
    std::string str_Joined;
    for (size_t i = 0; i < sli_Lines.size(); ++i) {
        str_Joined += (i == 0 ? "" : "\n") + sli_Lines[i];
    }
    return str_Joined;
}

// Accepts whole default lines in any order, repeats included, and also an empty block, which is
// what an upgrade with nothing to add leaves.
bool IsBlockOfDefaults(std::string_view str_Block) {
    while (!str_Block.empty()) {
        bool bl_Found = false;
        for (const CfgItem& obj_Item : NewCfgItems()) {
            // With the line feed in the comparison, a default that is only the start of a longer
            // line doesn't count.
            std::string str_Line = std::string(obj_Item.str_Default) + "\n";
            if (str_Block.substr(0, str_Line.size()) == str_Line) {
                str_Block.remove_prefix(str_Line.size());
                bl_Found = true;
                break;
            }
        }
        if (!bl_Found) {
            return false;
        }
    }
    return true;
}

TEST(UpgradePropertyTest, OnlyInsertsOneBlockOfDefaultLinesAndIsStable) {
    TextGenerator obj_Gen(20240611);
    for (int i_Case = 0; i_Case < 3000; ++i_Case) {
        std::string str_In = obj_Gen.Text();
        std::string str_Out = UpgradeConfigText(str_In);
        SCOPED_TRACE(testing::Message()
                     << "case " << i_Case << ": " << testing::PrintToString(str_In));
        ASSERT_EQ(str_Out, UpgradeLineByLine(str_In));
        // A second upgrade must find nothing left to add.
        ASSERT_EQ(UpgradeConfigText(str_Out), str_Out);

        // out = in[0, k) + block + in[k, ...) for some line start k.
        size_t i_Added = str_Out.size() - str_In.size();
        bool bl_Split = false;
        // k may equal the size, for a block added after a final line feed. For "a\nb" only 0 and 2
        // are tried, the two line starts.
        for (size_t k = 0; k <= str_In.size() && !bl_Split; ++k) {
            if (k > 0 && str_In[k - 1] != '\n') {
                continue;
            }
            bl_Split = str_Out.compare(0, k, str_In, 0, k) == 0 &&
                       str_Out.compare(k + i_Added, std::string::npos, str_In, k) == 0 &&
                       IsBlockOfDefaults(std::string_view(str_Out).substr(k, i_Added));
        }
        ASSERT_TRUE(bl_Split) << testing::PrintToString(str_Out);
    }
}

// The writer's rule told once more, line by line, the plain way (the generator makes no white
// space beyond blanks, tabs and CR): below a named header nothing is touched until an empty
// one, and nothing above the last empty one; elsewhere a line whose text, without a leading "#"
// or ";", holds "=" after a key of the map is rewritten from that key on.
std::string RewrittenLineByLine(const std::string& str_Text,
                                const std::unordered_map<std::string, std::string>& map_Values) {
    auto fn_Trim = [](std::string_view s) {
        const char* p_Blanks = " \t\r\v\f";
        const size_t i_First = s.find_first_not_of(p_Blanks);
        if (i_First == std::string_view::npos) {
            return std::string_view();
        }
        return s.substr(i_First, s.find_last_not_of(p_Blanks) - i_First + 1);
    };
    auto fn_Header = [](std::string_view s) {
        return s.size() >= 2 && s.front() == '[' && s.back() == ']';
    };
    auto fn_Comment = [](std::string_view s) { return !s.empty() && (s[0] == '#' || s[0] == ';'); };
    bool bl_Hidden = false;
    std::string str_Out;
    const std::vector<std::string> sli_Lines = SplitLines(str_Text);
    // Nothing above the last empty header is read.
    size_t i_Discarded = 0;
    for (size_t i = 0; i < sli_Lines.size(); ++i) {
        if (fn_Trim(sli_Lines[i]) == "[]") {
            i_Discarded = i + 1;
        }
    }
    for (size_t i = 0; i < sli_Lines.size(); ++i) {
        const std::string& str_Line = sli_Lines[i];
        std::string str_New = str_Line;
        std::string_view str_Body = fn_Trim(str_Line);
        if (fn_Header(str_Body)) {
            bl_Hidden = str_Body.size() > 2;
        } else if (!bl_Hidden && i >= i_Discarded) {
            if (fn_Comment(str_Body)) {
                str_Body = fn_Trim(str_Body.substr(1));  // one mark
                if (fn_Comment(str_Body) || fn_Header(str_Body)) {
                    str_Body = {};
                }
            }
            const size_t i_Eq = str_Body.find('=');
            if (i_Eq != std::string_view::npos) {
                const std::string str_Key(fn_Trim(str_Body.substr(0, i_Eq)));
                auto it = map_Values.find(str_Key);
                if (it != map_Values.end() && !str_Key.empty()) {
                    const size_t i_At = static_cast<size_t>(str_Body.data() - str_Line.data());
                    str_New = str_Line.substr(0, i_At) + str_Key + " = " + it->second;
                }
            }
        }
        str_Out += (i == 0 ? "" : "\n") + str_New;
    }
    return str_Out;
}

// Whether the line holds a written key before its first "=": no other line may change.
bool HoldsWriterKey(const std::string& str_Line) {
    const std::string str_Head = str_Line.substr(0, str_Line.find('='));
    for (std::string_view str_Key : a_WriterKeys) {
        if (str_Head.find(str_Key) != std::string::npos) {
            return true;
        }
    }
    return str_Head.find("EnableHTTP") != std::string::npos;
}

TEST(WriterPropertyTest, RewritesOnlyTheKeysOwnLines) {
    TextGenerator obj_Gen(7031);
    for (int i_Case = 0; i_Case < 400; ++i_Case) {
        std::string str_In = obj_Gen.Text();
        std::unordered_map<std::string, std::string> map_Values;
        for (std::string_view str_Key : a_WriterKeys) {
            if (obj_Gen.Below(4) != 0) {
                map_Values[std::string(str_Key)] = obj_Gen.Value();
            }
        }
        map_Values["EnableHTTP"] = obj_Gen.Value();
        std::string str_Out = ApplySettingsText(str_In, map_Values);
        SCOPED_TRACE(testing::Message()
                     << "case " << i_Case << ": " << testing::PrintToString(str_In));

        std::vector<std::string> sli_In = SplitLines(str_In);
        std::vector<std::string> sli_Out = SplitLines(str_Out);
        ASSERT_EQ(sli_In.size(), sli_Out.size());
        for (size_t i = 0; i < sli_In.size(); ++i) {
            if (sli_In[i] != sli_Out[i]) {
                ASSERT_TRUE(HoldsWriterKey(sli_In[i])) << testing::PrintToString(sli_In[i]);
            }
        }

        ASSERT_EQ(str_Out, RewrittenLineByLine(str_In, map_Values));
    }
}

}  // namespace

namespace {

// What the console reads of a text as the upgrade would leave it, made without that text, is
// what it reads of that text.
TEST(UpgradePropertyTest, ReadingWithoutTheUpgradedTextReadsTheSame) {
    TextGenerator obj_Gen(9103);
    auto fn_Every = [](std::string_view) { return true; };
    for (int i_Case = 0; i_Case < 2000; ++i_Case) {
        const std::string str_In = obj_Gen.Text();
        SCOPED_TRACE(testing::Message()
                     << "case " << i_Case << ": " << testing::PrintToString(str_In));
        std::string str_Error;
        std::string str_UpgradedError;
        EXPECT_EQ(UpgradedIniKeys(str_In, fn_Every, &str_Error),
                  ParseIniKeys(UpgradeConfigText(str_In), fn_Every, &str_UpgradedError));
        EXPECT_EQ(str_Error, str_UpgradedError);
    }
}

}  // namespace
