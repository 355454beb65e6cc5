// Which values conf/app.conf can hold, and the words for those it cannot.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/ConfigTestSupport.h"
#include "config/IniDocument.h"
#include "config/StoredValue.h"

namespace {

// The cases copy these texts during static initialisation, which runs from top to bottom within a
// file, so they must stay above a_Cases. The key and ": " are joined on in the test, so a full
// message reads like "SyslogDbPassword: the value holds a NUL byte, ...".
const std::string str_Break = "the value holds a line break, which conf/app.conf cannot store.";
const std::string str_Nul = "the value holds a NUL byte, which conf/app.conf cannot store.";
const std::string str_Begins =
    "the value begins with white space, which is lost when conf/app.conf is read.";
const std::string str_Ends =
    "the value ends with white space, which is lost when conf/app.conf is read.";
const std::string str_Quote =
    "the value begins or ends with a double quote, which is removed when conf/app.conf is read.";
const std::string str_Colons =
    "the value holds more than one colon, and only the part between the first two is kept when "
    "conf/app.conf is read.";

struct ValueCase {
    const char* p_Name;
    std::string str_Key;
    std::string str_Value;
    std::string str_Reason;  // empty: stored as it is
};

// Where two reasons fit, the expected one shows which check wins: "root\r" counts as a line break
// although CR is also trailing white space, and three blanks count as beginning with white space
// although they end with it too. The key matters as well: quotes around a path are refused but a
// password keeps them, and "a:b:c" is fine as a password while "localhost:41:50" is refused for
// NsqServer. The NUL value is built with its length, 4, because a plain literal would stop at the
// NUL.
const ValueCase a_Cases[] = {
    {"line feed in a picked path", "HTTPSCertFile", "/srv/a\nHttpPort = 1", str_Break},
    {"carriage return", "SyslogDbPassword", "pw\rx", str_Break},
    {"trailing CR", "SyslogDbUsername", "root\r", str_Break},
    {"NUL byte", "SyslogDbPassword", std::string("pw\0x", 4), str_Nul},
    {"leading blank", "HTTPSKeyFile", " /srv/key.pem", str_Begins},
    {"leading tab", "SyslogDbUsername", "\troot", str_Begins},
    {"only blanks", "SyslogDbPassword", "   ", str_Begins},
    {"trailing blank", "HTTPSCertFile", "/srv/cert.pem ", str_Ends},
    {"trailing form feed", "SyslogDbPassword", "pw\f", str_Ends},
    {"leading no-break space", "SyslogDbPassword", "\xc2\xa0pw", str_Begins},
    {"trailing ideographic space", "SyslogDbPassword", "pw\xe3\x80\x80", str_Ends},
    {"trailing line separator", "SyslogDbServerAddr", "db:3306\xe2\x80\xa8", str_Ends},
    {"certificate in quotes", "HTTPSCertFile", "\"/srv/cert.pem\"", str_Quote},
    {"key path ending in a quote", "HTTPSKeyFile", "/srv/key.pem\"", str_Quote},
    {"message queue port holding a colon", "NsqServer", "localhost:41:50", str_Colons},
    // Stored as they are.
    {"ordinary port", "HttpPort", "8080", ""},
    {"empty value", "SyslogDbPassword", "", ""},
    {"inner blanks of a path", "HTTPSCertFile", "/etc/my certs/a.pem", ""},
    {"inner no-break space", "SyslogDbPassword", "a\u00a0b", ""},
    {"quotes inside a path", "HTTPSCertFile", "/srv/\"odd\"/a.pem", ""},
    {"a password in quotes keeps them", "SyslogDbPassword", "\"pw\"", ""},
    {"sign-like bytes", "SyslogDbPassword", "p$1\\0&=#;[x]'", ""},
    {"lone lead byte at the end", "SyslogDbPassword", "pw\xc2", ""},
    {"another key's name", "SyslogDbPassword", "pw-with-etcdPeerPort-inside", ""},
    {"message queue address", "NsqServer", "localhost:4150", ""},
    {"database address", "SyslogDbServerAddr", "db.example:3306", ""},
    {"colons elsewhere", "SyslogDbPassword", "a:b:c", ""},
};

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// ValueCase; without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ValueCase& obj_Case, std::ostream* p_Out) {
    *p_Out << obj_Case.p_Name;
}

class StoredValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(StoredValueTest, RefusedWithTheKeyAndReasonOrReadBackExactly) {
    const ValueCase& obj_Case = GetParam();
    // The marker text shows that an accepted value leaves the caller's string alone; starting from
    // an empty string could not tell "not touched" from "cleared".
    std::string str_Why = "untouched";
    bool bl_Stored = CanStoreValue(obj_Case.str_Key, obj_Case.str_Value, str_Why);
    if (!obj_Case.str_Reason.empty()) {
        EXPECT_FALSE(bl_Stored);
        EXPECT_EQ(str_Why, obj_Case.str_Key + ": " + obj_Case.str_Reason);
        // A refused value ends here, since the round trip below is promised only for values that
        // were accepted.
        return;
    }
    EXPECT_TRUE(bl_Stored) << str_Why;
    EXPECT_EQ(str_Why, "untouched");
    // What the writer makes of it reads back byte for byte.
    IniDocument obj_Doc;
    std::string str_Error;
    ASSERT_TRUE(
        ParseIniText(obj_Doc, obj_Case.str_Key + " = " + obj_Case.str_Value + "\n", str_Error));
    // White space inside the value, quotes in a password and a lone lead byte must all come back
    // unchanged, and an empty value as an empty string.
    EXPECT_EQ(LookupValue(obj_Doc, obj_Case.str_Key), obj_Case.str_Value);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredValueTest, ::testing::ValuesIn(a_Cases), CaseName());

}  // namespace

// A page's text is checked as the file will hold it: NsqServer with its "localhost:", a part
// of the database address for what it brings to host:port, named by the key that is written.
TEST(CanStoreTextTest, ThePagesTextInTheFormTheFileGets) {
    // " db" is refused as the start of host:port, while "db " passes because its blank ends up
    // before the colon. The port is the mirror image: "3306 " ends the address and is refused, "
    // 3306" sits behind the colon and passes.
    struct {
        const char* p_Key;
        std::string str_Text;
        std::string str_Why;  // empty: stored
    } a_Cases[] = {
        {"NsqServer", "4150", ""},
        {"NsqServer", "41:50", "NsqServer: " + str_Colons},
        {"SyslogDbHost", " db", "SyslogDbServerAddr: " + str_Begins},
        {"SyslogDbHost", "db ", ""},  // "db :3306" reads back as it is
        {"SyslogDbHost", "d\nb", "SyslogDbServerAddr: " + str_Break},
        {"SyslogDbHost", "", ""},
        {"SyslogDbPort", "3306 ", "SyslogDbServerAddr: " + str_Ends},
        {"SyslogDbPort", " 3306", ""},
        {"SyslogDbPort", "", ""},
        {"SyslogDbPassword", "pw ", "SyslogDbPassword: " + str_Ends},
        {"HTTPSCertFile", "\"a.crt\"", "HTTPSCertFile: " + str_Quote},
        {"OutboundIP", "0.0.0.0 (all)", ""},
    };
    for (const auto& k : a_Cases) {
        // A fresh string for each case keeps one case's reason from being taken for the next
        // one's.
        std::string str_Why;
        // An empty expected reason doubles as the expected result true, and the check after this
        // one then requires that no reason was written.
        EXPECT_EQ(CanStoreText(k.p_Key, k.str_Text, str_Why), k.str_Why.empty())
            << k.p_Key << " [" << k.str_Text << "]";
        EXPECT_EQ(str_Why, k.str_Why) << k.p_Key << " [" << k.str_Text << "]";
    }
}
