#include "rpc/RpcRuntime.h"

#include <google/protobuf/stubs/logging.h>
#include <grpc/event_engine/event_engine.h>
#include <grpc/support/log.h>

#include <atomic>
#include <mutex>
#include <string>

#include "rpc/RpcChannel.h"
#include "tui/Thread.h"

namespace {

void DiscardGrpcLog(gpr_log_func_args* /*p_Args*/) {}

void DiscardProtobufLog(google::protobuf::LogLevel /*i_Level*/, const char* /*p_File*/,
                        int /*i_Line*/, const std::string& /*str_Message*/) {}

}  // namespace

// gRPC's own engine, as its default factory builds it; not among its installed headers.
namespace grpc_event_engine::experimental {
std::unique_ptr<EventEngine> DefaultEventEngineFactory();
}

namespace {

namespace gee = grpc_event_engine::experimental;

// Every channel gets an event engine, but the client channels here never ask it for anything.
// gRPC's engine starts a timer thread that wakes once a second whether or not it holds a timer,
// and a thread pool: this one builds gRPC's engine on the first request only, and forwards to
// it from then on.
class LazyEventEngine final : public gee::EventEngine {
  public:
    ~LazyEventEngine() override { delete p_Real.load(); }
    bool IsWorkerThread() override {
        // None of an engine's threads exist before it is built.
        gee::EventEngine* p = p_Real.load();
        return p != nullptr && p->IsWorkerThread();
    }
    absl::StatusOr<std::unique_ptr<Listener>> CreateListener(
        Listener::AcceptCallback fn_OnAccept, absl::AnyInvocable<void(absl::Status)> fn_OnShutdown,
        const gee::EndpointConfig& obj_Config,
        std::unique_ptr<gee::MemoryAllocatorFactory> p_Allocators) override {
        return Real().CreateListener(std::move(fn_OnAccept), std::move(fn_OnShutdown), obj_Config,
                                     std::move(p_Allocators));
    }
    ConnectionHandle Connect(OnConnectCallback fn_OnConnect, const ResolvedAddress& obj_Addr,
                             const gee::EndpointConfig& obj_Config,
                             gee::MemoryAllocator obj_Allocator, Duration obj_Timeout) override {
        return Real().Connect(std::move(fn_OnConnect), obj_Addr, obj_Config,
                              std::move(obj_Allocator), obj_Timeout);
    }
    bool CancelConnect(ConnectionHandle obj_Handle) override {
        return Real().CancelConnect(obj_Handle);
    }
    std::unique_ptr<DNSResolver> GetDNSResolver(
        const DNSResolver::ResolverOptions& obj_Options) override {
        return Real().GetDNSResolver(obj_Options);
    }
    void Run(Closure* p_Closure) override { Real().Run(p_Closure); }
    void Run(absl::AnyInvocable<void()> fn_Closure) override { Real().Run(std::move(fn_Closure)); }
    TaskHandle RunAfter(Duration obj_When, Closure* p_Closure) override {
        return Real().RunAfter(obj_When, p_Closure);
    }
    TaskHandle RunAfter(Duration obj_When, absl::AnyInvocable<void()> fn_Closure) override {
        return Real().RunAfter(obj_When, std::move(fn_Closure));
    }
    bool Cancel(TaskHandle obj_Handle) override { return Real().Cancel(obj_Handle); }

  private:
    gee::EventEngine& Real() {
        gee::EventEngine* p = p_Real.load(std::memory_order_acquire);
        if (p == nullptr) {
            std::lock_guard<std::mutex> obj_Lock(obj_Mutex);
            p = p_Real.load(std::memory_order_relaxed);
            if (p == nullptr) {
                p = gee::DefaultEventEngineFactory().release();
                p_Real.store(p, std::memory_order_release);
            }
        }
        return *p;
    }

    std::mutex obj_Mutex;
    std::atomic<gee::EventEngine*> p_Real{nullptr};
};

}  // namespace

void PrepareRpcRuntime() {
    gpr_set_log_function(&DiscardGrpcLog);
    gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
    google::protobuf::SetLogHandler(&DiscardProtobufLog);
    // Before gRPC's first start, so that no engine of gRPC's own is ever built at once.
    gee::SetEventEngineFactory([] { return std::make_unique<LazyEventEngine>(); });
}

namespace {

thread_local RpcRuntimeHold* p_ThreadHold = nullptr;

// A channel to an address nothing is asked of: it stays idle and opens no socket.
std::shared_ptr<grpc::Channel> NewIdleChannel() {
    return NewPlaintextChannel("ipv4:127.0.0.1:0", {});
}

}  // namespace

RpcRuntimeHold::RpcRuntimeHold() : p_Outer(p_ThreadHold) {
    p_ThreadHold = this;
}

RpcRuntimeHold::~RpcRuntimeHold() {
    Settle();
    if (bl_Attached) {
        p_ThreadHold = p_Outer;
    }
}

void RpcRuntimeHold::StartEarly() {
    if (!p_Keeper && !obj_Starting.joinable()) {
        // Joined by Settle, before anything reads p_Keeper.
        obj_Starting = tui::StartThread("RpcStart", [this] { p_Keeper = NewIdleChannel(); });
        if (!obj_Starting.joinable()) {
            p_Keeper = NewIdleChannel();  // no thread to be had: started here instead
        }
    }
}

void RpcRuntimeHold::Settle() {
    if (obj_Starting.joinable()) {
        obj_Starting.join();
    }
}

std::shared_ptr<void> RpcRuntimeHold::Detach() {
    Settle();
    if (bl_Attached) {
        p_ThreadHold = p_Outer;
        bl_Attached = false;
    }
    return std::move(p_Keeper);
}

void RpcRuntimeHold::KeepRuntime() {
    RpcRuntimeHold* p_Hold = p_ThreadHold;
    while (p_Hold != nullptr && p_Hold->p_Outer != nullptr) {
        p_Hold = p_Hold->p_Outer;
    }
    if (p_Hold != nullptr) {
        p_Hold->Settle();
        if (!p_Hold->p_Keeper) {
            p_Hold->p_Keeper = NewIdleChannel();
        }
    }
}
