#pragma once
// A throwaway install directory: the built console linked in, conf/app.conf, and stand-in
// sibling programs that record how they were run.

#include <string>

#include "support/Process.h"

class TestInstall {
  public:
    TestInstall();
    const std::string& Dir() const { return obj_Dir.Path(); }
    std::string operator/(const std::string& str_Name) const { return obj_Dir / str_Name; }
    std::string Program() const { return obj_Dir / "OrvantaMan"; }

    void WriteConf(const std::string& str_Text) const;
    // A WatchOrvanta that writes its working directory and arguments, one per line, to
    // watch.args (appending a "--" line after each run), and its environment to watch.env.
    void AddRecordingWatchdog() const;
    // A SystemLog that appends its arguments, one per line, then "--", to audit.args, and
    // prints str_Print on standard output.
    void AddRecordingAuditLog(const std::string& str_Print = "") const;
    // Lines of a recording file, "" when absent.
    std::string Recorded(const std::string& str_File) const;

  private:
    testsupport::TempDir obj_Dir;
};
