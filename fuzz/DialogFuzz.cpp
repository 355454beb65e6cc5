// The edit field and the dialogs driven by any input. A window like the console's main window
// lies beneath; the input opens dialogs above it (a question box, a choice, a file dialog on a
// temporary directory, a page with edit fields) and sends them keys, typed characters, pastes,
// clicks, wheel turns and resizes, handled in batches as the event loop takes them. After each
// batch: nothing crashed, every edit field's cursor lies within its text on a character's start and
// on the screen within the field, the focused field shows the text around its cursor as fully
// as it fits (FieldCheck.h), the screen is clean, and while a modal dialog stayed open
// the window beneath got nothing at all.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FieldCheck.h"
#include "ScreenCheck.h"
#include "tui/App.h"
#include "tui/Dialogs.h"
#include "tui/HeadlessBackend.h"
#include "tui/Utf8.h"

namespace {

using fuzzcheck::Escaped;

// Files whose names hold what names may: wide characters, escape sequences, invalid UTF-8.
const std::string& FileTree() {
    // Never freed, so that the removal at exit still finds it.
    static const std::string* const p_Root = [] {
        // Beside the program rather than in /tmp: going up from here meets small directories
        // only, so the dialog's listings stay cheap.
        std::string str_Template =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "dialog-files-XXXXXX";
        if (::mkdtemp(str_Template.data()) == nullptr) {
            std::abort();
        }
        std::filesystem::path obj_Root(str_Template);
        std::filesystem::create_directories(obj_Root / "sub" / "deeper");
        std::filesystem::create_directories(obj_Root / "\xe4\xb8\xad\xe6\x96\x87 dir");
        for (const char* p_Name : {"server.pem", "server.key", "ca.crt", "notes.txt", ".hidden.pem",
                                   "\xe8\xad\x89\xe6\x9b\xb8.pem", "bad\x1b[31mred.pem",
                                   "\xff\xfe.pem", "sub/inner.pem", "sub/deeper/x.key"}) {
            std::ofstream(obj_Root / p_Name) << "x";
        }
        std::ofstream(obj_Root / std::string(200, 'n').append(".pem")) << "x";
        std::atexit([] { std::filesystem::remove_all(FileTree()); });
        return new std::string(obj_Root.string());
    }();
    return *p_Root;
}

class Input {
  public:
    Input(const std::uint8_t* p_Data, std::size_t i_Size) : p_Data(p_Data), i_Size(i_Size) {}
    bool More() const { return i_Pos < i_Size; }
    std::uint8_t Byte() { return i_Pos < i_Size ? p_Data[i_Pos++] : 0; }
    // A text of up to 31 bytes, its length in its first byte.
    std::string Text() {
        std::size_t n = std::min<std::size_t>(Byte() % 32, i_Size - i_Pos);
        std::string str_Text(reinterpret_cast<const char*>(p_Data) + i_Pos, n);
        i_Pos += n;
        return str_Text;
    }

  private:
    const std::uint8_t* p_Data;
    std::size_t i_Size;
    std::size_t i_Pos = 0;
};

// A dialog as the fuzzer knows it; the close handler marks it, so that it is never touched
// once the toolkit may have freed it.
struct Dialog {
    bool bl_Open = true;
    std::vector<tui::EditField*> sli_Fields;
};

// What the window beneath holds; it must not change while a modal dialog stays open.
struct BaseState {
    int i_Handled = 0;
    std::string str_Field;
    std::size_t i_Cursor = 0;
    int i_Selected = 0;
    int i_Top = 0;
    int i_Radio = 0;
    tui::Widget* p_Focus = nullptr;
    bool operator==(const BaseState&) const = default;
};

struct Base {
    tui::Window* p_Window = nullptr;
    tui::EditField* p_Field = nullptr;
    tui::ListBox* p_List = nullptr;
    tui::RadioGroup* p_Group = nullptr;
    int i_Handled = 0;
    BaseState State() const {
        return {i_Handled,     p_Field->GetText(),  p_Field->CursorIndex(),   p_List->Selected(),
                p_List->Top(), p_Group->Selected(), p_Window->FocusedWidget()};
    }
};

void CheckField(const tui::EditField& obj_Field) {
    const std::string& str_Text = obj_Field.GetText();
    std::size_t i_Cursor = obj_Field.CursorIndex();
    FUZZ_CHECK(i_Cursor <= str_Text.size(),
               "cursor " + std::to_string(i_Cursor) + " past [" + Escaped(str_Text) + "]");
    std::size_t i = 0;
    while (i < i_Cursor) {
        tui::DecodeUtf8(str_Text, i);
    }
    FUZZ_CHECK(i == i_Cursor, "cursor " + std::to_string(i_Cursor) + " inside a character of [" +
                                  Escaped(str_Text) + "]");
}

class Session {
  public:
    Session(int i_Width, int i_Height) {
        auto p_Backend = std::make_unique<tui::HeadlessBackend>(i_Width, i_Height);
        p_Screen = p_Backend.get();
        p_App = std::make_unique<tui::App>(std::move(p_Backend));
        std::string str_Error;
        bl_Up = p_App->Init(str_Error);
    }
    bool IsUp() const { return bl_Up; }

    void OpenBase() {
        auto p_Window = std::make_unique<tui::Window>(0, 0, 0, 0, " Orvanta Management ");
        p_Window->SetCloseOnEsc(false);
        tui::Frame* p_Row = p_Window->Add<tui::Frame>(tui::Pack::Horizontal);
        for (const char* p_Text : {"Start", "Stop", "Setup"}) {
            p_Row->Add<tui::Button>(p_Text, 10, 3)->SetOnPress([this] { ++obj_Base.i_Handled; });
        }
        obj_Base.p_Field = p_Window->Add<tui::EditField>("8080", 10);
        obj_Base.p_Field->SetOnChange([this] { ++obj_Base.i_Handled; });
        obj_Base.p_Field->SetOnEnter([this] { ++obj_Base.i_Handled; });
        obj_Base.p_Group = p_Window->AddRadioGroup();
        for (const char* p_Text : {"Enable", "Disable"}) {
            auto* p_Radio = p_Window->Add<tui::RadioButton>(p_Text);
            obj_Base.p_Group->Add(p_Radio);
        }
        obj_Base.p_Group->Select(0);
        obj_Base.p_Group->SetOnChange([this] { ++obj_Base.i_Handled; });
        obj_Base.p_List = p_Window->Add<tui::ListBox>(0, 4);
        for (int i = 0; i < 12; ++i) {
            obj_Base.p_List->AddLine("log line " + std::to_string(i));
        }
        obj_Base.p_List->SetOnActivate([this] { ++obj_Base.i_Handled; });
        obj_Base.p_Window = p_App->Open(std::move(p_Window));
    }

    void OpenDialog(Input& obj_In) {
        if (OpenCount() >= 4) {
            return;
        }
        auto p_Dialog = std::make_shared<Dialog>();
        tui::Window* p_Window = nullptr;
        std::uint8_t i_Kind = obj_In.Byte();
        std::string str_Title = obj_In.Text();
        switch (i_Kind % 4) {
            case 0: {
                std::vector<std::string> sli_Buttons{"OK"};
                for (int n = obj_In.Byte() % 3; n > 0; --n) {
                    sli_Buttons.push_back(obj_In.Text());
                }
                std::string str_Message = obj_In.Text() + obj_In.Text() + obj_In.Text();
                p_Window = tui::OpenConfirmDialog(str_Title, str_Message, sli_Buttons,
                                                  obj_In.Byte() % 4 - 1);
                break;
            }
            case 1: {
                std::vector<std::string> sli_Items;
                for (int n = obj_In.Byte() % 6; n > 0; --n) {
                    sli_Items.push_back(obj_In.Text());
                }
                int i_Count = static_cast<int>(sli_Items.size());
                auto p_Select = std::make_unique<tui::SelectDialog>(
                    str_Title, sli_Items, obj_In.Byte() % 8 - 1, "Select", "Cancel");
                p_Select->AddCloseHandler([i_Count](tui::Window& obj_W) {
                    auto& obj_S = static_cast<tui::SelectDialog&>(obj_W);
                    FUZZ_CHECK(obj_S.Value() >= -1 && obj_S.Value() < i_Count,
                               "choice " + std::to_string(obj_S.Value()));
                });
                p_Window = p_App->Open(std::move(p_Select));
                break;
            }
            case 2: {
                tui::FileDialogOptions obj_Options;
                obj_Options.str_Title = str_Title;
                std::uint8_t i_Flags = obj_In.Byte();
                obj_Options.str_Mask = (i_Flags & 1) ? "*.pem;*.crt" : "*";
                obj_Options.bl_DirsSelectable = (i_Flags & 2) != 0;
                obj_Options.bl_MustExist = (i_Flags & 4) == 0;
                obj_Options.str_StartDir = (i_Flags & 8) ? FileTree() + "/sub" : FileTree();
                bool bl_MustExist = obj_Options.bl_MustExist;
                auto p_File = std::make_unique<tui::FileDialog>(obj_Options);
                p_Dialog->sli_Fields.push_back(p_File->NameField());
                p_File->AddCloseHandler([bl_MustExist](tui::Window& obj_W) {
                    auto& obj_F = static_cast<tui::FileDialog&>(obj_W);
                    if (obj_F.IsChosen()) {
                        FUZZ_CHECK(!obj_F.Path().empty() && obj_F.Path()[0] == '/',
                                   "chosen path [" + Escaped(obj_F.Path()) + "]");
                        std::error_code obj_Ec;
                        FUZZ_CHECK(!bl_MustExist || std::filesystem::exists(obj_F.Path(), obj_Ec),
                                   "chose a missing file [" + Escaped(obj_F.Path()) + "]");
                    }
                });
                p_Window = p_App->Open(std::move(p_File));
                break;
            }
            default: {
                // A setup page: fields, one for a password, a choice and OK / Cancel.
                auto p_Page = std::make_unique<tui::Window>(0, 0, 0, 0, str_Title);
                p_Page->SetModal(true);
                p_Page->SetCentred();
                tui::EditField* p_Port = p_Page->Add<tui::EditField>(obj_In.Text(), 8);
                p_Port->SetMaxLength(obj_In.Byte() % 8);
                tui::EditField* p_Pass = p_Page->Add<tui::EditField>(obj_In.Text(), 12);
                p_Pass->SetPassword(true);
                tui::RadioGroup* p_Group = p_Page->AddRadioGroup();
                for (const char* p_Text : {"Internal", "MariaDB"}) {
                    p_Group->Add(p_Page->Add<tui::RadioButton>(p_Text));
                }
                p_Pass->SetEnabled((obj_In.Byte() & 1) == 0);
                tui::Frame* p_Row = p_Page->Add<tui::Frame>(tui::Pack::Horizontal);
                tui::Window* p_Raw = p_Page.get();
                p_Row->Add<tui::Button>("OK")->SetOnPress([p_Raw] { p_Raw->Close(1); });
                p_Row->Add<tui::Button>("Cancel")->SetOnPress([p_Raw] { p_Raw->Close(2); });
                p_Dialog->sli_Fields = {p_Port, p_Pass};
                p_Window = p_App->Open(std::move(p_Page));
                break;
            }
        }
        if (p_Window == nullptr) {
            return;
        }
        p_Window->AddCloseHandler([p_Dialog](tui::Window&) { p_Dialog->bl_Open = false; });
        sli_Dialogs.push_back(p_Dialog);
    }

    // Queues one event; false when the byte asked for a dialog instead.
    bool Queue(Input& obj_In, std::uint8_t i_Op) {
        static const char32_t a_Chars[] = {U'中',  U'é',  0x0301, 0x202E, 0x1F600, 0xFFFD,
                                           0x00AD, U'\t', 0x1B,   U'_',   0x3000};
        if (i_Op % 8 != 7) {
            bl_PasteOnly = false;
        }
        switch (i_Op % 8) {
            case 0:
            case 1: {
                // Every key but None and Char, which are no keys of their own.
                constexpr int i_First = static_cast<int>(tui::Key::Enter);
                constexpr int i_Keys = static_cast<int>(tui::Key::F12) - i_First + 1;
                int i_Key = i_First + obj_In.Byte() % i_Keys;
                p_Screen->Inject(tui::Event::MakeKey(static_cast<tui::Key>(i_Key)));
                return true;
            }
            case 2:
                p_Screen->Inject(tui::Event::MakeChar(0x20 + obj_In.Byte() % 95));
                return true;
            case 3: {
                std::uint8_t b = obj_In.Byte();
                char32_t c = (b & 0x80)
                                 ? a_Chars[b % std::size(a_Chars)]
                                 : ((b << 16) | (obj_In.Byte() << 8) | obj_In.Byte()) % 0x110000;
                p_Screen->Inject(tui::Event::MakeChar(c));
                return true;
            }
            case 4:
            case 5: {
                tui::Size s = p_Screen->ScreenSize();
                int x = obj_In.Byte() % (s.w + 2) - 1;
                int y = obj_In.Byte() % (s.h + 2) - 1;
                p_Screen->Inject(i_Op % 8 == 4 ? tui::Event::MakeClick(x, y)
                                               : tui::Event::MakeWheel(obj_In.Byte() & 1, x, y));
                return true;
            }
            case 6:
                p_Screen->SetSize(obj_In.Byte() % 61, obj_In.Byte() % 25);
                return true;
            default:
                if (i_Op & 0x40) {
                    // A paste as the terminal sends it, whatever it holds.
                    std::string str_Text = obj_In.Text();
                    bl_PasteOnly = bl_PasteOnly && str_Text.find("\x1b[201~") == std::string::npos;
                    p_Screen->InjectBytes("\x1b[200~" + str_Text + "\x1b[201~");
                    return true;
                }
                return false;
        }
    }

    // Lets the loop take what is queued, then checks everything.
    void Flush() {
        int i_OpenBefore = OpenCount();
        BaseState obj_Before = obj_Base.State();
        p_App->ProcessPending();
        // A paste is text: it closes nothing and presses nothing.
        FUZZ_CHECK(!bl_PasteOnly || OpenCount() == i_OpenBefore,
                   std::string("a paste closed a dialog"));
        bl_PasteOnly = true;
        if (i_OpenBefore > 0 && OpenCount() == i_OpenBefore) {
            // No dialog closed in this batch (events only close them), so nothing of it may
            // have reached the window beneath.
            FUZZ_CHECK(obj_Base.State() == obj_Before, std::string("input reached the window "
                                                                   "beneath a modal dialog"));
        }
        std::erase_if(sli_Dialogs, [](const auto& p) { return !p->bl_Open; });
        CheckAll();
    }

    void Paint() {
        p_App->Paint(true);
        CheckAll();
    }

  private:
    int OpenCount() const {
        int n = 0;
        for (const auto& p : sli_Dialogs) {
            n += p->bl_Open ? 1 : 0;
        }
        return n;
    }
    void CheckAll() {
        CheckField(*obj_Base.p_Field);
        for (const auto& p : sli_Dialogs) {
            for (const tui::EditField* p_Field : p->sli_Fields) {
                CheckField(*p_Field);
            }
        }
        std::optional<tui::Point> obj_Cursor = p_Screen->Cursor();
        screencheck::CheckScreen(p_Screen->Screen(), obj_Cursor);
        tui::Window* p_Top = p_App->ActiveWindow();
        auto* p_Field = p_Top ? dynamic_cast<tui::EditField*>(p_Top->FocusedWidget()) : nullptr;
        if (obj_Cursor && p_Field != nullptr && !p_Field->Area().Empty()) {
            FUZZ_CHECK(p_Field->Area().Contains(obj_Cursor->x, obj_Cursor->y),
                       "cursor at " + std::to_string(obj_Cursor->x) + "," +
                           std::to_string(obj_Cursor->y) + " outside its field");
        }
        // The focused field shows what it holds, when nothing cuts it off.
        if (p_Field != nullptr && p_Top->Area().Inset(1, 1).Covers(p_Field->Area())) {
            std::string str_Wrong = fieldcheck::CheckFieldView(*p_Field, p_Screen->Screen());
            FUZZ_CHECK(str_Wrong.empty(), str_Wrong);
        }
    }

    tui::HeadlessBackend* p_Screen = nullptr;
    std::unique_ptr<tui::App> p_App;
    bool bl_Up = false;
    Base obj_Base;
    std::vector<std::shared_ptr<Dialog>> sli_Dialogs;
    bool bl_PasteOnly = true;  // what was queued since the last batch is pastes alone
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* p_Data, std::size_t i_Size) {
    Input obj_In(p_Data, i_Size);
    Session obj_Session(obj_In.Byte() % 61, obj_In.Byte() % 25);
    if (!obj_Session.IsUp()) {
        return 0;
    }
    obj_Session.OpenBase();
    obj_Session.OpenDialog(obj_In);
    obj_Session.Paint();
    // At most 64 events: the properties hold after every batch, and longer runs cost more
    // than they find.
    for (int i_Event = 0; i_Event < 64 && obj_In.More(); ++i_Event) {
        std::uint8_t i_Op = obj_In.Byte();
        if (!obj_Session.Queue(obj_In, i_Op)) {
            obj_Session.Flush();
            obj_Session.OpenDialog(obj_In);
            obj_Session.Paint();
        } else if (i_Op & 0x80) {
            obj_Session.Flush();
        }
    }
    obj_Session.Flush();
    return 0;
}
