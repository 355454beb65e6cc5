// lrpcserver: a simulated Orvanta server. It offers the local control service Lrpc.Lrpc on
// 127.0.0.1, answers the console's three calls as its switches say, and can register itself
// in etcd for discovery. See README.md for the switches.

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/json_util.h>
#include <grpc/support/log.h>
#include <grpcpp/grpcpp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "EtcdKvWrite.grpc.pb.h"
#include "Lrpc.grpc.pb.h"

namespace {

struct Options {
    // 0 lets the system pick a free port; main reads back the one really bound and uses that
    // everywhere else.
    int i_Port = 0;
    std::string str_PortFile;
    std::string str_PidFile;
    bool bl_Unimplemented = false;
    std::string str_LastError;
    // Empty turns the control files off. Otherwise "unimplemented" and "last-error" in this
    // directory are looked up anew on each call, so answers can be changed while the server runs.
    std::string str_ControlDir;
    int i_EtcdPort = 0;  // 0: do not register
    // Left empty, it becomes the bound port number in main, so it is final only once the server
    // has started.
    std::string str_Id;
    // Optional, so that a weight not given (no metadata entry) differs from an empty one given on
    // purpose.
    std::optional<std::string> str_Weight;
    std::string str_Prefix = "/Orvanta/Services/Main/1.0";
};

const char* const str_Usage =
    "usage: lrpcserver [--port N] [--port-file PATH] [--pid-file PATH]\n"
    "                  [--answer ok|unimplemented] [--last-error TEXT] [--control-dir DIR]\n"
    "                  [--etcd-port N [--id ID] [--weight W] [--prefix PREFIX]]\n";

std::mutex obj_OutMutex;

// Handlers run on gRPC's threads while main logs too, so the lock keeps lines whole. std::endl
// flushes each line, which lets a reader on a pipe see a call as soon as it is logged.
void Log(const std::string& str_Line) {
    std::lock_guard obj_Lock(obj_OutMutex);
    std::cout << str_Line << std::endl;
}

// Returns false without touching str_Text if the file cannot be opened; GetLastError relies on
// that to keep its fallback text. An existing empty file gives true and an empty text.
bool ReadWholeFile(const std::string& str_Path, std::string& str_Text) {
    std::ifstream obj_In(str_Path, std::ios::binary);
    if (!obj_In) {
        return false;
    }
    std::ostringstream obj_Buf;
    obj_Buf << obj_In.rdbuf();
    str_Text = obj_Buf.str();
    return true;
}

// True for anything stat can reach, a directory included; any failure of stat counts as absent.
bool Exists(const std::string& str_Path) {
    struct stat obj_St;
    return ::stat(str_Path.c_str(), &obj_St) == 0;
}

// Writes a file in one step, so that a reader never sees it half written.
bool WriteFileAtomically(const std::string& str_Path, const std::string& str_Text) {
    // The temporary file sits beside the target, so both are on one file system, as rename needs.
    // An existing target is replaced.
    std::string str_Tmp = str_Path + ".tmp";
    {
        // The inner scope closes the stream, and so writes out its buffer, before the rename makes
        // the file visible under its final name.
        std::ofstream obj_Out(str_Tmp, std::ios::binary | std::ios::trunc);
        obj_Out << str_Text;
        if (!obj_Out) {
            return false;
        }
    }
    return std::rename(str_Tmp.c_str(), str_Path.c_str()) == 0;
}

// A text for the one-line call log: quoted, bytes outside printable ASCII as \xHH, and a long
// text cut with its full length noted.
std::string Excerpt(const std::string& str_Text) {
    // Counts input bytes, not output characters: an escaped byte takes four characters. A text of
    // 250 bytes shows its first 200, then the closing quote and "... (250 bytes)".
    constexpr std::size_t i_Shown = 200;
    std::string str_Out = "\"";
    for (std::size_t i = 0; i < str_Text.size() && i < i_Shown; ++i) {
        // Without the unsigned step, a byte such as 0xe9 could be negative where char is signed,
        // and would print as \xffffffe9 rather than \xe9.
        unsigned char c = static_cast<unsigned char>(str_Text[i]);
        // Quote and backslash are escaped as well (\x22 and \x5c), so the closing quote and the
        // escapes in the log stay unambiguous. A newline becomes \x0a, which keeps the entry on
        // one line.
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            char a_Hex[8];
            std::snprintf(a_Hex, sizeof a_Hex, "\\x%02x", c);
            str_Out += a_Hex;
        } else {
            str_Out += static_cast<char>(c);
        }
    }
    str_Out += '"';
    if (str_Text.size() > i_Shown) {
        str_Out += "... (" + std::to_string(str_Text.size()) + " bytes)";
    }
    return str_Out;
}

class LrpcService final : public Lrpc::Lrpc::Service {
  public:
    explicit LrpcService(const Options& obj_Opt) : obj_Opt(obj_Opt) {}

    grpc::Status IsOrvantaStart(grpc::ServerContext* p_Ctx, const google::protobuf::Empty*,
                                google::protobuf::Empty*) override {
        // Either source is enough: the control file can turn the refusal on while the server runs,
        // but removing it does not undo --answer unimplemented.
        bool bl_Unimplemented =
            obj_Opt.bl_Unimplemented ||
            (!obj_Opt.str_ControlDir.empty() && Exists(obj_Opt.str_ControlDir + "/unimplemented"));
        Log("IsOrvantaStart from " + p_Ctx->peer() +
            (bl_Unimplemented ? ": UNIMPLEMENTED" : ": OK"));
        if (bl_Unimplemented) {
            return grpc::Status(grpc::StatusCode::UNIMPLEMENTED,
                                "method IsOrvantaStart not implemented");
        }
        return grpc::Status::OK;
    }

    grpc::Status ResetLastError(grpc::ServerContext* p_Ctx, const google::protobuf::Empty*,
                                google::protobuf::Empty*) override {
        // Clears nothing: the error text stays until its switch or control file goes.
        Log("ResetLastError from " + p_Ctx->peer() + ": OK");
        return grpc::Status::OK;
    }

    grpc::Status GetLastError(grpc::ServerContext* p_Ctx, const google::protobuf::Empty*,
                              Lrpc::LastErrorInfo* p_Reply) override {
        // The switch's text is the fallback, kept when there is no control directory or its
        // last-error file cannot be opened. A file that opens wins even if empty.
        std::string str_Text = obj_Opt.str_LastError;
        if (!obj_Opt.str_ControlDir.empty() &&
            ReadWholeFile(obj_Opt.str_ControlDir + "/last-error", str_Text)) {
            // One line end goes (what echo adds); everything before it is sent as it is, any
            // bytes and any length.
            if (!str_Text.empty() && str_Text.back() == '\n') {
                // "abc\r\n" becomes "abc" and "abc\n\n" becomes "abc\n"; a lone "\r" at the end
                // stays, since it is looked at only after a "\n" was removed.
                str_Text.pop_back();
                if (!str_Text.empty() && str_Text.back() == '\r') {
                    str_Text.pop_back();
                }
            }
        }
        // Must come before the reply is filled, because the move leaves str_Text without a
        // dependable value.
        Log("GetLastError from " + p_Ctx->peer() + ": " + Excerpt(str_Text));
        p_Reply->set_str_msg(std::move(str_Text));
        return grpc::Status::OK;
    }

  private:
    // A reference, not a copy: the options must outlive the service. main still sets str_Id once
    // calls can arrive, which is harmless only as long as no handler reads that field.
    const Options& obj_Opt;
};

// Gives the port, or nullopt for text that is no number from 0 to 65535. std::stoi throws on empty
// or overflowing text, and the catch turns that into nullopt too.
std::optional<int> ParsePort(const std::string& str_Text) {
    try {
        std::size_t i_Used = 0;
        int i_Port = std::stoi(str_Text, &i_Used);
        // stoi stops at the first character it cannot use, so "80x" yields 80 with i_Used 2;
        // comparing with the size 3 rejects it.
        if (i_Used == str_Text.size() && i_Port >= 0 && i_Port <= 65535) {
            return i_Port;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Each option but help takes exactly one value, the next argument, whatever it looks like:
// "--last-error --help" sets the text to "--help". A repeated option overwrites the earlier one.
// False means a message has already been printed.
bool ParseArgs(int argc, char** argv, Options& obj_Opt) {
    for (int i = 1; i < argc; ++i) {
        std::string str_Arg = argv[i];
        if (str_Arg == "-h" || str_Arg == "--help") {
            std::cout << str_Usage;
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::cerr << "lrpcserver: " << str_Arg << " needs a value\n" << str_Usage;
            return false;
        }
        std::string str_Value = argv[++i];
        std::optional<int> i_Port;
        if (str_Arg == "--port" || str_Arg == "--etcd-port") {
            // Parsed ahead of the chain below, so the two port branches can dereference i_Port
            // without a check.
            i_Port = ParsePort(str_Value);
            if (!i_Port) {
                std::cerr << "lrpcserver: bad port " << str_Value << "\n";
                return false;
            }
        }
        if (str_Arg == "--port") {
            obj_Opt.i_Port = *i_Port;
        } else if (str_Arg == "--etcd-port") {
            obj_Opt.i_EtcdPort = *i_Port;
        } else if (str_Arg == "--port-file") {
            obj_Opt.str_PortFile = str_Value;
        } else if (str_Arg == "--pid-file") {
            obj_Opt.str_PidFile = str_Value;
        } else if (str_Arg == "--answer" && (str_Value == "ok" || str_Value == "unimplemented")) {
            obj_Opt.bl_Unimplemented = str_Value == "unimplemented";
        } else if (str_Arg == "--last-error") {
            obj_Opt.str_LastError = str_Value;
        } else if (str_Arg == "--control-dir") {
            obj_Opt.str_ControlDir = str_Value;
        } else if (str_Arg == "--id") {
            obj_Opt.str_Id = str_Value;
        } else if (str_Arg == "--weight") {
            obj_Opt.str_Weight = str_Value;
        } else if (str_Arg == "--prefix") {
            obj_Opt.str_Prefix = str_Value;
        } else {
            std::cerr << "lrpcserver: unknown option " << str_Arg << " " << str_Value << "\n"
                      << str_Usage;
            return false;
        }
    }
    return true;
}

// The registration value: {"InstanceId","Name","Version","Address","Metadata"}.
std::string RegistrationJson(const Options& obj_Opt, const std::string& str_Address) {
    google::protobuf::Struct obj_Value;
    auto& map_Fields = *obj_Value.mutable_fields();
    map_Fields["InstanceId"].set_string_value(obj_Opt.str_Id);
    map_Fields["Name"].set_string_value("Main");
    map_Fields["Version"].set_string_value("1.0");
    map_Fields["Address"].set_string_value(str_Address);
    // mutable_struct_value makes Metadata an object even if nothing is added, so without a weight
    // it is written as {} and not left out.
    auto& map_Metadata = *map_Fields["Metadata"].mutable_struct_value()->mutable_fields();
    if (obj_Opt.str_Weight) {
        // The weight goes in as a list holding one string, unparsed: --weight 5 gives
        // "weight":["5"].
        map_Metadata["weight"].mutable_list_value()->add_values()->set_string_value(
            *obj_Opt.str_Weight);
    }
    std::string str_Json;
    (void)google::protobuf::util::MessageToJsonString(obj_Value, &str_Json);
    return str_Json;
}

// Runs one call against the local etcd over a channel of its own. The stub and context end with
// this function, so fn must finish its call before it returns; it may still change the context
// first.
grpc::Status EtcdCall(
    int i_EtcdPort,
    const std::function<grpc::Status(etcdserverpb::KV::Stub&, grpc::ClientContext&)>& fn) {
    auto p_Channel = grpc::CreateChannel("ipv4:127.0.0.1:" + std::to_string(i_EtcdPort),
                                         grpc::InsecureChannelCredentials());
    auto p_Stub = etcdserverpb::KV::NewStub(p_Channel);
    grpc::ClientContext obj_Ctx;
    // Waits for an etcd that is still starting instead of failing on the first refused connection;
    // the deadline limits that wait to ten seconds.
    obj_Ctx.set_wait_for_ready(true);
    obj_Ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    return fn(*p_Stub, obj_Ctx);
}

void DiscardGrpcLog(gpr_log_func_args*) {}

void DiscardProtobufLog(google::protobuf::LogLevel, const char*, int, const std::string&) {}

}  // namespace

int main(int argc, char** argv) {
    // This program's output is its call log; gRPC's own messages would only clutter it.
    gpr_set_log_function(&DiscardGrpcLog);
    // An error text that is not valid UTF-8 is sent all the same; protobuf would complain.
    google::protobuf::SetLogHandler(&DiscardProtobufLog);
    Options obj_Opt;
    if (!ParseArgs(argc, argv, obj_Opt)) {
        // 2 stands for bad arguments; failing to listen or to register ends with 1.
        return 2;
    }
    // The signals that end the server are taken by sigwait below; every thread inherits the mask.
    sigset_t obj_Signals;
    sigemptyset(&obj_Signals);
    sigaddset(&obj_Signals, SIGTERM);
    sigaddset(&obj_Signals, SIGINT);
    sigaddset(&obj_Signals, SIGHUP);
    // Has to run before BuildAndStart creates threads. A thread with these signals unblocked could
    // take SIGTERM by its default action and end the process before the etcd key and pid file are
    // removed.
    pthread_sigmask(SIG_BLOCK, &obj_Signals, nullptr);

    // Declared before the server, so it is destroyed after it; gRPC keeps only a pointer to the
    // service.
    LrpcService obj_Service(obj_Opt);
    int i_BoundPort = 0;
    grpc::ServerBuilder obj_Builder;
    // i_BoundPort is filled in by BuildAndStart, not here, and stays 0 if the bind fails, hence
    // the double check below.
    obj_Builder.AddListeningPort("127.0.0.1:" + std::to_string(obj_Opt.i_Port),
                                 grpc::InsecureServerCredentials(), &i_BoundPort);
    obj_Builder.RegisterService(&obj_Service);
    std::unique_ptr<grpc::Server> p_Server = obj_Builder.BuildAndStart();
    if (!p_Server || i_BoundPort == 0) {
        std::cerr << "lrpcserver: cannot listen on 127.0.0.1:" << obj_Opt.i_Port << "\n";
        return 1;
    }
    std::string str_Address = "127.0.0.1:" + std::to_string(i_BoundPort);
    if (obj_Opt.str_Id.empty()) {
        // With the default prefix and bound port 50051 the key becomes
        // /Orvanta/Services/Main/1.0/50051, so servers running side by side on different ports do
        // not overwrite each other's entry.
        obj_Opt.str_Id = std::to_string(i_BoundPort);
    }
    std::string str_Key = obj_Opt.str_Prefix + "/" + obj_Opt.str_Id;
    // Registers only once the server is listening, so a client that finds the address in etcd can
    // connect to it at once.
    if (obj_Opt.i_EtcdPort != 0) {
        std::string str_Value = RegistrationJson(obj_Opt, str_Address);
        grpc::Status obj_Status = EtcdCall(obj_Opt.i_EtcdPort, [&](etcdserverpb::KV::Stub& obj_Stub,
                                                                   grpc::ClientContext& obj_Ctx) {
            etcdserverpb::PutRequest obj_Put;
            obj_Put.set_key(str_Key);
            obj_Put.set_value(str_Value);
            etcdserverpb::PutResponse obj_Reply;
            return obj_Stub.Put(&obj_Ctx, obj_Put, &obj_Reply);
        });
        if (!obj_Status.ok()) {
            std::cerr << "lrpcserver: cannot register in etcd at 127.0.0.1:" << obj_Opt.i_EtcdPort
                      << ": " << obj_Status.error_message() << "\n";
            p_Server->Shutdown();
            // A failed registration is fatal, and at this point neither the port file nor the pid
            // file has been written.
            return 1;
        }
        Log("registered " + str_Key + " = " + str_Value);
    }
    // Written last: whoever waits for these files finds the server serving and registered.
    if (!obj_Opt.str_PortFile.empty()) {
        WriteFileAtomically(obj_Opt.str_PortFile, std::to_string(i_BoundPort) + "\n");
    }
    if (!obj_Opt.str_PidFile.empty()) {
        WriteFileAtomically(obj_Opt.str_PidFile, std::to_string(::getpid()) + "\n");
    }
    Log("serving Lrpc.Lrpc on " + str_Address);

    int i_Signal = 0;
    // main sleeps here while gRPC's threads answer calls; the blocked signals stay pending, so one
    // that arrived during startup is picked up now.
    sigwait(&obj_Signals, &i_Signal);
    Log("stopping on signal " + std::to_string(i_Signal));
    // The key goes before the server stops, so discovery no longer offers the address by the time
    // calls are refused. The result is ignored, as the server ends either way.
    if (obj_Opt.i_EtcdPort != 0) {
        (void)EtcdCall(obj_Opt.i_EtcdPort,
                       [&](etcdserverpb::KV::Stub& obj_Stub, grpc::ClientContext& obj_Ctx) {
                           // Overrides EtcdCall's setting: if etcd is already gone, the call fails
                           // on the refused connection instead of holding up the exit until the
                           // deadline.
                           obj_Ctx.set_wait_for_ready(false);
                           etcdserverpb::DeleteRangeRequest obj_Delete;
                           // With no range end set, etcd deletes just this one key, not others
                           // under the prefix.
                           obj_Delete.set_key(str_Key);
                           etcdserverpb::DeleteRangeResponse obj_Reply;
                           return obj_Stub.DeleteRange(&obj_Ctx, obj_Delete, &obj_Reply);
                       });
    }
    // Calls in progress get one second to finish and are then cancelled, so a slow client cannot
    // keep the process alive.
    p_Server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));
    if (!obj_Opt.str_PidFile.empty()) {
        // Removed after the shutdown, so while the pid file exists the server may still be
        // answering.
        std::remove(obj_Opt.str_PidFile.c_str());
    }
    return 0;
}
