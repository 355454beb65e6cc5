#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "config/ConfigTestSupport.h"
#include "config/SafeReplace.h"
#include "config/Settings.h"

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

bool StartsWith(const std::string& str_Text, const std::string& str_Head) {
    return str_Text.compare(0, str_Head.size(), str_Head) == 0;
}

bool EndsWith(const std::string& str_Text, const std::string& str_Tail) {
    return str_Text.size() >= str_Tail.size() &&
           str_Text.compare(str_Text.size() - str_Tail.size(), str_Tail.size(), str_Tail) == 0;
}

class SafeReplaceTest : public ConfigDirTest {
  protected:
    void TearDown() override {
        if (bl_Mounted) {
            ::umount2(ConfDir().c_str(), MNT_DETACH);
        }
        ::chmod(ConfDir().c_str(), 0755);
        map_Settings.clear();
        ConfigDirTest::TearDown();
    }

    // Puts a small tmpfs on conf/; false when mounting is not permitted here.
    bool MountSmallTmpfs(const char* p_Size) {
        std::string str_Options = std::string("size=") + p_Size;
        bl_Mounted = ::mount("tmpfs", ConfDir().c_str(), "tmpfs", 0, str_Options.c_str()) == 0;
        return bl_Mounted;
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

    bool bl_Mounted = false;
};

const std::string str_Old = "# old\nHttpPort = 80\n";

TEST_F(SafeReplaceTest, ReadOnlyDirectoryLeavesTheOldFileAndNoTemporaryFile) {
    WriteConf(str_Old);
    ASSERT_EQ(::chmod(ConfDir().c_str(), 0555), 0);
    map_Settings = {{"HttpPort", "8080"}};
    {
        WithoutDacOverride obj_Guard;
        EXPECT_FALSE(AddUpdateItem());
        EXPECT_FALSE(WriteSetting());
    }
    ASSERT_EQ(CapturedErrors().size(), 2u);
    for (const std::string& str_Error : CapturedErrors()) {
        EXPECT_TRUE(StartsWith(str_Error, "open " + ConfDir() + "/.app.conf.")) << str_Error;
        EXPECT_TRUE(EndsWith(str_Error, ": Permission denied")) << str_Error;
    }
    EXPECT_EQ(ReadConf(), str_Old);
    EXPECT_EQ(ConfDirNames(), std::vector<std::string>{"app.conf"});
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

TEST_F(SafeReplaceTest, FullDiskLeavesTheOldFileAndNoTemporaryFile) {
    if (!MountSmallTmpfs("64k")) {
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    }
    // 40 kB of old text: the new copy does not fit beside it in 64 kB.
    std::string str_Big = "# old\n";
    while (str_Big.size() < 40000) {
        str_Big += "SomeServerKey = some value that fills the disk\n";
    }
    WriteConf(str_Big);
    ASSERT_EQ(ReadConf(), str_Big);
    map_Settings = {{"HttpPort", "8080"}};
    EXPECT_FALSE(AddUpdateItem());
    WriteConf(str_Big + "HttpPort = 80\n");
    EXPECT_FALSE(WriteSetting());
    EXPECT_EQ(CapturedErrors(),
              (std::vector<std::string>{"write " + ConfPath() + ": No space left on device",
                                        "write " + ConfPath() + ": No space left on device"}));
    EXPECT_EQ(ReadConf(), str_Big + "HttpPort = 80\n");
    EXPECT_EQ(ConfDirNames(), std::vector<std::string>{"app.conf"});
}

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

TEST_F(SafeReplaceTest, DirectoryThatVanishedBeforeTheWriteIsReported) {
    WriteConf(str_Old);
    std::string str_Error;
    EXPECT_FALSE(EditWithInterference([&] { testsupport::RemoveAll(ConfDir()); }, str_Error));
    EXPECT_TRUE(StartsWith(str_Error, "open " + ConfDir() + "/.app.conf.")) << str_Error;
    EXPECT_TRUE(EndsWith(str_Error, ": No such file or directory")) << str_Error;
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

}  // namespace
