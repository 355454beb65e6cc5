/*
 * Builds a temporary install directory whose helper programs are shell scripts that write down
 * their own calls, which a test reads back with Recorded.
 */
#include "support/Install.h"

#include <unistd.h>

#include <filesystem>

TestInstall::TestInstall() {
    testsupport::MakeDirs(obj_Dir / "conf");
    std::filesystem::create_symlink(testsupport::BuildPath("OrvantaMan"), obj_Dir / "OrvantaMan");
}

void TestInstall::WriteConf(const std::string& str_Text) const {
    testsupport::WriteFile(obj_Dir / "conf/app.conf", str_Text);
}

void TestInstall::AddRecordingWatchdog() const {
    // The script finds its files beside itself through $0, not through the working directory; each
    // run replaces watch.env but adds to watch.args.
    testsupport::WriteFile(obj_Dir / "WatchOrvanta",
                           "#!/bin/sh\n"
                           "env > \"$(dirname \"$0\")/watch.env\"\n"
                           "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --; } "
                           ">> \"$(dirname \"$0\")/watch.args\"\n",
                           0755);
}

void TestInstall::AddRecordingAuditLog(const std::string& str_Print) const {
    // str_Print sits between single quotes in the script, so it must not hold one; printf '%s'
    // adds no newline.
    testsupport::WriteFile(obj_Dir / "SystemLog",
                           "#!/bin/sh\n"
                           "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --; } "
                           ">> \"$(dirname \"$0\")/audit.args\"\n"
                           "printf '%s' '" +
                               str_Print + "'\n",
                           0755);
}

std::string TestInstall::Recorded(const std::string& str_File) const {
    return testsupport::ReadFile(obj_Dir / str_File);
}
