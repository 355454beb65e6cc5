#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <set>
#include <string>

#include "config/ConfigTestSupport.h"
#include "config/Settings.h"
#include "config/Upgrade.h"

namespace {

// What an empty file becomes: every default, last entry first, each line ending with LF.
const char* const p_AllDefaultsReversed =
    "etcdPeerPort = 2380\n"
    "etcdClientPort = 2379\n"
    "SyslogDbPassword = \n"
    "SyslogDbUsername = \n"
    "SyslogDbServerAddr = \n"
    "SyslogDbType = 0\n"
    "CwmpWorkersNumber = 1\n"
    "CwmpWorkerRpcAddr = localhost:28000\n"
    "CwmpWorkerTr069Addr = localhost:27000\n"
    "CwmpWorkerResponseAddr = localhost:26219\n"
    "ProxyListenAddr = localhost:9255\n"
    "CwmpProxyRpcAddr = localhost:26218\n"
    "SyslogRetentionDays = 30\n"
    "SyslogWorkers = 5\n"
    "SyslogrpcPort = 26217\n"
    "SyslogPort = 514\n"
    "SyslogEnabled = true\n"
    "IPFIXEncodeDataName = false\n"
    "IPFIXInactiveTimeout = 15\n"
    "IPFIXActiveTimeout = 300\n"
    "IPFIXTplCacheFile = vflow.templates\n"
    "IPFIXTopic = vflow.ipfix\n"
    "IPFIXWorkers = 200\n"
    "IPFIXUDPSize = 1500\n"
    "IPFIXPort = 4739\n"
    "IPFIXRPCEnabled = false\n"
    "IPFIXEnabled = false\n"
    "SFlowCounterSamplingInterval = 30\n"
    "SFlowSamplingRate = 400\n"
    "SFlowTypeFilter = counter&flow\n"
    "SFlowTopic = vflow.sflow\n"
    "SFlowWorkers =200\n"
    "SFlowUDPSize =1500\n"
    "SFlowPort = 6343\n"
    "SFlowEnabled = false\n"
    "ZelmornFlowCollectorLogType = rpc\n"
    "ZelmornFlowCollectorVerbose = false\n"
    "GrafanaServerHttpsPort = 3443\n"
    "GrafanaServerPort = 3000\n"
    "NsqServer = localhost:4150\n"
    "LrpcPort = 26216\n"
    "EnableNetworkFlow = false\n"
    "SMNPTrapPort = 162\n"
    "EnableSMNPTrap = true\n"
    "WindowsFilewallRules = false\n"
    "RunAsService = true\n";

// One "Name = v" line for every entry except those named, in table order.
std::string EntriesExcept(const std::set<std::string>& set_Missing) {
    std::string str_Text;
    for (const CfgItem& obj_Item : NewCfgItems()) {
        // A name that is not in the table matches nothing and is ignored without notice, so a
        // misspelt one in a case would give the full list.
        if (set_Missing.count(std::string(obj_Item.str_Name)) == 0) {
            // The value "v" is none of the defaults, so an entry that was wrongly rewritten
            // instead of kept would show up in the comparison.
            str_Text += std::string(obj_Item.str_Name) + " = v\n";
        }
    }
    return str_Text;
}

struct UpgradeCase {
    const char* p_Name;
    std::string str_In;
    std::string str_Out;
};

// SFlowUDPSize comes before SFlowWorkers in the table, and new entries are written last one first,
// hence the swapped order in str_TwoBlock. Both strings must stay above a_Cases, which is built
// from them during static initialisation.
const std::string str_AllButTwo = EntriesExcept({"SFlowUDPSize", "SFlowWorkers"});
const std::string str_TwoBlock = "SFlowWorkers =200\nSFlowUDPSize =1500\n";

const UpgradeCase a_Cases[] = {
    {"empty", "", p_AllDefaultsReversed},
    {"only a newline: the block goes after the first line", "\n",
     std::string("\n") + p_AllDefaultsReversed},
    {"one line without LF goes below the block", "abc", std::string(p_AllDefaultsReversed) + "abc"},
    {"every entry present is unchanged", EntriesExcept({}), EntriesExcept({})},
    {"no ORM line: the block goes after the first line", "# head\n" + str_AllButTwo,
     "# head\n" + str_TwoBlock + str_AllButTwo},
    {"ORM on the first line only counts as none", "ORM head\n" + str_AllButTwo,
     "ORM head\n" + str_TwoBlock + str_AllButTwo},
    {"above the last of two ORM lines", str_AllButTwo + "a\nb\nc\nd\nx ORM 1\ne\nx ORM 2\nf\n",
     str_AllButTwo + "a\nb\nc\nd\nx ORM 1\ne\n" + str_TwoBlock + "x ORM 2\nf\n"},
    {"ORM is case-sensitive", "h\n" + str_AllButTwo + "orm\n",
     "h\n" + str_TwoBlock + str_AllButTwo + "orm\n"},
    {"a key in a comment or inside a value counts as present",
     EntriesExcept({"SFlowUDPSize", "SFlowWorkers", "LrpcPort"}) +
         "# SFlowUDPSize is gone\nOther = \"SFlowWorkers\"\nORM\n",
     EntriesExcept({"SFlowUDPSize", "SFlowWorkers", "LrpcPort"}) +
         "# SFlowUDPSize is gone\nOther = \"SFlowWorkers\"\nLrpcPort = 26216\nORM\n"},
    {"a key on the very first line counts",
     "SFlowUDPSize=9\n" + EntriesExcept({"SFlowUDPSize", "SFlowWorkers"}),
     "SFlowUDPSize=9\nSFlowWorkers =200\n" + EntriesExcept({"SFlowUDPSize", "SFlowWorkers"})},
    {"a line marks only the first missing entry in table order",
     "h\nSFlowWorkers SFlowUDPSize\n" + str_AllButTwo,
     "h\nSFlowWorkers =200\nSFlowWorkers SFlowUDPSize\n" + str_AllButTwo},
    {"the second key of a shared line is found on a later line",
     "h\nSFlowWorkers SFlowUDPSize\n" + str_AllButTwo + "SFlowWorkers\n",
     "h\nSFlowWorkers SFlowUDPSize\n" + str_AllButTwo + "SFlowWorkers\n"},
    {"CRLF: old lines keep their CR, new ones end in LF",
     "h\r\n" + EntriesExcept({"etcdPeerPort"}) + "ORM\r\nt\r\n",
     "h\r\n" + EntriesExcept({"etcdPeerPort"}) + "etcdPeerPort = 2380\nORM\r\nt\r\n"},
    {"a byte-order mark is ordinary text", "\xEF\xBB\xBFRunAsService\n" + str_AllButTwo,
     "\xEF\xBB\xBFRunAsService\n" + str_TwoBlock + str_AllButTwo},
    {"binary bytes and NUL survive",
     std::string("\x01\xFF\0z\n", 4) + str_AllButTwo + std::string("\0ORM\0\n", 6),
     std::string("\x01\xFF\0z\n", 4) + str_AllButTwo + str_TwoBlock + std::string("\0ORM\0\n", 6)},
    {"no final LF", "h\n" + str_AllButTwo + "last", "h\n" + str_TwoBlock + str_AllButTwo + "last"},
    // Below another program's section header the lines would not be read: above it instead.
    {"a section around the ORM lines", "h\n" + str_AllButTwo + "[orm]\nORMDriver = x\nORM 2\n",
     "h\n" + str_AllButTwo + str_TwoBlock + "[orm]\nORMDriver = x\nORM 2\n"},
    {"an empty section header ends the one above it",
     "h\n" + str_AllButTwo + "[orm]\nx = 1\n[]\nORMDriver = x\nORM 2\n",
     "h\n" + str_AllButTwo + "[orm]\nx = 1\n[]\nORMDriver = x\n" + str_TwoBlock + "ORM 2\n"},
};

// Shown by name when a case fails.
void PrintTo(const UpgradeCase& obj_Case, std::ostream* p_Out) {
    *p_Out << obj_Case.p_Name;
}

class UpgradeTextTest : public ::testing::TestWithParam<UpgradeCase> {};

// Input and output are compared as whole std::string values, so a NUL byte or a changed line
// ending counts like any other difference.
TEST_P(UpgradeTextTest, ByteExact) {
    EXPECT_EQ(UpgradeConfigText(GetParam().str_In), GetParam().str_Out);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpgradeTextTest, ::testing::ValuesIn(a_Cases), CaseName());

TEST(UpgradeMarkTest, LineIndexesAndOneMarkPerLine) {
    auto a_Items = NewCfgItems();
    MarkCfgItems("x\nLrpcPort RunAsService\n\nRunAsService LrpcPort\r\nfoo etcdPeerPort", a_Items);
    EXPECT_EQ(a_Items[0].i_Pos, 1);  // RunAsService comes first in the table
    EXPECT_EQ(a_Items[5].i_Pos, 3);  // LrpcPort waits for a line of its own
    EXPECT_EQ(a_Items[45].i_Pos, 4);
    EXPECT_EQ(a_Items[44].i_Pos, i_CfgNotFound);
}

// Adds nothing of its own; it gives these tests their suite name on top of ConfigDirTest, whose
// helpers they use to set up and inspect the configuration directory.
class AddUpdateItemTest : public ConfigDirTest {};

TEST_F(AddUpdateItemTest, AddsMissingEntriesToTheFile) {
    // No line here holds "ORM", so the block belongs right below the comment. HttpPort is not an
    // entry of the table, so its line is neither marked nor changed.
    WriteConf("# Orvanta\nHttpPort = 80\n");
    EXPECT_TRUE(AddUpdateItem());
    EXPECT_EQ(ReadConf(), std::string("# Orvanta\n") + p_AllDefaultsReversed + "HttpPort = 80\n");
    EXPECT_TRUE(CapturedErrors().empty());
    // The text before the upgrade is kept beside the file.
    EXPECT_EQ(ConfDirNames(), (std::vector<std::string>{"app.conf", "app.conf.prev"}));
    EXPECT_EQ(testsupport::ReadFile(ConfPath() + ".prev"), "# Orvanta\nHttpPort = 80\n");
}

TEST_F(AddUpdateItemTest, CompleteFileIsLeftAsItIs) {
    WriteConf(EntriesExcept({}));
    // The inode is noted before the call because equal text alone would not reveal a file replaced
    // by an identical copy.
    struct stat obj_Before = StatOf(ConfPath());
    EXPECT_TRUE(AddUpdateItem());
    EXPECT_EQ(ReadConf(), EntriesExcept({}));
    EXPECT_EQ(StatOf(ConfPath()).st_ino, obj_Before.st_ino);          // not rewritten at all
    EXPECT_EQ(ConfDirNames(), std::vector<std::string>{"app.conf"});  // and nothing kept
}

// A file from which the reader takes no setting gets no line: its own settings would stay in it
// unread beside the defaults. A blank one, a new install's, gets every default.
TEST_F(AddUpdateItemTest, AFileWithoutAReadSettingGetsNoLineButABlankOneGetsThemAll) {
    // "# x", then "HttpPort=8", as a UTF-16 editor writes them.
    const std::string str_Utf16("\xff\xfe#\0 \0x\0\n\0H\0t\0t\0p\0P\0o\0r\0t\0=\0\x38\0\n\0", 30);
    const std::pair<const char*, std::string> a_Kept[] = {
        {"comments only", "# nothing\n; here\n"},
        {"lines parted by CR alone", "# Orvanta\rHttpPort = 80\rSyslogPort = 514\r"},
        {"a bad first line", "not a setting\nHttpPort = 80\n"},
        {"UTF-16", str_Utf16},
    };
    for (const auto& [p_Name, str_Text] : a_Kept) {
        SCOPED_TRACE(p_Name);
        WriteConf(str_Text);
        EXPECT_TRUE(AddUpdateItem());
        EXPECT_EQ(ReadConf(), str_Text);
        EXPECT_EQ(ConfDirNames(), std::vector<std::string>{"app.conf"});
    }
    WriteConf(" \n\n");
    EXPECT_TRUE(AddUpdateItem());
    EXPECT_EQ(ReadConf(), std::string(" \n") + p_AllDefaultsReversed + "\n");
}

// Only an existing file is upgraded: the empty directory listing shows that neither a new file nor
// a kept copy was left behind.
TEST_F(AddUpdateItemTest, MissingFileIsReportedAndNotCreated) {
    EXPECT_FALSE(AddUpdateItem());
    EXPECT_EQ(CapturedErrors(),
              std::vector<std::string>{"open " + ConfPath() + ": No such file or directory"});
    EXPECT_TRUE(ConfDirNames().empty());
}

TEST_F(AddUpdateItemTest, DirectoryInPlaceOfTheFileIsReported) {
    testsupport::MakeDirs(ConfPath());
    EXPECT_FALSE(AddUpdateItem());
    EXPECT_EQ(CapturedErrors(),
              std::vector<std::string>{"open " + ConfPath() + ": Is a directory"});
    EXPECT_TRUE(S_ISDIR(StatOf(ConfPath()).st_mode));
}

TEST_F(AddUpdateItemTest, FifoInPlaceOfTheFileIsReportedWithoutHanging) {
    // Opening a FIFO for reading normally blocks until a writer appears, and this test has none,
    // so an upgrade that simply opened and read the path would hang here.
    ASSERT_EQ(::mkfifo(ConfPath().c_str(), 0644), 0);
    EXPECT_FALSE(AddUpdateItem());
    EXPECT_EQ(CapturedErrors(),
              std::vector<std::string>{"read " + ConfPath() + ": not a regular file"});
    EXPECT_TRUE(S_ISFIFO(StatOf(ConfPath()).st_mode));
}

TEST_F(AddUpdateItemTest, SymbolicLinkStaysAndItsTargetIsUpgraded) {
    testsupport::MakeDirs(obj_Dir / "real");
    testsupport::WriteFile(obj_Dir / "real/app.conf", "h = 1\n", 0640);
    ASSERT_EQ(::symlink("../real/app.conf", ConfPath().c_str()), 0);
    EXPECT_TRUE(AddUpdateItem());
    EXPECT_TRUE(S_ISLNK(StatOf(ConfPath()).st_mode));
    EXPECT_EQ(testsupport::ReadFile(obj_Dir / "real/app.conf"),
              std::string("h = 1\n") + p_AllDefaultsReversed);
    EXPECT_EQ(StatOf(obj_Dir / "real/app.conf").st_mode & 07777, 0640u);
    // The previous text is kept under the name the console knows, as a file of its own.
    EXPECT_EQ(testsupport::ReadFile(ConfPath() + ".prev"), "h = 1\n");
    EXPECT_TRUE(S_ISREG(StatOf(ConfPath() + ".prev").st_mode));
    EXPECT_EQ(StatOf(ConfPath() + ".prev").st_mode & 07777, 0640u);
}

TEST_F(AddUpdateItemTest, HugeFileWithLongLines) {
    std::string str_Text = "# head\n";
    for (int i = 0; i < 200000; ++i) {
        // "SFlowPor" is one letter short of SFlowPort, so each of these lines is a near miss that
        // must not mark the entry.
        str_Text += "Filler" + std::to_string(i) + " = SFlowPor\r\n";
    }
    str_Text += std::string(1 << 20, 'x') + "ORM" + std::string(1 << 20, 'y') + "\n";
    WriteConf(str_Text);
    EXPECT_TRUE(AddUpdateItem());
    std::string str_Expected = str_Text;
    // The last line is 1048576 + 3 + 1048576 + 1 bytes long, the 1 being its LF. Going back (2u <<
    // 20) + 4 = 2097156 bytes from the end therefore lands on its first byte, and the block
    // belongs there because this is the last line with "ORM".
    str_Expected.insert(str_Expected.size() - (2u << 20) - 4, p_AllDefaultsReversed);
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing megabytes of text, as
    // EXPECT_EQ would.
    EXPECT_TRUE(ReadConf() == str_Expected);
}

}  // namespace
