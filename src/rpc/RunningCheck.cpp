#include "rpc/RunningCheck.h"

#include <google/protobuf/empty.pb.h>
#include <grpcpp/grpcpp.h>

#include <string_view>

#include "Lrpc.grpc.pb.h"
#include "rpc/ClientDial.h"
#include "rpc/RpcChannel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds obj_StopPoll{100};

const char* CodeName(grpc::StatusCode e_Code) {
    switch (e_Code) {
        case grpc::StatusCode::CANCELLED:
            return "CANCELLED";
        case grpc::StatusCode::UNKNOWN:
            return "UNKNOWN";
        case grpc::StatusCode::INVALID_ARGUMENT:
            return "INVALID_ARGUMENT";
        case grpc::StatusCode::DEADLINE_EXCEEDED:
            return "DEADLINE_EXCEEDED";
        case grpc::StatusCode::NOT_FOUND:
            return "NOT_FOUND";
        case grpc::StatusCode::ALREADY_EXISTS:
            return "ALREADY_EXISTS";
        case grpc::StatusCode::PERMISSION_DENIED:
            return "PERMISSION_DENIED";
        case grpc::StatusCode::RESOURCE_EXHAUSTED:
            return "RESOURCE_EXHAUSTED";
        case grpc::StatusCode::FAILED_PRECONDITION:
            return "FAILED_PRECONDITION";
        case grpc::StatusCode::ABORTED:
            return "ABORTED";
        case grpc::StatusCode::OUT_OF_RANGE:
            return "OUT_OF_RANGE";
        case grpc::StatusCode::UNIMPLEMENTED:
            return "UNIMPLEMENTED";
        case grpc::StatusCode::INTERNAL:
            return "INTERNAL";
        case grpc::StatusCode::UNAVAILABLE:
            return "UNAVAILABLE";
        case grpc::StatusCode::DATA_LOSS:
            return "DATA_LOSS";
        case grpc::StatusCode::UNAUTHENTICATED:
            return "UNAUTHENTICATED";
        default:
            return "ERROR";
    }
}

// gRPC's word for a connection that could not be made, "failed to connect to all addresses;
// last error: UNKNOWN: ipv4:127.0.0.1:5000: Failed to connect to remote host: Connection
// refused", as its last part: what went wrong at the one address there is.
std::string ConnectionReason(std::string_view str_Msg) {
    constexpr std::string_view str_Last = "last error: ";
    if (std::size_t i_At = str_Msg.find(str_Last); i_At != std::string_view::npos) {
        str_Msg.remove_prefix(i_At + str_Last.size());
        // The status name, then the address, each followed by ": ".
        for (std::string_view str_Lead : {"UNKNOWN: ", "UNAVAILABLE: ", "DEADLINE_EXCEEDED: "}) {
            if (str_Msg.starts_with(str_Lead)) {
                str_Msg.remove_prefix(str_Lead.size());
                break;
            }
        }
        for (std::string_view str_Scheme : {"ipv4:", "ipv6:", "dns:"}) {
            if (str_Msg.starts_with(str_Scheme)) {
                // An IPv6 address holds colons of its own: the address ends at the first ": ".
                std::size_t i_End = str_Msg.find(": ");
                if (i_End != std::string_view::npos) {
                    str_Msg.remove_prefix(i_End + 2);
                }
                break;
            }
        }
    }
    // A failed lookup names the name twice; what the resolver said is its last part.
    constexpr std::string_view str_Lookup = "DNS resolution failed";
    if (str_Msg.starts_with(str_Lookup)) {
        std::size_t i_Last = str_Msg.rfind(": ");
        return "name lookup failed" + (i_Last == std::string_view::npos
                                           ? std::string()
                                           : ": " + std::string(str_Msg.substr(i_Last + 2)));
    }
    return std::string(str_Msg);
}

std::string ReasonOf(const grpc::Status& obj_Status, std::chrono::milliseconds obj_Limit) {
    switch (obj_Status.error_code()) {
        case grpc::StatusCode::DEADLINE_EXCEEDED:
            return "no answer within " +
                   std::to_string(
                       std::chrono::duration_cast<std::chrono::seconds>(obj_Limit).count()) +
                   " s";
        case grpc::StatusCode::CANCELLED:
            return "the check was cancelled";
        case grpc::StatusCode::UNAVAILABLE:
            return ConnectionReason(obj_Status.error_message());
        default:
            return std::string(CodeName(obj_Status.error_code())) +
                   (obj_Status.error_message().empty() ? "" : ": " + obj_Status.error_message());
    }
}

struct Call {
    std::size_t i_Index = 0;
    std::shared_ptr<grpc::Channel> p_Channel;
    grpc::ClientContext obj_Ctx;
    google::protobuf::Empty obj_Reply;
    grpc::Status obj_Status;
    std::unique_ptr<grpc::ClientAsyncResponseReader<google::protobuf::Empty>> p_Reader;
    Clock::time_point t_Start;
    bool bl_Done = false;
};

}  // namespace

std::vector<RunningAnswer> AskRunning(const std::vector<RunningTarget>& sli_Targets,
                                      std::chrono::milliseconds obj_Limit,
                                      const std::function<bool()>& fn_Stop) {
    std::vector<RunningAnswer> sli_Answers(sli_Targets.size());
    if (sli_Targets.empty()) {
        return sli_Answers;
    }
    grpc::CompletionQueue obj_Queue;
    std::vector<std::unique_ptr<Call>> sli_Calls;
    sli_Calls.reserve(sli_Targets.size());
    const google::protobuf::Empty obj_Request;
    for (std::size_t i = 0; i < sli_Targets.size(); ++i) {
        auto p_Call = std::make_unique<Call>();
        p_Call->i_Index = i;
        p_Call->p_Channel = sli_Targets[i].p_Channel
                                ? sli_Targets[i].p_Channel
                                : NewServerChannel(AddressTarget(sli_Targets[i].str_Address), {});
        p_Call->t_Start = Clock::now();
        // Wait-for-ready stays off, as for every call of the console: a connection that fails
        // fails the check at once.
        p_Call->obj_Ctx.set_deadline(std::chrono::system_clock::now() + obj_Limit);
        Lrpc::Lrpc::Stub obj_Stub(p_Call->p_Channel);
        p_Call->p_Reader =
            obj_Stub.PrepareAsyncIsOrvantaStart(&p_Call->obj_Ctx, obj_Request, &obj_Queue);
        p_Call->p_Reader->StartCall();
        p_Call->p_Reader->Finish(&p_Call->obj_Reply, &p_Call->obj_Status, p_Call.get());
        sli_Calls.push_back(std::move(p_Call));
    }
    std::size_t i_Left = sli_Calls.size();
    bool bl_Cancelled = false;
    while (i_Left > 0) {
        void* p_Tag = nullptr;
        bool bl_Ok = false;
        grpc::CompletionQueue::NextStatus e_Next =
            obj_Queue.AsyncNext(&p_Tag, &bl_Ok, std::chrono::system_clock::now() + obj_StopPoll);
        if (e_Next == grpc::CompletionQueue::GOT_EVENT) {
            Call& obj_Call = *static_cast<Call*>(p_Tag);
            RunningAnswer& obj_Answer = sli_Answers[obj_Call.i_Index];
            obj_Answer.obj_Took = std::chrono::duration_cast<std::chrono::milliseconds>(
                Clock::now() - obj_Call.t_Start);
            obj_Answer.bl_Answered = obj_Call.obj_Status.ok();
            if (!obj_Answer.bl_Answered) {
                obj_Answer.str_Reason = ReasonOf(obj_Call.obj_Status, obj_Limit);
            }
            obj_Call.bl_Done = true;
            obj_Call.p_Reader.reset();
            obj_Call.p_Channel.reset();  // a connection of the check's own closes now
            --i_Left;
        } else if (e_Next == grpc::CompletionQueue::SHUTDOWN) {
            break;
        } else if (!bl_Cancelled && fn_Stop && fn_Stop()) {
            bl_Cancelled = true;
            for (const auto& p_Call : sli_Calls) {
                if (!p_Call->bl_Done) {
                    p_Call->obj_Ctx.TryCancel();
                }
            }
        }
    }
    obj_Queue.Shutdown();
    void* p_Tag = nullptr;
    bool bl_Ok = false;
    while (obj_Queue.Next(&p_Tag, &bl_Ok)) {
    }
    return sli_Answers;
}

std::string DialReason(const std::string& str_Msg) {
    for (std::string_view str_Lead : {"dial tcp ", "etcd at "}) {
        if (std::string_view(str_Msg).starts_with(str_Lead)) {
            std::size_t i_End = str_Msg.find(": ", str_Lead.size());
            return i_End == std::string::npos ? str_Msg : str_Msg.substr(i_End + 2);
        }
    }
    return str_Msg;
}

RunningAnswer AskRunningDirect(std::int64_t i_Port, std::chrono::milliseconds obj_Limit,
                               const std::function<bool()>& fn_Stop) {
    const Clock::time_point t_Start = Clock::now();
    RunningAnswer obj_Answer;
    auto [p_Conn, obj_Err] = DialDirect(i_Port);
    std::shared_ptr<grpc::Channel> p_Channel;
    if (!obj_Err) {
        p_Channel = p_Conn->PickChannel(obj_Err);
    }
    if (!p_Channel) {
        obj_Answer.str_Reason = DialReason(obj_Err.Message());
    } else {
        obj_Answer =
            AskRunning({{JoinHostPort("127.0.0.1", i_Port), p_Channel}}, obj_Limit, fn_Stop)
                .front();
        p_Channel.reset();
        p_Conn->Close();
    }
    obj_Answer.obj_Took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t_Start);
    return obj_Answer;
}
