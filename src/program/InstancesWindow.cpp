#include "program/InstancesWindow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "program/CommandLine.h"
#include "program/Instances.h"
#include "rpc/ClientDial.h"
#include "rpc/EtcdDiscovery.h"
#include "rpc/Lrpc.h"
#include "rpc/RunningCheck.h"
#include "services/Catalogue.h"
#include "tui/App.h"
#include "tui/Text.h"
#include "tui/Widgets.h"
#include "tui/Window.h"

namespace {

constexpr std::chrono::seconds obj_Refresh{5};
// Rounds under way at once at most: a round lasts 10 s at the most, one starts every 5 s.
constexpr int i_MaxRounds = 3;
// A change starts a round of its own only this long after the last one began.
constexpr std::chrono::seconds obj_ChangeRound{1};

// The reason shown for an address that has no connection now: the rotation has parked it
// after a failed attempt and tries it again in its own time.
const std::string str_NotConnected = "not connected";

std::string ClockText(std::time_t t_When) {
    char a_Text[16] = "-";
    std::tm obj_Tm{};
    if (t_When != 0 && ::localtime_r(&t_When, &obj_Tm) != nullptr) {
        std::strftime(a_Text, sizeof a_Text, "%H:%M:%S", &obj_Tm);
    }
    return a_Text;
}

// What the window knows of one address from its checks.
struct AddressNews {
    RunningAnswer obj_Answer;
    bool bl_Asked = false;       // the last answer is a check's, not the rotation's "not connected"
    std::time_t t_Answered = 0;  // the last answer while the window is open; 0: none
};

// What came of one address in a round.
enum class Asked {
    Yes,     // it was asked: the answer is the check's
    Parked,  // it has no connection now: not asked
    Busy,    // a check of an earlier round is still under way: not asked again
};

// What a look in the background brought: the rows and, for a round, the checks.
struct Look {
    std::uint64_t i_Seq = 0;
    bool bl_Discovery = false;
    std::shared_ptr<DiscoveryConn> p_Conn;
    std::string str_Etcd;     // 127.0.0.1:PORT
    std::string str_Problem;  // why there is no discovery connection
    bool bl_Read = false;
    bool bl_EtcdAnswers = false;
    std::chrono::system_clock::time_point t_EtcdSince{};
    InstanceTable obj_Table;
    bool bl_Checked = false;
    std::vector<RunningAnswer> sli_Answers;  // by target, for a round
    std::vector<Asked> sli_Asked;
};

// Shared by the window and the work and listener it starts, which may outlast it.
struct WindowLife {
    std::atomic<bool> bl_Open{true};
    std::atomic<bool> bl_ChangePosted{false};
    // The addresses that a round is asking now: a server that takes 10 s to give no answer
    // is not asked again meanwhile, and holds up no other address's checks.
    std::mutex obj_Mutex;
    std::set<std::string> set_Asking;
};

// Off the loop: every address that has a connection and no check under way is asked; one the
// rotation parked is not.
void AskAll(Look& obj_Look, std::int64_t i_Port, WindowLife& obj_Life,
            const std::function<bool()>& fn_Stop) {
    const std::vector<RunningTarget>& sli_Targets = obj_Look.obj_Table.sli_Targets;
    obj_Look.bl_Checked = true;
    obj_Look.sli_Answers.resize(sli_Targets.size());
    obj_Look.sli_Asked.assign(sli_Targets.size(), Asked::Parked);
    std::vector<RunningTarget> sli_Ask;
    std::vector<std::size_t> sli_Index;
    {
        std::lock_guard obj_Lock(obj_Life.obj_Mutex);
        for (std::size_t i = 0; i < sli_Targets.size(); ++i) {
            if (obj_Life.set_Asking.count(sli_Targets[i].str_Address) > 0) {
                obj_Look.sli_Asked[i] = Asked::Busy;
            } else if (sli_Targets[i].p_Channel || !obj_Look.bl_Discovery) {
                obj_Life.set_Asking.insert(sli_Targets[i].str_Address);
                sli_Ask.push_back(sli_Targets[i]);
                sli_Index.push_back(i);
            }
        }
    }
    std::vector<RunningAnswer> sli_Got;
    if (obj_Look.bl_Discovery) {
        sli_Got = AskRunning(sli_Ask, obj_RunningCheckLimit, fn_Stop);
    } else if (!sli_Ask.empty()) {
        // Direct mode: as every call of the console is made there.
        sli_Got = {AskRunningDirect(i_Port, obj_RunningCheckLimit, fn_Stop)};
    }
    std::lock_guard obj_Lock(obj_Life.obj_Mutex);
    for (std::size_t k = 0; k < sli_Got.size(); ++k) {
        obj_Life.set_Asking.erase(sli_Targets[sli_Index[k]].str_Address);
        obj_Look.sli_Answers[sli_Index[k]] = std::move(sli_Got[k]);
        obj_Look.sli_Asked[sli_Index[k]] = Asked::Yes;
    }
}

// Off the loop: the rows as the console's connection sees them now, and for a round the
// running check of every address that has a connection.
Look TakeLook(std::uint64_t i_Seq, bool bl_Check, std::int64_t i_Port, WindowLife& obj_Life,
              const std::function<bool()>& fn_Stop) {
    Look obj_Look;
    obj_Look.i_Seq = i_Seq;
    if (I_gRPCServiceDiscoverMode.load() == 1) {
        obj_Look.obj_Table = DirectTable(i_Port);
        if (bl_Check) {
            AskAll(obj_Look, i_Port, obj_Life, fn_Stop);
        }
        return obj_Look;
    }
    obj_Look.bl_Discovery = true;
    obj_Look.str_Etcd = JoinHostPort("127.0.0.1", I_etcdPort.load());
    // The console's one discovery connection; the first call through it builds it.
    obj_Look.p_Conn = std::dynamic_pointer_cast<DiscoveryConn>(
        P_ClientConnCtl->GetClientConn(ClientConnId(*p_NodeInfo)));
    if (!obj_Look.p_Conn) {
        if (!bl_Check) {
            return obj_Look;  // a round comes for it
        }
        auto [p_Dialled, obj_Err] = DialToServerByTest(i_Port, *p_NodeInfo);
        obj_Look.p_Conn = std::dynamic_pointer_cast<DiscoveryConn>(p_Dialled);
        if (!obj_Look.p_Conn) {
            obj_Look.str_Problem = DialReason(obj_Err.Message());
            return obj_Look;
        }
    }
    DiscoveryView obj_View = obj_Look.p_Conn->View();
    obj_Look.str_Etcd = JoinHostPort("127.0.0.1", obj_View.i_EtcdPort);
    obj_Look.bl_Read = obj_View.bl_Read;
    obj_Look.bl_EtcdAnswers = obj_View.bl_EtcdAnswers;
    obj_Look.t_EtcdSince = obj_View.t_EtcdSince;
    obj_Look.obj_Table = DiscoveryTable(obj_View, i_Port);
    if (bl_Check) {
        AskAll(obj_Look, i_Port, obj_Life, fn_Stop);
    }
    // The channels stay with the connection: the window holds none between its looks, so that
    // the rotation lets go of an address as it always does.
    for (RunningTarget& obj_Target : obj_Look.obj_Table.sli_Targets) {
        obj_Target.p_Channel.reset();
    }
    return obj_Look;
}

class InstancesWindow;
InstancesWindow* p_OpenWindow = nullptr;

class InstancesWindow final : public tui::Window {
  public:
    explicit InstancesWindow(std::int64_t i_LrpcPort)
        : tui::Window(0, 0, 0, 0, Title(GetWord("Instances"), "")), i_LrpcPort(i_LrpcPort) {
        SetModal(true);
        SetPadding(1, 0);
        p_Header = Add<tui::Label>();
        p_Header->SetFixed(true);
        p_Count = Add<tui::Label>();
        p_Count->SetFixed(true);
        p_Columns = Add<tui::Label>();
        p_Columns->SetFixed(true);
        p_List = Add<tui::ListBox>();
        p_List->SetOnSelect([this] { ShowDetails(); });
        for (tui::Label*& p_Detail : a_Details) {
            p_Detail = Add<tui::Label>();
            p_Detail->SetFixed(true);
        }
        p_Footer = Add<tui::Label>();
        p_Footer->SetFixed(true);
        SetFocus(p_List);
        AddCloseHandler([this](tui::Window&) { Closed(); });
    }
    ~InstancesWindow() override { Closed(); }

    // Loop thread, once open: the first round.
    void Start() {
        Render();
        Tick();
    }

  protected:
    void BeforePlace(tui::Size obj_Screen) override {
        // The whole screen but its last row, where the keys are shown.
        SetSize(obj_Screen.w, std::max(1, obj_Screen.h - 1));
        const int i_Inner = std::max(1, obj_Screen.w - 4);
        for (tui::Label* p_Row : {p_Header, p_Count, p_Columns, p_Footer, a_Details[0],
                                  a_Details[1], a_Details[2], a_Details[3]}) {
            p_Row->SetSize(i_Inner, 1);
        }
        p_List->SetSize(i_Inner, 1);
        if (i_Inner != i_Width) {
            i_Width = i_Inner;
            Render();
        }
    }

  private:
    void Closed() {
        p_Life->bl_Open = false;
        Listen(nullptr);
        if (p_OpenWindow == this) {
            p_OpenWindow = nullptr;
        }
    }

    std::function<bool()> StopAsked() const {
        tui::App* p_App = tui::App::Current();
        return [p_Life = p_Life, p_App] {
            return !p_Life->bl_Open.load() || (p_App != nullptr && p_App->QuitRequested());
        };
    }

    // A round (bl_Check) reads the rows and checks the addresses; a look without it only reads
    // the rows, for a change that comes while a round is under way. Rounds may overlap: one
    // that waits for a server that never answers holds up none of the others.
    void StartLook(bool bl_Check) {
        tui::App* p_App = tui::App::Current();
        if (p_App == nullptr) {
            return;
        }
        if (bl_Check && i_RoundsRunning >= i_MaxRounds) {
            bl_Check = false;  // the rows at least; the next tick asks
        }
        if (bl_Check) {
            ++i_RoundsRunning;
            t_LastRound = std::chrono::steady_clock::now();
        } else if (std::exchange(bl_ViewRunning, true)) {
            bl_ViewAgain = true;
            return;
        }
        const std::uint64_t i_Seq = ++i_LookSeq;
        const std::int64_t i_Port = i_LrpcPort;
        p_App->RunInBackground([i_Seq, bl_Check, i_Port, p_Life = p_Life, fn_Stop = StopAsked(),
                                obj_Ref = Ref()]() -> std::function<void()> {
            auto p_Look =
                std::make_shared<Look>(TakeLook(i_Seq, bl_Check, i_Port, *p_Life, fn_Stop));
            return [p_Look, obj_Ref, bl_Check] {
                if (tui::Window* p_Window = obj_Ref.IfOpen()) {
                    static_cast<InstancesWindow*>(p_Window)->Landed(std::move(*p_Look), bl_Check);
                }
            };
        });
    }

    // Loop thread: what a look brought.
    void Landed(Look obj_Look, bool bl_Check) {
        if (obj_Look.bl_Discovery && obj_Look.p_Conn != p_Conn) {
            Listen(obj_Look.p_Conn);
        }
        if (obj_Look.bl_Checked) {
            const std::time_t t_Now = std::time(nullptr);
            for (std::size_t i = 0; i < obj_Look.sli_Answers.size(); ++i) {
                AddressNews& obj_News = map_News[obj_Look.obj_Table.sli_Targets[i].str_Address];
                if (obj_Look.sli_Asked[i] == Asked::Yes) {
                    obj_News.obj_Answer = std::move(obj_Look.sli_Answers[i]);
                    obj_News.bl_Asked = true;
                    if (obj_News.obj_Answer.bl_Answered) {
                        obj_News.t_Answered = t_Now;
                    }
                } else if (obj_Look.sli_Asked[i] == Asked::Parked &&
                           (!obj_News.bl_Asked || obj_News.obj_Answer.bl_Answered)) {
                    // Parked: the reason of a check that failed before says more, and stays.
                    obj_News.obj_Answer = {false, {}, str_NotConnected};
                    obj_News.bl_Asked = false;
                }
            }
            t_Checked = t_Now;
        }
        if (obj_Look.i_Seq > i_ShownSeq) {
            i_ShownSeq = obj_Look.i_Seq;
            obj_Shown = std::move(obj_Look);
            // What the window keeps follows the addresses there are.
            std::map<std::string, AddressNews> map_Kept;
            for (const RunningTarget& obj_Target : obj_Shown.obj_Table.sli_Targets) {
                if (auto it = map_News.find(obj_Target.str_Address); it != map_News.end()) {
                    map_Kept.insert(std::move(*it));
                }
            }
            map_News = std::move(map_Kept);
        }
        Render();
        if (bl_Check) {
            --i_RoundsRunning;
        } else {
            bl_ViewRunning = false;
            if (std::exchange(bl_ViewAgain, false)) {
                StartLook(false);
            }
        }
    }

    // Loop thread: a round every 5 s for as long as the window is open.
    void Tick() {
        StartLook(true);
        tui::App* p_App = tui::App::Current();
        if (p_App == nullptr) {
            return;
        }
        p_App->PostAfter(obj_Refresh, [obj_Ref = Ref()] {
            if (tui::Window* p_Window = obj_Ref.IfOpen()) {
                static_cast<InstancesWindow*>(p_Window)->Tick();
            }
        });
    }

    // Loop thread: the watch brought a change. The rows follow at once, and so do the checks,
    // at most one round a second: a change right after a round gets one a moment later.
    void Changed() {
        const auto obj_Since = std::chrono::steady_clock::now() - t_LastRound;
        if (obj_Since >= obj_ChangeRound) {
            StartLook(true);
            return;
        }
        StartLook(false);
        tui::App* p_App = tui::App::Current();
        if (p_App == nullptr || std::exchange(bl_ChangeRoundSet, true)) {
            return;
        }
        p_App->PostAfter(std::chrono::ceil<std::chrono::milliseconds>(obj_ChangeRound - obj_Since),
                         [obj_Ref = Ref()] {
                             if (auto* p_Window = static_cast<InstancesWindow*>(obj_Ref.IfOpen())) {
                                 p_Window->bl_ChangeRoundSet = false;
                                 p_Window->StartLook(true);
                             }
                         });
    }

    void Listen(std::shared_ptr<DiscoveryConn> p_New) {
        if (p_Conn) {
            p_Conn->RemoveViewListener(i_Listener);
        }
        p_Conn = std::move(p_New);
        tui::App* p_App = tui::App::Current();
        if (!p_Conn || p_App == nullptr) {
            return;
        }
        // From the connection's worker: one wake of the loop however many changes come
        // before it takes the first.
        i_Listener = p_Conn->AddViewListener([p_Life = p_Life, p_App, obj_Ref = Ref()] {
            if (!p_Life->bl_Open.load() || p_Life->bl_ChangePosted.exchange(true)) {
                return;
            }
            p_App->Post([p_Life, obj_Ref] {
                p_Life->bl_ChangePosted = false;
                if (tui::Window* p_Window = obj_Ref.IfOpen()) {
                    static_cast<InstancesWindow*>(p_Window)->Changed();
                }
            });
        });
    }

    const AddressNews* NewsOf(const InstanceRow& obj_Row) const {
        if (obj_Row.i_Target < 0 || obj_Row.e_Use == RegisteredKey::Use::SameAddress) {
            return nullptr;
        }
        auto it = map_News.find(
            obj_Shown.obj_Table.sli_Targets[static_cast<std::size_t>(obj_Row.i_Target)]
                .str_Address);
        return it == map_News.end() ? nullptr : &it->second;
    }

    // A key as the window shows it: what follows the prefix.
    std::string WithoutPrefix(const std::string& str_Key) const {
        const std::string& str_Prefix = obj_Shown.obj_Table.str_Prefix;
        if (str_Key.size() > str_Prefix.size() && str_Key.starts_with(str_Prefix)) {
            return str_Key.substr(str_Prefix.size());
        }
        return str_Key;
    }

    std::string ShortKey(const InstanceRow& obj_Row) const {
        if (!obj_Shown.bl_Discovery) {
            return GetWord("(direct)");
        }
        if (obj_Row.e_Use == RegisteredKey::Use::KeyGone) {
            return GetWord("(key deleted)");
        }
        return WithoutPrefix(obj_Row.str_Key);
    }

    std::string StatusOf(const InstanceRow& obj_Row, const RunningAnswer* p_Answer) const {
        if (obj_Row.e_Use != RegisteredKey::Use::SameAddress) {
            return RowStatus(obj_Row, p_Answer, &GetWord);
        }
        InstanceRow obj_Short = obj_Row;
        obj_Short.str_SameAs = WithoutPrefix(obj_Row.str_SameAs);
        return RowStatus(obj_Short, p_Answer, &GetWord);
    }

    std::string HeaderText() const {
        if (!obj_Shown.bl_Discovery) {
            return Filled(GetWord("Direct connection to %s, without etcd"),
                          {JoinHostPort("127.0.0.1", i_LrpcPort)});
        }
        if (!obj_Shown.str_Problem.empty()) {
            return Filled(GetWord("etcd at %s: not answering (%s)"),
                          {obj_Shown.str_Etcd, GetWord(EscapeForTerminal(obj_Shown.str_Problem))});
        }
        if (!obj_Shown.p_Conn || obj_Shown.t_EtcdSince == std::chrono::system_clock::time_point{}) {
            return Filled(GetWord("etcd at %s: connecting..."), {obj_Shown.str_Etcd});
        }
        return obj_Shown.bl_EtcdAnswers
                   ? Filled(GetWord("etcd at %s: answering"), {obj_Shown.str_Etcd})
                   : Filled(
                         GetWord("etcd at %s: not answering since %s (the rows as last read)"),
                         {obj_Shown.str_Etcd,
                          ClockText(std::chrono::system_clock::to_time_t(obj_Shown.t_EtcdSince))});
    }

    std::string CountText() const {
        if (!obj_Shown.bl_Discovery || !obj_Shown.bl_Read) {
            return "";
        }
        std::size_t i_Keys = 0;
        for (const InstanceRow& obj_Row : obj_Shown.obj_Table.sli_Rows) {
            i_Keys += obj_Row.e_Use != RegisteredKey::Use::KeyGone ? 1 : 0;
        }
        return Filled(GetWord("%s registration(s) under %s"),
                      {std::to_string(i_Keys), obj_Shown.obj_Table.str_Prefix});
    }

    // Loop thread: the rows anew, the selection and the view kept on the same rows.
    void Render() {
        p_Header->SetText(HeaderText());
        p_Count->SetText(CountText());
        p_Count->SetVisible(obj_Shown.bl_Discovery);  // direct mode has no keys to count
        const std::vector<InstanceRow>& sli_Rows = obj_Shown.obj_Table.sli_Rows;
        const std::string str_Titles[] = {GetWord("Key"),         GetWord("Address"),
                                          GetWord("Weight"),      GetWord("Time"),
                                          GetWord("Last answer"), GetWord("Status")};
        // Columns: as wide as their texts, the key and the address within a share of the
        // row, the status taking what is left.
        int i_KeyWidth = tui::TextWidth(str_Titles[0]);
        int i_AddressWidth = tui::TextWidth(str_Titles[1]);
        for (const InstanceRow& obj_Row : sli_Rows) {
            i_KeyWidth = std::max(i_KeyWidth, tui::TextWidthUpTo(ShortKey(obj_Row), i_Width));
            i_AddressWidth =
                std::max(i_AddressWidth, tui::TextWidthUpTo(obj_Row.str_Address, i_Width));
        }
        const int i_WeightWidth = std::max(6, tui::TextWidth(str_Titles[2]));
        const int i_TimeWidth = std::max(8, tui::TextWidth(str_Titles[3]));
        const int i_LastWidth = std::max(8, tui::TextWidth(str_Titles[4]));
        const int i_Fixed = 2 + i_WeightWidth + i_TimeWidth + i_LastWidth + 5;
        const int i_Free = std::max(0, i_Width - i_Fixed);
        i_KeyWidth = std::min(i_KeyWidth, std::max(8, i_Free / 4));
        i_AddressWidth = std::min(i_AddressWidth, std::max(15, i_Free / 3));
        auto Line = [&](const std::string& str_Mark, const std::string& str_Key,
                        const std::string& str_Address, const std::string& str_Weight,
                        const std::string& str_Took, const std::string& str_Last,
                        const std::string& str_Status) {
            return str_Mark + FitColumns(str_Key, i_KeyWidth) + " " +
                   FitColumns(str_Address, i_AddressWidth) + " " +
                   FitColumns(str_Weight, i_WeightWidth) + " " + FitColumns(str_Took, i_TimeWidth) +
                   " " + FitColumns(str_Last, i_LastWidth) + " " + str_Status;
        };
        p_Columns->SetText(Line("  ", str_Titles[0], str_Titles[1], str_Titles[2], str_Titles[3],
                                str_Titles[4], str_Titles[5]));
        std::vector<std::string> sli_Lines;
        sli_Lines.reserve(sli_Rows.size());
        int i_Select = -1;
        int i_ThisHost = -1;
        for (std::size_t i = 0; i < sli_Rows.size(); ++i) {
            const InstanceRow& obj_Row = sli_Rows[i];
            const AddressNews* p_News = NewsOf(obj_Row);
            const RunningAnswer* p_Answer = p_News != nullptr ? &p_News->obj_Answer : nullptr;
            sli_Lines.push_back(
                Line(obj_Row.bl_ThisHost ? "* " : "  ", ShortKey(obj_Row), obj_Row.str_Address,
                     obj_Row.str_Weight,
                     TookText(p_News != nullptr && p_News->bl_Asked ? p_Answer : nullptr),
                     ClockText(p_News != nullptr ? p_News->t_Answered : 0),
                     StatusOf(obj_Row, p_Answer)));
            if (obj_Row.str_Id == str_Selected) {
                i_Select = static_cast<int>(i);
            }
            if (obj_Row.bl_ThisHost && i_ThisHost < 0) {
                i_ThisHost = static_cast<int>(i);
            }
        }
        const int i_Top = p_List->Top();
        const int i_Before = p_List->Selected();
        p_List->SetLines(std::move(sli_Lines));
        // The same row as before; at first this host's, or the first.
        if (i_Select < 0) {
            i_Select = i_Before >= 0 ? std::min(i_Before, p_List->Count() - 1)
                                     : std::max(i_ThisHost, p_List->Count() > 0 ? 0 : -1);
        }
        p_List->SetSelected(i_Select);
        p_List->SetTop(i_Top);
        ShowDetails();
        p_Footer->SetText(
            Filled(GetWord("Checked at %s, every 5 s and at each change. *: this host (LrpcPort "
                           "%s)."),
                   {ClockText(t_Checked), std::to_string(i_LrpcPort)}));
    }

    // The selected row's texts in full (as far as the row goes).
    void ShowDetails() {
        const std::vector<InstanceRow>& sli_Rows = obj_Shown.obj_Table.sli_Rows;
        const int i_Selected = p_List->Selected();
        if (i_Selected < 0 || i_Selected >= static_cast<int>(sli_Rows.size())) {
            str_Selected.clear();
            for (tui::Label* p_Detail : a_Details) {
                p_Detail->SetText("");
            }
            return;
        }
        const InstanceRow& obj_Row = sli_Rows[static_cast<std::size_t>(i_Selected)];
        str_Selected = obj_Row.str_Id;
        const AddressNews* p_News = NewsOf(obj_Row);
        const std::string str_Key =
            obj_Shown.bl_Discovery && obj_Row.e_Use != RegisteredKey::Use::KeyGone
                ? obj_Row.str_Key
                : ShortKey(obj_Row);
        a_Details[0]->SetText(Filled(GetWord("Key: %s"), {str_Key}));
        // What a registration says of itself; direct mode has none.
        a_Details[1]->SetText(
            obj_Shown.bl_Discovery
                ? Filled(GetWord("InstanceId: %s   Name: %s   Version: %s"),
                         {obj_Row.str_InstanceId, obj_Row.str_Name, obj_Row.str_Version})
                : "");
        a_Details[2]->SetText(Filled(GetWord("Address: %s   Weight: %s   Last answer: %s"),
                                     {obj_Row.str_Address, obj_Row.str_Weight,
                                      ClockText(p_News != nullptr ? p_News->t_Answered : 0)}));
        a_Details[3]->SetText(
            Filled(GetWord("Status: %s"),
                   {StatusOf(obj_Row, p_News != nullptr ? &p_News->obj_Answer : nullptr)}));
    }

    tui::Label* p_Header = nullptr;
    tui::Label* p_Count = nullptr;
    tui::Label* p_Columns = nullptr;
    tui::ListBox* p_List = nullptr;
    tui::Label* a_Details[4] = {};
    tui::Label* p_Footer = nullptr;
    int i_Width = 0;

    std::shared_ptr<WindowLife> p_Life = std::make_shared<WindowLife>();
    std::shared_ptr<DiscoveryConn> p_Conn;  // the connection listened to
    std::uint64_t i_Listener = 0;
    Look obj_Shown;
    std::uint64_t i_ShownSeq = 0;
    std::uint64_t i_LookSeq = 0;
    std::map<std::string, AddressNews> map_News;  // by address
    std::time_t t_Checked = 0;
    const std::int64_t i_LrpcPort;  // this host's server
    std::string str_Selected;
    int i_RoundsRunning = 0;
    std::chrono::steady_clock::time_point t_LastRound{};
    bool bl_ViewRunning = false;
    bool bl_ViewAgain = false;
    bool bl_ChangeRoundSet = false;  // a round for a change is to start in a moment
};

}  // namespace

void OpenInstancesWindow(std::int64_t i_LrpcPort) {
    if (p_OpenWindow != nullptr) {
        return;
    }
    auto* p_Window = tui::OpenWindow(std::make_unique<InstancesWindow>(i_LrpcPort));
    if (p_Window == nullptr) {
        return;
    }
    p_OpenWindow = p_Window;
    p_Window->Start();
}
