#pragma once
// The setting writer: puts new values of the written keys back into the text of conf/app.conf,
// rewriting the lines of those keys only, so that every other byte stays as it was; and proves
// the new text before it may replace the file.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/EditLock.h"
#include "config/SettingsMerge.h"
#include "config/SettingsRegistry.h"
#include "config/TwoFileReplace.h"
#include "config/Wording.h"

// str_Text with the lines of each written key of map_New (WrittenKeys; others are ignored)
// rewritten, key after key in writer order: from the key to the end of the line, replaced by
// "KEY = VALUE". A key stands in a line where its name occurs whole (neither preceded nor
// followed by a letter, a digit or "_") before the line's first "=": in its own line or in a
// comment line, never inside a longer name ("BackupHttpPort", "EnableHTTPS") or in a value.
// Every line where it stands is rewritten, a CR at its end consumed; a key that stands nowhere
// is not added. Values go in literally.
std::string ApplySettingsText(std::string_view str_Text, const SettingsMap& map_New);

// Why a write may not be made: the key (empty: the file as a whole, whose reason names it) and
// the reason, which never holds a value.
struct WriteProblem {
    std::string str_Key;
    Wording obj_Why;
};

// A write of conf/app.conf made ready.
struct SettingsWrite {
    std::string_view str_Read;               // the text it was made from, which the caller keeps
    std::string str_New;                     // the text to write; empty without a change
    std::vector<SettingChange> sli_Changes;  // the keys whose values change, in writer order
    std::vector<WriteProblem> sli_Problems;  // why it may not be written; empty: it may
};

// Makes the write of map_Wanted (raw file values of written keys) into str_Read: the keys whose
// values differ from what str_Read reads (a key it lacks reads as the empty text) have their
// lines rewritten (ApplySettingsText), nothing else. Then the new text is proved with the reader
// the server uses: it must be read whole, each changed key must read back exactly its new value
// and every other key the text holds must read as before; each that does not is a problem, and
// so are a text that cannot be read whole and a value that cannot be stored. obj_Retry ends the
// operator's instructions ("press OK again").
// p_Read: the written values of str_Read (WrittenValues) of a text that has passed the
// whole-file test already, so that neither is made again.
SettingsWrite PrepareSettingsWrite(std::string_view str_Read, const SettingsMap& map_Wanted,
                                   const Wording& obj_Retry = Say("press OK again"),
                                   const SettingsMap* p_Read = nullptr);

// Why a key has no value in str_Text: no line of it that is read (only a comment, when one
// names it so), and what to add; p_Retry ends the instructions ("press OK again"), none: a
// check's.
Wording NoLineWording(std::string_view str_Text, std::string_view str_Key, const Wording* p_Retry);

// The problems in one English text, each as FaultLine words it ("KEY: reason", or the reason
// alone for the file), one after the other.
std::string ProblemsText(const std::vector<WriteProblem>& sli_Problems);

// Under a held edit lock of conf/app.conf: replaces it with obj_Write.str_New while it still
// holds obj_Write.str_Read, keeping str_Read as conf/app.conf.prev (ReplaceIfStill). A write
// with problems is Failed without touching anything; one without changes writes nothing.
CompareReplace ReplaceWithWrite(const FileEditLock& obj_Lock, const SettingsWrite& obj_Write,
                                std::string& str_Error);
