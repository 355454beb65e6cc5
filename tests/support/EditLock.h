#pragma once
// conf/app.conf's edit lock held as another program holds it: flock on its directory, opened
// so that the programs the test starts do not hold it too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class EditLockHolder {
  public:
    explicit EditLockHolder(const std::string& str_ConfDir)
        : i_Dir(::open(str_ConfDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_EQ(::flock(i_Dir, LOCK_EX), 0) << str_ConfDir;
    }
    ~EditLockHolder() { ::close(i_Dir); }
    EditLockHolder(const EditLockHolder&) = delete;
    EditLockHolder& operator=(const EditLockHolder&) = delete;

  private:
    int i_Dir;
};

}  // namespace testsupport
