#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/FileText.h"
#include "config/ConfigTestSupport.h"
#include "config/SafeReplace.h"
#include "config/Settings.h"
#include "config/TwoFileReplace.h"
#include "config/Upgrade.h"
#include "config/Writer.h"

namespace {

// Takes CAP_DAC_OVERRIDE out of this thread's effective set while it lives, so that root obeys
// permission bits like any other user. Without the capability it changes nothing.
class WithoutDacOverride {
  public:
    WithoutDacOverride() {
        __user_cap_header_struct obj_Header{_LINUX_CAPABILITY_VERSION_3, 0};
        bl_Saved = ::syscall(SYS_capget, &obj_Header, a_Saved) == 0;
        if (bl_Saved) {
            __user_cap_data_struct a_Reduced[2] = {a_Saved[0], a_Saved[1]};
            a_Reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
            ::syscall(SYS_capset, &obj_Header, a_Reduced);
        }
    }
    ~WithoutDacOverride() {
        if (bl_Saved) {
            __user_cap_header_struct obj_Header{_LINUX_CAPABILITY_VERSION_3, 0};
            ::syscall(SYS_capset, &obj_Header, a_Saved);
        }
    }
    WithoutDacOverride(const WithoutDacOverride&) = delete;
    WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;

  private:
    bool bl_Saved = false;
    __user_cap_data_struct a_Saved[2]{};
};

std::string Joined(const std::vector<std::string>& sli_Parts) {
    std::string str_Joined;
    for (const std::string& str_Part : sli_Parts) {
        str_Joined += (str_Joined.empty() ? "" : " ") + str_Part;
    }
    return str_Joined;
}

// Runs fn_Body in a child process with a private mount namespace, so that whatever it mounts
// goes away with the child and the host never sees it, and gives back the text that fn_Body
// returned. Starts with "SKIP" when no such namespace can be made here.
std::string InPrivateMountNamespace(const std::function<std::string()>& fn_Body) {
    int a_Pipe[2];
    if (::pipe2(a_Pipe, O_CLOEXEC) != 0) {
        return "pipe failed";
    }
    pid_t i_Pid = ::fork();
    if (i_Pid == 0) {
        ::close(a_Pipe[0]);
        std::string str_Report;
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            str_Report = SystemErrorText("SKIP: a private mount namespace", "", errno);
        } else {
            str_Report = fn_Body();
        }
        WriteAll(a_Pipe[1], str_Report);
        ::_exit(0);
    }
    ::close(a_Pipe[1]);
    std::string str_Report;
    char a_Buf[4096];
    for (ssize_t i_Got; (i_Got = ::read(a_Pipe[0], a_Buf, sizeof a_Buf)) != 0;) {
        if (i_Got > 0) {
            str_Report.append(a_Buf, static_cast<size_t>(i_Got));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(a_Pipe[0]);
    int i_Status = 0;
    ::waitpid(i_Pid, &i_Status, 0);
    if (!WIFEXITED(i_Status) || WEXITSTATUS(i_Status) != 0) {
        return "the child failed: " + str_Report;
    }
    return str_Report;
}

// True when some mount on the host (this process's namespace) lies under str_Dir.
bool HostHasMountUnder(const std::string& str_Dir) {
    return testsupport::ReadFile("/proc/self/mountinfo").find(str_Dir) != std::string::npos;
}

// Every extended attribute of a file, ACLs included, by name.
std::map<std::string, std::string> AttributesOf(const std::string& str_Path) {
    std::map<std::string, std::string> map_Attrs;
    char a_List[4096];
    ssize_t i_List = ::listxattr(str_Path.c_str(), a_List, sizeof a_List);
    for (ssize_t i = 0; i < i_List; i += static_cast<ssize_t>(std::strlen(a_List + i)) + 1) {
        char a_Value[4096];
        ssize_t i_Value = ::getxattr(str_Path.c_str(), a_List + i, a_Value, sizeof a_Value);
        map_Attrs[a_List + i] =
            std::string(a_Value, static_cast<size_t>(std::max<ssize_t>(0, i_Value)));
    }
    return map_Attrs;
}

// A POSIX ACL in its extended-attribute form: owner, one named user 4321, owning group, mask,
// others, with the permissions given in that order.
std::string AclBlob(unsigned i_Owner, unsigned i_User, unsigned i_Group, unsigned i_Mask,
                    unsigned i_Other) {
    posix_acl_xattr_header obj_Header{POSIX_ACL_XATTR_VERSION};
    const posix_acl_xattr_entry a_Entries[] = {
        {ACL_USER_OBJ, static_cast<__u16>(i_Owner), static_cast<__u32>(ACL_UNDEFINED_ID)},
        {ACL_USER, static_cast<__u16>(i_User), 4321},
        {ACL_GROUP_OBJ, static_cast<__u16>(i_Group), static_cast<__u32>(ACL_UNDEFINED_ID)},
        {ACL_MASK, static_cast<__u16>(i_Mask), static_cast<__u32>(ACL_UNDEFINED_ID)},
        {ACL_OTHER, static_cast<__u16>(i_Other), static_cast<__u32>(ACL_UNDEFINED_ID)},
    };
    std::string str_Blob(reinterpret_cast<const char*>(&obj_Header), sizeof obj_Header);
    str_Blob.append(reinterpret_cast<const char*>(a_Entries), sizeof a_Entries);
    return str_Blob;
}

bool SetAttribute(const std::string& str_Path, const char* p_Name, const std::string& str_Value,
                  std::string& str_Why) {
    if (::setxattr(str_Path.c_str(), p_Name, str_Value.data(), str_Value.size(), 0) == 0) {
        return true;
    }
    str_Why = SystemErrorText("setxattr", std::string(p_Name) + " on " + str_Path, errno);
    return false;
}

// Sets or clears inode flags (immutable, append-only) of a directory.
int SetDirectoryFlags(const std::string& str_Dir, int i_Set, int i_Clear) {
    int i_Fd = ::open(str_Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int i_Flags = 0;
    int i_Err = 0;
    if (i_Fd < 0 || ::ioctl(i_Fd, FS_IOC_GETFLAGS, &i_Flags) != 0) {
        i_Err = errno;
    } else {
        i_Flags = (i_Flags | i_Set) & ~i_Clear;
        if (::ioctl(i_Fd, FS_IOC_SETFLAGS, &i_Flags) != 0) {
            i_Err = errno;
        }
    }
    if (i_Fd >= 0) {
        ::close(i_Fd);
    }
    return i_Err;
}

// Holds the file that a path names open, to tell afterwards whether that file was rewritten
// (it still has its name) or replaced by another under the name. Held open, its inode number
// cannot be reused by the replacement.
class HeldFile {
  public:
    explicit HeldFile(const std::string& str_Path)
        : i_Fd(::open(str_Path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~HeldFile() { ::close(i_Fd); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool IsStillAt(const std::string& str_Path) const {
        struct stat obj_Held {
        }, obj_Named{};
        return ::fstat(i_Fd, &obj_Held) == 0 && ::stat(str_Path.c_str(), &obj_Named) == 0 &&
               obj_Held.st_dev == obj_Named.st_dev && obj_Held.st_ino == obj_Named.st_ino;
    }

  private:
    int i_Fd;
};

// The pid of a process that has ended and been reaped.
pid_t PidOfAnEndedProcess() {
    pid_t i_Pid = ::fork();
    if (i_Pid == 0) {
        ::_exit(0);
    }
    ::waitpid(i_Pid, nullptr, 0);
    return i_Pid;
}

class SafeReplaceTest : public ConfigDirTest {
  protected:
    void TearDown() override {
        SetDirectoryFlags(ConfDir(), 0, FS_IMMUTABLE_FL | FS_APPEND_FL);
        ::chmod(ConfDir().c_str(), 0755);
        map_Settings.clear();
        ConfigDirTest::TearDown();
    }

    // Edits conf/app.conf through EditTextFile with fn_Meanwhile run between read and write.
    template <typename F>
    bool EditWithInterference(F fn_Meanwhile, std::string& str_Error) {
        return EditTextFile(
            ConfPath(),
            [&](std::string_view str_Text) {
                fn_Meanwhile();
                return std::string(str_Text) + "new\n";
            },
            str_Error);
    }

    // The upgrade and then a commit of HttpPort 8080; what the file must then hold.
    std::string UpgradeAndCommit() {
        map_Settings = {{"HttpPort", "8080"}};
        bool bl_Upgraded = AddUpdateItem();
        bool bl_Written = WriteSetting();
        return std::string(bl_Upgraded ? "" : "upgrade failed ") +
               (bl_Written ? "" : "commit failed ") + Joined(CapturedErrors());
    }
    static std::string UpgradedAndCommitted(const std::string& str_Old) {
        return ApplySettingsText(UpgradeConfigText(str_Old), {{"HttpPort", "8080"}});
    }
};

const std::string str_Old = "# old\nHttpPort = 80\n";

TEST_F(SafeReplaceTest, PlainFileIsReplacedByRename) {
    WriteConf(str_Old);
    const HeldFile obj_Old(ConfPath());
    EXPECT_EQ(UpgradeAndCommit(), "");
    EXPECT_EQ(ReadConf(), UpgradedAndCommitted(str_Old));
    EXPECT_FALSE(obj_Old.IsStillAt(ConfPath()));
    // Beside it the text before the commit, which followed the upgrade.
    EXPECT_EQ(ConfDirNames(), (std::vector<std::string>{"app.conf", "app.conf.prev"}));
    EXPECT_EQ(testsupport::ReadFile(ConfPath() + ".prev"), UpgradeConfigText(str_Old));
}

// Where a rename cannot work, or would split the file from its other names, the file itself is
// rewritten: same inode, new text, nothing left beside it.
struct InPlaceCase {
    const char* p_Name;
    bool bl_HardLink;   // a second name for the file in conf/
    int i_DirFlags;     // inode flags for conf/
    mode_t i_DirMode;   // mode of conf/
    bool bl_ObeyModes;  // root without its permission override
    bool bl_HadPrev;    // a previous text is there already, and is rewritten in place too
};

const InPlaceCase a_InPlaceCases[] = {
    {"hard link", true, 0, 0755, false, false},
    {"directory without write right", false, 0, 0555, true, false},
    {"directory without write right and a previous text", false, 0, 0555, true, true},
    {"immutable directory", false, FS_IMMUTABLE_FL, 0755, false, false},
    {"append-only directory", false, FS_APPEND_FL, 0755, false, false},
};

void PrintTo(const InPlaceCase& obj_Case, std::ostream* p_Out) {
    *p_Out << obj_Case.p_Name;
}

class SafeReplaceInPlaceTest : public SafeReplaceTest,
                               public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(SafeReplaceInPlaceTest, FileItselfGetsTheNewText) {
    const InPlaceCase& obj_Case = GetParam();
    WriteConf(str_Old);
    ASSERT_EQ(::chmod(ConfPath().c_str(), 0640), 0);
    // Once root obeys the mode bits, only the file's owner may still write it.
    const uid_t i_Owner = obj_Case.bl_ObeyModes ? 0 : 4321;
    ASSERT_EQ(::chown(ConfPath().c_str(), i_Owner, 4322), 0);
    std::vector<std::string> sli_Names{"app.conf"};
    if (obj_Case.bl_HardLink) {
        ASSERT_EQ(::link(ConfPath().c_str(), (ConfDir() + "/other-name").c_str()), 0);
        // The previous text is kept where the directory takes a new file.
        sli_Names.push_back("app.conf.prev");
        sli_Names.push_back("other-name");
    }
    const std::string str_Prev = ConfPath() + ".prev";
    if (obj_Case.bl_HadPrev) {
        testsupport::WriteFile(str_Prev, "older\n", 0600);
        sli_Names.push_back("app.conf.prev");
    }
    ASSERT_EQ(::chmod(ConfDir().c_str(), obj_Case.i_DirMode), 0);
    if (obj_Case.i_DirFlags != 0) {
        int i_Err = SetDirectoryFlags(ConfDir(), obj_Case.i_DirFlags, 0);
        if (i_Err != 0) {
            GTEST_SKIP() << "the file system of " << ConfDir()
                         << " takes no inode flags: " << std::strerror(i_Err);
        }
    }
    const HeldFile obj_Old(ConfPath());
    const HeldFile obj_OldPrev(str_Prev);

    std::string str_Result;
    {
        std::optional<WithoutDacOverride> obj_Guard;
        if (obj_Case.bl_ObeyModes) {
            obj_Guard.emplace();
        }
        str_Result = UpgradeAndCommit();
    }
    EXPECT_EQ(str_Result, "");
    EXPECT_EQ(ReadConf(), UpgradedAndCommitted(str_Old));
    const struct stat obj_After = StatOf(ConfPath());
    EXPECT_TRUE(obj_Old.IsStillAt(ConfPath()));
    EXPECT_EQ(obj_After.st_mode & 07777, 0640u);
    EXPECT_EQ(obj_After.st_uid, i_Owner);
    EXPECT_EQ(obj_After.st_gid, 4322u);
    EXPECT_EQ(ConfDirNames(), sli_Names);
    if (obj_Case.bl_HadPrev) {
        EXPECT_EQ(testsupport::ReadFile(str_Prev), UpgradeConfigText(str_Old));
        EXPECT_TRUE(obj_OldPrev.IsStillAt(str_Prev));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeReplaceInPlaceTest, ::testing::ValuesIn(a_InPlaceCases),
                         CaseName());

TEST_F(SafeReplaceTest, BindMountedFileIsRewrittenThroughTheMount) {
    const std::string str_Outside = obj_Dir / "outside.conf";
    testsupport::WriteFile(str_Outside, str_Old);
    WriteConf("under the mount\n");
    std::string str_Report = InPrivateMountNamespace([&] {
        if (::mount(str_Outside.c_str(), ConfPath().c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return SystemErrorText("SKIP: bind mount", ConfPath(), errno);
        }
        std::string str_Result = UpgradeAndCommit();
        // The previous text is kept beside the mount point.
        return str_Result + (ReadConf() == UpgradedAndCommitted(str_Old) ? "" : " text wrong") +
               (ConfDirNames() == std::vector<std::string>{"app.conf", "app.conf.prev"}
                    ? ""
                    : " names wrong");
    });
    if (str_Report.rfind("SKIP", 0) == 0) {
        GTEST_SKIP() << str_Report;
    }
    EXPECT_EQ(str_Report, "");
    // The mount went with the child; what it wrote reached the file that was mounted.
    EXPECT_FALSE(HostHasMountUnder(obj_Dir.Path()));
    EXPECT_EQ(testsupport::ReadFile(str_Outside), UpgradedAndCommitted(str_Old));
    EXPECT_EQ(ReadConf(), "under the mount\n");
}

// A replacement by rename carries every extended attribute and ACL of the old file, and gains
// none that the directory would give a new file.
struct AttributeCase {
    const char* p_Name;
    bool bl_OnFile;  // a user attribute and an ACL on the file, else a default ACL on conf/
};

const AttributeCase a_AttributeCases[] = {
    {"user attribute and ACL of the file are kept", true},
    {"default ACL of the directory is not added", false},
};

void PrintTo(const AttributeCase& obj_Case, std::ostream* p_Out) {
    *p_Out << obj_Case.p_Name;
}

class SafeReplaceAttributeTest : public SafeReplaceTest,
                                 public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(SafeReplaceAttributeTest, SameAttributesAfterTheRename) {
    WriteConf(str_Old);
    ASSERT_EQ(::chmod(ConfPath().c_str(), 0640), 0);
    std::string str_Why;
    bool bl_Set =
        GetParam().bl_OnFile
            ? SetAttribute(ConfPath(), "user.origin", "shipped", str_Why) &&
                  SetAttribute(ConfPath(), "system.posix_acl_access", AclBlob(6, 6, 4, 6, 0),
                               str_Why)
            : SetAttribute(ConfDir(), "system.posix_acl_default", AclBlob(7, 7, 5, 7, 5), str_Why);
    if (!bl_Set) {
        GTEST_SKIP() << "extended attributes or ACLs are not supported here: " << str_Why;
    }
    const auto map_Before = AttributesOf(ConfPath());
    const mode_t i_Mode = StatOf(ConfPath()).st_mode & 07777;
    const HeldFile obj_Old(ConfPath());
    ASSERT_EQ(map_Before.size(), GetParam().bl_OnFile ? 2u : 0u);

    EXPECT_EQ(UpgradeAndCommit(), "");
    EXPECT_EQ(ReadConf(), UpgradedAndCommitted(str_Old));
    EXPECT_FALSE(obj_Old.IsStillAt(ConfPath()));
    EXPECT_EQ(AttributesOf(ConfPath()), map_Before);
    EXPECT_EQ(StatOf(ConfPath()).st_mode & 07777, i_Mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeReplaceAttributeTest, ::testing::ValuesIn(a_AttributeCases),
                         CaseName());

// The text before a commit is kept as conf/app.conf.prev, as hard to read as conf/app.conf
// itself (it holds the same passwords): its owner, mode, ACL and other attributes. A stale one
// is replaced, not rewritten; a commit that changes nothing keeps nothing and touches nothing.
TEST_F(SafeReplaceTest, PreviousTextIsKeptWithTheFilesOwnerModeAndAttributes) {
    const std::string str_Prev = ConfPath() + ".prev";
    WriteConf(str_Old);
    ASSERT_EQ(::chmod(ConfPath().c_str(), 0640), 0);
    ASSERT_EQ(::chown(ConfPath().c_str(), 4321, 4322), 0);
    std::string str_Why;
    if (!SetAttribute(ConfPath(), "user.origin", "shipped", str_Why) ||
        !SetAttribute(ConfPath(), "system.posix_acl_access", AclBlob(6, 4, 0, 4, 0), str_Why)) {
        GTEST_SKIP() << "extended attributes or ACLs are not supported here: " << str_Why;
    }
    const auto map_Attrs = AttributesOf(ConfPath());
    ASSERT_EQ(map_Attrs.size(), 2u);
    testsupport::WriteFile(str_Prev, "stale\n", 0666);
    ASSERT_EQ(::link(str_Prev.c_str(), (obj_Dir / "stale-link").c_str()), 0);

    map_Settings = {{"HttpPort", "8080"}};
    ASSERT_TRUE(WriteSetting()) << Joined(CapturedErrors());
    EXPECT_EQ(ReadConf(), "# old\nHttpPort = 8080\n");
    EXPECT_EQ(testsupport::ReadFile(str_Prev), str_Old);
    const struct stat obj_Prev = StatOf(str_Prev);
    EXPECT_EQ(obj_Prev.st_mode & 07777, 0640u);
    EXPECT_EQ(obj_Prev.st_uid, 4321u);
    EXPECT_EQ(obj_Prev.st_gid, 4322u);
    EXPECT_EQ(obj_Prev.st_nlink, 1u);
    EXPECT_EQ(AttributesOf(str_Prev), map_Attrs);
    EXPECT_EQ(AttributesOf(ConfPath()), map_Attrs);
    EXPECT_EQ(testsupport::ReadFile(obj_Dir / "stale-link"), "stale\n");

    const HeldFile obj_HeldPrev(str_Prev);
    const HeldFile obj_HeldConf(ConfPath());
    ASSERT_TRUE(WriteSetting());
    EXPECT_TRUE(obj_HeldPrev.IsStillAt(str_Prev));
    EXPECT_TRUE(obj_HeldConf.IsStillAt(ConfPath()));
    EXPECT_EQ(testsupport::ReadFile(str_Prev), str_Old);
}

// A copy kept by KeepTextAs beside the file has the file's owner, mode, ACL and other
// attributes, whatever stood under the copy's name: a stale file is replaced (its other names
// keep their text), a link is replaced and the file it pointed to is never written. A directory
// there, or no file to take the looks of, fails with the system's text and writes nothing.
struct KeepCopyCase {
    const char* p_Name;
    const char* p_AtCopy;  // "", "stale file", "link" or "directory"
    bool bl_NoSource;      // the file to take the looks of is missing
    const char* p_Error;   // the failure after the copy's or source's path, or "" for none
};

const KeepCopyCase a_KeepCopyCases[] = {
    {"new copy", "", false, ""},
    {"stale copy with another name is replaced", "stale file", false, ""},
    {"link at the copy is replaced not followed", "link", false, ""},
    {"directory at the copy fails", "directory", false, ": Is a directory"},
    {"missing file to take the looks of fails", "", true, ": No such file or directory"},
};

void PrintTo(const KeepCopyCase& obj_Case, std::ostream* p_Out) {
    *p_Out << obj_Case.p_Name;
}

class SafeReplaceKeepCopyTest : public SafeReplaceTest,
                                public ::testing::WithParamInterface<KeepCopyCase> {};

TEST_P(SafeReplaceKeepCopyTest, CopyHasTheLooksOfTheFile) {
    const KeepCopyCase& obj_Case = GetParam();
    const std::string str_Copy = ConfPath() + ".good";
    const std::string str_Elsewhere = obj_Dir / "elsewhere";
    const std::string str_Source = obj_Case.bl_NoSource ? ConfDir() + "/missing.conf" : ConfPath();
    WriteConf(str_Old);
    ASSERT_EQ(::chmod(ConfPath().c_str(), 0640), 0);
    ASSERT_EQ(::chown(ConfPath().c_str(), 4321, 4322), 0);
    std::string str_Why;
    if (!SetAttribute(ConfPath(), "user.origin", "shipped", str_Why) ||
        !SetAttribute(ConfPath(), "system.posix_acl_access", AclBlob(6, 4, 0, 4, 0), str_Why)) {
        GTEST_SKIP() << "extended attributes or ACLs are not supported here: " << str_Why;
    }
    const auto map_Attrs = AttributesOf(ConfPath());
    ASSERT_EQ(map_Attrs.size(), 2u);
    const std::string str_AtCopy = obj_Case.p_AtCopy;
    testsupport::WriteFile(str_Elsewhere, "not the console's\n", 0644);
    if (str_AtCopy == "stale file") {
        testsupport::WriteFile(str_Copy, "stale\n", 0666);
        ASSERT_EQ(::link(str_Copy.c_str(), (obj_Dir / "stale-link").c_str()), 0);
    } else if (str_AtCopy == "link") {
        ASSERT_EQ(::symlink(str_Elsewhere.c_str(), str_Copy.c_str()), 0);
    } else if (str_AtCopy == "directory") {
        testsupport::MakeDirs(str_Copy);
    }

    std::string str_Error;
    const bool bl_Kept = KeepTextAs(str_Copy, "kept text\n", str_Source, str_Error);
    EXPECT_EQ(testsupport::ReadFile(str_Elsewhere), "not the console's\n");
    EXPECT_EQ(ReadConf(), str_Old);
    if (*obj_Case.p_Error != '\0') {
        EXPECT_FALSE(bl_Kept);
        const std::string& str_Failed = obj_Case.bl_NoSource ? str_Source : str_Copy;
        EXPECT_EQ(str_Error, "open " + str_Failed + obj_Case.p_Error);
        EXPECT_EQ(ConfDirNames(), str_AtCopy == "directory"
                                      ? (std::vector<std::string>{"app.conf", "app.conf.good"})
                                      : std::vector<std::string>{"app.conf"});
        return;
    }
    ASSERT_TRUE(bl_Kept) << str_Error;
    EXPECT_EQ(testsupport::ReadFile(str_Copy), "kept text\n");
    const struct stat obj_Kept = StatOf(str_Copy);
    EXPECT_TRUE(S_ISREG(obj_Kept.st_mode));
    EXPECT_EQ(obj_Kept.st_mode & 07777, 0640u);
    EXPECT_EQ(obj_Kept.st_uid, 4321u);
    EXPECT_EQ(obj_Kept.st_gid, 4322u);
    EXPECT_EQ(obj_Kept.st_nlink, 1u);
    EXPECT_EQ(AttributesOf(str_Copy), map_Attrs);
    EXPECT_EQ(ConfDirNames(), (std::vector<std::string>{"app.conf", "app.conf.good"}));
    if (str_AtCopy == "stale file") {
        EXPECT_EQ(testsupport::ReadFile(obj_Dir / "stale-link"), "stale\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeReplaceKeepCopyTest, ::testing::ValuesIn(a_KeepCopyCases),
                         CaseName());

TEST_F(SafeReplaceTest, PreviousTextThatCannotBeKeptStopsTheWrite) {
    WriteConf(str_Old);
    testsupport::MakeDirs(ConfPath() + ".prev");
    const HeldFile obj_Old(ConfPath());
    map_Settings = {{"HttpPort", "8080"}};
    EXPECT_FALSE(WriteSetting());
    EXPECT_EQ(CapturedErrors(),
              std::vector<std::string>{"open " + ConfPath() + ".prev: Is a directory"});
    EXPECT_EQ(ReadConf(), str_Old);
    EXPECT_TRUE(obj_Old.IsStillAt(ConfPath()));
}

// The name of the previous text is the console's own: a link put there is replaced, and the
// file it pointed to is never written.
TEST_F(SafeReplaceTest, PreviousTextReplacesALinkInItsPlace) {
    const std::string str_Elsewhere = obj_Dir / "elsewhere";
    testsupport::WriteFile(str_Elsewhere, "not the console's\n", 0644);
    WriteConf(str_Old);
    ASSERT_EQ(::symlink(str_Elsewhere.c_str(), (ConfPath() + ".prev").c_str()), 0);
    map_Settings = {{"HttpPort", "8080"}};
    EXPECT_TRUE(WriteSetting()) << Joined(CapturedErrors());
    EXPECT_TRUE(S_ISREG(StatOf(ConfPath() + ".prev").st_mode));
    EXPECT_EQ(testsupport::ReadFile(ConfPath() + ".prev"), str_Old);
    EXPECT_EQ(testsupport::ReadFile(str_Elsewhere), "not the console's\n");
}

// In a directory that takes no new names, an existing previous text is rewritten in place, and
// still given the file's mode.
TEST_F(SafeReplaceTest, PreviousTextInADirectoryThatKeepsItsNamesIsRewrittenInPlace) {
    const std::string str_Prev = ConfPath() + ".prev";
    WriteConf(str_Old);
    ASSERT_EQ(::chmod(ConfPath().c_str(), 0600), 0);
    testsupport::WriteFile(str_Prev, "a stale and longer text\n", 0644);
    if (int i_Err = SetDirectoryFlags(ConfDir(), FS_IMMUTABLE_FL, 0)) {
        GTEST_SKIP() << "the file system of " << ConfDir()
                     << " takes no inode flags: " << std::strerror(i_Err);
    }
    const HeldFile obj_HeldPrev(str_Prev);
    map_Settings = {{"HttpPort", "8080"}};
    EXPECT_TRUE(WriteSetting()) << Joined(CapturedErrors());
    EXPECT_EQ(ReadConf(), "# old\nHttpPort = 8080\n");
    EXPECT_EQ(testsupport::ReadFile(str_Prev), str_Old);
    EXPECT_TRUE(obj_HeldPrev.IsStillAt(str_Prev));
    EXPECT_EQ(StatOf(str_Prev).st_mode & 07777, 0600u);
}

// The new file is flushed to disk before it takes the file's name, so that a crash right after
// the rename cannot leave an empty or partial file under the name. Seen in the system calls of
// a replace, traced from outside.
TEST_F(SafeReplaceTest, NewFileIsSyncedBeforeItsRename) {
    WriteConf(str_Old);
    const std::string str_Trace = obj_Dir / "trace";
    // The leak checker of a sanitizer build cannot work while the process is traced.
    const char* p_Asan = std::getenv("ASAN_OPTIONS");
    testsupport::RunOptions obj_Opt;
    obj_Opt.map_Env["ASAN_OPTIONS"] =
        std::string(p_Asan != nullptr ? p_Asan : "") + ":detect_leaks=0";
    auto obj_Run = testsupport::RunProcess(
        {"/usr/bin/strace", "-o", str_Trace, "-e",
         "trace=open,openat,creat,fsync,fdatasync,rename,renameat,renameat2", "--",
         testsupport::BuildPath("safe_replace_probe"), ConfPath(), "HttpPort = 1\n"},
        obj_Opt);
    if (obj_Run.str_Stderr.find("Operation not permitted") != std::string::npos) {
        GTEST_SKIP() << "system calls cannot be traced here: " << obj_Run.str_Stderr;
    }
    ASSERT_EQ(obj_Run.i_ExitCode, 0) << obj_Run.str_Stderr;
    ASSERT_EQ(ReadConf(), "HttpPort = 1\n");

    const std::string str_Calls = testsupport::ReadFile(str_Trace);
    // Each call as "NAME(ARGUMENTS) = RESULT"; strace pads short calls before the result.
    struct Call {
        std::string str_Name, str_Args, str_Result;
    };
    std::vector<Call> sli_Calls;
    for (size_t i = 0; i < str_Calls.size();) {
        size_t i_End = str_Calls.find('\n', i);
        i_End = i_End == std::string::npos ? str_Calls.size() : i_End;
        const std::string str_Line = str_Calls.substr(i, i_End - i);
        i = i_End + 1;
        size_t i_Open = str_Line.find('(');
        size_t i_Close = str_Line.rfind(')');
        size_t i_Eq = str_Line.rfind("= ");
        if (i_Open != std::string::npos && i_Close != std::string::npos &&
            i_Eq != std::string::npos && i_Open < i_Close && i_Close < i_Eq) {
            sli_Calls.push_back({str_Line.substr(0, i_Open),
                                 str_Line.substr(i_Open + 1, i_Close - i_Open - 1),
                                 str_Line.substr(i_Eq + 2)});
        }
    }
    // The new file, created unnamed or under a fresh name beside the old one; then the rename
    // onto the file's name.
    size_t i_Created = sli_Calls.size();
    std::string str_Fd;
    size_t i_Renamed = sli_Calls.size();
    for (size_t i = 0; i < sli_Calls.size(); ++i) {
        const Call& obj_Call = sli_Calls[i];
        const bool bl_Create = (obj_Call.str_Name == "open" || obj_Call.str_Name == "openat" ||
                                obj_Call.str_Name == "creat") &&
                               (obj_Call.str_Args.find("O_TMPFILE") != std::string::npos ||
                                obj_Call.str_Args.find("O_CREAT|O_EXCL") != std::string::npos);
        if (i_Created == sli_Calls.size() && bl_Create) {
            i_Created = i;
            str_Fd = obj_Call.str_Result;
        } else if (i_Created < i && obj_Call.str_Name.rfind("rename", 0) == 0 &&
                   obj_Call.str_Args.find("\"app.conf\"") != std::string::npos &&
                   obj_Call.str_Result == "0") {
            i_Renamed = i;
            break;
        }
    }
    ASSERT_LT(i_Created, sli_Calls.size()) << "no new file created:\n" << str_Calls;
    ASSERT_LT(i_Renamed, sli_Calls.size()) << "no rename onto app.conf:\n" << str_Calls;
    bool bl_Synced = false;
    for (size_t i = i_Created + 1; i < i_Renamed; ++i) {
        bl_Synced = bl_Synced ||
                    ((sli_Calls[i].str_Name == "fsync" || sli_Calls[i].str_Name == "fdatasync") &&
                     sli_Calls[i].str_Args == str_Fd && sli_Calls[i].str_Result == "0");
    }
    EXPECT_TRUE(bl_Synced) << "the new file (descriptor " << str_Fd
                           << ") was not synced before the rename:\n"
                           << str_Calls;
}

TEST_F(SafeReplaceTest, WriteProtectedFileIsRefusedAtTheFirstOpen) {
    WriteConf(str_Old);
    ASSERT_EQ(::chmod(ConfPath().c_str(), 0444), 0);
    {
        WithoutDacOverride obj_Guard;
        EXPECT_FALSE(AddUpdateItem());
    }
    EXPECT_EQ(CapturedErrors(),
              std::vector<std::string>{"open " + ConfPath() + ": Permission denied"});
    EXPECT_EQ(ReadConf(), str_Old);
}

// On a full disk nothing changes, whether the new text goes to a new file or over the old one.
class SafeReplaceFullDiskTest : public SafeReplaceTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(SafeReplaceFullDiskTest, LeavesTheOldFileAndNoTemporaryFile) {
    const bool bl_HardLink = GetParam();
    // Whole pages of old text, so that any longer text needs one more.
    std::string str_Big = "# old\n";
    while (str_Big.size() < 40960 - 64) {
        str_Big += "SomeServerKey = some value that fills the disk\n";
    }
    str_Big.resize(40960 - 14, '#');
    str_Big += "\nHttpPort = 8\n";
    ASSERT_EQ(str_Big.size(), 40960u);
    std::string str_Report = InPrivateMountNamespace([&] {
        if (::mount("tmpfs", ConfDir().c_str(), "tmpfs", 0, "size=64k") != 0) {
            return SystemErrorText("SKIP: mount tmpfs", ConfDir(), errno);
        }
        WriteConf(str_Big);
        if (bl_HardLink) {
            ::link(ConfPath().c_str(), (ConfDir() + "/other-name").c_str());
        }
        int i_Fill = ::open((ConfDir() + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string str_Block(4096, 'f');
        while (::write(i_Fill, str_Block.data(), str_Block.size()) > 0) {
        }
        ::close(i_Fill);
        UpgradeAndCommit();
        return Joined(CapturedErrors()) + " | " + (ReadConf() == str_Big ? "old" : "CHANGED") +
               " | " + Joined(ConfDirNames());
    });
    if (str_Report.rfind("SKIP", 0) == 0) {
        GTEST_SKIP() << str_Report;
    }
    // The previous text is written first, so the full disk shows there, before the file itself
    // is touched.
    const std::string str_Full = "write " + ConfPath() + ".prev: No space left on device";
    EXPECT_EQ(str_Report, str_Full + " " + str_Full + " | old | app.conf filler" +
                              (bl_HardLink ? " other-name" : ""));
    EXPECT_FALSE(HostHasMountUnder(obj_Dir.Path()));
}

INSTANTIATE_TEST_SUITE_P(RenameOrInPlace, SafeReplaceFullDiskTest, ::testing::Bool());

// With a previous text to keep, a full disk stops the edit before either file is touched,
// whichever of the two new texts does not fit, and whether the files are renamed over or
// rewritten in place: the old previous text is let go only once the file's new text is on disk.
// Where both fit, both are written.
struct FullPrevCase {
    const char* p_Name;
    int i_FreePages;     // pages of the file system left free for the edit
    bool bl_HadPrev;     // an old previous text is there
    bool bl_HardLink;    // app.conf has a second name, and so is rewritten in place
    bool bl_Immutable;   // conf/ takes no new names: both files are rewritten in place
    const char* p_Full;  // the file whose new text does not fit, or "" when both fit
};

// The old previous text takes one page, the file two, its new text three.
const FullPrevCase a_FullPrevCases[] = {
    {"neither new text fits", 0, true, false, false, "app.conf.prev"},
    {"only the previous text fits", 2, true, false, false, "app.conf"},
    {"only the previous text fits and there was none", 2, false, false, false, "app.conf"},
    {"only the previous text fits beside a file with two names", 2, true, true, false, "app.conf"},
    {"only the previous text fits in a directory that keeps its names", 1, true, false, true,
     "app.conf"},
    {"both fit", 5, true, false, false, ""},
    {"both fit in a directory that keeps its names", 2, true, false, true, ""},
};

void PrintTo(const FullPrevCase& obj_Case, std::ostream* p_Out) {
    *p_Out << obj_Case.p_Name;
}

class SafeReplaceFullPrevTest : public SafeReplaceTest,
                                public ::testing::WithParamInterface<FullPrevCase> {};

TEST_P(SafeReplaceFullPrevTest, PreviousTextGoesOnlyWithTheOldFile) {
    const FullPrevCase& obj_Case = GetParam();
    const std::string str_Prev = ConfPath() + ".prev";
    const std::string str_OldPrev(4096, 'p');
    const std::string str_Conf = std::string(8192 - 14, 'c') + "\nHttpPort = 8\n";
    const std::string str_New = std::string(12288 - 14, 'n') + "\nHttpPort = 9\n";
    std::string str_Report = InPrivateMountNamespace([&] {
        if (::mount("tmpfs", ConfDir().c_str(), "tmpfs", 0, "size=64k") != 0) {
            return SystemErrorText("SKIP: mount tmpfs", ConfDir(), errno);
        }
        WriteConf(str_Conf);
        if (obj_Case.bl_HadPrev) {
            testsupport::WriteFile(str_Prev, str_OldPrev, 0600);
        }
        if (obj_Case.bl_HardLink) {
            ::link(ConfPath().c_str(), (ConfDir() + "/other-name").c_str());
        }
        const std::string str_Filler = ConfDir() + "/filler";
        int i_Fill = ::open(str_Filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::string str_Block(4096, 'f');
        off_t i_Filled = 0;
        while (::write(i_Fill, str_Block.data(), str_Block.size()) ==
               static_cast<ssize_t>(str_Block.size())) {
            i_Filled += static_cast<off_t>(str_Block.size());
        }
        ::ftruncate(i_Fill, i_Filled - obj_Case.i_FreePages * 4096);
        ::close(i_Fill);
        if (obj_Case.bl_Immutable) {
            if (int i_Err = SetDirectoryFlags(ConfDir(), FS_IMMUTABLE_FL, 0)) {
                return SystemErrorText("SKIP: inode flags", ConfDir(), i_Err);
            }
        }
        std::string str_Error;
        const bool bl_Done = EditTextFile(
            ConfPath(), [&](std::string_view) { return str_New; }, str_Error, str_Prev);
        SetDirectoryFlags(ConfDir(), 0, FS_IMMUTABLE_FL);
        const bool bl_HasPrev = ::access(str_Prev.c_str(), F_OK) == 0;
        const std::string str_ConfNow = ReadConf();
        const std::string str_PrevNow = bl_HasPrev ? testsupport::ReadFile(str_Prev) : "";
        auto fn_Which = [&](const std::string& str_Text) -> std::string {
            return str_Text == str_Conf      ? "old file"
                   : str_Text == str_New     ? "new file"
                   : str_Text == str_OldPrev ? "old previous"
                                             : std::to_string(str_Text.size()) + " other bytes";
        };
        return (bl_Done ? "done" : str_Error) + " | " + fn_Which(str_ConfNow) + " | " +
               (bl_HasPrev ? fn_Which(str_PrevNow) : "no previous") + " | " +
               Joined(ConfDirNames());
    });
    if (str_Report.rfind("SKIP", 0) == 0) {
        GTEST_SKIP() << str_Report;
    }
    const std::string str_Full = obj_Case.p_Full;
    std::string str_Names = "app.conf";
    if (obj_Case.bl_HadPrev || str_Full.empty()) {
        str_Names += " app.conf.prev";
    }
    str_Names += std::string(" filler") + (obj_Case.bl_HardLink ? " other-name" : "");
    if (str_Full.empty()) {
        EXPECT_EQ(str_Report, "done | new file | old file | " + str_Names);
    } else {
        EXPECT_EQ(str_Report, "write " + ConfDir() + "/" + str_Full +
                                  ": No space left on device | old file | " +
                                  (obj_Case.bl_HadPrev ? "old previous" : "no previous") + " | " +
                                  str_Names);
    }
    EXPECT_FALSE(HostHasMountUnder(obj_Dir.Path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeReplaceFullPrevTest, ::testing::ValuesIn(a_FullPrevCases),
                         CaseName());

// A failure between the two renames, made real from outside by the system-call tracer, which
// fails one rename of the edit: where the file's own rename fails after the previous text took
// its place, the old previous text is put back (the same file), or the new one removed where
// there was none; a previous text that was rewritten in place (a file mounted over its name)
// gets its old text back. A rename refused as across devices has the file rewritten in place.
struct RenameFaultCase {
    const char* p_Name;
    int i_FailedRename;    // which rename of the edit fails
    const char* p_Errno;   // as the tracer names it
    bool bl_HadPrev;       // an old previous text is there
    bool bl_PrevMounted;   // and is a file mounted over its name, so rewritten in place
    const char* p_Failed;  // the file whose rename fails, or "" for success
};

const RenameFaultCase a_RenameFaultCases[] = {
    {"the file's rename fails", 2, "EIO", true, false, "app.conf"},
    {"the file's rename fails and there was no previous text", 2, "EIO", false, false, "app.conf"},
    {"the file's rename fails beside a mounted previous text", 1, "EIO", true, true, "app.conf"},
    {"the previous text's rename fails", 1, "EIO", true, false, "app.conf.prev"},
    {"the file's rename is refused across devices", 2, "EXDEV", true, false, ""},
};

void PrintTo(const RenameFaultCase& obj_Case, std::ostream* p_Out) {
    *p_Out << obj_Case.p_Name;
}

class SafeReplaceRenameFaultTest : public SafeReplaceTest,
                                   public ::testing::WithParamInterface<RenameFaultCase> {};

TEST_P(SafeReplaceRenameFaultTest, PreviousTextIsPutBackWhenTheFileCannotFollow) {
    const RenameFaultCase& obj_Case = GetParam();
    const std::string str_Prev = ConfPath() + ".prev";
    const std::string str_Outside = obj_Dir / "outside.prev";
    const std::string str_New = "HttpPort = 1\n";
    WriteConf(str_Old);
    if (obj_Case.bl_HadPrev) {
        testsupport::WriteFile(str_Prev, "older\n", 0600);
        testsupport::WriteFile(str_Outside, "older\n", 0600);
    }
    std::string str_Report = InPrivateMountNamespace([&] {
        if (obj_Case.bl_PrevMounted &&
            ::mount(str_Outside.c_str(), str_Prev.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return SystemErrorText("SKIP: bind mount", str_Prev, errno);
        }
        const HeldFile obj_HeldConf(ConfPath());
        const HeldFile obj_HeldPrev(str_Prev);
        const char* p_Asan = std::getenv("ASAN_OPTIONS");
        testsupport::RunOptions obj_Opt;
        obj_Opt.map_Env["ASAN_OPTIONS"] =
            std::string(p_Asan != nullptr ? p_Asan : "") + ":detect_leaks=0";
        const std::string str_Renames = "rename,renameat,renameat2";
        auto obj_Run = testsupport::RunProcess(
            {"/usr/bin/strace", "-o", "/dev/null", "-e", "trace=" + str_Renames, "-e",
             "inject=" + str_Renames + ":error=" + obj_Case.p_Errno +
                 ":when=" + std::to_string(obj_Case.i_FailedRename),
             "--", testsupport::BuildPath("safe_replace_probe"), ConfPath(), str_New, str_Prev},
            obj_Opt);
        if (obj_Run.str_Stderr.rfind("strace", 0) == 0 ||
            obj_Run.str_Stderr.find("Operation not permitted") != std::string::npos) {
            return "SKIP: system calls cannot be failed from outside here: " + obj_Run.str_Stderr;
        }
        auto fn_Which = [&](const std::string& str_Path, const HeldFile& obj_Held) {
            if (::access(str_Path.c_str(), F_OK) != 0) {
                return std::string("none");
            }
            const std::string str_Text = testsupport::ReadFile(str_Path);
            return (str_Text == str_Old   ? std::string("old text")
                    : str_Text == str_New ? std::string("new text")
                                          : "\"" + str_Text + "\"") +
                   (obj_Held.IsStillAt(str_Path) ? " in the same file" : " in another file");
        };
        return std::to_string(obj_Run.i_ExitCode) + " " + obj_Run.str_Stderr + "| " +
               fn_Which(ConfPath(), obj_HeldConf) + " | " + fn_Which(str_Prev, obj_HeldPrev) +
               " | " + Joined(ConfDirNames());
    });
    if (str_Report.rfind("SKIP", 0) == 0) {
        GTEST_SKIP() << str_Report;
    }
    const std::string str_Failed = obj_Case.p_Failed;
    const std::string str_OuterNames =
        std::string("app.conf") +
        (obj_Case.bl_HadPrev || str_Failed.empty() ? " app.conf.prev" : "");
    if (str_Failed.empty()) {
        // Rewritten in place, with the previous text kept beside it.
        EXPECT_EQ(str_Report,
                  "0 | new text in the same file | old text in another file | " + str_OuterNames);
        return;
    }
    EXPECT_EQ(str_Report, "1 rename " + ConfDir() + "/" + str_Failed +
                              ": Input/output error\n| old text in the same file | " +
                              (obj_Case.bl_HadPrev ? "\"older\n\" in the same file" : "none") +
                              " | " + str_OuterNames);
    EXPECT_FALSE(HostHasMountUnder(obj_Dir.Path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeReplaceRenameFaultTest, ::testing::ValuesIn(a_RenameFaultCases),
                         CaseName());

TEST_F(SafeReplaceTest, KeepsModeAndOwner) {
    WriteConf(str_Old);
    ASSERT_EQ(::chmod(ConfPath().c_str(), 0640), 0);
    bool bl_Root = ::geteuid() == 0;
    if (bl_Root) {
        ASSERT_EQ(::chown(ConfPath().c_str(), 4321, 4322), 0);
    }
    EXPECT_TRUE(AddUpdateItem());
    struct stat obj_St = StatOf(ConfPath());
    EXPECT_EQ(obj_St.st_mode & 07777, 0640u);
    if (bl_Root) {
        EXPECT_EQ(obj_St.st_uid, 4321u);
        EXPECT_EQ(obj_St.st_gid, 4322u);
    }
    EXPECT_NE(ReadConf(), str_Old);
}

TEST_F(SafeReplaceTest, FileThatVanishedBeforeTheWriteIsCreatedAgain) {
    WriteConf(str_Old);
    ASSERT_EQ(::chmod(ConfPath().c_str(), 0600), 0);
    std::string str_Error;
    EXPECT_TRUE(EditWithInterference([&] { ::unlink(ConfPath().c_str()); }, str_Error));
    EXPECT_EQ(ReadConf(), str_Old + "new\n");
    EXPECT_EQ(StatOf(ConfPath()).st_mode & 07777, 0644u);
    EXPECT_EQ(ConfDirNames(), std::vector<std::string>{"app.conf"});
}

TEST_F(SafeReplaceTest, DirectoryPutInPlaceBeforeTheWriteIsReported) {
    WriteConf(str_Old);
    std::string str_Error;
    EXPECT_FALSE(EditWithInterference(
        [&] {
            ::unlink(ConfPath().c_str());
            ::mkdir(ConfPath().c_str(), 0755);
        },
        str_Error));
    EXPECT_EQ(str_Error, "open " + ConfPath() + ": Is a directory");
    EXPECT_TRUE(S_ISDIR(StatOf(ConfPath()).st_mode));
    EXPECT_EQ(ConfDirNames(), std::vector<std::string>{"app.conf"});
}

TEST_F(SafeReplaceTest, DirectoryThatVanishedBeforeTheWriteIsReportedUnderTheFileName) {
    WriteConf(str_Old);
    std::string str_Error;
    EXPECT_FALSE(EditWithInterference([&] { testsupport::RemoveAll(ConfDir()); }, str_Error));
    EXPECT_EQ(str_Error, "open " + ConfPath() + ": No such file or directory");
}

TEST_F(SafeReplaceTest, DanglingLinkGetsItsTargetCreated) {
    ASSERT_EQ(::symlink("elsewhere.conf", ConfPath().c_str()), 0);
    std::string str_Error;
    EXPECT_TRUE(SafeReplaceFile(ConfPath(), "a = b\n", str_Error)) << str_Error;
    EXPECT_TRUE(S_ISLNK(StatOf(ConfPath()).st_mode));
    EXPECT_EQ(testsupport::ReadFile(ConfDir() + "/elsewhere.conf"), "a = b\n");
    EXPECT_EQ(StatOf(ConfDir() + "/elsewhere.conf").st_mode & 07777, 0644u);
}

TEST_F(SafeReplaceTest, LinkLoopIsReported) {
    ASSERT_EQ(::symlink("app.conf", ConfPath().c_str()), 0);
    std::string str_Error;
    EXPECT_FALSE(SafeReplaceFile(ConfPath(), "a = b\n", str_Error));
    EXPECT_EQ(str_Error, "open " + ConfPath() + ": Too many levels of symbolic links");
    EXPECT_FALSE(AddUpdateItem());
    EXPECT_EQ(CapturedErrors(), std::vector<std::string>{str_Error});
    EXPECT_EQ(ConfDirNames(), std::vector<std::string>{"app.conf"});
}

// Temporary files of writers that died are removed by the next writer, with or without a change
// to write; nothing else is touched, however alike its name.
class SafeReplaceLeftoverTest : public SafeReplaceTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(SafeReplaceLeftoverTest, OnlyTheConsolesOwnLeftoversOfEndedWritersGo) {
    const bool bl_Change = GetParam();
    const std::string str_Gone = std::to_string(PidOfAnEndedProcess());
    const std::string str_Alive = std::to_string(::getpid());
    const std::string str_Leftover = ".app.conf.orvantaman-" + str_Gone + "-Ab3dE9";
    const std::string str_Locked = ".app.conf.orvantaman-" + str_Gone + "-Zz9Zz9";
    const std::vector<std::string> sli_Kept = {
        ".app.conf.orvantaman-" + str_Alive + "-Ab3dE9",     // its writer is still at work
        str_Locked,                                          // a living writer holds its lock
        ".app.conf.orvantaman-" + str_Gone + "-Ab3dE",       // five letters
        ".app.conf.orvantaman-" + str_Gone + "-Ab3dE9.bak",  // something after the letters
        ".app.conf.orvantaman-0" + str_Gone + "-Ab3dE9",     // not how a pid is written
        ".app.conf.orvantaman--Ab3dE9",                      // no pid
        ".app.conf.Ab3dE9",                                  // no writer to ask
        ".other.conf.orvantaman-" + str_Gone + "-Ab3dE9",    // another file's
        "app.conf.orvantaman-" + str_Gone + "-Ab3dE9",       // no leading dot
    };
    const std::string str_Dir = ".app.conf.orvantaman-" + str_Gone + "-Dir000";
    const std::string str_Link = ".app.conf.orvantaman-" + str_Gone + "-Lnk000";

    WriteConf(bl_Change ? str_Old : UpgradeConfigText(str_Old));
    testsupport::WriteFile(ConfDir() + "/" + str_Leftover, std::string(100000, 'x'));
    for (const std::string& str_Name : sli_Kept) {
        testsupport::WriteFile(ConfDir() + "/" + str_Name, "x");
    }
    testsupport::MakeDirs(ConfDir() + "/" + str_Dir);
    ASSERT_EQ(::symlink("app.conf", (ConfDir() + "/" + str_Link).c_str()), 0);

    // A real process that holds the lock, as a writer in another pid namespace would.
    int a_Ready[2];
    ASSERT_EQ(::pipe(a_Ready), 0);
    pid_t i_Holder = ::fork();
    if (i_Holder == 0) {
        int i_Fd = ::open((ConfDir() + "/" + str_Locked).c_str(), O_RDONLY);
        ::flock(i_Fd, LOCK_EX);
        (void)::write(a_Ready[1], "1", 1);
        ::pause();
        ::_exit(0);
    }
    char c_Ready = 0;
    ASSERT_EQ(::read(a_Ready[0], &c_Ready, 1), 1);
    ::close(a_Ready[0]);
    ::close(a_Ready[1]);

    EXPECT_TRUE(AddUpdateItem());
    ::kill(i_Holder, SIGKILL);
    ::waitpid(i_Holder, nullptr, 0);

    std::vector<std::string> sli_Expected = sli_Kept;
    sli_Expected.insert(sli_Expected.end(), {"app.conf", str_Dir, str_Link});
    if (bl_Change) {
        sli_Expected.push_back("app.conf.prev");
    }
    std::sort(sli_Expected.begin(), sli_Expected.end());
    EXPECT_EQ(ConfDirNames(), sli_Expected);
    EXPECT_EQ(ReadConf(), UpgradeConfigText(str_Old));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAChange, SafeReplaceLeftoverTest, ::testing::Bool());

// A large commit killed for real at random moments: conf/app.conf is the old or the new text
// every time, and after the next write nothing is left beside it.
TEST_F(SafeReplaceTest, KilledWriterLeavesOldOrNewTextAndNoStrayFile) {
    std::string str_Base = "# server configuration\nHttpPort = 80\n# ORM\n";
    for (int i = 0; str_Base.size() < (24u << 20); ++i) {
        str_Base += "ServerOption" + std::to_string(i) + " = a value with some text in it\n";
    }
    const std::unordered_map<std::string, std::string> map_A = {{"HttpPort", "1"}};
    const std::unordered_map<std::string, std::string> map_B = {{"HttpPort", "22222222"}};
    const std::string str_A = ApplySettingsText(str_Base, map_A);
    const std::string str_B = ApplySettingsText(str_Base, map_B);
    WriteConf(str_A);
    bool bl_NowA = true;

    const unsigned i_Seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(i_Seed));
    std::mt19937 obj_Rng(i_Seed);
    for (int i_Round = 0; i_Round < 12; ++i_Round) {
        SCOPED_TRACE("round " + std::to_string(i_Round));
        int a_Done[2];
        ASSERT_EQ(::pipe2(a_Done, O_CLOEXEC), 0);
        const auto t_Start = std::chrono::steady_clock::now();
        pid_t i_Writer = ::fork();
        if (i_Writer == 0) {
            // Commits the other text again and again, and says so after each.
            for (bool bl_WriteB = bl_NowA;; bl_WriteB = !bl_WriteB) {
                map_Settings = bl_WriteB ? map_B : map_A;
                if (!WriteSetting()) {
                    ::_exit(3);
                }
                (void)::write(a_Done[1], "1", 1);
            }
        }
        ::close(a_Done[1]);
        pollfd obj_Poll{a_Done[0], POLLIN, 0};
        bool bl_Cycled = ::poll(&obj_Poll, 1, 300000) == 1;
        const auto t_Cycle = std::chrono::steady_clock::now() - t_Start;
        if (bl_Cycled) {
            // Somewhere within the next commit or two.
            std::uniform_int_distribution<long> obj_Wait(
                0, 2 * std::chrono::duration_cast<std::chrono::microseconds>(t_Cycle).count());
            std::this_thread::sleep_for(std::chrono::microseconds(obj_Wait(obj_Rng)));
        }
        ::kill(i_Writer, SIGKILL);
        int i_Status = 0;
        ::waitpid(i_Writer, &i_Status, 0);
        ::close(a_Done[0]);
        ASSERT_TRUE(bl_Cycled) << "the writer never finished a commit";
        ASSERT_TRUE(WIFSIGNALED(i_Status) && WTERMSIG(i_Status) == SIGKILL)
            << "the writer failed: " << Joined(CapturedErrors());

        const std::string str_Now = ReadConf();
        ASSERT_TRUE(str_Now == str_A || str_Now == str_B)
            << "a text of " << str_Now.size() << " bytes, neither old nor new";
        // The next write, of the other text.
        bl_NowA = str_Now != str_A;
        map_Settings = bl_NowA ? map_A : map_B;
        ASSERT_TRUE(WriteSetting()) << Joined(CapturedErrors());
        ASSERT_EQ(ConfDirNames(), (std::vector<std::string>{"app.conf", "app.conf.prev"}));
        ASSERT_EQ(testsupport::ReadFile(ConfPath() + ".prev"), str_Now);
    }
}

}  // namespace
