#include "rpc/RpcRuntime.h"

#include <absl/synchronization/mutex.h>
#include <google/protobuf/stubs/logging.h>
#include <grpc/event_engine/event_engine.h>
#include <grpc/grpc.h>
#include <grpc/support/log.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/Thread.h"
#include "rpc/RpcChannel.h"

namespace {

void DiscardGrpcLog(gpr_log_func_args* /*p_Args*/) {}

void DiscardProtobufLog(google::protobuf::LogLevel /*i_Level*/, const char* /*p_File*/,
                        int /*i_Line*/, const std::string& /*str_Message*/) {}

}  // namespace

// gRPC's own engine, as its default factory builds it; not among its installed headers.
namespace grpc_event_engine::experimental {
std::unique_ptr<EventEngine> DefaultEventEngineFactory();
}

// Stops gRPC's timer threads (false) or starts them again (true), and runs the timers that are
// due on the calling thread; not among its installed headers either.
void grpc_timer_manager_set_threading(bool bl_Enabled);
void grpc_timer_manager_tick();

namespace {

namespace gee = grpc_event_engine::experimental;

// Delayed tasks on one thread of its own, which runs only while a task waits and sleeps until
// the next one is due. A channel asks for a timer after every failed connection attempt (its
// back-off before the next one), and nearly always cancels it when the channel goes; those
// timers must not start gRPC's engine, whose timer thread wakes several times a second for good.
class DelayedTasks {
  public:
    using Handle = gee::EventEngine::TaskHandle;

    DelayedTasks() : p_State(std::make_shared<State>()) {}
    ~DelayedTasks() {
        std::map<Key, absl::AnyInvocable<void()>> map_Dropped;
        std::unique_lock obj_Lock(p_State->obj_Mutex);
        p_State->bl_Stopping = true;
        map_Dropped.swap(p_State->map_Due);
        p_State->obj_Changed.notify_all();
        // gRPC may let its engine go from a task run here: that thread is not waited for, and
        // keeps the state until it ends.
        if (!IsOwnThread()) {
            p_State->obj_Changed.wait(obj_Lock, [&] { return !p_State->bl_Running; });
        }
    }
    DelayedTasks(const DelayedTasks&) = delete;
    DelayedTasks& operator=(const DelayedTasks&) = delete;

    Handle RunAfter(gee::EventEngine::Duration obj_When, absl::AnyInvocable<void()> fn_Task) {
        State& obj_State = *p_State;
        std::lock_guard obj_Lock(obj_State.obj_Mutex);
        Key obj_Key{Clock::now() + std::max(obj_When, gee::EventEngine::Duration::zero()),
                    ++obj_State.i_LastId};
        obj_State.map_Due.emplace(obj_Key, std::move(fn_Task));
        if (!obj_State.bl_Running) {
            // Detached: it shares the state it works for and ends obj_Linger after its last
            // task; the destructor waits for it unless it runs on it.
            std::thread obj_Thread =
                StartThread("rpc-delayed", [p_Keep = p_State] { Work(p_Keep); });
            obj_State.bl_Running = obj_Thread.joinable();
            if (obj_State.bl_Running) {
                obj_Thread.detach();
            }
        }
        obj_State.obj_Changed.notify_all();
        return {{static_cast<intptr_t>(obj_Key.i_Id),
                 static_cast<intptr_t>(obj_Key.t_Due.time_since_epoch().count())}};
    }

    // True when the task was taken out before it ran. (What a task holds may lead back here
    // when it goes: it goes outside the lock.)
    bool Cancel(Handle obj_Handle) {
        Key obj_Key{Clock::time_point(Clock::duration(obj_Handle.keys[1])),
                    static_cast<std::uint64_t>(obj_Handle.keys[0])};
        std::unique_lock obj_Lock(p_State->obj_Mutex);
        auto obj_Node = p_State->map_Due.extract(obj_Key);
        obj_Lock.unlock();
        return !obj_Node.empty();
    }

    bool IsOwnThread() const { return p_OwnState == p_State.get(); }

  private:
    using Clock = std::chrono::steady_clock;
    struct Key {
        Clock::time_point t_Due;
        std::uint64_t i_Id;
        bool operator<(const Key& o) const {
            return t_Due != o.t_Due ? t_Due < o.t_Due : i_Id < o.i_Id;
        }
    };
    struct State {
        std::mutex obj_Mutex;
        std::condition_variable obj_Changed;
        std::map<Key, absl::AnyInvocable<void()>> map_Due;
        std::uint64_t i_LastId = 0;
        bool bl_Running = false;  // a thread works for it
        bool bl_Stopping = false;
    };
    // A thread with nothing due waits this long for a new task before it ends.
    static constexpr std::chrono::seconds obj_Linger{5};

    static void Work(std::shared_ptr<State> p_Keep) {
        State& obj_State = *p_Keep;
        p_OwnState = &obj_State;
        std::unique_lock obj_Lock(obj_State.obj_Mutex);
        auto t_IdleSince = Clock::now();
        while (!obj_State.bl_Stopping) {
            if (obj_State.map_Due.empty()) {
                if (Clock::now() - t_IdleSince >= obj_Linger) {
                    break;
                }
                obj_State.obj_Changed.wait_until(obj_Lock, t_IdleSince + obj_Linger);
                continue;
            }
            auto it = obj_State.map_Due.begin();
            if (it->first.t_Due > Clock::now()) {
                obj_State.obj_Changed.wait_until(obj_Lock, it->first.t_Due);
                continue;
            }
            absl::AnyInvocable<void()> fn_Task = std::move(it->second);
            obj_State.map_Due.erase(it);
            obj_Lock.unlock();
            fn_Task();
            fn_Task = nullptr;  // what the task holds goes outside the lock as well
            obj_Lock.lock();
            t_IdleSince = Clock::now();
        }
        obj_State.bl_Running = false;
        obj_State.obj_Changed.notify_all();
    }

    static thread_local const State* p_OwnState;
    std::shared_ptr<State> p_State;
};

thread_local const DelayedTasks::State* DelayedTasks::p_OwnState = nullptr;

// Every channel gets an event engine, but the client channels here ask it for delayed tasks
// only (see DelayedTasks). gRPC's engine starts a timer thread that wakes once a second whether
// or not it holds a timer, and a thread pool: this one runs delayed tasks itself, builds gRPC's
// engine on the first other request only, and forwards to it from then on.
class LazyEventEngine final : public gee::EventEngine {
  public:
    ~LazyEventEngine() override { delete p_Real.load(); }
    bool IsWorkerThread() override {
        // None of an engine's threads exist before it is built.
        gee::EventEngine* p = p_Real.load();
        return obj_Delayed.IsOwnThread() || (p != nullptr && p->IsWorkerThread());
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
        return obj_Delayed.RunAfter(obj_When, [p_Closure] { p_Closure->Run(); });
    }
    TaskHandle RunAfter(Duration obj_When, absl::AnyInvocable<void()> fn_Closure) override {
        return obj_Delayed.RunAfter(obj_When, std::move(fn_Closure));
    }
    bool Cancel(TaskHandle obj_Handle) override { return obj_Delayed.Cancel(obj_Handle); }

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
    DelayedTasks obj_Delayed;
};

}  // namespace

void PrepareRpcRuntime() {
    gpr_set_log_function(&DiscardGrpcLog);
    gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
    google::protobuf::SetLogHandler(&DiscardProtobufLog);
    // The lock-order check of the Abseil build gRPC uses keeps a graph node for every mutex
    // gRPC locks, from memory it never gives back: each channel made for a new address added
    // to it for good (about 1.5 kB a registration under churn).
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    // Before gRPC's first start, so that no engine of gRPC's own is ever built at once.
    gee::SetEventEngineFactory([] { return std::make_unique<LazyEventEngine>(); });
}

namespace {

// The thread that looks at gRPC's timers while anything holds RpcTimerTicking.
class TimerTicker {
  public:
    void Hold() {
        std::lock_guard obj_Lock(obj_HoldMutex);
        if (i_Holds++ > 0) {
            return;
        }
        grpc_init();  // the runtime stays up meanwhile, whatever other threads let go
        {
            std::lock_guard obj_StateLock(obj_Mutex);
            bl_Stop = false;
        }
        // Joined by the last Release. Without a thread of ours, gRPC's own stay.
        obj_Thread = StartThread("rpc-timers", [this] { Tick(); });
        if (obj_Thread.joinable()) {
            grpc_timer_manager_set_threading(false);
        }
    }

    void Release() {
        std::lock_guard obj_Lock(obj_HoldMutex);
        if (--i_Holds > 0) {
            return;
        }
        if (obj_Thread.joinable()) {
            {
                std::lock_guard obj_StateLock(obj_Mutex);
                bl_Stop = true;
            }
            obj_Changed.notify_all();
            obj_Thread.join();
            grpc_timer_manager_set_threading(true);
        }
        grpc_shutdown();
    }

  private:
    // A little over a second: a shard's window ends a millisecond after a second from the
    // last look at most, so that every shard is due at every look.
    static constexpr std::chrono::milliseconds obj_Period{1010};

    void Tick() {
        std::unique_lock obj_Lock(obj_Mutex);
        for (;;) {
            if (obj_Changed.wait_for(obj_Lock, obj_Period, [this] { return bl_Stop; })) {
                return;
            }
            obj_Lock.unlock();
            grpc_timer_manager_tick();
            obj_Lock.lock();
        }
    }

    std::mutex obj_HoldMutex;  // over a whole Hold or Release
    int i_Holds = 0;
    std::mutex obj_Mutex;
    std::condition_variable obj_Changed;
    bool bl_Stop = false;
    std::thread obj_Thread;
};

TimerTicker& Ticker() {
    // Never destroyed: a hold may end while the process ends.
    static TimerTicker* p_Ticker = new TimerTicker;
    return *p_Ticker;
}

}  // namespace

RpcTimerTicking::RpcTimerTicking() {
    Ticker().Hold();
}

RpcTimerTicking::~RpcTimerTicking() {
    Ticker().Release();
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
        obj_Starting = StartThread("RpcStart", [this] { p_Keeper = NewIdleChannel(); });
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
