/*
 * Builds the table of server instances and the texts of its cells. DiscoveryTable makes it from a
 * discovery view, DirectTable from the local port alone; in both, a row's i_Target is an index
 * into sli_Targets, so the order of the targets must stay as it was filled. RowStatus and TookText
 * then combine a row with the answer of its check, which is null until there is one, and
 * FitColumns cuts or pads a text to a column's width.
 */
#include "program/Instances.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <set>

#include "program/CommandLine.h"
#include "rpc/ClientConn.h"
#include "services/Catalogue.h"
#include "tui/Text.h"
#include "tui/Utf8.h"

namespace {

// The addresses of this host as texts: its interfaces', the loopback ones and its name.
std::set<std::string> ThisHostNames() {
    std::set<std::string> set_Names = {"127.0.0.1", "::1", "localhost", "0.0.0.0", "::"};
    // One byte more than the longest name, zeroed and never offered to gethostname, keeps the text
    // terminated even if the name is cut.
    char a_Name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(a_Name, sizeof a_Name - 1) == 0 && a_Name[0] != '\0') {
        set_Names.insert(a_Name);
    }
    ifaddrs* p_List = nullptr;
    if (::getifaddrs(&p_List) == 0) {
        for (ifaddrs* p = p_List; p != nullptr; p = p->ifa_next) {
            // An interface without an address has a null ifa_addr, which must be passed over
            // before its family is read.
            if (p->ifa_addr == nullptr) {
                continue;
            }
            char a_Text[INET6_ADDRSTRLEN] = {};
            const void* p_Raw = nullptr;
            if (p->ifa_addr->sa_family == AF_INET) {
                p_Raw = &reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr;
            } else if (p->ifa_addr->sa_family == AF_INET6) {
                p_Raw = &reinterpret_cast<const sockaddr_in6*>(p->ifa_addr)->sin6_addr;
            }
            // p_Raw stays null for families other than IPv4 and IPv6, such as link-layer entries,
            // which add no name.
            if (p_Raw != nullptr &&
                ::inet_ntop(p->ifa_addr->sa_family, p_Raw, a_Text, sizeof a_Text) != nullptr) {
                set_Names.insert(a_Text);
            }
        }
        ::freeifaddrs(p_List);
    }
    return set_Names;
}

// host and port of "host:port" or "[v6]:port"; false when it is not of that form.
bool SplitHostPort(const std::string& str_Address, std::string& str_Host, std::int64_t& i_Port) {
    // The last colon is the one before the port, so "[::1]:50051" splits into "[::1]" and 50051,
    // and the brackets come off below.
    std::size_t i_Colon = str_Address.rfind(':');
    // Needs one to five digits after the colon: in "h:65535" the colon and port take 6 characters,
    // the most allowed. This also keeps std::stoll from throwing on an empty or overflowing
    // number.
    if (i_Colon == std::string::npos || i_Colon + 1 >= str_Address.size() ||
        str_Address.size() - i_Colon > 6 ||
        str_Address.find_first_not_of("0123456789", i_Colon + 1) != std::string::npos) {
        return false;
    }
    i_Port = std::stoll(str_Address.substr(i_Colon + 1));
    str_Host = str_Address.substr(0, i_Colon);
    if (str_Host.size() >= 2 && str_Host.front() == '[' && str_Host.back() == ']') {
        str_Host = str_Host.substr(1, str_Host.size() - 2);
    }
    return !str_Host.empty();
}

// Compares the host as text with the names of ThisHostNames, without any name lookup; the port
// must match too, so another server on this machine is not taken for the local one.
bool IsThisHost(const std::string& str_Address, std::int64_t i_Port,
                const std::set<std::string>& set_Names) {
    std::string str_Host;
    std::int64_t i_Given = 0;
    return SplitHostPort(str_Address, str_Host, i_Given) && i_Given == i_Port &&
           set_Names.count(str_Host) > 0;
}

// The text goes into str_Skip, which RowStatus passes through fn_Word, so it is also the text to
// be translated.
const char* ProblemText(RegistrationProblem e_Problem) {
    switch (e_Problem) {
        case RegistrationProblem::TooLarge:
            return "larger than 64 KiB";
        case RegistrationProblem::NotJson:
            return "not valid JSON";
        case RegistrationProblem::NotObject:
            return "not a JSON object";
        case RegistrationProblem::NoAddress:
        case RegistrationProblem::None:
            break;
    }
    return "no usable address";
}

}  // namespace

InstanceTable DiscoveryTable(const DiscoveryView& obj_View, std::int64_t i_LrpcPort) {
    InstanceTable obj_Table;
    obj_Table.bl_Discovery = true;
    obj_Table.str_Prefix = EscapeForTerminal(obj_View.str_Prefix);
    // Copied in the view's order, so that a key's i_Address serves unchanged as the row's
    // i_Target.
    for (const RotationAddress& obj_Addr : obj_View.sli_Addresses) {
        obj_Table.sli_Targets.push_back({obj_Addr.str_Address, obj_Addr.p_Channel});
    }
    const std::set<std::string> set_Names = ThisHostNames();
    obj_Table.sli_Rows.reserve(obj_View.sli_Keys.size());
    for (const RegisteredKey& obj_Key : obj_View.sli_Keys) {
        InstanceRow& obj_Row = obj_Table.sli_Rows.emplace_back();
        obj_Row.e_Use = obj_Key.e_Use;
        obj_Row.str_Key = EscapeForTerminal(obj_Key.str_Key);
        obj_Row.str_InstanceId = EscapeForTerminal(obj_Key.str_InstanceId);
        obj_Row.str_Name = EscapeForTerminal(obj_Key.str_Name);
        obj_Row.str_Version = EscapeForTerminal(obj_Key.str_Version);
        obj_Row.str_Address = EscapeForTerminal(obj_Key.str_Address);
        obj_Row.i_Target = obj_Key.i_Address;
        // The dash stays for keys that are skipped or repeat an address; the switch replaces it
        // only for those with a weight to show.
        obj_Row.str_Weight = "-";
        switch (obj_Key.e_Use) {
            case RegisteredKey::Use::Taken:
            case RegisteredKey::Use::KeyGone:
                obj_Row.str_Weight = std::to_string(obj_Key.i_Weight);
                break;
            case RegisteredKey::Use::Skipped:
                obj_Row.str_Skip = ProblemText(obj_Key.e_Problem);
                break;
            case RegisteredKey::Use::SameAddress:
                break;
        }
        // A negative i_Address means no address and must not reach the index below. A row that
        // repeats an address is not marked, so the mark stays with the row that holds it.
        if (obj_Key.i_Address >= 0 && obj_Key.e_Use != RegisteredKey::Use::SameAddress) {
            obj_Row.bl_ThisHost = IsThisHost(
                obj_View.sli_Addresses[static_cast<std::size_t>(obj_Key.i_Address)].str_Address,
                i_LrpcPort, set_Names);
        }
        // A key tells a row apart; an address whose key went, its address.
        obj_Row.str_Id = obj_Key.e_Use == RegisteredKey::Use::KeyGone ? "@" + obj_Key.str_Address
                                                                      : "/" + obj_Key.str_Key;
        obj_Row.str_SameAs = EscapeForTerminal(obj_Key.str_SameAs);
    }
    return obj_Table;
}

// Makes a single row for the loopback address, with target 0 as its only target. That target has
// no channel, and the row is this host by definition, without a look at the interfaces.
InstanceTable DirectTable(std::int64_t i_LrpcPort) {
    InstanceTable obj_Table;
    InstanceRow& obj_Row = obj_Table.sli_Rows.emplace_back();
    obj_Row.str_Id = "direct";
    obj_Row.str_Address = JoinHostPort("127.0.0.1", i_LrpcPort);
    obj_Row.str_Weight = "-";
    obj_Row.i_Target = 0;
    obj_Row.bl_ThisHost = true;
    obj_Table.sli_Targets.push_back({obj_Row.str_Address, nullptr});
    return obj_Table;
}

// The row's own use is decided first, so a skipped row shows its reason whether or not there is an
// answer; only the other rows depend on p_Answer.
std::string RowStatus(const InstanceRow& obj_Row, const RunningAnswer* p_Answer, WordFn fn_Word) {
    if (obj_Row.e_Use == RegisteredKey::Use::Skipped) {
        return Filled(fn_Word("skipped: %s"), {fn_Word(obj_Row.str_Skip)});
    }
    if (obj_Row.e_Use == RegisteredKey::Use::SameAddress) {
        return Filled(fn_Word("skipped: %s"),
                      {Filled(fn_Word("same address as %s"), {obj_Row.str_SameAs})});
    }
    if (p_Answer == nullptr) {
        return fn_Word("not checked yet");
    }
    if (p_Answer->bl_Answered) {
        return fn_Word("answered");
    }
    // The console's own reasons translate; a transport's or a server's text stays as it came.
    return Filled(fn_Word("not answering: %s"), {fn_Word(EscapeForTerminal(p_Answer->str_Reason))});
}

// The time is shown for a failed check as well, since only the presence of an answer counts here.
std::string TookText(const RunningAnswer* p_Answer) {
    if (p_Answer == nullptr) {
        return "-";
    }
    return std::to_string(p_Answer->obj_Took.count()) + " ms";
}

std::string FitColumns(const std::string& str_Text, int i_Width) {
    if (i_Width <= 0) {
        return {};
    }
    // A text that fits is padded by display columns, not bytes: one of 4 columns in a width of 10
    // gets 6 spaces.
    if (tui::TextWidthUpTo(str_Text, i_Width) <= i_Width) {
        return str_Text +
               std::string(static_cast<std::size_t>(i_Width - tui::TextWidth(str_Text)), ' ');
    }
    // Three columns are kept for the dots: a width of 10 leaves 7 for the text. Cutting decoded
    // characters keeps a UTF-8 sequence from being split.
    std::u32string str_Fit = tui::FitWidth(tui::DecodeUtf8(str_Text), std::max(0, i_Width - 3));
    std::string str_Out = tui::EncodeUtf8(str_Fit) + "...";
    // The cut text can end a column short where a double-width character did not fit, and a space
    // fills the gap. The lower bound of 0 keeps a negative difference from becoming a huge size_t.
    return str_Out +
           std::string(static_cast<std::size_t>(std::max(0, i_Width - tui::TextWidth(str_Out))),
                       ' ');
}
