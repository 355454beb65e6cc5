/*
 * Sets up a throwaway MariaDB server and runs SQL on it through the command-line client. The
 * constructor installs a data directory, tries ports until Launch leaves a live process, then
 * creates the database and two accounts through Sql. Launch relies on Ready to judge whether the
 * server is usable, and i_Pid records the outcome: positive for a running child, -1 for none.
 * ProcessList and the user functions also go through Sql, which starts a new client process on the
 * server's socket for each call.
 */
#include "support/MariaDb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr const char* str_Server = "/usr/sbin/mariadbd";
constexpr const char* str_Installer = "/usr/bin/mariadb-install-db";
constexpr const char* str_Client = "/usr/bin/mariadb";

// A small server that does not wait for the disk: it lives only as long as the tests.
const std::vector<std::string>& EngineOptions() {
    // Installer and server get the same list, so the data files are created and opened with the
    // same settings.
    static const std::vector<std::string> sli_Options = {
        "--innodb-buffer-pool-size=8M", "--innodb-log-file-size=4M", "--innodb-flush-method=nosync",
        "--innodb-doublewrite=0", "--innodb-flush-log-at-trx-commit=0"};
    return sli_Options;
}

// Starts the program with its outputs in the log file; the child is killed by the system when
// the calling thread ends.
pid_t SpawnTiedToParent(const std::vector<std::string>& sli_Argv, const std::string& str_Log) {
    // execv wants writable char pointers, so the strings are copied, and the array is built before
    // fork to keep that allocation out of the child.
    std::vector<std::string> sli_Args = sli_Argv;
    std::vector<char*> sli_Ptrs;
    for (auto& s : sli_Args) {
        sli_Ptrs.push_back(s.data());
    }
    sli_Ptrs.push_back(nullptr);
    pid_t i_Parent = ::getpid();
    pid_t i_Pid = ::fork();
    if (i_Pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that ends after prctl. If it ended before that,
        // the child already has another parent, and comparing with the id taken before fork
        // reveals it.
        if (::getppid() != i_Parent) {
            ::_exit(127);  // the parent is already gone
        }
        int i_Null = ::open("/dev/null", O_RDONLY);
        int i_Log = ::open(str_Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(i_Null, 0);
        ::dup2(i_Log, 1);
        ::dup2(i_Log, 2);
        ::execv(sli_Ptrs[0], sli_Ptrs.data());
        ::_exit(127);
    }
    if (i_Pid < 0) {
        throw std::runtime_error("cannot start " + sli_Argv[0]);
    }
    return i_Pid;
}

}  // namespace

std::string SqlQuote(const std::string& str_Text) {
    std::string str_Quoted = "'";
    // Quotes and backslashes are doubled, because the server by default reads a backslash as an
    // escape: it's becomes 'it''s', a\b becomes 'a\\b', and empty text becomes ''.
    for (char c : str_Text) {
        if (c == '\'') {
            str_Quoted += "''";
        } else if (c == '\\') {
            str_Quoted += "\\\\";
        } else {
            str_Quoted += c;
        }
    }
    return str_Quoted + "'";
}

std::string MariaDbServer::TmpDirOption() const {
    // Called for the installer and again for each launch; the mkdir result is not looked at, as
    // the folder exists from the second call on.
    std::string str_Tmp = obj_Dir / "tmp";
    ::mkdir(str_Tmp.c_str(), 0700);
    return "--tmpdir=" + str_Tmp;
}

MariaDbServer::MariaDbServer() {
    // Root logs in by socket authentication, without a password, so the tests have to run as the
    // system user root.
    std::vector<std::string> sli_Install = {str_Installer,
                                            "--no-defaults",
                                            "--datadir=" + obj_Dir / "data",
                                            "--user=root",
                                            "--auth-root-authentication-method=socket",
                                            "--skip-test-db",
                                            "--skip-name-resolve"};
    sli_Install.insert(sli_Install.end(), EngineOptions().begin(), EngineOptions().end());
    sli_Install.push_back(TmpDirOption());
    RunOptions obj_Opt;
    obj_Opt.obj_Timeout = std::chrono::seconds(120);
    RunResult obj_Installed = RunProcess(sli_Install, obj_Opt);
    if (obj_Installed.i_ExitCode != 0) {
        throw std::runtime_error("mariadb-install-db failed: " + obj_Installed.str_Stdout +
                                 obj_Installed.str_Stderr);
    }
    // A port taken by someone else between choosing and binding makes the server end.
    for (int i_Try = 0; i_Try < 5 && i_Pid < 0; ++i_Try) {
        i_Port = FreeTcpPort();
        Launch();
    }
    if (i_Pid < 0) {
        throw std::runtime_error("mariadbd did not start; see " + obj_Dir / "mariadbd.log");
    }
    Sql("CREATE DATABASE Orvanta;");
    CreateUser(str_AppUser, str_AppPassword, true);
    CreateUser(str_NoRightsUser, str_NoRightsPassword, false);
}

MariaDbServer::~MariaDbServer() {
    if (i_Pid > 0) {
        StopProcess(i_Pid, std::chrono::milliseconds(20000));
    }
}

bool MariaDbServer::Launch() {
    std::vector<std::string> sli_Argv = {str_Server,
                                         "--no-defaults",
                                         "--user=root",
                                         "--datadir=" + obj_Dir / "data",
                                         "--socket=" + SocketPath(),
                                         "--pid-file=" + obj_Dir / "mariadbd.pid",
                                         "--port=" + PortText(),
                                         "--bind-address=127.0.0.1",
                                         "--skip-networking=0",
                                         "--skip-name-resolve",
                                         "--skip-log-bin",
                                         "--performance-schema=0"};
    sli_Argv.insert(sli_Argv.end(), EngineOptions().begin(), EngineOptions().end());
    sli_Argv.push_back(TmpDirOption());
    i_Pid = SpawnTiedToParent(sli_Argv, obj_Dir / "mariadbd.log");
    // The result of the wait is not used, as it is true both for a ready server and for one that
    // ended. i_Pid and a last Ready call settle it; a server that still does not answer is
    // stopped, so that the next try starts with no child.
    WaitUntil(
        [&] {
            int i_Status = 0;
            if (::waitpid(i_Pid, &i_Status, WNOHANG) == i_Pid) {
                i_Pid = -1;
                return true;  // ended: give up on this port
            }
            return Ready();
        },
        std::chrono::seconds(60));
    if (i_Pid > 0 && !Ready()) {
        StopProcess(i_Pid);
        i_Pid = -1;
    }
    return i_Pid > 0;
}

bool MariaDbServer::Ready() {
    // The socket file is a cheap first test that spares starting a client while the server is
    // still coming up. The file alone does not show that queries work, so a real one follows.
    if (::access(SocketPath().c_str(), F_OK) != 0) {
        return false;
    }
    RunResult obj_Run = RunProcess({str_Client, "--no-defaults", "--protocol=socket",
                                    "--socket=" + SocketPath(), "--user=root", "-e", "SELECT 1"});
    return obj_Run.i_ExitCode == 0;
}

std::string MariaDbServer::Sql(const std::string& str_Sql) {
    // --batch separates fields by tabs and --raw leaves values unescaped, so a tab or newline
    // inside a value looks like a separator to the caller.
    RunResult obj_Run =
        RunProcess({str_Client, "--no-defaults", "--protocol=socket", "--socket=" + SocketPath(),
                    "--user=root", "--default-character-set=utf8mb4", "--batch", "--raw",
                    "--skip-column-names", "-e", str_Sql});
    if (obj_Run.i_ExitCode != 0) {
        throw std::runtime_error("SQL failed: " + str_Sql + ": " + obj_Run.str_Stderr);
    }
    return obj_Run.str_Stdout;
}

std::vector<MariaDbServer::Connection> MariaDbServer::ProcessList() {
    std::istringstream obj_Rows(
        Sql("SELECT ID, USER, HOST, IFNULL(DB, ''), COMMAND FROM information_schema.PROCESSLIST "
            "WHERE ID <> CONNECTION_ID();"));
    std::vector<Connection> sli_List;
    for (std::string str_Row; std::getline(obj_Rows, str_Row);) {
        std::vector<std::string> sli_Fields;
        std::istringstream obj_Fields(str_Row);
        for (std::string str_Field; std::getline(obj_Fields, str_Field, '\t');) {
            sli_Fields.push_back(str_Field);
        }
        // getline gives no field after a trailing tab, so a row with an empty last column yields
        // four fields; resize fills up with empty strings and keeps the indexes below valid.
        sli_Fields.resize(5);
        sli_List.push_back(
            {sli_Fields[0], sli_Fields[1], sli_Fields[2], sli_Fields[3], sli_Fields[4]});
    }
    return sli_List;
}

bool MariaDbServer::WaitNoConnectionOf(const std::string& str_User,
                                       std::chrono::milliseconds obj_Limit) {
    return WaitUntil(
        [&] {
            for (const auto& obj_Conn : ProcessList()) {
                if (obj_Conn.str_User == str_User) {
                    return false;
                }
            }
            return true;
        },
        obj_Limit);
}

void MariaDbServer::CreateUser(const std::string& str_User, const std::string& str_Password,
                               bool bl_Grant) {
    std::string str_Account = SqlQuote(str_User) + "@'%'";
    std::string str_Sql =
        "CREATE USER " + str_Account + " IDENTIFIED BY " + SqlQuote(str_Password) + ";";
    if (bl_Grant) {
        str_Sql += "GRANT ALL ON Orvanta.* TO " + str_Account + ";";
    }
    Sql(str_Sql);
}

void MariaDbServer::DropUser(const std::string& str_User) {
    // The host part has to match the '%' that CreateUser used, since an account is name and host
    // together.
    Sql("DROP USER IF EXISTS " + SqlQuote(str_User) + "@'%';");
}

MariaDbServer& SharedMariaDb() {
    // A function-local static is built once, by the first caller, and that caller's thread is the
    // one the server's life is tied to. If the constructor throws, the next call tries again.
    static std::unique_ptr<MariaDbServer> p_Server = std::make_unique<MariaDbServer>();
    return *p_Server;
}

}  // namespace testsupport
