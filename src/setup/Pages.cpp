/*
 * Describes the setup pages as data and supplies the pickers and callbacks that they need. Small
 * builders make the common kinds of row, the PageSpec constants combine them into pages, and each
 * page class passes its constant to SetupPage. HubPages ties the pages to the hub's buttons.
 * Choices from a list go through OpenChoice and OnChosen, which hands over an index only after an
 * accepted, valid selection. The database type links several parts: its position in DbTypeList is
 * the stored setting, and it decides whether the MariaDB button can be used.
 */
#include "setup/Pages.h"

#include "config/Settings.h"
#include "mariadb/MariaDbClient.h"
#include "services/Catalogue.h"
#include "services/Log.h"
#include "tui/App.h"

namespace {

// Common sizes of the pages' rows.
constexpr tui::BoxLayout obj_FieldRow20{.i_Width = 20, .i_Height = 2, .i_PadX = 2};
constexpr tui::BoxLayout obj_FieldRow25{.i_Width = 25, .i_Height = 2, .i_PadX = 2};
constexpr tui::BoxLayout obj_FieldRow35{.i_Width = 35, .i_Height = 2, .i_PadX = 2};
constexpr tui::BoxLayout obj_SwitchRow25{.i_Width = 25, .i_Height = 1, .i_PadX = 2};

// The OK and Cancel row: its frame, the buttons 10 by 1.
constexpr tui::ButtonRowLayout Buttons(int i_Width, int i_Height, int i_PadX, int i_PadY,
                                       int i_Gap) {
    // The first five values fill the box in the order width, height, horizontal padding, vertical
    // padding, gap: Buttons(25, 2, 2, 1, 4) is a 25 by 2 row with paddings 2 and 1 and a gap of 4.
    return {.obj_Box = {i_Width, i_Height, i_PadX, i_PadY, i_Gap}, .i_ButtonWidth = 10};
}

// A port field; its bounds and their message are the registry's.
RowSpec PortRow(tui::BoxLayout obj_Frame, PageText obj_Label, int i_LabelWidth, SettingKey obj_Key,
                const char* p_LogLabel) {
    // e_Kind and i_FieldWidth are not named here, so they keep the defaults of RowSpec.
    return {.obj_Frame = obj_Frame,
            .obj_Label = obj_Label,
            .i_LabelWidth = i_LabelWidth,
            .obj_Key = obj_Key,
            .p_LogLabel = p_LogLabel};
}

// A number field; its bounds and their message are the registry's.
RowSpec NumberRow(tui::BoxLayout obj_Frame, const char* p_LabelKey, int i_LabelWidth,
                  SettingKey obj_Key, const char* p_LogLabel) {
    return {.obj_Frame = obj_Frame,
            .obj_Label = {"", p_LabelKey},
            .i_LabelWidth = i_LabelWidth,
            .obj_Key = obj_Key,
            .p_LogLabel = p_LogLabel};
}

// A switch has no label width of its own: i_LabelWidth carries the width of the radio buttons
// instead.
RowSpec SwitchRow(tui::BoxLayout obj_Frame, int i_RadioWidth, SettingKey obj_Key,
                  const char* p_LogLabel) {
    return {.e_Kind = RowKind::Switch,
            .obj_Frame = obj_Frame,
            .i_LabelWidth = i_RadioWidth,
            .obj_Key = obj_Key,
            .p_LogLabel = p_LogLabel};
}

// sFlow and NetFlow keep the collector's master switch in step with their own.
RowSpec FlowSwitchRow(int i_RadioWidth, SettingKey obj_Key, SettingKey obj_OtherKey,
                      const char* p_LogLabel) {
    RowSpec obj_Row = SwitchRow(obj_SwitchRow25, i_RadioWidth, obj_Key, p_LogLabel);
    // Both flow pages name the same master key, and each names the other's switch as obj_OtherKey.
    // The sFlow page passes SFlowEnabled with IPFIXEnabled, the NetFlow page the reverse, so the
    // two calls must stay mirrored.
    obj_Row.obj_MasterKey = Key("EnableNetworkFlow");
    obj_Row.obj_OtherKey = obj_OtherKey;
    return obj_Row;
}

// HTTP and HTTPS keep at least one web server on.
RowSpec WebSwitchRow(int i_RadioWidth, SettingKey obj_Key, SettingKey obj_OtherKey,
                     const char* p_LogLabel) {
    RowSpec obj_Row = SwitchRow(obj_SwitchRow25, i_RadioWidth, obj_Key, p_LogLabel);
    // The lock key is the other server's switch: EnableHTTPS on the HTTP page and EnableHTTP on
    // the HTTPS page. Naming a row's own key here would no longer tie the two servers together.
    obj_Row.obj_LockKey = obj_OtherKey;
    return obj_Row;
}

// The certificate and key buttons: the file dialog fills the row's field.
void PickFile(SetupPage& obj_Page, SettingKey obj_Key) {
    tui::FileDialogOptions obj_Options;
    obj_Options.str_Title = Title(GetWord("Select File"), "");
    obj_Options.str_Mask = "*";
    obj_Options.str_StartDir = "";  // the working directory, which is the program's
    obj_Options.bl_DirsSelectable = false;
    obj_Options.bl_MustExist = true;
    obj_Options.str_LabelText = GetWord("Selected object:");
    obj_Options.str_OpenText = GetWord("OK");
    obj_Options.str_SelectText = GetWord("Select");
    obj_Options.str_CancelText = GetWord("Cancel");
    tui::FileDialog* p_Dialog =
        tui::OpenWindow(std::make_unique<tui::FileDialog>(std::move(obj_Options)));
    if (p_Dialog == nullptr) {
        return;
    }
    // The dialog closes after this function has returned, so the handler owns a share of the page
    // to keep it alive until then.
    std::shared_ptr<SetupPage> p_Page = obj_Page.shared_from_this();
    p_Dialog->AddCloseHandler([p_Page, obj_Key](tui::Window& obj_Window) {
        auto& obj_Dialog = static_cast<tui::FileDialog&>(obj_Window);
        // A dialog closed without a choice leaves the field's text alone. A chosen path goes into
        // the field only, not into map_Settings.
        if (obj_Dialog.IsChosen()) {
            p_Page->FieldOf(obj_Key)->SetText(obj_Dialog.Path());
        }
    });
}

// The picker's rows; a type's position is its setting.
std::vector<std::string> DbTypeList() {
    // The order is part of the stored format: position 0 is written as "0" and position 1 as "1".
    // DbTypeText and FollowDbType rely on the same numbers, so reordering the entries would change
    // the meaning of existing settings.
    return {GetWord("Internal") + "(SQLite)", "MariaDB(MySQL)"};
}

void PickDbType(SetupPage& obj_Page, SettingKey) {
    // The cast is unchecked, so this function must not be the picker of a row on any other page
    // class.
    static_cast<SyslogSetup&>(obj_Page).PickDbType();  // a row of the Syslog page alone
}

void OpenMariaDbPage(SetupPage&, SettingKey) {
    OpenPage<MariaDbSetup>();
}

// The connection test on the texts as they are now; it runs off the UI thread.
std::function<std::string()> TestDatabase(const SetupPage& obj_Page) {
    // The four texts are copied into the returned function here, so running it later reads no
    // widget, and typing in the meantime does not change what is tested.
    return [str_Host = obj_Page.FieldOf(Key("SyslogDbHost"))->GetText(),
            str_Port = obj_Page.FieldOf(Key("SyslogDbPort"))->GetText(),
            str_User = obj_Page.FieldOf(Key("SyslogDbUsername"))->GetText(),
            str_Pswd = obj_Page.FieldOf(SecretKey())->GetText()] {
        return TestMariaDB(str_Host, str_Port, str_User, str_Pswd);
    };
}

// The address is stored first, composed from the two fields it splits into.
void ComposeDbAddress(const SetupPage& obj_Page) {
    // The joined address is a setting of its own beside host and port. RunEditChecks looks at this
    // key, not at the two parts, when it decides whether an edit touches the database.
    map_Settings[Key("SyslogDbServerAddr")] =
        JoinHostAndPort(obj_Page.FieldOf(Key("SyslogDbHost"))->GetText(),
                        obj_Page.FieldOf(Key("SyslogDbPort"))->GetText());
}

const char* const p_SamplingQuestion =
    "Changing sFlow settings will affect the sFlow statistics baseline and may affect the "
    "display of historical grap_GrafanaHttpsPortLeph. Do you wish to proceed?";

// This constant and the page constants after it are initialised in the order they stand in. What
// they use from this file must therefore be defined above them, and the functions they call must
// not depend on globals that another source file sets up at run time.
const PageSpec obj_InfluxDbPage{
    .obj_Window = {5, 4, 30, 7},
    .obj_Title = {"InfluxDB"},
    .sli_Rows = {PortRow(obj_FieldRow20, {"HTTP ", "Port"}, 12, "TimeSeriesHttpPort",
                         "InfluxDB HTTP Port-> "),
                 PortRow(obj_FieldRow20, {"DB ", "Port"}, 12, "TimeSeriesDBPort",
                         "InfluxDB DB Port-> ")},
    .obj_Buttons = Buttons(25, 2, 2, 1, 4),
};

const PageSpec obj_GrafanaPage{
    .obj_Window = {5, 4, 30, 7},
    .obj_Title = {"Grafana"},
    .sli_Rows = {PortRow(obj_FieldRow20, {"HTTP ", "Port"}, 12, "GrafanaServerPort",
                         "Grafana HTTP Port-> "),
                 PortRow(obj_FieldRow20, {"HTTPS ", "Port"}, 12, "GrafanaServerHttpsPort",
                         "Grafana HTTPS Port-> ")},
    .obj_Buttons = Buttons(25, 2, 2, 1, 4),
};

// The ports of this page use NumberRow because each label is one whole text, such as "NSQ Port",
// rather than a prefix and "Port". PortRow would fill the same members, so only the label differs.
const PageSpec obj_NsqPage{
    .obj_Window = {5, 4, 40, 15},
    .obj_Title = {"NSQ & etcd"},
    .sli_Rows = {NumberRow(obj_FieldRow20, "NSQ Port", 12, "NsqServer", "NSQ Port-> "),
                 NumberRow(obj_FieldRow35, "etcd Listen Client Port", 25, "etcdClientPort",
                           "etcd Listen Client Port-> "),
                 NumberRow(obj_FieldRow35, "etcd Listen Peer Port", 25, "etcdPeerPort",
                           "etcd Listen Peer Port-> ")},
    .obj_Buttons = Buttons(35, 2, 3, 1, 8),
};

const PageSpec obj_TrapPage{
    .obj_Window = {5, 4, 30, 7},
    .obj_Title = {"SMNP Trap"},
    .sli_Rows = {PortRow(obj_FieldRow20, {"", "Port"}, 12, "SMNPTrapPort", "SMNP Trap Port-> "),
                 SwitchRow(obj_SwitchRow25, 12, "EnableSMNPTrap", "SMNP Trap Enable-> ")},
    .obj_Buttons = Buttons(25, 2, 2, 1, 4),
};

// The statistics baseline follows the rate loaded at start-up: another rate is asked about.
RowSpec SamplingRateRow() {
    RowSpec obj_Row = NumberRow(obj_FieldRow20, "Sampling Rate(1 - 65535)", 30, "SFlowSamplingRate",
                                "sFlow Sampling Rate-> ");
    // The comparison is between texts and is made when the function is called. With "1000" loaded,
    // "1000" raises no question and "2000" does, but so does "01000", although it is the same
    // number.
    obj_Row.fn_Asks = [](const std::string& str_Text) { return str_Text != str_sFlowSR; };
    obj_Row.p_Question = p_SamplingQuestion;
    return obj_Row;
}

// The sampling rate is the one row here that carries a question; the port, the interval and the
// switch are built without one.
const PageSpec obj_SFlowPage{
    .obj_Window = {5, 4, 30, 7},
    .obj_Title = {"sFlow"},
    .sli_Rows = {PortRow(obj_FieldRow20, {"", "Port"}, 12, "SFlowPort", "sFlow Port-> "),
                 SamplingRateRow(),
                 NumberRow(obj_FieldRow20, "Counter Sampling Interval(0 - 300 seconds)", 47,
                           "SFlowCounterSamplingInterval", "sFlow Counter Sampling Interval-> "),
                 FlowSwitchRow(25, "SFlowEnabled", "IPFIXEnabled", "sFlow Enable-> ")},
    .obj_Buttons = Buttons(30, 2, 8, 1, 20),
};

const PageSpec obj_NetFlowPage{
    .obj_Window = {5, 4, 30, 7},
    .obj_Title = {"NetFlow"},
    .sli_Rows = {PortRow(obj_FieldRow25, {"IPFIX  ", "Port"}, 15, "IPFIXPort", "IPFIX Port-> "),
                 NumberRow(obj_FieldRow25, "IPFIX Active Timeout", 25, "IPFIXActiveTimeout",
                           "IPFIX Active Timeout-> "),
                 NumberRow(obj_FieldRow25, "IPFIX Inactive Timeout", 30, "IPFIXInactiveTimeout",
                           "IPFIX Inactive Timeout-> "),
                 FlowSwitchRow(18, "IPFIXEnabled", "SFlowEnabled", "NetFlow Enable-> ")},
    .obj_Buttons = Buttons(35, 2, 5, 1, 9),
};

const PageSpec obj_HttpPage{
    .obj_Window = {5, 4, 30, 7},
    .obj_Title = {"HTTP"},
    .sli_Rows = {PortRow(obj_FieldRow20, {"", "Port"}, 7, "HttpPort", "HTTP Port-> "),
                 WebSwitchRow(12, "EnableHTTP", "EnableHTTPS", "HTTP Enable-> ")},
    .obj_Buttons = Buttons(25, 2, 2, 1, 4),
};

// i_PadY is a parameter because the two file rows stand one below the other: the certificate row
// passes 1 and the key row 0. Both use PickFile, which finds the field to fill by the row's key.
RowSpec FileRow(int i_PadY, const char* p_Prefix, SettingKey obj_Key, const char* p_LogLabel) {
    return {.e_Kind = RowKind::Picked,
            .obj_Frame = {.i_Width = 30, .i_Height = 1, .i_PadX = 1, .i_PadY = i_PadY},
            .obj_Label = {p_Prefix, "File"},
            .i_LabelWidth = 15,
            .i_FieldWidth = 55,
            .obj_Key = obj_Key,
            .p_LogLabel = p_LogLabel,
            .obj_Picker = PickerSpec{.obj_Inner = {.i_Width = 50, .i_Height = 1, .i_PadY = 1},
                                     .fn_Pick = &PickFile}};
}

const PageSpec obj_HttpsPage{
    .obj_Window = {5, 4, 30, 7, 1, 1},
    .obj_Title = {"HTTPS"},
    .sli_Rows = {PortRow({.i_Width = 20, .i_Height = 2, .i_PadX = 2, .i_PadY = 1}, {"", "Port"}, 7,
                         "HTTPSPort", "HTTPS Port-> "),
                 WebSwitchRow(25, "EnableHTTPS", "EnableHTTP", "HTTPS Enable-> "),
                 FileRow(1, "Cert ", "HTTPSCertFile", "HTTPS Cert File-> "),
                 FileRow(0, "Key ", "HTTPSKeyFile", "HTTPS Key File-> ")},
    .obj_Buttons = Buttons(25, 2, 5, 0, 25),
};

// The database type is missing from sli_OkKeys, as PickDbType puts it into map_Settings at the
// moment of choice. The row needs fn_Display because the setting is "0" or "1" while the field
// shows a name.
const PageSpec obj_SyslogPage{
    .obj_Window = {5, 3, 50, 5},
    .obj_Title = {"Syslog"},
    .sli_Rows = {PortRow(obj_FieldRow20, {"", "Port"}, 12, "SyslogPort", "Syslog Port-> "),
                 // The retention is stored, but never logged.
                 NumberRow(obj_FieldRow20, "Retention(10 - 180 days)", 30, "SyslogRetentionDays",
                           nullptr),
                 SwitchRow({.i_Width = 35, .i_Height = 1, .i_PadX = 2}, 20, "SyslogEnabled",
                           "Syslog Enable-> "),
                 {.e_Kind = RowKind::Picked,
                  .obj_Frame = {.i_Width = 20, .i_Height = 1, .i_PadX = 1, .i_PadY = 1},
                  .obj_Label = {"", "Database Type"},
                  .i_LabelWidth = 20,
                  .i_FieldWidth = 25,
                  .obj_Key = Key("SyslogDbType"),
                  // The field shows the type's text, so the picker stores the type itself.
                  .obj_Picker =
                      PickerSpec{
                          .obj_Inner = {.i_Width = 20, .i_Height = 1, .i_PadY = 1},
                          .fn_Pick = &PickDbType,
                          .fn_Display = &DbTypeText,
                          .obj_Extra =
                              ButtonSpec{.obj_Box = {.i_Width = 18, .i_Height = 1, .i_PadX = 1},
                                         .obj_Text = {"MariaDB ", "Setup"},
                                         .i_Width = 18,
                                         .fn_Press = &OpenMariaDbPage}}}},
    .obj_Buttons = Buttons(40, 1, 10, 0, 20),
    // The retention is asked before the port.
    .sli_OkKeys = {Key("SyslogRetentionDays"), Key("SyslogPort"), Key("SyslogEnabled")},
};

// Host and port are edited as separate settings, and ComposeDbAddress joins them into the address.
// TestDatabase reads the fields by these same keys, so a row whose key changes must be changed
// there as well.
const PageSpec obj_MariaDbPage{
    .obj_Window = {5, 4, 40, 10},
    .obj_Title = {"MariDB ", "Setup"},
    .sli_Rows = {{.obj_Frame = obj_FieldRow35,
                  .obj_Label = {"", "Host"},
                  .i_LabelWidth = 10,
                  .i_FieldWidth = 30,
                  .obj_Key = Key("SyslogDbHost")},
                 {.obj_Frame = obj_FieldRow20,
                  .obj_Label = {"", "Port"},
                  .i_LabelWidth = 10,
                  .i_FieldWidth = 7,
                  .obj_Key = Key("SyslogDbPort")},
                 {.obj_Frame = obj_FieldRow35,
                  .obj_Label = {"", "Username"},
                  .i_LabelWidth = 10,
                  .i_FieldWidth = 25,
                  .obj_Key = Key("SyslogDbUsername")},
                 {.obj_Frame = obj_FieldRow35,
                  .obj_Label = {"", "Password"},
                  .i_LabelWidth = 10,
                  .i_FieldWidth = 25,
                  .obj_Key = Key("SyslogDbPassword"),
                  .bl_Password = true}},
    .obj_Buttons = Buttons(25, 2, 6, 1, 10),
    .fn_Verify = &TestDatabase,
    .p_VerifySuffix = " << MariaDB >>",
    .fn_BeforeStore = &ComposeDbAddress,
};

}  // namespace

std::span<const HubPage> HubPages() {
    // The array is static because the returned span owns nothing and would otherwise point to a
    // dead local. The order counts: the hub appends its buttons in this order and gives the first
    // one the focus. Pages use columns 0 to 2, and the hub puts OK and Quit into column 3.
    static constexpr HubPage a_Pages[] = {
        {0, "HTTP", &OpenPage<HttpSetup>, false},
        {0, "HTTPS", &OpenPage<HttpsSetup>, false},
        {0, "InfluxDB", &OpenPage<InfluxDB_Setup>, false},
        {1, "SNMP Trap", &OpenPage<SMNP_TrapSetup>, false},
        {1, "NSQ & etcd", &OpenPage<NSQ_Setup>, false},
        {1, "sFlow", &OpenPage<sFlowSetup>, false},
        {2, "Grafana", &OpenPage<GrafanaSetup>, false},
        {2, "NetFlow", &OpenPage<NetFlowSetup>, true},
        {2, "Syslog", &OpenPage<SyslogSetup>, false},
    };
    return a_Pages;
}

InfluxDB_Setup::InfluxDB_Setup() : SetupPage(obj_InfluxDbPage) {}
GrafanaSetup::GrafanaSetup() : SetupPage(obj_GrafanaPage) {}
NSQ_Setup::NSQ_Setup() : SetupPage(obj_NsqPage) {}
SMNP_TrapSetup::SMNP_TrapSetup() : SetupPage(obj_TrapPage) {}
NetFlowSetup::NetFlowSetup() : SetupPage(obj_NetFlowPage) {}
HttpSetup::HttpSetup() : SetupPage(obj_HttpPage) {}
HttpsSetup::HttpsSetup() : SetupPage(obj_HttpsPage) {}
MariaDbSetup::MariaDbSetup() : SetupPage(obj_MariaDbPage) {}

sFlowSetup::sFlowSetup() : SetupPage(obj_SFlowPage) {}

SyslogSetup::SyslogSetup() : SetupPage(obj_SyslogPage) {}

void SyslogSetup::Built() {
    // Both pointers are fetched before FollowDbType, which uses the button without a null check.
    p_EditDbType = FieldOf(Key("SyslogDbType"));
    p_BtnMariaDbSetip = ExtraButtonOf(Key("SyslogDbType"));
    FollowDbType();
}

void SyslogSetup::FollowDbType() {
    // Only exactly "1" enables the button; "0", an empty text or another value disables it.
    p_BtnMariaDbSetip->SetEnabled(GetSetting(Key("SyslogDbType")) == "1");
}

void SyslogSetup::PickDbType() {
    auto p_Picker = std::make_shared<SetDbType>();
    p_Picker->sli_TypeList = DbTypeList();
    // The current type is found through its text. "0" gives the SQLite entry and position 0, "1"
    // gives position 1. A value such as "7" gives an empty text that matches no entry, so the
    // fallback preselects 1, the MariaDB entry.
    p_Picker->i_Selected =
        FindChoice(p_Picker->sli_TypeList, DbTypeText(GetSetting(Key("SyslogDbType"))), 1);
    p_Picker->CreateView();
    if (p_Picker->p_SelDlg == nullptr) {
        return;
    }
    auto p_Self = std::static_pointer_cast<SyslogSetup>(shared_from_this());
    // The handler shares ownership of the page and the picker, since the list and the field are
    // both needed when the dialog closes.
    OnChosen(p_Picker->p_SelDlg, p_Picker->sli_TypeList.size(), [p_Self, p_Picker](size_t i) {
        const std::string& str_Text = p_Picker->sli_TypeList[i];
        p_Self->p_EditDbType->SetText(str_Text);
        // Stored before FollowDbType is called, which reads the setting back to switch the button.
        // Choosing the second entry stores "1" and enables it.
        map_Settings[Key("SyslogDbType")] = std::to_string(i);
        p_Self->FollowDbType();
        PutLog("Syslog Database Type-> " + str_Text);
    });
}

std::string DbTypeText(const std::string& str_Type) {
    // An unknown type gives an empty text instead of falling through to MariaDB, which the index
    // expression below would pick for anything but "0".
    if (str_Type != "0" && str_Type != "1") {
        return std::string();
    }
    return DbTypeList()[str_Type == "0" ? 0 : 1];
}

int FindChoice(const std::vector<std::string>& sli_Items, const std::string& str_Value,
               int i_Otherwise) {
    // The first equal entry wins, so with duplicates the later ones are never returned. The
    // comparison is exact, and i_Otherwise is returned as given, without a check against the
    // list's size.
    for (size_t i = 0; i < sli_Items.size(); ++i) {
        if (sli_Items[i] == str_Value) {
            return static_cast<int>(i);
        }
    }
    return i_Otherwise;
}

tui::SelectDialog* OpenChoice(const std::string& str_Title,
                              const std::vector<std::string>& sli_Items, int i_Selected) {
    // Title receives str_Title as it is, so a caller that wants it in the user's language
    // translates it first. The caller gets a pointer it does not own, null when the window did not
    // open.
    return tui::OpenWindow(std::make_unique<tui::SelectDialog>(
        Title(str_Title, ""), sli_Items, i_Selected, GetWord("OK"), GetWord("Cancel")));
}

void OnChosen(tui::SelectDialog* p_Dialog, size_t i_Count, std::function<void(size_t)> fn_Chosen) {
    // The handler runs when the dialog closes, long after the caller's locals are gone. fn_Chosen
    // must therefore own whatever it uses, as the callers here do by capturing shared pointers.
    p_Dialog->AddCloseHandler([i_Count, fn_Chosen = std::move(fn_Chosen)](tui::Window& obj_Window) {
        int i = static_cast<tui::SelectDialog&>(obj_Window).Value();
        // Both ends of the range are checked, so the callbacks can index their lists directly.
        // With two entries, 0 and 1 are passed on, while -1 and 2 are dropped, as is any selection
        // whose result is not 1.
        if (obj_Window.Result() == 1 && i >= 0 && static_cast<size_t>(i) < i_Count) {
            fn_Chosen(static_cast<size_t>(i));
        }
    });
}

void SetDbType::CreateView() {
    // p_SelDlg is null afterwards if the dialog did not open, and PickDbType tests it before
    // attaching its handler. sli_TypeList and i_Selected must be set before this call.
    p_SelDlg = OpenChoice("MariaDB " + GetWord("Setup"), sli_TypeList, i_Selected);
}
