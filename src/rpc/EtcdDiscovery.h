#pragma once
// A discovery connection: an etcd v3 client on 127.0.0.1, a watcher that reads every key under
// the node's watch prefix and then follows it, one channel per registered address, and the
// weighted picker over the addresses whose channels are ready.
//
// One worker thread drives everything on one completion queue: the etcd range read (in pages),
// the watch stream, and the state changes of the address channels. Whenever the watch ends
// (etcd went away, its history was compacted, or it is another store now: a lower revision or
// another cluster id), everything under the prefix is read again and the watch starts from
// that read's revision, so a store that was wiped and started anew is followed as well.
// Reads and watches wait for etcd while it is away.
//
// An address stays for as long as some key under the prefix names it, and a ready one stays
// while it answers even when no key names it any more: a live server is not dropped because
// etcd lost its key. One that no key names and that is not ready is let go (at once, or when
// its connection next fails), so that servers restarting on new ports leave nothing behind.
// Put again, it comes back as a new address.
//
// Every address is kept connected, so that a call finds a ready server at once. An attempt at
// an address first finds out without gRPC whether anything listens there (AddressProbe.h):
// for an address of this host from the host's list of listening sockets, taken once for all
// the attempts of a moment, elsewhere by a connection made by hand. An address where nothing
// listens costs no gRPC channel, so registrations that nothing answers cost next to nothing
// however many there are, and the start-up's running check answers as soon as etcd has been
// read, whatever it holds. Only where something listens does gRPC
// connect, at most two addresses at a time (the rest wait their turn, those registered again
// first), which also bounds what gRPC's executor is handed: it starts a thread, kept for good,
// whenever more than two connection outcomes wait for it. An address where something listens
// but no gRPC connection was ever ready is tried by gRPC directly from then on.
//
// An address whose attempt fails is parked without a channel: it is tried again after about
// 1 s, then after twice the pause each time up to 2 minutes, spread by a random part of each
// pause so that addresses that failed together are not tried together, and taken a little early
// when another attempt is made anyway (up to an eighth of its pause, at most 1 s), so that the
// attempts at many parked addresses cost a wake-up now and then rather than one each. An
// address that was ready within the last 10 minutes is tried every second, and one that is
// registered again is tried at once (a server that starts registers itself).
//
// The worker's own timings (attempts due, a read again after etcd failed) are the deadlines of
// its waits on the completion queue, not gRPC timers. While the connection lives, gRPC's timers
// are looked at once a second by a thread of ours rather than by gRPC's timer threads
// (RpcTimerTicking), whose wake-ups would otherwise grow for as long as the runtime runs.
//
// For the operator (-status, the Instances window), View gives a copy of what the connection
// sees: every key under the prefix with what its value says and what the rotation makes of it
// (DiscoveryView.h); listeners hear of every change of it. Neither touches the rotation.

#include <grpcpp/alarm.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "EtcdApi.grpc.pb.h"
#include "rpc/AddressProbe.h"
#include "rpc/ClientConn.h"
#include "rpc/DiscoveryView.h"
#include "rpc/Registration.h"
#include "rpc/RpcRuntime.h"
#include "rpc/WeightedRotation.h"

class DiscoveryConn : public ClientConn {
  public:
    // Connects to etcd at 127.0.0.1:i_EtcdPort (within the 3 s limit; fails at once when etcd
    // refuses) and starts watching str_Prefix. sli_Opts go to the address channels.
    static std::pair<std::shared_ptr<DiscoveryConn>, RpcError> Dial(std::int64_t i_EtcdPort,
                                                                    std::string str_Prefix,
                                                                    DialOptions sli_Opts);
    ~DiscoveryConn() override;

    std::shared_ptr<grpc::Channel> PickChannel(RpcError& obj_Err) override;
    void Close() override;
    bool IsDiscovery() const override { return true; }

    // The addresses known now, in the order they were found.
    std::vector<std::string> Addresses();

    // What the connection sees now: every key under the prefix and the rotation's addresses.
    // Costs a copy of the texts, taken under the lock that picks take.
    DiscoveryView View();
    // Waits until the prefix has been read whole once (or the connection closes), until
    // t_Deadline at most; whether it has been read.
    bool WaitForFirstRead(std::chrono::steady_clock::time_point t_Deadline);
    // fn_Changed runs on the connection's worker after every change of what View gives: a read
    // of the whole prefix, each batch of changes the watch brings, etcd going away or coming
    // back. It must be short and must not wait (it hands the news on), nor add or remove
    // listeners. Listeners are kept until removed.
    std::uint64_t AddViewListener(std::function<void()> fn_Changed);
    // Once it returns, the listener runs no more.
    void RemoveViewListener(std::uint64_t i_Id);

    DiscoveryConn(std::shared_ptr<grpc::Channel> p_EtcdChannel, std::string str_Prefix,
                  DialOptions sli_Opts);  // use Dial

  private:
    struct Address;
    // A completion-queue tag: what finished, and for which address.
    struct Op {
        enum Kind { Range, WatchStart, WatchWrite, WatchRead, WatchFinish, Stop, State };
        Kind i_Kind;
        Address* p_Addr = nullptr;
    };
    using Clock = std::chrono::steady_clock;
    struct Address {
        std::string str_Address;
        std::int64_t i_Weight = 1;
        std::uint64_t i_Id = 0;  // never reused: the picker's rotation tells addresses by it
        // Worker only: keys under the prefix that name it, and those found so far by a full
        // read under way (which takes the place of the count when it ends).
        int i_Keys = 0;
        int i_ReadKeys = 0;
        bool bl_Leaving = false;  // let go; its state notification is still to come back
        // Null while parked. Changed by the worker under obj_Mutex; pickers read it under it.
        std::shared_ptr<grpc::Channel> p_Channel;
        // An attempt without a channel yet: asked whether anything listens, or waiting for its
        // turn to have gRPC connect. Changed by the worker under obj_Mutex.
        bool bl_Trying = false;
        // Worker only: the state last seen, failed attempts since the address was last
        // ready, when that was (never: the epoch), since when its connection serves, when
        // a parked address is tried again and from when it may be taken early.
        grpc_connectivity_state i_Seen = GRPC_CHANNEL_IDLE;
        int i_Failures = 0;
        Clock::time_point t_LastReady{};
        Clock::time_point t_ReadySince{};
        Clock::time_point t_Due{};
        Clock::time_point t_Early{};
        // Worker only: where to ask whether anything listens (nothing for a host name), the
        // attempt under way and when it is given up; waiting for a gRPC attempt, or in one.
        std::optional<ProbeTarget> obj_Target;
        AddressProbe obj_Probe;
        Clock::time_point t_ProbeUntil{};
        bool bl_Queued = false;
        bool bl_Connecting = false;
        // Something listens there, and no gRPC connection to it was ever ready.
        bool bl_Silent = false;
        Op obj_StateOp{Op::State};
    };

    void Run();
    void Handle(Op* p_Op, bool bl_Ok);
    void StartRange();
    void RequestPage();
    void OnRange();
    bool IsOtherStore(const etcdserverpb::ResponseHeader& obj_Header) const;
    void StartWatch();
    void OnWatchRead(bool bl_Ok);
    void FinishWatchIfIdle();
    void OnWatchFinish();
    void ScheduleRetry();  // reads the store again after a pause
    // A key just put or deleted: what it names now.
    void ApplyKey(const std::string& str_Key, const std::string& str_Value);
    void ApplyDelete(const std::string& str_Key);
    // The address a registration names, found or added; null when there is none.
    // bl_Try: it is new, or parked and put again, and is to be tried once the key names it.
    Address* AddRegistration(const std::optional<Registration>& obj_Reg, bool bl_Put, bool& bl_Try);
    // What View shows of one key: its registration's texts, cut, and the address it names.
    struct KeyEntry {
        RegistrationProblem e_Problem = RegistrationProblem::None;
        std::string str_InstanceId;
        std::string str_Name;
        std::string str_Version;
        std::string str_Address;
        bool bl_Named = false;  // it names an address: the one of i_AddressId
        std::uint64_t i_AddressId = 0;
    };
    static KeyEntry MakeKeyEntry(const std::optional<Registration>& obj_Reg,
                                 RegistrationProblem e_Problem, const Address* p_Addr);
    // Under obj_Mutex: notes whether etcd serves the read and the watch; whether that changed.
    bool SetEtcdAnswers(bool bl_Answers);
    void NoteEtcdAnswers(bool bl_Answers);  // and tells the listeners when it changed
    void NotifyView();
    void Unname(const std::string& str_Address);  // one key fewer names it
    static bool IsNamed(const Address& obj_Addr) {
        return obj_Addr.i_Keys > 0 || obj_Addr.i_ReadKeys > 0;
    }
    // An attempt at an address without a channel: asks whether anything listens there, and
    // has gRPC connect where something does. bl_First: it goes ahead of those waiting.
    void Attempt(Address& obj_Addr, bool bl_First);
    void OnProbe(Address& obj_Addr, ProbeResult e_Result, bool bl_First);
    void CheckProbes();  // the attempts whose answer was not there at once
    void Enqueue(Address& obj_Addr, bool bl_First);
    void StartQueued();  // gRPC attempts, as many as may run at once
    void SetTrying(Address& obj_Addr, bool bl_Trying);
    void Connect(Address& obj_Addr);
    void WatchState(Address& obj_Addr);
    void OnState(Address& obj_Addr, bool bl_Changed);
    void AttemptAnswered(Address& obj_Addr);  // a gRPC attempt is no longer under way
    // A failed attempt: parked, or let go when no key names the address.
    void Failed(Address& obj_Addr);
    void Park(Address& obj_Addr);
    // Takes the address out of the list. bl_Watched: its channel's state notification is
    // pending (outside the handling of one, an address with a channel always has one); the
    // address is then kept until that comes back.
    void Drop(Address& obj_Addr, bool bl_Watched);
    void ScheduleTick(Clock::time_point t_At);
    void OnTick();
    // The worker's timed steps: when the next one is due, and running those due.
    Clock::time_point NextDeadline() const;
    void RunDue();
    void Shutdown();
    void Wake();  // under obj_Mutex: tells waiting picks that something changed

    // First in, last out: gRPC's timers are looked at until every channel here has gone.
    RpcTimerTicking obj_Ticking;
    const std::string str_Prefix;
    const DialOptions sli_Opts;
    std::shared_ptr<grpc::Channel> p_EtcdChannel;
    std::unique_ptr<etcdserverpb::KV::Stub> p_KvStub;
    std::unique_ptr<etcdserverpb::Watch::Stub> p_WatchStub;
    grpc::CompletionQueue obj_Queue;
    std::thread obj_Worker;

    // Worker-only state of the etcd calls.
    Op obj_RangeOp{Op::Range}, obj_WatchStartOp{Op::WatchStart}, obj_WatchWriteOp{Op::WatchWrite},
        obj_WatchReadOp{Op::WatchRead}, obj_WatchFinishOp{Op::WatchFinish}, obj_StopOp{Op::Stop};
    std::unique_ptr<grpc::ClientContext> p_RangeCtx;
    std::unique_ptr<grpc::ClientAsyncResponseReader<etcdserverpb::RangeResponse>> p_RangeCall;
    etcdserverpb::RangeResponse obj_RangeReply;
    grpc::Status obj_RangeStatus;
    std::unique_ptr<grpc::ClientContext> p_WatchCtx;
    std::unique_ptr<
        grpc::ClientAsyncReaderWriter<etcdserverpb::WatchRequest, etcdserverpb::WatchResponse>>
        p_WatchStream;
    etcdserverpb::WatchRequest obj_WatchRequest;
    etcdserverpb::WatchResponse obj_WatchReply;
    grpc::Status obj_WatchStatus;
    bool bl_WritePending = false;
    bool bl_ReadDone = false;
    bool bl_FinishStarted = false;
    std::string str_PageKey;          // where the next page of the read starts
    std::int64_t i_ReadRevision = 0;  // the revision all pages of one read are taken at
    std::int64_t i_PageSize = 2048;   // keys per page; halved when a page is too large
    std::int64_t i_Revision = 0;      // the last revision whose changes were applied
    std::uint64_t i_ClusterId = 0;    // the store those revisions belong to
    std::int64_t i_RetryMs = 100;     // the next pause; grows while etcd fails
    // Worker only: when the store is read again (after a failure), the next attempt at parked
    // addresses, and the next look at attempts whose answer was not there at once.
    Clock::time_point t_RetryAt = Clock::time_point::max();
    Clock::time_point t_TickAt = Clock::time_point::max();
    Clock::time_point t_ProbeCheckAt = Clock::time_point::max();
    // Worker only: the listening sockets of this host, taken once for each round of the
    // worker that asks.
    LocalListeners obj_Listeners;
    bool bl_ListenersTaken = false;
    // Worker only: addresses waiting for a gRPC attempt, and the attempts under way.
    std::deque<Address*> sli_Waiting;
    int i_Connecting = 0;

    // Worker only: the known addresses by name; the address each key names, and, during a
    // full read, each key read so far names.
    std::unordered_map<std::string, Address*> map_AddressIndex;
    std::unordered_map<std::string, std::string> map_KeyAddress;
    std::unordered_map<std::string, std::string> map_ReadKeys;
    // Worker only: let-go addresses whose channel's state notification is still to come back.
    std::vector<std::unique_ptr<Address>> sli_Leaving;
    std::uint64_t i_NextId = 0;
    // Worker only: what View is to show of each key, during a full read.
    std::map<std::string, KeyEntry> map_ReadView;
    std::int64_t i_EtcdPort = 0;  // set by Dial
    std::mt19937 obj_Jitter;
    grpc::Alarm obj_StopAlarm;
    bool bl_Stopping = false;       // worker only
    bool bl_StopRequested = false;  // guarded by obj_StopMutex
    std::mutex obj_StopMutex;

    // Shared with picking threads.
    std::mutex obj_Mutex;
    std::condition_variable obj_Changed;
    std::uint64_t i_Generation = 0;
    bool bl_Resolved = false;  // the first full read of the prefix has been applied
    bool bl_Closed = false;
    std::vector<std::unique_ptr<Address>> sli_Addresses;
    WeightedRotation obj_Rotation;
    // Under obj_Mutex too: what View shows of each key, whether etcd answers and since when.
    std::map<std::string, KeyEntry> map_KeyView;
    bool bl_EtcdAnswers = false;
    std::chrono::system_clock::time_point t_EtcdSince{};

    std::mutex obj_ListenerMutex;  // held while listeners run
    std::vector<std::pair<std::uint64_t, std::function<void()>>> sli_Listeners;
    std::uint64_t i_NextListener = 0;
};
