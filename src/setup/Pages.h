#pragma once
// The setup pages that the hub opens, each a table for the page engine (SetupPage.h). Every
// settings key that a row or a hook names is a SettingKey: a name that the registry does not
// declare fails the build.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "setup/SetupPage.h"
#include "tui/Dialogs.h"

// A page as the hub offers it: the column of its button, the button's catalogue key, how it
// opens, and whether it is shown only with the NetFlow marker file.
struct HubPage {
    int i_Column;
    const char* p_Key;
    void (*fn_Open)();
    bool bl_NetFlowOnly;
};

// The hub's pages, in the order of its buttons: the one list of them.
std::span<const HubPage> HubPages();

// Time-series database ports.
struct InfluxDB_Setup : SetupPage {
    InfluxDB_Setup();
};

// Grafana's HTTP and HTTPS ports.
struct GrafanaSetup : SetupPage {
    GrafanaSetup();
};

// The message queue port (the port part of NsqServer) and the etcd ports.
struct NSQ_Setup : SetupPage {
    NSQ_Setup();
};

// The SNMP trap receiver's port and switch (the server's keys spell it SMNP).
struct SMNP_TrapSetup : SetupPage {
    SMNP_TrapSetup();
};

// The sFlow collector. A sampling rate other than the one loaded at start-up passes only after
// the operator confirms it (the rate's row asks).
struct sFlowSetup : SetupPage {
    sFlowSetup();
};

// The NetFlow/IPFIX collector.
struct NetFlowSetup : SetupPage {
    NetFlowSetup();
};

// The web server's HTTP side; locked on Enable while HTTPS is off.
struct HttpSetup : SetupPage {
    HttpSetup();
};

// The web server's HTTPS side with its certificate and key files; locked on Enable while HTTP
// is off.
struct HttpsSetup : SetupPage {
    HttpsSetup();
};

// The syslog receiver: port, retention, switch, and the database type with the MariaDB page.
// The type's field and the MariaDB button follow the type picker.
struct SyslogSetup : SetupPage {
    SyslogSetup();
    tui::EditField* p_EditDbType = nullptr;
    tui::Button* p_BtnMariaDbSetip = nullptr;
    // "Database Type": the picker stores the type as soon as it closes with OK.
    void PickDbType();

  protected:
    void Built() override;

  private:
    // The MariaDB button is enabled exactly while the type is "1".
    void FollowDbType();
};

// The external MariaDB database; stored only after a successful connection test, never logged.
struct MariaDbSetup : SetupPage {
    MariaDbSetup();
};

// The database type picker of the Syslog page: "0" internal (SQLite), "1" MariaDB.
struct SetDbType {
    tui::SelectDialog* p_SelDlg = nullptr;
    int i_Selected = 1;
    std::vector<std::string> sli_TypeList;
    void CreateView();
};

// The shown text of a database type: "Internal(SQLite)", "MariaDB(MySQL)", or "" for others.
std::string DbTypeText(const std::string& str_Type);

// The index of the first entry equal to str_Value, else i_Otherwise.
int FindChoice(const std::vector<std::string>& sli_Items, const std::string& str_Value,
               int i_Otherwise);

// Opens the toolkit's select dialog with a translated title, the choices and translated OK
// and Cancel.
tui::SelectDialog* OpenChoice(const std::string& str_Title,
                              const std::vector<std::string>& sli_Items, int i_Selected);

// Runs fn_Chosen with the position of the choice once the dialog closes with OK; Cancel, Esc
// or a position outside the i_Count choices change nothing.
void OnChosen(tui::SelectDialog* p_Dialog, size_t i_Count, std::function<void(size_t)> fn_Chosen);
