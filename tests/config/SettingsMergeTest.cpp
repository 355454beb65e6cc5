// The commit's three-way comparison of conf/app.conf: the file as the console read it, the file
// now, and the map in its display forms, key by key in file form.
#include <gtest/gtest.h>

#include <string>

#include "config/SettingsMerge.h"

namespace {

// Each row sets up one key in three maps that hold nothing else. A null pointer and "" are
// different inputs: null leaves the key out of its map, while "" stores it with an empty value. A
// 'C' row needs a text in both p_File and p_Console, because the test compares the reported
// conflict with both.
struct MergeCase {
    const char* p_Name;
    const char* p_Key;
    const char* p_Base;     // nullptr: the file lacked the key when it was read
    const char* p_File;     // nullptr: the file lacks it now
    const char* p_Console;  // the map's text; nullptr: the map lacks it
    // '=' is checked as two empty lists. It therefore also stands for a key that both sides
    // changed alike, a line that went from the file and a key that is not compared at all.
    char c_Outcome;         // '=' the console's value, 'F' taken from the file, 'C' conflict
};

// The base decides who changed a key. With base 80 and file 81, a console still at 80 takes the
// file's value, one at 81 agrees with it, and one at 8080 is a conflict. For NsqServer the
// console's "4150" counts as unchanged against "localhost:4150", so a file at "localhost:4151"
// wins. The LrpcPort row holds 1, 2 and 3, which would be a conflict for a compared key.
const MergeCase a_Cases[] = {
    {"nobody changed it", "HttpPort", "80", "80", "80", '='},
    {"the console alone", "HttpPort", "80", "80", "8080", '='},
    {"the file alone", "HttpPort", "80", "81", "80", 'F'},
    {"both, to the same value", "HttpPort", "80", "81", "81", '='},
    {"both, to different values", "HttpPort", "80", "81", "8080", 'C'},
    // The display forms count as the file forms they stand for.
    {"the any-address unchanged", "OutboundIP", "0.0.0.0", "0.0.0.0", "0.0.0.0 (all)", '='},
    {"the any-address changed in the file", "OutboundIP", "0.0.0.0", "127.0.0.1", "0.0.0.0 (all)",
     'F'},
    {"the NSQ port unchanged", "NsqServer", "localhost:4150", "localhost:4150", "4150", '='},
    {"the NSQ port changed in the file", "NsqServer", "localhost:4150", "localhost:4151", "4150",
     'F'},
    {"the NSQ port changed in both", "NsqServer", "localhost:4150", "localhost:4151", "4152", 'C'},
    // A form that the console rewrites anyway (quotes dropped, another host for the queue)
    // is not the operator's change: the file's own change wins over it.
    {"a quoted path the file still has", "HTTPSCertFile", "\"a.crt\"", "\"a.crt\"", "a.crt", '='},
    {"a quoted path, and the file changed it", "HTTPSCertFile", "\"a.crt\"", "b.crt", "a.crt", 'F'},
    {"a quoted path, changed in both", "HTTPSCertFile", "\"a.crt\"", "b.crt", "c.crt", 'C'},
    {"a queue on another host, changed in the file", "NsqServer", "127.0.0.1:4150",
     "127.0.0.1:4151", "4150", 'F'},
    {"a queue on another host", "NsqServer", "127.0.0.1:4150", "127.0.0.1:4150", "4150", '='},
    // An absent key reads as the empty text, but a line that went is no value emptied there.
    {"a line added to the file", "HttpPort", nullptr, "81", nullptr, 'F'},
    {"a line removed from the file", "HttpPort", "80", nullptr, "80", '='},
    {"a line removed from the file, the key changed here", "HttpPort", "80", nullptr, "81", '='},
    {"an empty value and an absent one", "SyslogDbPassword", "", nullptr, nullptr, '='},
    {"keys the commit never writes are not compared", "LrpcPort", "1", "2", "3", '='},
};

// Skipping null keeps an absent key apart from an empty one. It is also needed for the assignment
// itself, since a std::string must not be built from a null pointer.
void Put(SettingsMap& map_Values, const char* p_Key, const char* p_Value) {
    if (p_Value != nullptr) {
        map_Values[p_Key] = p_Value;
    }
}

}  // namespace

TEST(SettingsMergeTest, EachKeyByWhoChangedIt) {
    for (const MergeCase& k : a_Cases) {
        // All rows run through the same lines, so a failure can be told apart only by the row's
        // name in the trace.
        SCOPED_TRACE(k.p_Name);
        // The maps are made anew for each row, so no key of an earlier row can turn up in a later
        // comparison.
        SettingsMap map_Base, map_File, map_Console;
        Put(map_Base, k.p_Key, k.p_Base);
        Put(map_File, k.p_Key, k.p_File);
        Put(map_Console, k.p_Key, k.p_Console);
        FileMerge obj_Merge = CompareWithFile(map_Base, map_File, map_Console);
        // Both list sizes are checked in every row, so an 'F' row also proves that no conflict was
        // reported, and a 'C' row that nothing was taken from the file.
        EXPECT_EQ(obj_Merge.sli_FromFile.size(), k.c_Outcome == 'F' ? 1u : 0u);
        // This has to be an ASSERT, because the block below reads element 0. A failure here ends
        // the whole test, so the rows after it do not run.
        ASSERT_EQ(obj_Merge.sli_Conflicts.size(), k.c_Outcome == 'C' ? 1u : 0u);
        if (k.c_Outcome == 'C') {
            EXPECT_EQ(obj_Merge.sli_Conflicts[0].str_Key, k.p_Key);
            EXPECT_EQ(obj_Merge.sli_Conflicts[0].str_File, k.p_File);
            // The conflict carries the console's value in file form, while the map may hold a
            // display form such as "4152" for the queue. The expected text therefore goes through
            // FileValues first; at() throws, and so fails the test, if the key is missing there.
            EXPECT_EQ(obj_Merge.sli_Conflicts[0].str_Console, FileValues(map_Console).at(k.p_Key));
        }
    }
}

// Sorting by name would fail here: it puts SFlowPort before TimeSeriesDBPort and
// GrafanaServerHttpsPort before HttpPort, the reverse of what both lists expect.
TEST(SettingsMergeTest, ConflictsAndTakenKeysComeInWriterOrder) {
    // EnableHTTP first, then the writer's table: HttpPort (2) before TimeSeriesDBPort (4)
    // before GrafanaServerHttpsPort (28).
    SettingsMap map_Base{{"GrafanaServerHttpsPort", "1"},
                         {"TimeSeriesDBPort", "1"},
                         {"HttpPort", "1"},
                         {"EnableHTTP", "true"},
                         {"SFlowPort", "1"}};
    // Every key differs from its base here, so the console's map alone decides between taken and
    // conflict.
    SettingsMap map_File{{"GrafanaServerHttpsPort", "2"},
                         {"TimeSeriesDBPort", "2"},
                         {"HttpPort", "2"},
                         {"EnableHTTP", "false"},
                         {"SFlowPort", "2"}};
    // TimeSeriesDBPort, EnableHTTP and SFlowPort still have their base values and are taken from
    // the file. The two keys at "3" differ from the base "1" and from the file's "2", so they are
    // conflicts.
    SettingsMap map_Console{{"GrafanaServerHttpsPort", "3"},
                            {"TimeSeriesDBPort", "1"},
                            {"HttpPort", "3"},
                            {"EnableHTTP", "true"},
                            {"SFlowPort", "1"}};
    FileMerge obj_Merge = CompareWithFile(map_Base, map_File, map_Console);
    EXPECT_EQ(obj_Merge.sli_FromFile,
              (std::vector<std::string>{"EnableHTTP", "TimeSeriesDBPort", "SFlowPort"}));
    ASSERT_EQ(obj_Merge.sli_Conflicts.size(), 2u);
    EXPECT_EQ(obj_Merge.sli_Conflicts[0].str_Key, "HttpPort");
    EXPECT_EQ(obj_Merge.sli_Conflicts[1].str_Key, "GrafanaServerHttpsPort");
}

// Taking a key also refreshes the entries derived from it: "db2:3307" replaces the host db1 and
// the port 3306 that the map held before.
TEST(SettingsMergeTest, AValueTakenFromTheFileComesInItsDisplayForms) {
    SettingsMap map_File{{"OutboundIP", "0.0.0.0"},
                         {"NsqServer", "localhost:4151"},
                         {"SyslogDbServerAddr", "db2:3307"},
                         {"HTTPSCertFile", "\"b.crt\""}};
    SettingsMap map_Values{{"SyslogDbHost", "db1"}, {"SyslogDbPort", "3306"}};
    // HttpPort is asked for although map_File lacks it. The result is an entry with an empty text,
    // not a missing one.
    for (const char* p_Key :
         {"OutboundIP", "NsqServer", "SyslogDbServerAddr", "HTTPSCertFile", "HttpPort"}) {
        TakeFileValue(p_Key, map_File, map_Values);
    }
    // Comparing the whole map also proves that no further key was added along the way.
    EXPECT_EQ(map_Values, (SettingsMap{{"OutboundIP", "0.0.0.0 (all)"},
                                       {"NsqServer", "4151"},
                                       {"SyslogDbServerAddr", "db2:3307"},
                                       {"SyslogDbHost", "db2"},
                                       {"SyslogDbPort", "3307"},
                                       {"HTTPSCertFile", "b.crt"},
                                       {"HttpPort", ""}}));
    // The password is replaced by a fixed text, while the user name, which shares the SyslogDb
    // prefix, is shown as it is.
    EXPECT_EQ(ShownWording("SyslogDbPassword", "pw").Text(), "(hidden)");
    EXPECT_EQ(ShownWording("SyslogDbUsername", "orv").Text(), "orv");
}

TEST(SettingsMergeTest, WrittenValuesAreWhatTheLoaderReads) {
    // The commented line counts for nothing, and of the two HttpPort lines the later one wins,
    // giving 81. LrpcPort is left out although its line is well formed. SFlowPort is missing
    // because it stands below the line without an equals sign, where reading ends. The quotes
    // around x stay, as these are file forms.
    SettingsMap map_Values = WrittenValues(
        "# HttpPort = 1\nHttpPort=80\nHttpPort = 81\nLrpcPort = 5\nEnableHTTP = \"x\"\n"
        "no equals here\nSFlowPort = 6343\n");
    EXPECT_EQ(map_Values, (SettingsMap{{"HttpPort", "81"}, {"EnableHTTP", "\"x\""}}));
}

TEST(SettingsMergeTest, AWriteRecordsTheValuesItChangedInWriterOrder) {
    // HttpPort will differ just in its spacing and the comment just in its wording, so neither may
    // be reported. UnknownKey does change its value, but it is left out as well.
    const std::string str_Before =
        "HttpPort=80\nSyslogDbPassword = a\nTimeSeriesDBPort = 1\n# HttpPort is the web port\n"
        "EnableHTTP = true\nUnknownKey = 1\n";
    const std::string str_After =
        "HttpPort = 80\nSyslogDbPassword = b\nTimeSeriesDBPort = 2\n# HttpPort = 80\n"
        "EnableHTTP = false\nUnknownKey = 2\n";
    std::vector<std::string> sli_Lines;
    std::vector<SettingChange> sli_Changes = ChangedSettings(str_Before, str_After);
    for (const SettingChange& obj_Change : sli_Changes) {
        sli_Lines.push_back(ChangeLine(obj_Change));
    }
    // In the text the password comes first and EnableHTTP last, so this order cannot come from the
    // file. The password's line says that it changed and gives neither "a" nor "b".
    EXPECT_EQ(sli_Lines,
              (std::vector<std::string>{"EnableHTTP: true -> false", "TimeSeriesDBPort: 1 -> 2",
                                        "SyslogDbPassword: changed"}));
    // The audit text is made from the same list and names the keys without their values.
    EXPECT_EQ(SetupAuditText(sli_Changes),
              "System setup: EnableHTTP, TimeSeriesDBPort, SyslogDbPassword.");
    // Only the form of a line changed: no value did.
    EXPECT_TRUE(
        ChangedSettings("HttpPort=80\n# HttpPort\n", "HttpPort = 80\n# HttpPort = 80\n").empty());
}

namespace {

// str_Why is the full sentence the operator sees, including the line number, which counts from 1.
struct UnreadableCase {
    const char* p_Name;
    std::string str_Text;
    std::string str_Why;  // empty: read whole
};

// A section header is a problem when a written key below it has no line of its own outside the
// section; an empty header, when a written key above it does not come again below. The mark before
// "# c" makes that line a bad one, since it no longer begins with '#'. In these literals a hex
// escape runs on through hex digits: "\xBF" followed by H ends where it should, but a key
// beginning with A to F would need a split literal.
const UnreadableCase a_Unreadable[] = {
    {"a well formed file", "# c\nHttpPort = 80\n\n[extra]\nServerOwn = 1\n", ""},
    {"a line without = names its number, not its text",
     "HttpPort = 80\nSyslogDbPassword: Sup3rSecret\nSyslogPort = 514\n",
     "conf/app.conf line 2 is not a key = value line, so the settings below it cannot be read."},
    {"a CRLF file is counted by its LF", "A = 1\r\nB = 2\r\n[x\r\n",
     "conf/app.conf line 3 is not a key = value line, so the settings below it cannot be read."},
    {"a header above a written key hides it", "A = 1\n[db]\nSyslogDbType = 1\n",
     "conf/app.conf line 2 is a section header, so the settings below it cannot be read."},
    {"a header above the server's own keys only", "HttpPort = 80\n[db]\nPool = 5\n", ""},
    {"an empty header below a written key discards it", "HttpPort = 80\n[]\nA = 1\n",
     "conf/app.conf line 2 is an empty section header, which discards the settings above it."},
    {"an empty header ends a named section", "[x]\nPool = 5\n[]\nHttpPort = 80\n", ""},
    {"an empty file", "", "conf/app.conf is empty, so its settings cannot be read."},
    {"blank lines only", " \n\t\r\n", "conf/app.conf is empty, so its settings cannot be read."},
    {"comments only", "# HttpPort = 80\n",
     "conf/app.conf holds no key = value line, so its settings cannot be read."},
    // The first header hides what stands below it, whatever headers follow.
    {"two headers above a written key name the first", "A = 1\n[a]\n[b]\nHttpPort = 80\n",
     "conf/app.conf line 2 is a section header, so the settings below it cannot be read."},
    {"a written key in another program's section beside its own line",
     "HttpPort = 80\n[legacy]\nHttpPort = 81\nHttpPort.old = 80\n", ""},
    {"a header named like a key below the settings", "HttpPort = 80\n[HttpPort notes]\nA = 1\n",
     ""},
    {"an empty header at the top", "[]\nHttpPort = 80\n", ""},
    {"a key that comes again below an empty header", "HttpPort = 80\n[]\nHttpPort = 81\n", ""},
    {"an empty header at the end", "HttpPort = 80\nA = 1\n[]\n",
     "conf/app.conf line 3 is an empty section header, which discards the settings above it."},
    {"a byte-order mark before the first key", "\xEF\xBB\xBFHttpPort = 80\nA = 1\n",
     "conf/app.conf line 1 begins with a byte-order mark, so the setting on it cannot be read."},
    {"a byte-order mark before a comment", "\xEF\xBB\xBF# c\nHttpPort = 80\n",
     "conf/app.conf line 1 is not a key = value line, so the settings below it cannot be read."},
};

}  // namespace

TEST(SettingsMergeTest, WhatKeepsATextFromBeingReadWhole) {
    for (const UnreadableCase& k : a_Unreadable) {
        SCOPED_TRACE(k.p_Name);
        const std::optional<Wording> obj_Why = WholeFileProblem(k.str_Text);
        // No problem is mapped to the empty text, so one comparison serves the readable and the
        // unreadable rows.
        EXPECT_EQ(obj_Why ? obj_Why->Text() : std::string(), k.str_Why);
    }
}

// What the commit writes: the values that differ from the file's, compared as the console
// takes them; a line that went is not written unless the operator changed its key.
TEST(SettingsMergeTest, OnlyWhatDiffersFromTheFileIsWritten) {
    const SettingsMap map_File{{"HttpPort", "80"},
                               {"HTTPSCertFile", "\"/a.crt\""},
                               {"NsqServer", "127.0.0.1:4150"},
                               {"EnableNetworkFlow", "false"},
                               {"SFlowEnabled", "true"}};
    // The base starts as a copy of the file, so the two keys added next are exactly those whose
    // lines went after the console read it.
    SettingsMap map_Base = map_File;
    map_Base["SyslogPort"] = "514";  // its line went since
    map_Base["SMNPTrapPort"] = "162";
    // SFlowEnabled is "true" in the file and "false" here, yet it is not written: with
    // EnableNetworkFlow at "false" the console takes the file's value as "false" too. The
    // certificate path and the queue port likewise differ in form alone.
    const SettingsMap map_Values{{"HttpPort", "8080"},      {"HTTPSCertFile", "/a.crt"},
                                 {"NsqServer", "4150"},     {"EnableNetworkFlow", "false"},
                                 {"SFlowEnabled", "false"}, {"SyslogPort", "514"},
                                 {"SMNPTrapPort", "1162"}};
    // HttpPort differs from the file's 80. SMNPTrapPort has no line left, but 1162 is not the
    // base's 162, so it is written, while SyslogPort still equals its base 514 and is dropped.
    EXPECT_EQ(SettingsToWrite(map_Base, map_File, map_Values),
              (SettingsMap{{"HttpPort", "8080"}, {"SMNPTrapPort", "1162"}}));
}
