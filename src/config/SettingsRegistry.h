#pragma once
// The settings registry: every key of conf/app.conf that the console knows, declared once, with
// all that the console does with it. The loader, the upgrade, the writer, the pages' range tests,
// the duplicate check and the commit's bind tests all read their keys from here.
//
// A new key is one row in a_SettingRows below. Fill in what applies, leave the rest:
//   str_Key          letter for letter as the server reads it;
//   bl_Loaded        GetSettings loads it into map_Settings (loaded rows keep the table's order);
//   i_UpgradeAt      its place in the upgrade's list, with str_UpgradeLine, the whole line the
//                    upgrade inserts when a file lacks the key;
//   i_WriteAt        its place in the writer's order (the commit writes it back);
//   e_Codec          when map_Settings shows it in another form than the file's (a new kind of
//                    form is a SettingCodec and its two conversions in SettingsRegistry.cpp);
//   obj_Bounds       when a setup page takes it as a number within bounds, with obj_Message,
//                    the message the page shows when they refuse a text;
//   a_Words          the only two texts it takes ("true" and "false" for a switch);
//   e_Form           a form its value must have (an IPv4 address);
//   bl_Secret        a password: its value is never shown or logged, only that it changed;
// what a row says a value may be is what every write may put in (config/ValueRules.h);
// plus, where the operator edits it, a row on that page's table in setup/Pages.cpp. A new place
// goes at the end of its list unless an order that matters says otherwise (the rows name those);
// the places of a list must run from 0 without a gap or a repeat, or the build fails.
//
// A new service port is such a key whose obj_Port says how the commit checks it: its label in
// the duplicate warning and its place in that check, and its place among the bind tests with
// the settings that switch the test on, the protocol, whether it is tested on 127.0.0.1 or on
// the outbound address, and the warning's suffix.
// For example a port 1883 of a service switched by "EnableMqtt" (itself a row of its own):
//
//   {.str_Key = "MqttPort", .bl_Loaded = true,
//    .i_UpgradeAt = 46, .str_UpgradeLine = "MqttPort = 1883",
//    .i_WriteAt = 31, .obj_Bounds = obj_PortBounds, .obj_Message = PortMessage("MQTT "),
//    .obj_Port = {.p_Label = "[MQTT]", .i_DuplicateAt = 13,
//                 .i_BindAt = 13, .a_When = {"EnableMqtt"}, .i_Protocol = i_ListenTcp,
//                 .p_Suffix = " << MQTT Port >>"}},
//
// and on the page where the operator edits it (a table in setup/Pages.cpp) the row:
//
//   PortRow(obj_FieldRow20, {"", "Port"}, 12, "MqttPort", "MQTT Port-> "),
//
// Nothing else changes: the port is loaded, added by the upgrade, range-tested on its page,
// compared with the other ports, bind-tested and written back. (tests/config/RegistryTest.cpp
// holds the lists as they stand, so it names the new entries too.)

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The place of a key in a list it does not belong to.
inline constexpr int i_Unlisted = -1;
// i_WriteAt: first in the writer's order, before all the listed keys.
inline constexpr int i_WrittenFirst = -2;

// Inclusive bounds of a number typed on a setup page (CheckRange).
struct Bounds {
    std::int64_t i_Min = 0;
    std::int64_t i_Max = 0;
};

inline constexpr Bounds obj_PortBounds{1, 65535};

// A text of the setup: a fixed part that is never translated, then a catalogue text that is.
struct Phrase {
    const char* p_Fixed = "";
    const char* p_Key = nullptr;
};

// The message of a port field whose bounds reject its text, with the page's fixed prefix.
constexpr Phrase PortMessage(const char* p_Prefix) {
    return {p_Prefix, "Port value is out of range."};
}
constexpr Phrase OwnMessage(const char* p_Key) {
    return {"", p_Key};
}

// A form that a value must have beyond its bounds and words.
enum class ValueForm {
    Any,
    Ipv4Address,  // a dotted IPv4 address; "0.0.0.0" is every address
    HostAndPort,  // empty, or a host, a colon and a number
};

// ListenTest's protocol codes.
inline constexpr int i_ListenTcp = 0;
inline constexpr int i_ListenUdp = 1;

// How a value in map_Settings relates to the same value in conf/app.conf (see the functions at
// the end of this header).
enum class SettingCodec {
    Plain,          // the same text in both
    AnyAddress,     // "0.0.0.0" in the file is str_AllAddresses in the map
    LocalhostPort,  // "localhost:PORT" in the file, PORT in the map
    Unquoted,       // double quotes around the file's text are dropped in the map
    HostAndPort,    // host:port in both, and split into the map-only a_DbAddressParts
};

// How the commit checks a service's port.
struct ServicePort {
    const char* p_Label = nullptr;             // names the port in the duplicate warning
    int i_DuplicateAt = i_Unlisted;            // place in the duplicate check
    bool bl_NetFlowOnly = false;               // compared only while the NetFlow marker file exists
    int i_BindAt = i_Unlisted;                 // place among the bind tests
    std::array<std::string_view, 2> a_When{};  // tested while one of these is "true"; none: always
    int i_Protocol = i_ListenTcp;
    bool bl_Loopback = false;   // tested on 127.0.0.1 instead of the outbound address
    const char* p_Suffix = "";  // ends the warning of a failed bind test
};

struct SettingRow {
    std::string_view str_Key;
    bool bl_Loaded = false;
    int i_UpgradeAt = i_Unlisted;
    std::string_view str_UpgradeLine{};
    int i_WriteAt = i_Unlisted;
    SettingCodec e_Codec = SettingCodec::Plain;
    // What a setup page stores, and so what any write may put in: a number within bounds (for
    // NsqServer its port), with the message the page shows when they refuse it; one of two
    // words; a form.
    std::optional<Bounds> obj_Bounds{};
    Phrase obj_Message{};
    std::array<std::string_view, 2> a_Words{};
    ValueForm e_Form = ValueForm::Any;
    ServicePort obj_Port{};
    bool bl_Secret = false;
};

// The words of an on/off switch and of the database type.
inline constexpr std::array<std::string_view, 2> a_Switch{"true", "false"};
inline constexpr std::array<std::string_view, 2> a_DbTypes{"0", "1"};

// clang-format off
inline constexpr SettingRow a_SettingRows[] = {
    // ---- Loaded into map_Settings, in this order.
    {.str_Key = "OutboundIP", .bl_Loaded = true, .i_WriteAt = 0,
     .e_Codec = SettingCodec::AnyAddress, .e_Form = ValueForm::Ipv4Address},
    {.str_Key = "TimeSeriesDBPort", .bl_Loaded = true, .i_WriteAt = 4,
     .obj_Bounds = obj_PortBounds, .obj_Message = PortMessage("DB "),
     .obj_Port = {.p_Label = "[InfluxDB DB]", .i_DuplicateAt = 2,
                  .i_BindAt = 2, .p_Suffix = " << InfluxDB DB Port >>"}},
    {.str_Key = "TimeSeriesHttpPort", .bl_Loaded = true, .i_WriteAt = 5,
     .obj_Bounds = obj_PortBounds, .obj_Message = PortMessage("HTTP "),
     .obj_Port = {.p_Label = "[InfluxDB HTTP]", .i_DuplicateAt = 3,
                  .i_BindAt = 3, .p_Suffix = " << InfluxDB HTTP Port >>"}},
    {.str_Key = "HttpPort", .bl_Loaded = true, .i_WriteAt = 2,
     .obj_Bounds = obj_PortBounds, .obj_Message = PortMessage("HTTP "),
     .obj_Port = {.p_Label = "[HTTP]", .i_DuplicateAt = 0,
                  .i_BindAt = 0, .a_When = {"EnableHTTP"}, .p_Suffix = " << HTTP >>"}},
    {.str_Key = "HTTPSPort", .bl_Loaded = true, .i_WriteAt = 3,
     .obj_Bounds = obj_PortBounds, .obj_Message = PortMessage("HTTPS "),
     .obj_Port = {.p_Label = "[HTTPS]", .i_DuplicateAt = 1,
                  .i_BindAt = 1, .a_When = {"EnableHTTPS"}, .p_Suffix = " << HTTPS >>"}},
    {.str_Key = "EnableHTTP", .bl_Loaded = true, .i_WriteAt = i_WrittenFirst, .a_Words = a_Switch},
    {.str_Key = "EnableHTTPS", .bl_Loaded = true, .i_WriteAt = 1, .a_Words = a_Switch},
    {.str_Key = "HTTPSCertFile", .bl_Loaded = true, .i_WriteAt = 6,
     .e_Codec = SettingCodec::Unquoted},
    {.str_Key = "HTTPSKeyFile", .bl_Loaded = true, .i_WriteAt = 7,
     .e_Codec = SettingCodec::Unquoted},
    {.str_Key = "EnableSMNPTrap", .bl_Loaded = true,
     .i_UpgradeAt = 2, .str_UpgradeLine = "EnableSMNPTrap = true", .i_WriteAt = 8,
     .a_Words = a_Switch},
    {.str_Key = "SMNPTrapPort", .bl_Loaded = true,
     .i_UpgradeAt = 3, .str_UpgradeLine = "SMNPTrapPort = 162", .i_WriteAt = 9,
     .obj_Bounds = obj_PortBounds, .obj_Message = PortMessage(""),
     .obj_Port = {.p_Label = "[SNMP Trap]", .i_DuplicateAt = 4,
                  .i_BindAt = 7, .a_When = {"EnableSMNPTrap"}, .i_Protocol = i_ListenUdp,
                  .p_Suffix = " << SNMP Trap Port >>"}},
    {.str_Key = "NsqServer", .bl_Loaded = true,
     .i_UpgradeAt = 6, .str_UpgradeLine = "NsqServer = localhost:4150", .i_WriteAt = 11,
     .e_Codec = SettingCodec::LocalhostPort, .obj_Bounds = obj_PortBounds,
     .obj_Message = OwnMessage("NSQ Port value is out of range."),
     .obj_Port = {.p_Label = "[NSQ]", .i_DuplicateAt = 5,
                  .i_BindAt = 4, .bl_Loopback = true, .p_Suffix = " << NSQ Port >>"}},
    {.str_Key = "GrafanaServerPort", .bl_Loaded = true,
     .i_UpgradeAt = 7, .str_UpgradeLine = "GrafanaServerPort = 3000", .i_WriteAt = 12,
     .obj_Bounds = obj_PortBounds, .obj_Message = PortMessage("HTTP "),
     .obj_Port = {.p_Label = "[Grafana HTTP]", .i_DuplicateAt = 6,
                  .i_BindAt = 8, .a_When = {"SFlowEnabled", "IPFIXEnabled"},
                  .p_Suffix = " << Grafana HTTP Port >>"}},
    {.str_Key = "GrafanaServerHttpsPort", .bl_Loaded = true,
     .i_UpgradeAt = 8, .str_UpgradeLine = "GrafanaServerHttpsPort = 3443", .i_WriteAt = 28,
     .obj_Bounds = obj_PortBounds, .obj_Message = PortMessage("HTTPS "),
     .obj_Port = {.p_Label = "[Grafana HTTPS]", .i_DuplicateAt = 8,
                  .i_BindAt = 9, .a_When = {"SFlowEnabled", "IPFIXEnabled"},
                  .p_Suffix = " << Grafana HTTPS Port >>"}},
    {.str_Key = "SFlowPort", .bl_Loaded = true,
     .i_UpgradeAt = 12, .str_UpgradeLine = "SFlowPort = 6343", .i_WriteAt = 14,
     .obj_Bounds = obj_PortBounds, .obj_Message = PortMessage(""),
     .obj_Port = {.p_Label = "[sFlow]", .i_DuplicateAt = 7,
                  .i_BindAt = 10, .a_When = {"SFlowEnabled"}, .p_Suffix = " << sFlow Port >>"}},
    {.str_Key = "SFlowSamplingRate", .bl_Loaded = true,
     .i_UpgradeAt = 17, .str_UpgradeLine = "SFlowSamplingRate = 400", .i_WriteAt = 15,
     .obj_Bounds = Bounds{1, 65535},
     .obj_Message = OwnMessage("sFlow Sampling Rate value is out of range.")},
    {.str_Key = "SFlowCounterSamplingInterval", .bl_Loaded = true,
     .i_UpgradeAt = 18, .str_UpgradeLine = "SFlowCounterSamplingInterval = 30", .i_WriteAt = 16,
     .obj_Bounds = Bounds{0, 300},
     .obj_Message = OwnMessage("sFlow Counter Sampling Interval value is out of range.")},
    // The IPFIX port is bind-tested whenever IPFIX is on, marker file or not.
    {.str_Key = "IPFIXPort", .bl_Loaded = true,
     .i_UpgradeAt = 21, .str_UpgradeLine = "IPFIXPort = 4739", .i_WriteAt = 18,
     .obj_Bounds = obj_PortBounds, .obj_Message = PortMessage("IPFIX "),
     .obj_Port = {.p_Label = "[IPFIX]", .i_DuplicateAt = 9, .bl_NetFlowOnly = true,
                  .i_BindAt = 11, .a_When = {"IPFIXEnabled"}, .p_Suffix = " << IPFIX Port >>"}},
    {.str_Key = "IPFIXActiveTimeout", .bl_Loaded = true,
     .i_UpgradeAt = 26, .str_UpgradeLine = "IPFIXActiveTimeout = 300", .i_WriteAt = 20,
     .obj_Bounds = Bounds{1, 65535},
     .obj_Message = OwnMessage("IPFIX Active Timeout value is out of range.")},
    {.str_Key = "IPFIXInactiveTimeout", .bl_Loaded = true,
     .i_UpgradeAt = 27, .str_UpgradeLine = "IPFIXInactiveTimeout = 15", .i_WriteAt = 19,
     .obj_Bounds = Bounds{1, 65535},
     .obj_Message = OwnMessage("IPFIX Inactive Timeout value is out of range.")},
    {.str_Key = "EnableNetworkFlow", .bl_Loaded = true,
     .i_UpgradeAt = 4, .str_UpgradeLine = "EnableNetworkFlow = false", .i_WriteAt = 10,
     .a_Words = a_Switch},
    {.str_Key = "SFlowEnabled", .bl_Loaded = true,
     .i_UpgradeAt = 11, .str_UpgradeLine = "SFlowEnabled = false", .i_WriteAt = 13,
     .a_Words = a_Switch},
    {.str_Key = "IPFIXEnabled", .bl_Loaded = true,
     .i_UpgradeAt = 19, .str_UpgradeLine = "IPFIXEnabled = false", .i_WriteAt = 17,
     .a_Words = a_Switch},
    // Read by the console's own start-up, never written.
    {.str_Key = "LrpcPort", .bl_Loaded = true,
     .i_UpgradeAt = 5, .str_UpgradeLine = "LrpcPort = 26216"},
    // How the console reaches the control service, read at start-up and before a Start; never
    // loaded or written.
    {.str_Key = "gRPCServiceDiscover"},
    {.str_Key = "SyslogEnabled", .bl_Loaded = true,
     .i_UpgradeAt = 29, .str_UpgradeLine = "SyslogEnabled = true", .i_WriteAt = 21,
     .a_Words = a_Switch},
    {.str_Key = "SyslogPort", .bl_Loaded = true,
     .i_UpgradeAt = 30, .str_UpgradeLine = "SyslogPort = 514", .i_WriteAt = 22,
     .obj_Bounds = obj_PortBounds, .obj_Message = PortMessage(""),
     .obj_Port = {.p_Label = "[SyslogPort]", .i_DuplicateAt = 10,
                  .i_BindAt = 12, .a_When = {"SyslogEnabled"}, .i_Protocol = i_ListenUdp,
                  .p_Suffix = " << SyslogPort Port >>"}},
    {.str_Key = "SyslogRetentionDays", .bl_Loaded = true,
     .i_UpgradeAt = 33, .str_UpgradeLine = "SyslogRetentionDays = 30", .i_WriteAt = 23,
     .obj_Bounds = Bounds{10, 180}, .obj_Message = OwnMessage("Retention value is out of range.")},
    {.str_Key = "SyslogDbType", .bl_Loaded = true,
     .i_UpgradeAt = 40, .str_UpgradeLine = "SyslogDbType = 0", .i_WriteAt = 24,
     .a_Words = a_DbTypes},
    {.str_Key = "SyslogDbServerAddr", .bl_Loaded = true,
     .i_UpgradeAt = 41, .str_UpgradeLine = "SyslogDbServerAddr = ", .i_WriteAt = 25,
     .e_Codec = SettingCodec::HostAndPort, .e_Form = ValueForm::HostAndPort},
    {.str_Key = "SyslogDbUsername", .bl_Loaded = true,
     .i_UpgradeAt = 42, .str_UpgradeLine = "SyslogDbUsername = ", .i_WriteAt = 26},
    {.str_Key = "SyslogDbPassword", .bl_Loaded = true,
     .i_UpgradeAt = 43, .str_UpgradeLine = "SyslogDbPassword = ", .i_WriteAt = 27,
     .bl_Secret = true},
    {.str_Key = "etcdClientPort", .bl_Loaded = true,
     .i_UpgradeAt = 44, .str_UpgradeLine = "etcdClientPort = 2379", .i_WriteAt = 29,
     .obj_Bounds = obj_PortBounds,
     .obj_Message = OwnMessage("etcd Listen Client Port value is out of range."),
     .obj_Port = {.p_Label = "[etcd Client Listen]", .i_DuplicateAt = 11,
                  .i_BindAt = 5, .bl_Loopback = true,
                  .p_Suffix = " << etcd Client Listen Port >>"}},
    {.str_Key = "etcdPeerPort", .bl_Loaded = true,
     .i_UpgradeAt = 45, .str_UpgradeLine = "etcdPeerPort = 2380", .i_WriteAt = 30,
     .obj_Bounds = obj_PortBounds,
     .obj_Message = OwnMessage("etcd Listen Peer Port value is out of range."),
     .obj_Port = {.p_Label = "[etcd Peer Listen]", .i_DuplicateAt = 12,
                  .i_BindAt = 6, .bl_Loopback = true,
                  .p_Suffix = " << etcd Peer Listen Port >>"}},

    // ---- In map_Settings only: the parts of SyslogDbServerAddr that the MariaDB page edits.
    {.str_Key = "SyslogDbHost"},
    {.str_Key = "SyslogDbPort"},

    // ---- Read by the server alone: the upgrade adds them, nothing else touches them. The
    // spacing of each line is the server's own ("SFlowUDPSize =1500").
    {.str_Key = "RunAsService", .i_UpgradeAt = 0, .str_UpgradeLine = "RunAsService = true"},
    {.str_Key = "WindowsFilewallRules",
     .i_UpgradeAt = 1, .str_UpgradeLine = "WindowsFilewallRules = false"},
    {.str_Key = "ZelmornFlowCollectorVerbose",
     .i_UpgradeAt = 9, .str_UpgradeLine = "ZelmornFlowCollectorVerbose = false"},
    {.str_Key = "ZelmornFlowCollectorLogType",
     .i_UpgradeAt = 10, .str_UpgradeLine = "ZelmornFlowCollectorLogType = rpc"},
    {.str_Key = "SFlowUDPSize", .i_UpgradeAt = 13, .str_UpgradeLine = "SFlowUDPSize =1500"},
    {.str_Key = "SFlowWorkers", .i_UpgradeAt = 14, .str_UpgradeLine = "SFlowWorkers =200"},
    {.str_Key = "SFlowTopic", .i_UpgradeAt = 15, .str_UpgradeLine = "SFlowTopic = vflow.sflow"},
    {.str_Key = "SFlowTypeFilter",
     .i_UpgradeAt = 16, .str_UpgradeLine = "SFlowTypeFilter = counter&flow"},
    {.str_Key = "IPFIXRPCEnabled", .i_UpgradeAt = 20, .str_UpgradeLine = "IPFIXRPCEnabled = false"},
    {.str_Key = "IPFIXUDPSize", .i_UpgradeAt = 22, .str_UpgradeLine = "IPFIXUDPSize = 1500"},
    {.str_Key = "IPFIXWorkers", .i_UpgradeAt = 23, .str_UpgradeLine = "IPFIXWorkers = 200"},
    {.str_Key = "IPFIXTopic", .i_UpgradeAt = 24, .str_UpgradeLine = "IPFIXTopic = vflow.ipfix"},
    {.str_Key = "IPFIXTplCacheFile",
     .i_UpgradeAt = 25, .str_UpgradeLine = "IPFIXTplCacheFile = vflow.templates"},
    {.str_Key = "IPFIXEncodeDataName",
     .i_UpgradeAt = 28, .str_UpgradeLine = "IPFIXEncodeDataName = false"},
    {.str_Key = "SyslogrpcPort", .i_UpgradeAt = 31, .str_UpgradeLine = "SyslogrpcPort = 26217"},
    {.str_Key = "SyslogWorkers", .i_UpgradeAt = 32, .str_UpgradeLine = "SyslogWorkers = 5"},
    {.str_Key = "CwmpProxyRpcAddr",
     .i_UpgradeAt = 34, .str_UpgradeLine = "CwmpProxyRpcAddr = localhost:26218"},
    {.str_Key = "ProxyListenAddr",
     .i_UpgradeAt = 35, .str_UpgradeLine = "ProxyListenAddr = localhost:9255"},
    {.str_Key = "CwmpWorkerResponseAddr",
     .i_UpgradeAt = 36, .str_UpgradeLine = "CwmpWorkerResponseAddr = localhost:26219"},
    {.str_Key = "CwmpWorkerTr069Addr",
     .i_UpgradeAt = 37, .str_UpgradeLine = "CwmpWorkerTr069Addr = localhost:27000"},
    {.str_Key = "CwmpWorkerRpcAddr",
     .i_UpgradeAt = 38, .str_UpgradeLine = "CwmpWorkerRpcAddr = localhost:28000"},
    {.str_Key = "CwmpWorkersNumber", .i_UpgradeAt = 39, .str_UpgradeLine = "CwmpWorkersNumber = 1"},
};
// clang-format on

namespace registry_detail {

// How many rows a list holds: those with a place in it.
template <typename F>
consteval size_t Count(F fn_At) {
    size_t n = 0;
    for (const SettingRow& obj_Row : a_SettingRows) {
        n += fn_At(obj_Row) >= 0 ? 1 : 0;
    }
    return n;
}

// The rows of a list at their places; N is Count of the same list, so places that run from 0
// without a repeat also run without a gap.
template <size_t N, typename F>
consteval std::array<const SettingRow*, N> Listed(F fn_At) {
    std::array<const SettingRow*, N> a_List{};
    for (const SettingRow& obj_Row : a_SettingRows) {
        int i_At = fn_At(obj_Row);
        if (i_At < 0) {
            continue;
        }
        if (static_cast<size_t>(i_At) >= N || a_List[static_cast<size_t>(i_At)] != nullptr) {
            throw "a list's places must run from 0 without a gap or a repeat";
        }
        a_List[static_cast<size_t>(i_At)] = &obj_Row;
    }
    return a_List;
}

template <typename F>
consteval auto List(F fn_At) {
    return Listed<Count(F{})>(fn_At);
}

// The place of r among the rows that fn_In takes, in the table's order; i_Unlisted when it is
// not one of them.
template <typename F>
constexpr int PlaceAmong(const SettingRow& r, F fn_In) {
    if (!fn_In(r)) {
        return i_Unlisted;
    }
    int i_At = 0;
    for (const SettingRow& obj_Row : a_SettingRows) {
        if (&obj_Row == &r) {
            break;
        }
        i_At += fn_In(obj_Row) ? 1 : 0;
    }
    return i_At;
}

// Whether a row declares str_Key.
constexpr bool IsDeclared(std::string_view str_Key) {
    for (size_t i = 0; i < std::size(a_SettingRows); ++i) {
        if (a_SettingRows[i].str_Key == str_Key) {
            return true;
        }
    }
    return false;
}

// What every row must hold for the parts that read it: a unique key, an upgrade line that
// begins with its key, a label on every compared port, a loaded key wherever the map is read.
consteval bool RowsHold() {
    for (const SettingRow& obj_Row : a_SettingRows) {
        for (const SettingRow& obj_Other : a_SettingRows) {
            if (&obj_Other != &obj_Row && obj_Other.str_Key == obj_Row.str_Key) {
                return false;
            }
        }
        if ((obj_Row.i_UpgradeAt >= 0) != obj_Row.str_UpgradeLine.starts_with(obj_Row.str_Key)) {
            return false;
        }
        if (obj_Row.obj_Bounds.has_value() != (obj_Row.obj_Message.p_Key != nullptr)) {
            return false;
        }
        const ServicePort& obj_Port = obj_Row.obj_Port;
        for (size_t i = 0; i < obj_Port.a_When.size(); ++i) {
            if (!obj_Port.a_When[i].empty() && !IsDeclared(obj_Port.a_When[i])) {
                return false;  // a switch of a bind test that no row declares
            }
        }
        if ((obj_Port.i_DuplicateAt >= 0) != (obj_Port.p_Label != nullptr)) {
            return false;
        }
        bool bl_Used = obj_Row.i_WriteAt != i_Unlisted || obj_Row.e_Codec != SettingCodec::Plain ||
                       obj_Port.i_BindAt >= 0;
        if (bl_Used && !obj_Row.bl_Loaded) {
            return false;
        }
    }
    return true;
}

}  // namespace registry_detail

static_assert(registry_detail::RowsHold(), "a row of a_SettingRows contradicts itself");

// The name of a setting that a row declares. It is made at compile time only, from a literal
// ("HttpPort"), and a name that no row declares fails the build: a misspelled key in a page's
// row, in a check or anywhere in the code never reaches a running console. Default-made, it is
// no key (an optional one, such as a switch's other switch, that is not there).
class SettingKey {
  public:
    constexpr SettingKey() = default;
    consteval SettingKey(const char* p_Name)
        : str_Name(p_Name) {  // NOLINT: a literal turns into one
        if (!registry_detail::IsDeclared(str_Name)) {
            throw "no row of a_SettingRows declares this key";
        }
    }
    constexpr std::string_view View() const { return str_Name; }
    constexpr operator std::string_view() const { return str_Name; }  // NOLINT
    operator std::string() const { return std::string(str_Name); }    // NOLINT
    constexpr bool IsSet() const { return !str_Name.empty(); }
    constexpr bool operator==(const SettingKey&) const = default;

  private:
    std::string_view str_Name;
};

// A key named in code: Key("OutboundIP").
consteval SettingKey Key(const char* p_Name) {
    return SettingKey(p_Name);
}

// The key whose value is a secret (the database password): found by its row's mark, not named.
consteval SettingKey SecretKey() {
    // By position, not by pointer: a sanitizer's build takes no pointer comparison here.
    std::size_t i_Secret = std::size(a_SettingRows);
    for (std::size_t i = 0; i < std::size(a_SettingRows); ++i) {
        if (a_SettingRows[i].bl_Secret) {
            if (i_Secret != std::size(a_SettingRows)) {
                throw "more than one row is a secret";
            }
            i_Secret = i;
        }
    }
    if (i_Secret == std::size(a_SettingRows)) {
        throw "no row is a secret";
    }
    // Its name, as a literal the table holds.
    return SettingKey(a_SettingRows[i_Secret].str_Key.data());
}

// ---- The ordered lists, as views over the rows.

// The upgrade's entries, in the order that decides which entry a line marks and the order of
// the inserted block.
inline constexpr auto a_UpgradeRows =
    registry_detail::List([](const SettingRow& r) { return r.i_UpgradeAt; });

// The keys GetSettings loads, in the table's order.
inline constexpr auto a_LoadedRows = registry_detail::List([](const SettingRow& r) {
    return registry_detail::PlaceAmong(r, [](const SettingRow& o) { return o.bl_Loaded; });
});

// The keys the writer rewrites by "KEY.*", in the order that matters, after those of
// a_WrittenFirstRows.
inline constexpr auto a_WriterKeys = [] {
    constexpr auto a_Rows = registry_detail::List([](const SettingRow& r) { return r.i_WriteAt; });
    std::array<std::string_view, a_Rows.size()> a_Keys{};
    for (size_t i = 0; i < a_Rows.size(); ++i) {
        a_Keys[i] = a_Rows[i]->str_Key;
    }
    return a_Keys;
}();

// The keys written before a_WriterKeys, each by a pattern of its own.
inline constexpr auto a_WrittenFirstRows = registry_detail::List([](const SettingRow& r) {
    return registry_detail::PlaceAmong(
        r, [](const SettingRow& o) { return o.i_WriteAt == i_WrittenFirst; });
});

// The ports compared for duplicates, in the order that decides which pair is reported.
inline constexpr auto a_DuplicateRows =
    registry_detail::List([](const SettingRow& r) { return r.obj_Port.i_DuplicateAt; });

// The commit's bind tests, in their order.
inline constexpr auto a_BindRows =
    registry_detail::List([](const SettingRow& r) { return r.obj_Port.i_BindAt; });

// ---- Lookups.

// The row of str_Key; null for a key the console does not know.
const SettingRow* FindSetting(std::string_view str_Key);

// The bounds a page tests str_Key's text against; none: taken as it is.
std::optional<Bounds> BoundsOf(std::string_view str_Key);
// The message shown when those bounds refuse a text; none without bounds.
Phrase RangeMessageOf(std::string_view str_Key);

// Whether GetSettings loads str_Key into map_Settings.
bool IsLoadedKey(std::string_view str_Key);

// Whether str_Key's value is a secret (a password): never shown, never logged.
bool IsSecretSetting(std::string_view str_Key);

// ---- Display and file forms.
//
// map_Settings holds a few values in the form the setup pages show, and conf/app.conf in the
// server's form. Each key's row names its codec; these functions are the only places that
// convert. An absent key reads as the empty text.

using SettingsMap = std::unordered_map<std::string, std::string>;

// Whether this port is bind-tested with these settings (its service is on): always for a port
// without switches, otherwise while one of its switches is exactly "true".
bool BindTestApplies(const ServicePort& obj_Port, const SettingsMap& map_Values);

// str_Key's value in map_Values; the empty text when absent.
std::string ValueIn(const SettingsMap& map_Values, std::string_view str_Key);

// The display form of the any-address "0.0.0.0".
inline constexpr std::string_view str_AllAddresses = "0.0.0.0 (all)";

// The map-only keys that SyslogDbServerAddr splits into: host, then port.
inline constexpr std::array<std::string_view, 2> a_DbAddressParts{"SyslogDbHost", "SyslogDbPort"};

// The map entries that a value of str_Key in the file gives, in display form; nullopt: the file
// lacks the key. Usually just the key with its value; but
//   OutboundIP      "0.0.0.0" gives str_AllAddresses, any other text itself;
//   NsqServer       a text with ':' gives the piece between the first and the second ':';
//   HTTPSCertFile,  the text without the double quotes at either end (inner ones stay); also
//   HTTPSKeyFile    the empty text when the file lacks the key;
//   SyslogDbServerAddr  itself, and SyslogDbHost and SyslogDbPort when it splits at ':' into
//                   exactly two pieces.
// A value already in display form gives itself again.
std::vector<std::pair<std::string, std::string>> DisplayForms(
    std::string_view str_Key, const std::optional<std::string>& str_FileValue);

// Brings str_Key of map_Values from its file form into its display form, in place.
void ToDisplayForm(std::string_view str_Key, SettingsMap& map_Values);

// The text the file gets for str_Key from map_Values in display form: OutboundIP exactly
// str_AllAddresses gives "0.0.0.0"; NsqServer gives "localhost:" and the port; every other key
// its map text as it stands (SyslogDbServerAddr was composed by JoinHostAndPort when its parts
// were stored).
std::string FileForm(std::string_view str_Key, const SettingsMap& map_Values);

// Puts str_Key of map_Values into its file form, in place; an absent key, or one whose two
// forms are the same text, is left as it is. Not for a key already in file form: NsqServer
// would get a second "localhost:".
void ToFileForm(std::string_view str_Key, SettingsMap& map_Values);

// SyslogDbServerAddr from its two parts: host, ':', port.
std::string JoinHostAndPort(std::string_view str_Host, std::string_view str_Port);
