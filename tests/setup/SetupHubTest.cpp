// The setup hub and the outbound IP picker on the headless screen, and how every page lines
// up with the demo's Traditional Chinese texts.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <sstream>

#include "setup/OrvantaSetup.h"
#include "setup/OutboundIp.h"
#include "setup/Pages.h"
#include "setup/SetupTestSupport.h"
#include "support/Process.h"
#include "tui/Text.h"

using namespace setuptest;

namespace {

// Drives the setup hub and the outbound IP picker by keys and clicks and compares what is shown,
// stored and logged with fixed expectations. The hub and its pages meet in map_Settings: a test
// fills the map first and then opens a hub, whose address field must show what the map holds. The
// picker's choices are checked from a made-up interface list, against the system's own tool, and
// through the dialog with its effect on map, field and log. The last test loads a translated
// catalogue and measures the windows widget by widget and row by row.
class SetupHubTest : public SetupUiTest {
  protected:
    std::shared_ptr<OrvantaSetup> OpenHub() {
        auto p_Hub = std::make_shared<OrvantaSetup>(p_OrvantaMan->bl_NetFlowFunction);
        p_Hub->CreateView();
        return p_Hub;
    }
    // Compares addresses only and never reads through p_Window, so it can be asked about a window
    // that has been closed.
    bool IsOpen(const tui::Window* p_Window) {
        auto sli_Windows = ui.App().Windows();
        return std::find(sli_Windows.begin(), sli_Windows.end(), p_Window) != sli_Windows.end();
    }
};

// The page titles, in the order of the hub's buttons.
const char* const a_PageTitles[] = {" HTTP ",      " HTTPS ",      " InfluxDB ",
                                    " SMNP Trap ", " NSQ & etcd ", " sFlow ",
                                    " Grafana ",   " NetFlow ",    " Syslog "};

}  // namespace

// Runs with the NetFlow flag off and then on; apart from the NetFlow button, the layout must be
// the same in both rounds.
TEST_F(SetupHubTest, LayoutAndTheNetFlowButton) {
    const char* a_Keys[] = {"HTTP",  "HTTPS",   "InfluxDB", "SNMP Trap", "NSQ & etcd",
                            "sFlow", "Grafana", "NetFlow",  "Syslog"};
    for (bool bl_Marker : {false, true}) {
        SCOPED_TRACE(bl_Marker);
        p_OrvantaMan->bl_NetFlowFunction = bl_Marker;
        map_Settings["OutboundIP"] = "0.0.0.0 (all)";
        auto p_Hub = OpenHub();
        tui::Window* p_View = p_Hub->p_View;
        ASSERT_NE(p_View, nullptr);
        EXPECT_EQ(p_View->GetTitle(), " Setup ");
        EXPECT_TRUE(p_View->IsModal());
        EXPECT_EQ(p_View->RequestedSize(), (tui::Size{30, 10}));
        EXPECT_EQ(p_View->FocusedWidget(), p_Hub->sli_PageButtons[0]);
        ui.Paint();
        EXPECT_EQ(p_View->Area().x, 2);
        EXPECT_EQ(p_View->Area().y, 2);

        // All nine buttons are in the list in both rounds, since a hidden NetFlow button keeps its
        // slot and Syslog stays at index 8. The loop indexes up to 8, so a shorter list has to
        // stop the test.
        ASSERT_EQ(p_Hub->sli_PageButtons.size(), 9u);
        // In integer division i / 3 * 3 is the first button of the column: for i = 7 it gives 6,
        // so NetFlow is held against Grafana.
        for (size_t i = 0; i < 9; ++i) {
            tui::Button* p_Button = p_Hub->sli_PageButtons[i];
            EXPECT_EQ(p_Button->GetText(), a_Keys[i]);
            EXPECT_EQ(p_Button->RequestedSize(), (tui::Size{18, 3}));
            // Three to a column, columns side by side.
            EXPECT_EQ(p_Button->Parent(), p_Hub->sli_PageButtons[i / 3 * 3]->Parent()) << i;
            if (i % 3 > 0 && p_Button->IsVisible()) {
                EXPECT_EQ(p_Button->Area().x, p_Hub->sli_PageButtons[i / 3 * 3]->Area().x);
            }
        }
        EXPECT_EQ(p_Hub->sli_PageButtons[7]->IsVisible(), bl_Marker);
        EXPECT_EQ(ui.Shows("NetFlow"), bl_Marker);
        EXPECT_EQ(p_Hub->p_BtnOK->RequestedSize(), (tui::Size{14, 3}));
        EXPECT_EQ(p_Hub->p_BtnQuit->RequestedSize(), (tui::Size{14, 3}));
        EXPECT_GT(p_Hub->p_BtnOK->Area().x, p_Hub->sli_PageButtons[8]->Area().x);
        EXPECT_EQ(p_Hub->p_BtnOutboundIP->GetText(), "Outbound IP");
        EXPECT_EQ(p_Hub->p_BtnOutboundIP->RequestedSize(), (tui::Size{20, 1}));
        EXPECT_EQ(p_Hub->p_EditOutb0undIP->RequestedSize().w, 37);
        EXPECT_FALSE(p_Hub->p_EditOutb0undIP->IsEnabled());
        EXPECT_EQ(p_Hub->p_EditOutb0undIP->GetText(), "0.0.0.0 (all)");
        EXPECT_TRUE(ui.Shows("0.0.0.0 (all)"));
        CloseDialogs();
    }
}

TEST_F(SetupHubTest, EachButtonOpensItsPageAndQuitKeepsTheMap) {
    // The walk below expects nine pages, so the NetFlow button must be visible to be reached by
    // Tab.
    p_OrvantaMan->bl_NetFlowFunction = true;
    // The Setup button of the main window opens a hub.
    Click(p_OrvantaMan->p_BtnSetup);
    auto* p_Hub = Top<tui::Window>();
    // If the click opened nothing, the main window would still be on top and would get the keys
    // below.
    ASSERT_NE(p_Hub, p_OrvantaMan->p_View);
    EXPECT_EQ(p_Hub->GetTitle(), " Setup ");
    // From HTTP, Tab walks the page buttons in order; Enter opens, Esc closes the page.
    for (const char* p_Title : a_PageTitles) {
        ui.Key(tui::Key::Enter);
        ASSERT_NE(Top<tui::Window>(), p_Hub);
        EXPECT_EQ(Top<tui::Window>()->GetTitle(), p_Title);
        EXPECT_TRUE(Top<tui::Window>()->IsModal());
        ui.Key(tui::Key::Esc);
        EXPECT_EQ(Top<tui::Window>(), p_Hub);
        ui.Key(tui::Key::Tab);
    }

    // A value stored by a page outlives Quit; a new hub shows the map's address.
    map_Settings["OutboundIP"] = "192.0.2.7";
    map_Settings["HttpPort"] = "80";
    // With the other server's switch on, the HTTP page leaves its radio buttons enabled, which the
    // two Tabs further down count on.
    map_Settings["EnableHTTPS"] = "true";
    while (ui.App().ActiveWindow() != p_OrvantaMan->p_View) {
        ui.Key(tui::Key::Esc);
    }
    auto p_Second = OpenHub();
    EXPECT_EQ(p_Second->p_EditOutb0undIP->GetText(), "192.0.2.7");
    ui.Key(tui::Key::Enter);  // HTTP
    auto* p_Page = Top<tui::Window>();
    ASSERT_EQ(p_Page->GetTitle(), " HTTP ");
    ui.Key(tui::Key::End);
    ui.Type("8");
    ui.Key(tui::Key::Enter);  // Enter in the field: nothing
    // The cast gives null as long as the focus is not on a button: Enter in the field must neither
    // press OK nor move on to it.
    auto* p_Ok = dynamic_cast<tui::Button*>(p_Page->FocusedWidget());
    EXPECT_EQ(p_Ok, nullptr);
    // Tab: the radio button, then OK.
    ui.Keys({tui::Key::Tab, tui::Key::Tab, tui::Key::Enter});
    EXPECT_EQ(GetSetting("HttpPort"), "808");
    EXPECT_EQ(Top<tui::Window>(), p_Second->p_View);
    Click(p_Second->p_BtnQuit);
    EXPECT_FALSE(IsOpen(p_Second->p_View));
    EXPECT_EQ(GetSetting("HttpPort"), "808");
    EXPECT_EQ(OpenHub()->p_EditOutb0undIP->GetText(), "192.0.2.7");
}

namespace {

// A fake interface list, in the order a system might give it.
class FakeInterfaces {
  public:
    // Appends one interface entry and links it to the one before. AF_INET and AF_INET6 parse
    // p_Address, AF_UNSPEC leaves the address pointer null, and another family such as AF_PACKET
    // gets its family number alone, so p_Address may be null there.
    void Add(const char* p_Name, int i_Family, const char* p_Address, bool bl_Up = true) {
        auto p_Entry = std::make_unique<Entry>();
        p_Entry->str_Name = p_Name;
        // Points into the entry's own string. That stays put because the entry lives on the heap,
        // and a growing vector moves the unique_ptr but not the entry.
        p_Entry->obj_Ifa.ifa_name = p_Entry->str_Name.data();
        p_Entry->obj_Ifa.ifa_flags = bl_Up ? 1u : 0u;
        if (i_Family == AF_INET) {
            p_Entry->obj_Addr.v4.sin_family = AF_INET;
            ::inet_pton(AF_INET, p_Address, &p_Entry->obj_Addr.v4.sin_addr);
            p_Entry->obj_Ifa.ifa_addr = &p_Entry->obj_Addr.any;
        } else if (i_Family == AF_INET6) {
            p_Entry->obj_Addr.v6.sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, p_Address, &p_Entry->obj_Addr.v6.sin6_addr);
            p_Entry->obj_Ifa.ifa_addr = &p_Entry->obj_Addr.any;
        } else if (i_Family != AF_UNSPEC) {
            p_Entry->obj_Addr.any.sa_family = static_cast<sa_family_t>(i_Family);
            p_Entry->obj_Ifa.ifa_addr = &p_Entry->obj_Addr.any;
        }
        // Must come before the push_back: back() is still the previous entry here, whereas
        // afterwards the new entry would be linked to itself and the list would never end.
        if (!sli_Entries.empty()) {
            sli_Entries.back()->obj_Ifa.ifa_next = &p_Entry->obj_Ifa;
        }
        sli_Entries.push_back(std::move(p_Entry));
    }
    const ifaddrs* List() const { return sli_Entries.empty() ? nullptr : &sli_Entries[0]->obj_Ifa; }

  private:
    struct Entry {
        std::string str_Name;
        // Zeroed, so ifa_next ends the list until another entry is added and ifa_addr is null
        // unless Add sets it.
        ifaddrs obj_Ifa{};
        union {
            sockaddr any;
            sockaddr_in v4;
            sockaddr_in6 v6;
        } obj_Addr{};
    };
    std::vector<std::unique_ptr<Entry>> sli_Entries;
};

}  // namespace

TEST(OutboundIpTest, ChoicesFromAnInterfaceList) {
    FakeInterfaces obj_Fake;
    obj_Fake.Add("lo", AF_PACKET, nullptr);
    obj_Fake.Add("eth0", AF_PACKET, nullptr);
    obj_Fake.Add("lo", AF_INET, "127.0.0.1");
    obj_Fake.Add("eth0", AF_INET, "10.0.0.5");
    obj_Fake.Add("lo", AF_INET, "127.0.1.1");
    obj_Fake.Add("tun0", AF_UNSPEC, nullptr);          // no address at all
    obj_Fake.Add("eth1", AF_INET, "10.0.0.5", false);  // down, and a duplicate
    obj_Fake.Add("eth0", AF_INET6, "fe80::1");
    obj_Fake.Add("lo", AF_INET6, "::1");
    obj_Fake.Add("eth2", AF_INET, "192.168.1.2");
    std::vector<std::string> sli_Ips = LocalIpv4List(obj_Fake.List());
    EXPECT_EQ(sli_Ips,
              (std::vector<std::string>{"10.0.0.5", "127.0.1.1", "10.0.0.5", "192.168.1.2"}));
    EXPECT_TRUE(LocalIpv4List(nullptr).empty());

    struct Case {
        std::vector<std::string> sli_Host;
        const char* p_Current;
        int i_Selected;
    } a_Cases[] = {
        {sli_Ips, "0.0.0.0 (all)", 0},
        {sli_Ips, "10.0.0.5", 1},  // the first of two equal entries
        {sli_Ips, "192.168.1.2", 4},
        {sli_Ips, "10.9.9.9", 4},  // gone from the host: the last entry
        {sli_Ips, "0.0.0.0", 4},   // only the display form matches the first entry
        {sli_Ips, "", 4},
        {{}, "10.0.0.5", 0},  // nothing but the any-address
    };
    // i_Selected counts in the picker's list, which has the any-address in front: four host
    // addresses make five entries, so the first host address is 1 and an unknown one falls to the
    // last index, 4. With no host address the list has one entry and the last index is 0.
    for (const Case& k : a_Cases) {
        SetOutb0undIP obj_Picker(k.sli_Host, k.p_Current);
        std::vector<std::string> sli_Expected{"0.0.0.0 (all)"};
        sli_Expected.insert(sli_Expected.end(), k.sli_Host.begin(), k.sli_Host.end());
        EXPECT_EQ(obj_Picker.sli_IpList, sli_Expected) << k.p_Current;
        EXPECT_EQ(obj_Picker.i_Selected, k.i_Selected) << k.p_Current;
    }
    EXPECT_TRUE(IsIPv4("10.0.0.5"));
    EXPECT_TRUE(IsIPv4("a:b"));
    EXPECT_FALSE(IsIPv4("::1"));
}

TEST(OutboundIpTest, TheHostsOwnAddresses) {
    // What the system's own tool lists, 127.0.0.1 left out.
    testsupport::RunResult r =
        testsupport::RunProcess({"/usr/sbin/ip", "-o", "-4", "addr", "show"});
    ASSERT_EQ(r.i_ExitCode, 0) << r.str_Stderr;
    std::vector<std::string> sli_Expected;
    std::istringstream obj_In(r.str_Stdout);
    for (std::string str_Line; std::getline(obj_In, str_Line);) {
        size_t i = str_Line.find(" inet ");
        ASSERT_NE(i, std::string::npos) << str_Line;
        // The text searched for has six characters, so the address begins at i + 6. With i at 10
        // and the slash at 24, the length is 24 - 10 - 6 = 8, just enough for 10.0.0.5.
        std::string str_Ip = str_Line.substr(i + 6, str_Line.find('/', i) - i - 6);
        if (str_Ip != "127.0.0.1") {
            sli_Expected.push_back(str_Ip);
        }
    }
    std::vector<std::string> sli_Ips = LocalIpv4List();
    std::sort(sli_Ips.begin(), sli_Ips.end());
    std::sort(sli_Expected.begin(), sli_Expected.end());
    EXPECT_EQ(sli_Ips, sli_Expected);
}

TEST_F(SetupHubTest, OutboundIpPickerStoresOnOkOnly) {
    std::vector<std::string> sli_Host = LocalIpv4List();
    map_Settings["OutboundIP"] = "0.0.0.0 (all)";
    auto p_Hub = OpenHub();
    size_t i_Lines = LogLines().size();
    struct Case {
        std::vector<tui::Key> sli_Keys;
        std::string str_Now;  // the map and the field afterwards
        bool bl_Logged;
    };
    // The rounds share one hub and one map, so each starts from what the round before left. The
    // second moves the choice and then leaves by Cancel, which must throw it away.
    std::vector<Case> sli_Cases = {
        {{tui::Key::Esc}, "0.0.0.0 (all)", false},
        {{tui::Key::Down, tui::Key::Tab, tui::Key::Tab, tui::Key::Enter}, "0.0.0.0 (all)", false},
        // The entry already set is stored and logged again.
        {{tui::Key::Enter}, "0.0.0.0 (all)", true},
    };
    if (!sli_Host.empty()) {
        sli_Cases.push_back({{tui::Key::Down, tui::Key::Enter}, sli_Host[0], true});
        // An address the host does not have: the last entry is preselected.
        sli_Cases.push_back({{tui::Key::Enter}, sli_Host.back(), true});
    }
    for (size_t c = 0; c < sli_Cases.size(); ++c) {
        const Case& k = sli_Cases[c];
        SCOPED_TRACE(c);
        // Reached only when the host has an address. The map is changed behind the open hub, and
        // the picker must read it afresh: the last entry is preselected, so Enter alone stores
        // sli_Host.back().
        if (c == 4) {
            map_Settings["OutboundIP"] = "203.0.113.99";
        }
        Click(p_Hub->p_BtnOutboundIP);
        auto* p_Dialog = Top<tui::SelectDialog>();
        ASSERT_NE(p_Dialog, nullptr);
        EXPECT_EQ(p_Dialog->GetTitle(), " Outbound IP ");
        EXPECT_EQ(p_Dialog->OkButton()->GetText(), "OK");
        EXPECT_EQ(p_Dialog->CancelButton()->GetText(), "Cancel");
        ASSERT_EQ(p_Dialog->Group()->Buttons().size(), sli_Host.size() + 1);
        ui.Keys(k.sli_Keys);
        EXPECT_EQ(Top<tui::Window>(), p_Hub->p_View);
        EXPECT_EQ(GetSetting("OutboundIP"), c == 4 && !k.bl_Logged ? "203.0.113.99" : k.str_Now);
        if (c != 4) {
            EXPECT_EQ(p_Hub->p_EditOutb0undIP->GetText(), k.str_Now);
        }
        auto sli_Lines = LogLines();
        EXPECT_EQ(sli_Lines.size(), i_Lines + (k.bl_Logged ? 1 : 0));
        if (k.bl_Logged) {
            EXPECT_EQ(sli_Lines.back(), "Outbound IP-> " + k.str_Now);
        }
        i_Lines = sli_Lines.size();
    }
}

TEST_F(SetupHubTest, WideTranslatedTextFitsOnEveryPage) {
    UseCatalogue("TW", testsupport::ReadFile(testsupport::SourcePath("tools/demo/lang_TW.txt")));
    p_OrvantaMan->bl_NetFlowFunction = true;
    // Type 1 enables the MariaDB button clicked further down, and both servers on keep either
    // page's switch from being locked.
    map_Settings = {{"SyslogDbType", "1"}, {"EnableHTTP", "true"}, {"EnableHTTPS", "true"}};
    // Every label, button and radio button shows its whole text, and every row of the window
    // ends in its right border.
    auto CheckWindow = [&](const char* p_What) {
        SCOPED_TRACE(p_What);
        tui::Window* p_Window = ui.App().ActiveWindow();
        ui.Paint();
        // A work list in place of recursion; a hidden widget is dropped together with its
        // children.
        std::vector<tui::Widget*> sli_Todo{p_Window};
        while (!sli_Todo.empty()) {
            tui::Widget* p = sli_Todo.back();
            sli_Todo.pop_back();
            if (!p->IsVisible()) {
                continue;
            }
            if (auto* p_Frame = dynamic_cast<tui::Frame*>(p)) {
                for (const auto& p_Child : p_Frame->Children()) {
                    sli_Todo.push_back(p_Child.get());
                }
            }
            std::string str_Text;
            // Columns left for the text: a label has its whole width, a button of three rows or
            // more loses 2, a flatter one 4, and a radio button 4. A page button of 18 by 3 and
            // the address button of 20 by 1 thus both leave 16.
            int i_Room = p->Area().w;
            if (auto* p_Label = dynamic_cast<tui::Label*>(p)) {
                str_Text = p_Label->GetText();
            } else if (auto* p_Button = dynamic_cast<tui::Button*>(p)) {
                str_Text = p_Button->GetText(), i_Room -= p->Area().h >= 3 ? 2 : 4;
            } else if (auto* p_Radio = dynamic_cast<tui::RadioButton*>(p)) {
                str_Text = p_Radio->GetText(), i_Room -= 4;
            }
            EXPECT_LE(tui::TextWidth(str_Text), i_Room) << str_Text;
        }
        // The first and last rows are skipped, since the corners are there. A window at x 2, y 2
        // of 30 by 10 is read in column 31 on rows 3 to 10; a wide character counted wrongly would
        // shift the border out of that column.
        tui::Canvas obj_Screen = ui.Screen().Screen();
        const tui::Rect& r = p_Window->Area();
        for (int y = r.y + 1; y < r.y + r.h - 1; ++y) {
            EXPECT_EQ(obj_Screen.At(r.x + r.w - 1, y).ch, U'│')
                << y << ": " << obj_Screen.RowText(y);
        }
    };
    auto p_Hub = OpenHub();
    CheckWindow("hub");
    for (size_t i = 0; i < p_Hub->sli_PageButtons.size(); ++i) {
        Click(p_Hub->sli_PageButtons[i]);
        CheckWindow(a_PageTitles[i]);
        ui.Key(tui::Key::Esc);
    }
    Click(p_Hub->p_BtnOutboundIP);
    CheckWindow("outbound IP");
    ui.Key(tui::Key::Esc);
    auto p_Syslog = std::make_shared<SyslogSetup>();
    p_Syslog->CreateView();
    Click(p_Syslog->p_BtnMariaDbSetip);
    CheckWindow("MariaDB");
    ui.Key(tui::Key::Esc);
    Click(p_Syslog->RowButton(3));
    CheckWindow("database type");
    ui.Key(tui::Key::Esc);
    auto p_Https = std::make_shared<HttpsSetup>();
    p_Https->CreateView();
    // Row 2 holds the certificate file, whose button opens the file dialog.
    Click(p_Https->RowButton(2));
    CheckWindow("file dialog");
}
