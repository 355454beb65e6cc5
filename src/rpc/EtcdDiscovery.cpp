#include "rpc/EtcdDiscovery.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/Thread.h"
#include "rpc/Registration.h"
#include "rpc/RpcChannel.h"
#include "rpc/RpcRuntime.h"

namespace {

// When a parked address is tried again: see the class comment.
constexpr std::chrono::seconds obj_FirstAttemptPause{1};
constexpr std::chrono::seconds obj_LongestAttemptPause{120};
constexpr std::chrono::minutes obj_RecentlyReady{10};
// A parked address may be taken this much of its pause early, at most obj_MostEarly, by an
// attempt due anyway: many parked addresses then cost a wake-up now and then, not one each.
constexpr int i_EarlyShare = 8;
constexpr std::chrono::seconds obj_MostEarly{1};
// gRPC attempts under way at once. gRPC hands the outcome of every attempt to its executor,
// which starts another thread, kept for good, whenever more than two outcomes wait there or
// run; more attempts at once did that now and then.
constexpr int i_MostConnecting = 2;
// An attempt whose answer was not there at once is looked at again after this, and given up
// with the limit of a connection attempt.
constexpr std::chrono::milliseconds obj_ProbeRecheck{100};
constexpr std::int64_t i_MinRetryMs = 100;
constexpr std::int64_t i_MaxRetryMs = 1000;

// The end of etcd's key range for "every key that begins with str_Prefix".
std::string PrefixRangeEnd(const std::string& str_Prefix) {
    std::string str_End = str_Prefix;
    while (!str_End.empty()) {
        unsigned char c = static_cast<unsigned char>(str_End.back());
        if (c < 0xff) {
            str_End.back() = static_cast<char>(c + 1);
            return str_End;
        }
        str_End.pop_back();
    }
    return std::string(1, '\0');  // every key
}

}  // namespace

std::pair<std::shared_ptr<DiscoveryConn>, RpcError> DiscoveryConn::Dial(std::int64_t i_EtcdPort,
                                                                        std::string str_Prefix,
                                                                        DialOptions sli_Opts) {
    auto [str_Target, obj_Err] = LoopbackTarget(i_EtcdPort);
    if (obj_Err) {
        return {nullptr, obj_Err};
    }
    // An etcd that refuses, or does not answer within the limit, fails the dial before any gRPC
    // object exists: while etcd is down each check costs one refused connection and no more.
    int i_Probe = ConnectLoopback(i_EtcdPort, static_cast<int>(obj_ConnectLimit.count()), obj_Err);
    if (i_Probe < 0) {
        return {nullptr, obj_Err};
    }
    ::close(i_Probe);
    std::string str_Etcd = "etcd at " + JoinHostPort("127.0.0.1", i_EtcdPort);
    std::shared_ptr<grpc::Channel> p_Channel = NewPlaintextChannel(str_Target, {});
    auto t_Deadline = std::chrono::system_clock::now() + obj_ConnectLimit;
    for (;;) {
        grpc_connectivity_state i_State = p_Channel->GetState(true);
        if (i_State == GRPC_CHANNEL_READY) {
            break;
        }
        if (i_State == GRPC_CHANNEL_TRANSIENT_FAILURE || i_State == GRPC_CHANNEL_SHUTDOWN) {
            return {nullptr, RpcError(RpcError::i_Unavailable, str_Etcd + ": connection failed")};
        }
        if (!p_Channel->WaitForStateChange(i_State, t_Deadline)) {
            return {nullptr,
                    RpcError(RpcError::i_Unavailable, str_Etcd + ": no connection within 3 s")};
        }
    }
    auto p_Conn = std::make_shared<DiscoveryConn>(std::move(p_Channel), std::move(str_Prefix),
                                                  std::move(sli_Opts));
    p_Conn->i_EtcdPort = i_EtcdPort;
    return {std::move(p_Conn), {}};
}

DiscoveryConn::DiscoveryConn(std::shared_ptr<grpc::Channel> p_EtcdChannel, std::string str_Prefix,
                             DialOptions sli_Opts)
    : str_Prefix(std::move(str_Prefix)),
      sli_Opts(std::move(sli_Opts)),
      p_EtcdChannel(std::move(p_EtcdChannel)),
      p_KvStub(etcdserverpb::KV::NewStub(this->p_EtcdChannel)),
      p_WatchStub(etcdserverpb::Watch::NewStub(this->p_EtcdChannel)),
      obj_Jitter(std::random_device{}()) {
    // Joined by the destructor. Without it the connection finds no address, and every call on
    // it fails as one to a server that is not registered.
    obj_Worker = StartThread("EtcdDiscovery", [this] { Run(); });
}

DiscoveryConn::~DiscoveryConn() {
    Close();
    if (obj_Worker.joinable()) {
        obj_Worker.join();
    }
}

void DiscoveryConn::Close() {
    {
        std::lock_guard obj_Lock(obj_Mutex);
        bl_Closed = true;
        Wake();
    }
    std::lock_guard obj_Lock(obj_StopMutex);
    if (!bl_StopRequested) {
        bl_StopRequested = true;
        obj_StopAlarm.Set(&obj_Queue, std::chrono::system_clock::now(), &obj_StopOp);
    }
}

std::vector<std::string> DiscoveryConn::Addresses() {
    std::lock_guard obj_Lock(obj_Mutex);
    std::vector<std::string> sli_Result;
    for (const auto& p_Addr : sli_Addresses) {
        sli_Result.push_back(p_Addr->str_Address);
    }
    return sli_Result;
}

namespace {

// At most i_MaxShownBytes of a text, cut before a UTF-8 continuation byte and marked.
std::string ShownPart(const std::string& str_Text) {
    if (str_Text.size() <= i_MaxShownBytes) {
        return str_Text;
    }
    std::size_t i_End = i_MaxShownBytes - 3;
    for (int i = 0;
         i < 3 && i_End > 0 && (static_cast<unsigned char>(str_Text[i_End]) & 0xc0) == 0x80; ++i) {
        --i_End;
    }
    return str_Text.substr(0, i_End) + "\u2026";
}

}  // namespace

DiscoveryConn::KeyEntry DiscoveryConn::MakeKeyEntry(const std::optional<Registration>& obj_Reg,
                                                    RegistrationProblem e_Problem,
                                                    const Address* p_Addr) {
    KeyEntry obj_Entry;
    obj_Entry.e_Problem = e_Problem;
    if (obj_Reg) {
        obj_Entry.str_InstanceId = ShownPart(obj_Reg->str_InstanceId);
        obj_Entry.str_Name = ShownPart(obj_Reg->str_Name);
        obj_Entry.str_Version = ShownPart(obj_Reg->str_Version);
        obj_Entry.str_Address = ShownPart(obj_Reg->str_Address);
    }
    if (p_Addr != nullptr) {
        obj_Entry.bl_Named = true;
        obj_Entry.i_AddressId = p_Addr->i_Id;
    }
    return obj_Entry;
}

DiscoveryView DiscoveryConn::View() {
    DiscoveryView obj_View;
    obj_View.str_Prefix = str_Prefix;
    obj_View.i_EtcdPort = i_EtcdPort;
    std::lock_guard obj_Lock(obj_Mutex);
    obj_View.bl_Read = bl_Resolved;
    obj_View.bl_EtcdAnswers = bl_EtcdAnswers;
    obj_View.t_EtcdSince = t_EtcdSince;
    std::unordered_map<std::uint64_t, int> map_Index;
    obj_View.sli_Addresses.reserve(sli_Addresses.size());
    for (const auto& p_Addr : sli_Addresses) {
        map_Index.emplace(p_Addr->i_Id, static_cast<int>(obj_View.sli_Addresses.size()));
        obj_View.sli_Addresses.push_back({p_Addr->str_Address, p_Addr->p_Channel});
    }
    // The first key (in key order) that names an address stands for it.
    std::vector<std::size_t> sli_FirstRow(sli_Addresses.size(), SIZE_MAX);
    obj_View.sli_Keys.reserve(map_KeyView.size());
    for (const auto& [str_Key, obj_Entry] : map_KeyView) {
        RegisteredKey& obj_Row = obj_View.sli_Keys.emplace_back();
        obj_Row.str_Key = ShownPart(str_Key);
        obj_Row.e_Problem = obj_Entry.e_Problem;
        obj_Row.str_InstanceId = obj_Entry.str_InstanceId;
        obj_Row.str_Name = obj_Entry.str_Name;
        obj_Row.str_Version = obj_Entry.str_Version;
        obj_Row.str_Address = obj_Entry.str_Address;
        auto it = obj_Entry.bl_Named ? map_Index.find(obj_Entry.i_AddressId) : map_Index.end();
        if (it == map_Index.end()) {
            obj_Row.e_Use = RegisteredKey::Use::Skipped;
            continue;
        }
        obj_Row.i_Address = it->second;
        std::size_t& i_First = sli_FirstRow[static_cast<std::size_t>(it->second)];
        if (i_First == SIZE_MAX) {
            i_First = obj_View.sli_Keys.size() - 1;
            obj_Row.i_Weight = sli_Addresses[static_cast<std::size_t>(it->second)]->i_Weight;
        } else {
            obj_Row.e_Use = RegisteredKey::Use::SameAddress;
            obj_Row.str_SameAs = obj_View.sli_Keys[i_First].str_Key;
        }
    }
    // A ready address whose key went stays in the rotation while it answers.
    for (std::size_t i = 0; i < sli_Addresses.size(); ++i) {
        if (sli_FirstRow[i] != SIZE_MAX) {
            continue;
        }
        RegisteredKey& obj_Row = obj_View.sli_Keys.emplace_back();
        obj_Row.e_Use = RegisteredKey::Use::KeyGone;
        obj_Row.str_Address = ShownPart(sli_Addresses[i]->str_Address);
        obj_Row.i_Weight = sli_Addresses[i]->i_Weight;
        obj_Row.i_Address = static_cast<int>(i);
    }
    return obj_View;
}

bool DiscoveryConn::WaitForFirstRead(std::chrono::steady_clock::time_point t_Deadline) {
    std::unique_lock obj_Lock(obj_Mutex);
    obj_Changed.wait_until(obj_Lock, t_Deadline, [&] { return bl_Resolved || bl_Closed; });
    return bl_Resolved;
}

std::uint64_t DiscoveryConn::AddViewListener(std::function<void()> fn_Changed) {
    std::lock_guard obj_Lock(obj_ListenerMutex);
    sli_Listeners.emplace_back(++i_NextListener, std::move(fn_Changed));
    return i_NextListener;
}

void DiscoveryConn::RemoveViewListener(std::uint64_t i_Id) {
    std::lock_guard obj_Lock(obj_ListenerMutex);
    std::erase_if(sli_Listeners,
                  [&](const auto& obj_Listener) { return obj_Listener.first == i_Id; });
}

void DiscoveryConn::NotifyView() {
    std::lock_guard obj_Lock(obj_ListenerMutex);
    for (const auto& [i_Id, fn_Changed] : sli_Listeners) {
        fn_Changed();
    }
}

bool DiscoveryConn::SetEtcdAnswers(bool bl_Answers) {
    if (bl_Answers == bl_EtcdAnswers && t_EtcdSince != std::chrono::system_clock::time_point{}) {
        return false;
    }
    bl_EtcdAnswers = bl_Answers;
    t_EtcdSince = std::chrono::system_clock::now();
    return true;
}

void DiscoveryConn::NoteEtcdAnswers(bool bl_Answers) {
    bool bl_Changed = false;
    {
        std::lock_guard obj_Lock(obj_Mutex);
        bl_Changed = SetEtcdAnswers(bl_Answers);
    }
    if (bl_Changed) {
        NotifyView();
    }
}

std::shared_ptr<grpc::Channel> DiscoveryConn::PickChannel(RpcError& obj_Err) {
    auto t_Deadline = std::chrono::steady_clock::now() + obj_ConnectLimit;
    std::unique_lock obj_Lock(obj_Mutex);
    for (;;) {
        if (bl_Closed) {
            obj_Err = RpcError(1, "the client connection is closing");  // CANCELLED
            return nullptr;
        }
        if (bl_Resolved) {
            if (sli_Addresses.empty()) {
                obj_Err = RpcError(RpcError::i_Unavailable,
                                   "no server is registered under " + str_Prefix);
                return nullptr;
            }
            // Candidates go by address id, so that letting go of another address leaves the
            // rotation over the ready ones as it was.
            std::vector<WeightedRotation::Candidate> sli_Ready;
            std::vector<Address*> sli_ReadyAddresses;
            bool bl_AllFailed = true;
            for (const auto& p_Addr : sli_Addresses) {
                if (!p_Addr->p_Channel) {
                    // Parked after a failed attempt, or an attempt without a channel yet.
                    bl_AllFailed = bl_AllFailed && !p_Addr->bl_Trying;
                    continue;
                }
                // Asking with try_to_connect also wakes a channel that went idle.
                grpc_connectivity_state i_State = p_Addr->p_Channel->GetState(true);
                if (i_State == GRPC_CHANNEL_READY) {
                    sli_Ready.push_back({p_Addr->i_Id, p_Addr->i_Weight});
                    sli_ReadyAddresses.push_back(p_Addr.get());
                }
                if (i_State != GRPC_CHANNEL_TRANSIENT_FAILURE && i_State != GRPC_CHANNEL_SHUTDOWN) {
                    bl_AllFailed = false;
                }
            }
            if (!sli_Ready.empty()) {
                if (std::optional<std::size_t> i_Pick = obj_Rotation.Pick(sli_Ready)) {
                    for (Address* p_Addr : sli_ReadyAddresses) {
                        if (p_Addr->i_Id == *i_Pick) {
                            return p_Addr->p_Channel;
                        }
                    }
                }
                obj_Err = RpcError(RpcError::i_Unavailable,
                                   "no ready server under " + str_Prefix + " has a weight above 0");
                return nullptr;
            }
            if (bl_AllFailed) {
                obj_Err = RpcError(RpcError::i_Unavailable,
                                   "no server registered under " + str_Prefix + " can be reached");
                return nullptr;
            }
        }
        auto t_Now = std::chrono::steady_clock::now();
        if (t_Now >= t_Deadline) {
            obj_Err = RpcError(RpcError::i_Unavailable, "no server registered under " + str_Prefix +
                                                            " became ready within 3 s");
            return nullptr;
        }
        // Woken by the worker on every change; the short slice only guards against a change
        // that no notification reports.
        std::uint64_t i_Seen = i_Generation;
        obj_Changed.wait_until(obj_Lock,
                               std::min(t_Deadline, t_Now + std::chrono::milliseconds(250)),
                               [&] { return i_Generation != i_Seen; });
    }
}

void DiscoveryConn::Wake() {
    ++i_Generation;
    obj_Changed.notify_all();
}

void DiscoveryConn::Run() {
    StartRange();
    for (;;) {
        void* p_Tag = nullptr;
        bool bl_Ok = false;
        // The wait ends at the next timed step: no gRPC timer is involved.
        Clock::time_point t_Next = NextDeadline();
        grpc::CompletionQueue::NextStatus e_Status;
        if (t_Next == Clock::time_point::max()) {
            e_Status = obj_Queue.AsyncNext(&p_Tag, &bl_Ok, gpr_inf_future(GPR_CLOCK_MONOTONIC));
        } else {
            e_Status = obj_Queue.AsyncNext(
                &p_Tag, &bl_Ok,
                std::chrono::system_clock::now() +
                    std::chrono::ceil<std::chrono::system_clock::duration>(
                        std::max(t_Next - Clock::now(), Clock::duration::zero())));
        }
        if (e_Status == grpc::CompletionQueue::SHUTDOWN) {
            return;
        }
        if (e_Status == grpc::CompletionQueue::GOT_EVENT) {
            Handle(static_cast<Op*>(p_Tag), bl_Ok);
        }
        if (!bl_Stopping) {
            RunDue();
        }
        bl_ListenersTaken = false;
    }
}

DiscoveryConn::Clock::time_point DiscoveryConn::NextDeadline() const {
    if (bl_Stopping) {
        return Clock::time_point::max();
    }
    return std::min({t_RetryAt, t_TickAt, t_ProbeCheckAt});
}

void DiscoveryConn::RunDue() {
    Clock::time_point t_Now = Clock::now();
    if (t_RetryAt <= t_Now) {
        t_RetryAt = Clock::time_point::max();
        StartRange();
    }
    if (t_ProbeCheckAt <= t_Now) {
        t_ProbeCheckAt = Clock::time_point::max();
        CheckProbes();
    }
    if (t_TickAt <= t_Now) {
        OnTick();
    }
}

void DiscoveryConn::Handle(Op* p_Op, bool bl_Ok) {
    switch (p_Op->i_Kind) {
        case Op::Range:
            OnRange();
            break;
        case Op::WatchStart:
            if (!bl_Ok) {
                bl_ReadDone = true;
                FinishWatchIfIdle();
            } else if (!bl_Stopping) {
                bl_WritePending = true;
                p_WatchStream->Write(obj_WatchRequest, &obj_WatchWriteOp);
                p_WatchStream->Read(&obj_WatchReply, &obj_WatchReadOp);
            }
            break;
        case Op::WatchWrite:
            bl_WritePending = false;
            FinishWatchIfIdle();
            break;
        case Op::WatchRead:
            OnWatchRead(bl_Ok);
            break;
        case Op::WatchFinish:
            OnWatchFinish();
            break;
        case Op::Stop:
            Shutdown();
            break;
        case Op::State:
            OnState(*p_Op->p_Addr, bl_Ok);
            break;
    }
}

void DiscoveryConn::StartRange() {
    str_PageKey = str_Prefix;
    i_ReadRevision = 0;
    map_ReadKeys.clear();
    map_ReadView.clear();
    for (const auto& p_Addr : sli_Addresses) {
        p_Addr->i_ReadKeys = 0;
    }
    RequestPage();
}

void DiscoveryConn::RequestPage() {
    // The call object lives in its context's call: it goes first.
    p_RangeCall.reset();
    p_RangeCtx = std::make_unique<grpc::ClientContext>();
    // Waits for etcd while it is away instead of failing.
    p_RangeCtx->set_wait_for_ready(true);
    etcdserverpb::RangeRequest obj_Request;
    obj_Request.set_key(str_PageKey);
    obj_Request.set_range_end(PrefixRangeEnd(str_Prefix));
    obj_Request.set_limit(i_PageSize);
    // Later pages are read at the first page's revision: one consistent picture.
    obj_Request.set_revision(i_ReadRevision);
    obj_RangeReply.Clear();
    p_RangeCall = p_KvStub->AsyncRange(p_RangeCtx.get(), obj_Request, &obj_Queue);
    p_RangeCall->Finish(&obj_RangeReply, &obj_RangeStatus, &obj_RangeOp);
}

void DiscoveryConn::OnRange() {
    if (bl_Stopping) {
        return;
    }
    if (!obj_RangeStatus.ok()) {
        if (obj_RangeStatus.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED &&
            i_PageSize > 1) {
            // The page was larger than a reply may be: the same page in smaller pieces.
            i_PageSize /= 2;
            RequestPage();
        } else {
            // etcd away or failing, or the read's revision compacted meanwhile: read anew.
            ScheduleRetry();
        }
        return;
    }
    if (i_ReadRevision == 0) {
        i_ReadRevision = obj_RangeReply.header().revision();
    }
    for (const etcdserverpb::KeyValue& obj_Kv : obj_RangeReply.kvs()) {
        RegistrationProblem e_Problem = RegistrationProblem::None;
        std::optional<Registration> obj_Reg = ParseRegistration(obj_Kv.value(), &e_Problem);
        // New addresses are tried at once; what names what is taken at the end.
        bool bl_Try = false;
        Address* p_Addr = AddRegistration(obj_Reg, false, bl_Try);
        map_ReadView[obj_Kv.key()] = MakeKeyEntry(obj_Reg, e_Problem, p_Addr);
        if (p_Addr != nullptr) {
            ++p_Addr->i_ReadKeys;
            map_ReadKeys[obj_Kv.key()] = p_Addr->str_Address;
            if (bl_Try) {
                Attempt(*p_Addr, false);
            }
        }
    }
    if (obj_RangeReply.more() && obj_RangeReply.kvs_size() > 0) {
        str_PageKey = obj_RangeReply.kvs(obj_RangeReply.kvs_size() - 1).key() + '\0';
        RequestPage();
        return;
    }
    // A full read: whatever store this is, watching goes on from here, and the read tells
    // which addresses are registered. Those that no key names any more, and that do not
    // serve, go.
    i_Revision = i_ReadRevision;
    i_ClusterId = obj_RangeReply.header().cluster_id();
    map_KeyAddress = std::move(map_ReadKeys);
    map_ReadKeys.clear();
    {
        // Before addresses go: every key shown names one that is there.
        std::lock_guard obj_Lock(obj_Mutex);
        map_KeyView = std::move(map_ReadView);
    }
    map_ReadView.clear();
    std::vector<Address*> sli_Unnamed;
    for (const auto& p_Addr : sli_Addresses) {
        p_Addr->i_Keys = std::exchange(p_Addr->i_ReadKeys, 0);
        if (p_Addr->i_Keys == 0) {
            sli_Unnamed.push_back(p_Addr.get());
        }
    }
    for (Address* p_Addr : sli_Unnamed) {
        if (p_Addr->i_Seen != GRPC_CHANNEL_READY || !p_Addr->p_Channel) {
            Drop(*p_Addr, p_Addr->p_Channel != nullptr);
        }
    }
    {
        std::lock_guard obj_Lock(obj_Mutex);
        bl_Resolved = true;
        SetEtcdAnswers(true);
        Wake();
    }
    NotifyView();
    StartWatch();
}

bool DiscoveryConn::IsOtherStore(const etcdserverpb::ResponseHeader& obj_Header) const {
    // A store's revision never goes back, and its cluster id never changes. (A header without
    // a revision says nothing.)
    return (obj_Header.revision() > 0 && obj_Header.revision() < i_Revision) ||
           (i_ClusterId != 0 && obj_Header.cluster_id() != 0 &&
            obj_Header.cluster_id() != i_ClusterId);
}

void DiscoveryConn::StartWatch() {
    p_WatchStream.reset();
    p_WatchCtx = std::make_unique<grpc::ClientContext>();
    // Waits for etcd while it is away; starts right after the read's revision.
    p_WatchCtx->set_wait_for_ready(true);
    bl_WritePending = false;
    bl_ReadDone = false;
    bl_FinishStarted = false;
    obj_WatchRequest.Clear();
    etcdserverpb::WatchCreateRequest* p_Create = obj_WatchRequest.mutable_create_request();
    p_Create->set_key(str_Prefix);
    p_Create->set_range_end(PrefixRangeEnd(str_Prefix));
    p_Create->set_start_revision(i_Revision + 1);
    p_WatchStream = p_WatchStub->AsyncWatch(p_WatchCtx.get(), &obj_Queue, &obj_WatchStartOp);
}

void DiscoveryConn::OnWatchRead(bool bl_Ok) {
    if (!bl_Ok || bl_Stopping) {
        bl_ReadDone = true;
        FinishWatchIfIdle();
        return;
    }
    if (IsOtherStore(obj_WatchReply.header())) {
        // etcd was replaced by another store under the stream: its events mean nothing here.
        p_WatchCtx->TryCancel();
    } else {
        if (obj_WatchReply.created()) {
            i_RetryMs = i_MinRetryMs;
        }
        for (const etcdserverpb::Event& obj_Event : obj_WatchReply.events()) {
            if (obj_Event.type() == etcdserverpb::Event::PUT) {
                ApplyKey(obj_Event.kv().key(), obj_Event.kv().value());
            } else if (obj_Event.type() == etcdserverpb::Event::DELETE) {
                ApplyDelete(obj_Event.kv().key());
            }
            i_Revision = std::max(i_Revision, obj_Event.kv().mod_revision());
        }
        if (obj_WatchReply.events_size() > 0) {
            NotifyView();
        }
        if (obj_WatchReply.canceled()) {
            // etcd ended the watch, for one because its history was compacted away.
            p_WatchCtx->TryCancel();
        }
    }
    p_WatchStream->Read(&obj_WatchReply, &obj_WatchReadOp);
}

void DiscoveryConn::FinishWatchIfIdle() {
    // Finish may only follow the last read and write; nothing new starts once closing.
    if (bl_ReadDone && !bl_WritePending && !bl_FinishStarted && !bl_Stopping) {
        bl_FinishStarted = true;
        p_WatchStream->Finish(&obj_WatchStatus, &obj_WatchFinishOp);
    }
}

void DiscoveryConn::OnWatchFinish() {
    if (bl_Stopping) {
        return;
    }
    // Whatever ended the watch, the store is read again before the next one starts.
    ScheduleRetry();
}

void DiscoveryConn::ScheduleRetry() {
    NoteEtcdAnswers(false);
    t_RetryAt = Clock::now() + std::chrono::milliseconds(i_RetryMs);
    i_RetryMs = std::min(i_RetryMs * 2, i_MaxRetryMs);
}

void DiscoveryConn::ApplyKey(const std::string& str_Key, const std::string& str_Value) {
    RegistrationProblem e_Problem = RegistrationProblem::None;
    std::optional<Registration> obj_Reg = ParseRegistration(str_Value, &e_Problem);
    bool bl_Try = false;
    Address* p_Addr = AddRegistration(obj_Reg, true, bl_Try);
    {
        std::lock_guard obj_Lock(obj_Mutex);
        map_KeyView[str_Key] = MakeKeyEntry(obj_Reg, e_Problem, p_Addr);
    }
    auto it = map_KeyAddress.find(str_Key);
    if (it == map_KeyAddress.end() || p_Addr == nullptr || it->second != p_Addr->str_Address) {
        std::string str_Before;
        if (it != map_KeyAddress.end()) {
            str_Before = std::move(it->second);
            map_KeyAddress.erase(it);
        }
        if (p_Addr != nullptr) {
            ++p_Addr->i_Keys;
            map_KeyAddress.emplace(str_Key, p_Addr->str_Address);
        }
        if (!str_Before.empty()) {
            Unname(str_Before);  // another address: this one stays
        }
    }
    // Once the key names it: an attempt that fails at once then parks it instead of letting
    // it go.
    if (bl_Try) {
        Attempt(*p_Addr, true);
    }
}

void DiscoveryConn::ApplyDelete(const std::string& str_Key) {
    {
        std::lock_guard obj_Lock(obj_Mutex);
        map_KeyView.erase(str_Key);
    }
    auto it = map_KeyAddress.find(str_Key);
    if (it == map_KeyAddress.end()) {
        return;  // it named nothing
    }
    std::string str_Before = std::move(it->second);
    map_KeyAddress.erase(it);
    Unname(str_Before);
}

void DiscoveryConn::Unname(const std::string& str_Address) {
    auto it = map_AddressIndex.find(str_Address);
    if (it == map_AddressIndex.end()) {
        return;
    }
    Address& obj_Addr = *it->second;
    --obj_Addr.i_Keys;
    // A ready address stays while it answers; its next failure lets it go.
    if (!IsNamed(obj_Addr) && (obj_Addr.i_Seen != GRPC_CHANNEL_READY || !obj_Addr.p_Channel)) {
        Drop(obj_Addr, obj_Addr.p_Channel != nullptr);
    }
}

DiscoveryConn::Address* DiscoveryConn::AddRegistration(const std::optional<Registration>& obj_Reg,
                                                       bool bl_Put, bool& bl_Try) {
    bl_Try = false;
    if (!obj_Reg) {
        return nullptr;
    }
    if (auto it = map_AddressIndex.find(obj_Reg->str_Address); it != map_AddressIndex.end()) {
        // Registered again: a server is starting there. A parked address is tried at once.
        // (Reading the store again is no new registration.)
        Address& obj_Addr = *it->second;
        if (bl_Put) {
            obj_Addr.i_Failures = 0;
            obj_Addr.bl_Silent = false;
            bl_Try = !obj_Addr.p_Channel && !obj_Addr.bl_Trying;
        }
        return &obj_Addr;
    }
    auto p_Addr = std::make_unique<Address>();
    p_Addr->str_Address = obj_Reg->str_Address;
    p_Addr->i_Weight = obj_Reg->i_Weight;
    p_Addr->i_Id = i_NextId++;
    p_Addr->obj_StateOp.p_Addr = p_Addr.get();
    p_Addr->obj_Target = ProbeTargetOf(p_Addr->str_Address);
    Address& obj_Addr = *p_Addr;
    map_AddressIndex.emplace(obj_Addr.str_Address, &obj_Addr);
    {
        std::lock_guard obj_Lock(obj_Mutex);
        sli_Addresses.push_back(std::move(p_Addr));
    }
    bl_Try = true;
    return &obj_Addr;
}

void DiscoveryConn::Attempt(Address& obj_Addr, bool bl_First) {
    if (obj_Addr.obj_Target) {
        if (!bl_ListenersTaken) {
            // One look for everything handled in this round of the worker.
            obj_Listeners.Take();
            bl_ListenersTaken = true;
        }
        if (std::optional<bool> obj_Listens = obj_Listeners.Listens(*obj_Addr.obj_Target)) {
            // An address of this host: known without a connection.
            OnProbe(obj_Addr, *obj_Listens ? ProbeResult::Listening : ProbeResult::Refused,
                    bl_First);
            return;
        }
        if (!obj_Addr.bl_Silent) {
            ProbeResult e_Result = obj_Addr.obj_Probe.Start(*obj_Addr.obj_Target);
            if (e_Result == ProbeResult::Pending) {
                // At another host: the answer may take a while.
                SetTrying(obj_Addr, true);
                obj_Addr.t_ProbeUntil = Clock::now() + obj_ConnectLimit;
                t_ProbeCheckAt = std::min(t_ProbeCheckAt, Clock::now() + obj_ProbeRecheck);
                return;
            }
            OnProbe(obj_Addr, e_Result, bl_First);
            return;
        }
    }
    // A host name is looked up by gRPC alone; at another host where something listens without
    // answering, asking again would only cost it one more connection.
    Enqueue(obj_Addr, bl_First);
}

void DiscoveryConn::OnProbe(Address& obj_Addr, ProbeResult e_Result, bool bl_First) {
    if (e_Result == ProbeResult::Listening) {
        Enqueue(obj_Addr, bl_First);
    } else {
        SetTrying(obj_Addr, false);
        Failed(obj_Addr);
    }
}

void DiscoveryConn::CheckProbes() {
    Clock::time_point t_Now = Clock::now();
    std::vector<std::pair<Address*, ProbeResult>> sli_Answered;
    for (const auto& p_Addr : sli_Addresses) {
        if (!p_Addr->obj_Probe.UnderWay()) {
            continue;
        }
        ProbeResult e_Result = p_Addr->obj_Probe.Check();
        if (e_Result == ProbeResult::Pending && t_Now >= p_Addr->t_ProbeUntil) {
            p_Addr->obj_Probe.Close();
            e_Result = ProbeResult::Refused;  // no answer within the limit
        }
        if (e_Result == ProbeResult::Pending) {
            t_ProbeCheckAt = std::min(t_ProbeCheckAt, t_Now + obj_ProbeRecheck);
        } else {
            sli_Answered.push_back({p_Addr.get(), e_Result});
        }
    }
    // Outside the walk: an answer may let the address go.
    for (auto [p_Addr, e_Result] : sli_Answered) {
        OnProbe(*p_Addr, e_Result, false);
    }
}

void DiscoveryConn::Enqueue(Address& obj_Addr, bool bl_First) {
    SetTrying(obj_Addr, true);
    obj_Addr.bl_Queued = true;
    if (bl_First) {
        sli_Waiting.push_front(&obj_Addr);
    } else {
        sli_Waiting.push_back(&obj_Addr);
    }
    StartQueued();
}

void DiscoveryConn::StartQueued() {
    while (i_Connecting < i_MostConnecting && !sli_Waiting.empty()) {
        Address& obj_Addr = *sli_Waiting.front();
        sli_Waiting.pop_front();
        obj_Addr.bl_Queued = false;
        obj_Addr.bl_Connecting = true;
        ++i_Connecting;
        Connect(obj_Addr);
    }
}

void DiscoveryConn::SetTrying(Address& obj_Addr, bool bl_Trying) {
    if (obj_Addr.bl_Trying != bl_Trying) {
        std::lock_guard obj_Lock(obj_Mutex);
        obj_Addr.bl_Trying = bl_Trying;
        Wake();
    }
}

void DiscoveryConn::Connect(Address& obj_Addr) {
    std::shared_ptr<grpc::Channel> p_Channel =
        NewServerChannel(AddressTarget(obj_Addr.str_Address), sli_Opts);
    obj_Addr.i_Seen = p_Channel->GetState(true);
    {
        std::lock_guard obj_Lock(obj_Mutex);
        obj_Addr.p_Channel = std::move(p_Channel);
        obj_Addr.bl_Trying = false;
        Wake();
    }
    WatchState(obj_Addr);
}

void DiscoveryConn::WatchState(Address& obj_Addr) {
    // No deadline: an idle connection wakes nobody. Closing the channel ends the watch.
    obj_Addr.p_Channel->NotifyOnStateChange(obj_Addr.i_Seen, gpr_inf_future(GPR_CLOCK_REALTIME),
                                            &obj_Queue, &obj_Addr.obj_StateOp);
}

void DiscoveryConn::AttemptAnswered(Address& obj_Addr) {
    if (obj_Addr.bl_Connecting) {
        obj_Addr.bl_Connecting = false;
        --i_Connecting;
        StartQueued();  // its place goes to the next one waiting
    }
}

void DiscoveryConn::OnState(Address& obj_Addr, bool bl_Changed) {
    if (bl_Stopping) {
        return;
    }
    if (obj_Addr.bl_Leaving) {
        // The last word of a let-go address's channel: nothing refers to the address now.
        std::erase_if(sli_Leaving, [&](const auto& p_Addr) { return p_Addr.get() == &obj_Addr; });
        return;
    }
    if (!obj_Addr.p_Channel) {
        return;
    }
    if (bl_Changed) {
        grpc_connectivity_state i_State = obj_Addr.p_Channel->GetState(false);
        if (i_State != GRPC_CHANNEL_CONNECTING) {
            AttemptAnswered(obj_Addr);
        }
        Clock::time_point t_Now = Clock::now();
        bool bl_WasReady = obj_Addr.i_Seen == GRPC_CHANNEL_READY;
        if (i_State == GRPC_CHANNEL_READY || bl_WasReady) {
            obj_Addr.t_LastReady = t_Now;  // ready until now
        }
        if (i_State == GRPC_CHANNEL_READY) {
            obj_Addr.i_Failures = 0;
            obj_Addr.bl_Silent = false;
            if (!bl_WasReady) {
                obj_Addr.t_ReadySince = t_Now;
            }
        } else if (i_State == GRPC_CHANNEL_IDLE && bl_WasReady &&
                   t_Now - obj_Addr.t_ReadySince >= obj_FirstAttemptPause) {
            // The server closed a connection that served: connect again at once, so that a
            // returning server is ready for the next call rather than connected by it.
            i_State = obj_Addr.p_Channel->GetState(true);
        } else if (i_State == GRPC_CHANNEL_TRANSIENT_FAILURE || i_State == GRPC_CHANNEL_IDLE) {
            // A failed attempt, or a connection closed as soon as it was made. No state watch
            // is pending now, so the channel can go, and so can an address no key names.
            if (!bl_WasReady && obj_Addr.t_LastReady == Clock::time_point{}) {
                obj_Addr.bl_Silent = true;  // it took the connection, and never answered
            }
            {
                std::lock_guard obj_Lock(obj_Mutex);
                obj_Addr.p_Channel.reset();
                Wake();
            }
            Failed(obj_Addr);
            return;
        }
        obj_Addr.i_Seen = i_State;
        std::lock_guard obj_Lock(obj_Mutex);
        Wake();
    }
    WatchState(obj_Addr);
}

void DiscoveryConn::Failed(Address& obj_Addr) {
    if (!IsNamed(obj_Addr)) {
        Drop(obj_Addr, false);
        return;
    }
    ++obj_Addr.i_Failures;
    Park(obj_Addr);
}

void DiscoveryConn::Park(Address& obj_Addr) {
    Clock::time_point t_Now = Clock::now();
    std::chrono::milliseconds obj_Pause = obj_FirstAttemptPause;
    if (obj_Addr.t_LastReady == Clock::time_point{} ||
        t_Now - obj_Addr.t_LastReady >= obj_RecentlyReady) {
        int i_Doublings = std::min(obj_Addr.i_Failures - 1, 7);
        obj_Pause = std::min<std::chrono::milliseconds>(obj_FirstAttemptPause * (1 << i_Doublings),
                                                        obj_LongestAttemptPause);
        // Spread attempts that began together, so that they do not stay in step.
        obj_Pause = std::chrono::milliseconds(static_cast<std::int64_t>(
            obj_Pause.count() * std::uniform_real_distribution<double>(0.75, 1.25)(obj_Jitter)));
    }
    obj_Addr.t_Due = t_Now + obj_Pause;
    obj_Addr.t_Early =
        obj_Addr.t_Due - std::min<Clock::duration>(obj_Pause / i_EarlyShare, obj_MostEarly);
    ScheduleTick(obj_Addr.t_Due);
}

void DiscoveryConn::Drop(Address& obj_Addr, bool bl_Watched) {
    obj_Addr.obj_Probe.Close();
    if (obj_Addr.bl_Queued) {
        std::erase(sli_Waiting, &obj_Addr);
        obj_Addr.bl_Queued = false;
    }
    AttemptAnswered(obj_Addr);
    map_AddressIndex.erase(obj_Addr.str_Address);
    std::unique_ptr<Address> p_Own;
    {
        std::lock_guard obj_Lock(obj_Mutex);
        auto it = std::find_if(sli_Addresses.begin(), sli_Addresses.end(),
                               [&](const auto& p_Addr) { return p_Addr.get() == &obj_Addr; });
        p_Own = std::move(*it);
        sli_Addresses.erase(it);
        p_Own->p_Channel.reset();
        Wake();
    }
    if (bl_Watched) {
        p_Own->bl_Leaving = true;
        sli_Leaving.push_back(std::move(p_Own));
    }
}

void DiscoveryConn::ScheduleTick(Clock::time_point t_At) {
    t_TickAt = std::min(t_TickAt, t_At);
}

void DiscoveryConn::OnTick() {
    Clock::time_point t_Now = Clock::now();
    t_TickAt = Clock::time_point::max();
    std::vector<Address*> sli_Due;
    for (const auto& p_Addr : sli_Addresses) {
        if (p_Addr->p_Channel || p_Addr->bl_Trying) {
            continue;
        }
        if (p_Addr->t_Early <= t_Now) {
            sli_Due.push_back(p_Addr.get());
        } else {
            t_TickAt = std::min(t_TickAt, p_Addr->t_Due);
        }
    }
    // The longest waiting first: where something listens, gRPC takes them in that order.
    std::sort(sli_Due.begin(), sli_Due.end(),
              [](const Address* a, const Address* b) { return a->t_Due < b->t_Due; });
    for (Address* p_Addr : sli_Due) {
        Attempt(*p_Addr, false);
    }
}

void DiscoveryConn::Shutdown() {
    bl_Stopping = true;
    if (p_RangeCtx) {
        p_RangeCtx->TryCancel();
    }
    if (p_WatchCtx) {
        p_WatchCtx->TryCancel();
    }
    {
        // Closing the channels ends their pending state notifications.
        std::lock_guard obj_Lock(obj_Mutex);
        bl_Closed = true;
        for (auto& p_Addr : sli_Addresses) {
            p_Addr->p_Channel.reset();
            p_Addr->obj_Probe.Close();
        }
        Wake();
    }
    obj_Queue.Shutdown();
}
