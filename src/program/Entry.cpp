#include "program/Entry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FileText.h"
#include "base/Numeric.h"
#include "config/ConfigFile.h"
#include "control/ServerControl.h"
#include "program/CheckMode.h"
#include "program/CommandLine.h"
#include "program/RestoreMode.h"
#include "program/SetMode.h"
#include "program/StartFacts.h"
#include "program/StatusMode.h"
#include "program/TextUi.h"
#include "rpc/Lrpc.h"
#include "rpc/RpcRuntime.h"
#include "services/Globals.h"
#include "services/Process.h"
#include "setup/TlsCheck.h"
#include "tui/Signals.h"

namespace {

// Lexical clean of a slash-separated path: no "." parts, ".." resolved where it can be, one
// slash between parts, "." for an empty relative result.
std::string CleanPath(std::string_view str_Path) {
    bool bl_Rooted = !str_Path.empty() && str_Path[0] == '/';
    std::vector<std::string_view> sli_Parts;
    size_t i = 0;
    while (i <= str_Path.size()) {
        size_t j = str_Path.find('/', i);
        if (j == std::string_view::npos) {
            j = str_Path.size();
        }
        std::string_view str_Part = str_Path.substr(i, j - i);
        i = j + 1;
        if (str_Part.empty() || str_Part == ".") {
            continue;
        }
        if (str_Part == "..") {
            if (!sli_Parts.empty() && sli_Parts.back() != "..") {
                sli_Parts.pop_back();
            } else if (!bl_Rooted) {
                sli_Parts.push_back(str_Part);
            }
            continue;
        }
        sli_Parts.push_back(str_Part);
    }
    std::string str_Out = bl_Rooted ? "/" : "";
    for (size_t k = 0; k < sli_Parts.size(); ++k) {
        if (k > 0) {
            str_Out += '/';
        }
        str_Out += sli_Parts[k];
    }
    if (str_Out.empty()) {
        str_Out = ".";
    }
    return str_Out;
}

}  // namespace

namespace {

// What "id -u" printed, read as the root check reads it.
bool IsRootAnswer(const CaptureResult& obj_Id) {
    if (!obj_Id.bl_Started || !obj_Id.bl_Success || obj_Id.str_Stdout.empty()) {
        return false;
    }
    std::string_view str_Uid = obj_Id.str_Stdout;
    str_Uid.remove_suffix(1);  // the line feed
    auto i_Uid = ParseDecimalInt64(str_Uid);
    return i_Uid && *i_Uid == 0;
}

}  // namespace

bool IsRootUser() {
    return IsRootAnswer(CaptureOutput({"id", "-u"}));
}

std::string GetPwd() {
    std::string str_Buf(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(str_Buf.data(), str_Buf.size()) != nullptr) {
            str_Buf.resize(std::char_traits<char>::length(str_Buf.c_str()));
            return str_Buf;
        }
        if (errno != ERANGE) {
            return {};
        }
        str_Buf.resize(str_Buf.size() * 2);
    }
}

bool IsFileExist(const std::string& url) {
    struct stat obj_St {};
    if (::stat(url.c_str(), &obj_St) == 0) {
        return true;
    }
    // Only a definite "does not exist" counts as absent; any other failure counts as present.
    return errno != ENOENT;
}

int OpenClosedStandardDescriptors() {
    int i_Closed = 0;
    for (int i_Fd = 0; i_Fd <= 2; ++i_Fd) {
        if (::fcntl(i_Fd, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free number: this one, as those below it are open by now.
            int i_Null = ::open("/dev/null", O_RDWR);
            if (i_Null >= 0 && i_Null != i_Fd) {
                ::close(i_Null);
            }
            i_Closed |= 1 << i_Fd;
        }
    }
    return i_Closed;
}

void MoveToProgramDirectory(const std::string& str_Program) {
    std::string str_Dir = CleanPath(DirectoryOf(str_Program));
    if (str_Dir[0] != '/') {
        std::string str_Cwd = GetPwd();
        if (!str_Cwd.empty()) {
            str_Dir = CleanPath(str_Cwd + "/" + str_Dir);
        }
    }
    (void)!::chdir(str_Dir.c_str());
    str_Pwd = GetPwd();
}

int OrvantaManMain(int argc, char** argv, const MonitorWaits& obj_Waits) {
    // Before anything opens a file: a closed standard output would give its number to the
    // next file opened, and the lines meant for it would be written into that file.
    const bool bl_StdoutClosed = (OpenClosedStandardDescriptors() & (1 << STDOUT_FILENO)) != 0;
    // gRPC's runtime comes up while the root check runs, serves the start-up's running check,
    // and is stopped by the health monitor's task: the first frame waits neither for its start
    // nor for its end.
    RpcRuntimeHold obj_StartupRuntime;
    tui::PipeSignalHold obj_PipeSignal;
    std::string str_Program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    WriteAll(STDOUT_FILENO, std::string("Orvanta Management ") + str_Version +
                                " (c) Orvanta Networks, operator's console\n");

    std::vector<std::string> sli_Args;
    for (int i = 1; i < argc; ++i) {
        sli_Args.emplace_back(argv[i]);
    }
    CommandLine obj_Options;
    ParseResult obj_Parse = ParseCommandLine(sli_Args, obj_Options);
    if (obj_Parse.e_Outcome == ParseOutcome::Help) {
        WriteAll(STDERR_FILENO, UsageText(str_Program));
        return 0;
    }
    if (obj_Parse.e_Outcome == ParseOutcome::Error) {
        WriteAll(STDERR_FILENO, obj_Parse.str_Error + "\n" + UsageText(str_Program));
        return 2;
    }
    StartFacts obj_Facts;
    obj_Facts.LANG = obj_Options.str_Lang;
    obj_Facts.obj_Waits = obj_Waits;

    if (obj_Options.bl_Version) {
        WriteAll(STDOUT_FILENO, std::string("Version = ") + str_Version + "\n");
        return 0;
    }
    if (obj_Options.bl_Help) {
        WriteAll(STDERR_FILENO, UsageText(str_Program));
        return 0;
    }

    const ProgramMode e_Mode = ChooseMode(obj_Options);
    obj_PipeSignal.Release(e_Mode == ProgramMode::Set || e_Mode == ProgramMode::CheckSet ||
                           e_Mode == ProgramMode::Restore);
    // The assignments are part of the command line: a wrong one is refused as an option is,
    // before anything is read.
    SetArguments obj_Set;
    if (e_Mode == ProgramMode::Set || e_Mode == ProgramMode::CheckSet) {
        std::string str_Line;
        if (!ParseSetArguments(obj_Options.sli_Arguments, obj_Set, str_Line)) {
            WriteAll(STDERR_FILENO, str_Line + "\n");
            return 2;
        }
    }
    // gRPC's runtime is started ahead only where a running check follows at once; elsewhere a
    // stopped server answers no call without it.
    if (e_Mode == ProgramMode::TextUi || e_Mode == ProgramMode::Start) {
        obj_StartupRuntime.StartEarly();
    }
    // The root check's "id -u" runs while the program's directory is entered and conf/app.conf
    // read: neither writes or prints anything, so the refusal comes as it always has.
    OutputCapture obj_Id;
    obj_Id.Start({"id", "-u"});
    // -check loads the TLS library for the certificate pair meanwhile.
    TlsPreload obj_Tls;
    if (e_Mode == ProgramMode::Check) {
        obj_Tls.Start();
    }
    MoveToProgramDirectory(str_Program);
    // One read for the connection settings and the control port.
    const std::vector<std::int64_t> sli_Read =
        ReadConfigIntegers({Key("gRPCServiceDiscover"), Key("etcdClientPort"), Key("LrpcPort")});
    if (!IsRootAnswer(obj_Id.Finish())) {
        WriteAll(STDERR_FILENO, "This program must be run as root! (sudo)\n");
        // A check that did not run must not read as passed to "OrvantaMan -check && ...".
        return NotRootStatus(e_Mode);
    }

    SetEnv(sli_Read[0], sli_Read[1]);
    obj_Facts.bl_NetFlowFunction = IsFileExist("NetFolw");

    switch (e_Mode) {
        case ProgramMode::Start:
            if (!IsOrvantaStart(sli_Read[2])) {
                StartOrvanta();
            }
            return 0;
        case ProgramMode::Stop:
            StopOrvanta();
            return 0;
        case ProgramMode::Check:
            return RunConfigCheck(obj_Facts.bl_NetFlowFunction);
        case ProgramMode::Set:
        case ProgramMode::CheckSet:
            return RunSetMode(std::move(obj_Set), e_Mode == ProgramMode::CheckSet, bl_StdoutClosed,
                              obj_Facts.bl_NetFlowFunction);
        case ProgramMode::Restore:
            return RunRestoreMode(bl_StdoutClosed, obj_Facts.bl_NetFlowFunction);
        case ProgramMode::Status:
            return RunStatusMode(sli_Read[2]);
        case ProgramMode::TextUi:
            break;
    }
    return RunTextUi(obj_Facts, obj_Options.bl_Setup, &obj_StartupRuntime);
}
