#include "mariadb/MariaDbClient.h"

#include <errmsg.h>
#include <mysql.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/Numeric.h"
#include "base/SharedLibrary.h"
#include "base/Thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// The client library's functions. It is loaded at the first connection test, not at start:
// only the setup's database check needs it. Every call that waits for the server is one of its
// non-blocking ones, so that the test keeps its own deadline.
struct ClientLibrary {
    decltype(&mysql_server_init) fn_LibraryInit = nullptr;
    decltype(&mysql_thread_init) fn_ThreadInit = nullptr;
    decltype(&mysql_thread_end) fn_ThreadEnd = nullptr;
    decltype(&mysql_init) fn_Init = nullptr;
    decltype(&mysql_optionsv) fn_Options = nullptr;
    decltype(&mysql_real_connect_start) fn_ConnectStart = nullptr;
    decltype(&mysql_real_connect_cont) fn_ConnectCont = nullptr;
    decltype(&mysql_real_query_start) fn_QueryStart = nullptr;
    decltype(&mysql_real_query_cont) fn_QueryCont = nullptr;
    decltype(&mysql_store_result_start) fn_StoreResultStart = nullptr;
    decltype(&mysql_store_result_cont) fn_StoreResultCont = nullptr;
    decltype(&mysql_free_result) fn_FreeResult = nullptr;
    decltype(&mysql_get_socket) fn_Socket = nullptr;
    decltype(&mysql_get_timeout_value_ms) fn_TimeoutMs = nullptr;
    decltype(&mysql_errno) fn_Errno = nullptr;
    decltype(&mysql_error) fn_Error = nullptr;
    decltype(&mysql_close) fn_Close = nullptr;
};

ClientLibrary obj_Client;
SharedLibrary obj_ClientLibrary("libmariadb.so.3",
                                {{"mysql_server_init", &obj_Client.fn_LibraryInit},
                                 {"mysql_thread_init", &obj_Client.fn_ThreadInit},
                                 {"mysql_thread_end", &obj_Client.fn_ThreadEnd},
                                 {"mysql_init", &obj_Client.fn_Init},
                                 {"mysql_optionsv", &obj_Client.fn_Options},
                                 {"mysql_real_connect_start", &obj_Client.fn_ConnectStart},
                                 {"mysql_real_connect_cont", &obj_Client.fn_ConnectCont},
                                 {"mysql_real_query_start", &obj_Client.fn_QueryStart},
                                 {"mysql_real_query_cont", &obj_Client.fn_QueryCont},
                                 {"mysql_store_result_start", &obj_Client.fn_StoreResultStart},
                                 {"mysql_store_result_cont", &obj_Client.fn_StoreResultCont},
                                 {"mysql_free_result", &obj_Client.fn_FreeResult},
                                 {"mysql_get_socket", &obj_Client.fn_Socket},
                                 {"mysql_get_timeout_value_ms", &obj_Client.fn_TimeoutMs},
                                 {"mysql_errno", &obj_Client.fn_Errno},
                                 {"mysql_error", &obj_Client.fn_Error},
                                 {"mysql_close", &obj_Client.fn_Close}});

// The whole test, from the name lookup to the statement's answer, ends within this time.
constexpr unsigned int i_LimitSeconds = 10;

// The port when no address names one.
constexpr int i_DefaultPort = 3306;

// Authentication methods that need nothing beyond the password and never send it readable:
// the "dialog" method would ask on the terminal, the clear-text one would send the password
// as it is over an unencrypted connection.
constexpr const char* p_AllowedAuth =
    "mysql_native_password,client_ed25519,caching_sha2_password,sha256_password";

// A password shorter than this cannot be told from ordinary text in an error ("3" is in
// every port number), and the client never quotes the password itself: shorter ones are not
// looked for.
constexpr std::size_t i_MinMaskedPassword = 4;

// An error for the operator: the client library's own text, or one of this module's, which
// never holds the password.
struct Failure {
    std::string str_Text;  // empty: no error
    bool bl_FromClient = false;
};

Failure NoAnswer() {
    return {"no answer within " + std::to_string(i_LimitSeconds) + " s"};
}

// Splits "host:port" at its last colon ("::1:3306" is the IPv6 loopback and port 3306); a
// host in brackets loses them. Without a colon the port is the default one.
bool SplitServer(const std::string& str_Server, std::string& str_Host, unsigned int& i_Port) {
    size_t i_Colon = str_Server.rfind(':');
    if (i_Colon == std::string::npos) {
        str_Host = str_Server;
        i_Port = i_DefaultPort;
        return true;
    }
    str_Host = str_Server.substr(0, i_Colon);
    if (str_Host.size() >= 2 && str_Host.front() == '[' && str_Host.back() == ']') {
        str_Host = str_Host.substr(1, str_Host.size() - 2);
    }
    // The client library would take port 0 as its default port: only a real port is tried.
    auto i_Value = ParseDecimalInt64(str_Server.substr(i_Colon + 1));
    if (!i_Value || *i_Value < 1 || *i_Value > 65535) {
        return false;
    }
    i_Port = static_cast<unsigned int>(*i_Value);
    return true;
}

// "`name`" with every backquote inside doubled.
std::string QuoteIdentifier(const std::string& str_Name) {
    std::string str_Quoted = "`";
    for (char c : str_Name) {
        str_Quoted += c;
        if (c == '`') {
            str_Quoted += '`';
        }
    }
    return str_Quoted + "`";
}

// Loads the library and readies it for the calling thread, which need not be the main one:
// the library's global set-up runs once per run before any handle is made, its per-thread
// set-up once per thread, undone when the thread ends.
bool ReadyLibrary(std::string& str_Error) {
    if (!obj_ClientLibrary.Load(str_Error)) {
        return false;
    }
    static std::once_flag obj_InitOnce;
    static bool bl_LibraryReady = false;
    std::call_once(obj_InitOnce,
                   [] { bl_LibraryReady = obj_Client.fn_LibraryInit(0, nullptr, nullptr) == 0; });
    if (!bl_LibraryReady) {
        str_Error = "the database client library cannot be set up";
        return false;
    }
    struct ThreadUse {
        bool bl_Ready = false;
        ~ThreadUse() {
            if (bl_Ready) {
                obj_Client.fn_ThreadEnd();
            }
        }
    };
    thread_local ThreadUse obj_Thread;
    if (!obj_Thread.bl_Ready) {
        if (obj_Client.fn_ThreadInit() != 0) {
            str_Error = "the database client library cannot be set up for this thread";
            return false;
        }
        obj_Thread.bl_Ready = true;
    }
    return true;
}

// The addresses of a lookup's answer as numeric texts, in the system's order, each once.
std::vector<std::string> NumericAddresses(const addrinfo* p_List) {
    std::vector<std::string> sli_Addresses;
    for (const addrinfo* p = p_List; p != nullptr; p = p->ai_next) {
        char a_Text[NI_MAXHOST];
        if (::getnameinfo(p->ai_addr, p->ai_addrlen, a_Text, sizeof a_Text, nullptr, 0,
                          NI_NUMERICHOST) == 0 &&
            std::find(sli_Addresses.begin(), sli_Addresses.end(), a_Text) == sli_Addresses.end()) {
            sli_Addresses.emplace_back(a_Text);
        }
    }
    return sli_Addresses;
}

// One lookup of a name, shared by the test and the thread that asks the system's resolver:
// whichever of the two is left last frees it.
struct Lookup {
    std::mutex obj_Mutex;
    std::condition_variable obj_Done;
    bool bl_Done = false;
    std::vector<std::string> sli_Addresses;
    std::string str_Error;  // empty when addresses were found
};

// The addresses of either family for a TCP connection.
addrinfo TcpHints(int i_Flags) {
    addrinfo obj_Hints{};
    obj_Hints.ai_family = AF_UNSPEC;
    obj_Hints.ai_socktype = SOCK_STREAM;
    obj_Hints.ai_protocol = IPPROTO_TCP;
    obj_Hints.ai_flags = i_Flags;
    return obj_Hints;
}

void RunLookup(const std::string& str_Host, Lookup& obj_Lookup) {
    const addrinfo obj_Hints = TcpHints(0);
    addrinfo* p_List = nullptr;
    int i_Gai = ::getaddrinfo(str_Host.c_str(), nullptr, &obj_Hints, &p_List);
    int i_Errno = errno;
    std::vector<std::string> sli_Addresses;
    if (i_Gai == 0) {
        sli_Addresses = NumericAddresses(p_List);
        ::freeaddrinfo(p_List);
    }
    std::lock_guard<std::mutex> obj_Lock(obj_Lookup.obj_Mutex);
    if (!sli_Addresses.empty()) {
        obj_Lookup.sli_Addresses = std::move(sli_Addresses);
    } else {
        const char* p_Reason = i_Gai == 0            ? "no address"
                               : i_Gai == EAI_SYSTEM ? std::strerror(i_Errno)
                                                     : ::gai_strerror(i_Gai);
        obj_Lookup.str_Error = "Unknown server host '" + str_Host + "' (" + p_Reason + ")";
    }
    obj_Lookup.bl_Done = true;
    obj_Lookup.obj_Done.notify_all();
}

// The addresses of str_Host, or a failure. A numeric address is taken at once; a name is
// looked up on a thread of its own, since the system's resolver has no time limit of ours:
// at the deadline the test goes on without it, and the lookup ends unseen.
Failure LookUp(const std::string& str_Host, Clock::time_point t_Deadline,
               std::vector<std::string>& sli_Addresses) {
    const addrinfo obj_Hints = TcpHints(AI_NUMERICHOST);
    addrinfo* p_List = nullptr;
    if (::getaddrinfo(str_Host.c_str(), nullptr, &obj_Hints, &p_List) == 0) {
        sli_Addresses = NumericAddresses(p_List);
        ::freeaddrinfo(p_List);
        return {};
    }
    auto p_Lookup = std::make_shared<Lookup>();
    // Detached: the test does not wait for a lookup past its deadline. The thread keeps its
    // own share of the lookup and touches nothing else of the process.
    std::thread obj_Lookup =
        StartThread("DbLookup", [p_Lookup, str_Host] { RunLookup(str_Host, *p_Lookup); });
    if (!obj_Lookup.joinable()) {
        return {"Unknown server host '" + str_Host + "' (no thread for the lookup)"};
    }
    obj_Lookup.detach();
    std::unique_lock<std::mutex> obj_Lock(p_Lookup->obj_Mutex);
    if (!p_Lookup->obj_Done.wait_until(obj_Lock, t_Deadline, [&] { return p_Lookup->bl_Done; })) {
        return NoAnswer();
    }
    sli_Addresses = std::move(p_Lookup->sli_Addresses);
    return {p_Lookup->str_Error};
}

// Waits until the handle's socket is ready for what the library asked (i_Status), until the
// library's own time limit or until the deadline, whichever comes first. The events for the
// library's _cont call; 0 when the deadline came first.
int WaitForLibrary(MYSQL* p_DB, int i_Status, Clock::time_point t_Deadline) {
    pollfd obj_Poll{};
    obj_Poll.fd = static_cast<int>(obj_Client.fn_Socket(p_DB));
    if ((i_Status & MYSQL_WAIT_READ) != 0) {
        obj_Poll.events |= POLLIN;
    }
    if ((i_Status & MYSQL_WAIT_WRITE) != 0) {
        obj_Poll.events |= POLLOUT;
    }
    if ((i_Status & MYSQL_WAIT_EXCEPT) != 0) {
        obj_Poll.events |= POLLPRI;
    }
    for (;;) {
        long long i_Wait =
            std::chrono::ceil<std::chrono::milliseconds>(t_Deadline - Clock::now()).count();
        if (i_Wait <= 0) {
            return 0;
        }
        bool bl_LibraryLimit = false;
        if ((i_Status & MYSQL_WAIT_TIMEOUT) != 0) {
            long long i_Library = obj_Client.fn_TimeoutMs(p_DB);
            if (i_Library < i_Wait) {
                i_Wait = i_Library;
                bl_LibraryLimit = true;
            }
        }
        int i_Ready = ::poll(&obj_Poll, 1, static_cast<int>(i_Wait));
        if (i_Ready < 0 && errno == EINTR) {
            continue;
        }
        if (i_Ready == 0) {
            return bl_LibraryLimit ? MYSQL_WAIT_TIMEOUT : 0;
        }
        if (i_Ready < 0) {
            return MYSQL_WAIT_TIMEOUT;  // the library gives up with its own error
        }
        // A broken connection is ready for everything, so that the library finds out.
        bool bl_Broken = (obj_Poll.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        int i_Events = 0;
        if ((bl_Broken || (obj_Poll.revents & POLLIN) != 0) && (i_Status & MYSQL_WAIT_READ)) {
            i_Events |= MYSQL_WAIT_READ;
        }
        if ((bl_Broken || (obj_Poll.revents & POLLOUT) != 0) && (i_Status & MYSQL_WAIT_WRITE)) {
            i_Events |= MYSQL_WAIT_WRITE;
        }
        if ((obj_Poll.revents & POLLPRI) != 0) {
            i_Events |= MYSQL_WAIT_EXCEPT;
        }
        return i_Events != 0 ? i_Events : MYSQL_WAIT_TIMEOUT;
    }
}

// Drives one non-blocking call of the library to its end: fn_Start begins it, fn_Cont resumes
// it with the events that occurred. At the deadline the connection is shut down and every
// further wait of the library times out, so the call ends at once with an error and the library
// closes its socket itself; false then.
template <typename Start, typename Cont>
bool RunInTime(MYSQL* p_DB, Clock::time_point t_Deadline, Start fn_Start, Cont fn_Cont) {
    bool bl_InTime = true;
    for (int i_Status = fn_Start(); i_Status != 0;) {
        int i_Events = bl_InTime ? WaitForLibrary(p_DB, i_Status, t_Deadline) : 0;
        if (i_Events == 0) {
            if (bl_InTime) {
                ::shutdown(static_cast<int>(obj_Client.fn_Socket(p_DB)), SHUT_RDWR);
            }
            bl_InTime = false;
            i_Events = MYSQL_WAIT_TIMEOUT;
        }
        i_Status = fn_Cont(i_Events);
    }
    return bl_InTime;
}

// Only where the whole password stands in the client's text, and only when it is long enough
// to be told from ordinary text.
std::string MaskPassword(std::string str_Text, const std::string& str_Password) {
    if (str_Password.size() < i_MinMaskedPassword) {
        return str_Text;
    }
    const std::string str_Mask = "******";
    for (size_t i = str_Text.find(str_Password); i != std::string::npos;
         i = str_Text.find(str_Password, i + str_Mask.size())) {
        str_Text.replace(i, str_Password.size(), str_Mask);
    }
    return str_Text;
}

}  // namespace

MariaDbClient::~MariaDbClient() {
    Close();
}

void MariaDbClient::Close() {
    if (P_DB != nullptr) {
        obj_Client.fn_Close(P_DB);  // a handle comes only from the loaded library
        P_DB = nullptr;
    }
}

std::string MariaDbClient::ConnectDB() {
    const Clock::time_point t_Deadline = Clock::now() + std::chrono::seconds(i_LimitSeconds);
    str_ConnStr = Str_User + ":" + Str_Password + "@tcp(" + Str_Server + ")/" + Str_DbName +
                  "?charset=utf8&parseTime=True&timeout=10s";
    Failure obj_Failure = [&]() -> Failure {
        std::string str_Host;
        unsigned int i_Port = 0;
        if (!SplitServer(Str_Server, str_Host, i_Port)) {
            return {"the port must be a whole number from 1 to 65535"};
        }
        // The client library would log in as the system's user instead of an empty name.
        if (Str_User.empty()) {
            return {"no user name is set"};
        }
        Close();
        std::string str_LoadError;
        if (!ReadyLibrary(str_LoadError)) {
            return {str_LoadError};
        }
        // As the client library reads an empty host.
        if (str_Host.empty()) {
            str_Host = "localhost";
        }
        // The library gets numeric addresses only: its own lookup would wait without a limit.
        std::vector<std::string> sli_Addresses;
        Failure obj_Lookup = LookUp(str_Host, t_Deadline, sli_Addresses);
        if (!obj_Lookup.str_Text.empty()) {
            return obj_Lookup;
        }
        Failure obj_Last{"Unknown server host '" + str_Host + "' (no address)"};
        bool bl_Connected = false;
        for (const std::string& str_Address : sli_Addresses) {
            Close();
            P_DB = obj_Client.fn_Init(nullptr);
            if (P_DB == nullptr || obj_Client.fn_Options(P_DB, MYSQL_OPT_NONBLOCK, nullptr) != 0) {
                return {"out of memory"};
            }
            unsigned int i_Protocol = MYSQL_PROTOCOL_TCP;
            obj_Client.fn_Options(P_DB, MYSQL_OPT_PROTOCOL, &i_Protocol);
            obj_Client.fn_Options(P_DB, MYSQL_OPT_CONNECT_TIMEOUT, &i_LimitSeconds);
            obj_Client.fn_Options(P_DB, MYSQL_OPT_READ_TIMEOUT, &i_LimitSeconds);
            obj_Client.fn_Options(P_DB, MYSQL_OPT_WRITE_TIMEOUT, &i_LimitSeconds);
            obj_Client.fn_Options(P_DB, MYSQL_SET_CHARSET_NAME, "utf8");
            obj_Client.fn_Options(P_DB, MARIADB_OPT_RESTRICTED_AUTH, p_AllowedAuth);
            MYSQL* p_Connected = nullptr;
            if (!RunInTime(
                    P_DB, t_Deadline,
                    [&] {
                        return obj_Client.fn_ConnectStart(&p_Connected, P_DB, str_Address.c_str(),
                                                          Str_User.c_str(), Str_Password.c_str(),
                                                          Str_DbName.c_str(), i_Port, nullptr, 0);
                    },
                    [&](int i_Events) {
                        return obj_Client.fn_ConnectCont(&p_Connected, P_DB, i_Events);
                    })) {
                return NoAnswer();
            }
            if (p_Connected != nullptr) {
                bl_Connected = true;
                break;
            }
            unsigned int i_Errno = obj_Client.fn_Errno(P_DB);
            if (i_Errno == CR_PLUGIN_NOT_ALLOWED) {
                return {
                    "the server asks for a login method that is not used here (a dialog, a "
                    "clear-text or an old-style password)"};
            }
            obj_Last = {obj_Client.fn_Error(P_DB), true};
            // Only an address that took no connection at all gives way to the next one.
            if (i_Errno != CR_CONN_HOST_ERROR && i_Errno != CR_CONNECTION_ERROR) {
                return obj_Last;
            }
        }
        if (!bl_Connected) {
            return obj_Last;
        }
        const std::string str_Use = "USE " + QuoteIdentifier(Str_DbName);
        int i_Result = 0;
        if (!RunInTime(
                P_DB, t_Deadline,
                [&] {
                    return obj_Client.fn_QueryStart(&i_Result, P_DB, str_Use.data(),
                                                    str_Use.size());
                },
                [&](int i_Events) { return obj_Client.fn_QueryCont(&i_Result, P_DB, i_Events); })) {
            return NoAnswer();
        }
        if (i_Result != 0) {
            return {obj_Client.fn_Error(P_DB), true};
        }
        MYSQL_RES* p_Result = nullptr;
        bool bl_InTime = RunInTime(
            P_DB, t_Deadline, [&] { return obj_Client.fn_StoreResultStart(&p_Result, P_DB); },
            [&](int i_Events) { return obj_Client.fn_StoreResultCont(&p_Result, P_DB, i_Events); });
        if (p_Result != nullptr) {
            obj_Client.fn_FreeResult(p_Result);
        }
        return bl_InTime ? Failure{} : NoAnswer();
    }();
    if (obj_Failure.str_Text.empty()) {
        return "";
    }
    // The address goes in front as the operator wrote it, never masked; the client's own text
    // is masked where it shows the password.
    std::string str_Error = obj_Failure.bl_FromClient
                                ? MaskPassword(obj_Failure.str_Text, Str_Password)
                                : obj_Failure.str_Text;
    if (str_Error.find(Str_Server) == std::string::npos) {
        str_Error = Str_Server + ": " + str_Error;
    }
    return str_Error;
}

std::string TestMariaDB(const std::string& str_Host, const std::string& str_Port,
                        const std::string& str_User, const std::string& str_Pswd) {
    if (!IsNumeric(str_Port)) {
        return "Port is not Numeric.";
    }
    MariaDbClient obj_Client;
    obj_Client.Str_Server = str_Host + ":" + str_Port;
    obj_Client.Str_User = str_User;
    obj_Client.Str_Password = str_Pswd;
    obj_Client.Str_DbName = "Orvanta";
    std::string str_Error = obj_Client.ConnectDB();
    obj_Client.Close();
    return str_Error;
}
