#pragma once
// Where a file is written: its directory held open and its name there, and what writers put
// beside it meanwhile (temporary files, marked with the writer's pid) and leave when they are
// killed. Shared by the safe replace, the two-file replace and the edit lock, so that all of
// them find a file, name a temporary and tell a leftover from a live writer's file alike.

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Parts of the replace that the rooms of conf/app.conf's writing share, and nobody else.
namespace replace_detail {

// Temporary files that get a name are called ".app.conf.orvantaman-PID-XXXXXX": the writer's
// pid and six random letters or digits. The pid, and the lock that the writer holds on the file
// until it is renamed, tell a later writer whether the file is a leftover.
inline constexpr std::string_view str_TempMark = ".orvantaman-";

// A descriptor that is closed when it goes out of scope.
class FileHandle {
  public:
    explicit FileHandle(int i_Fd = -1) : i_Fd(i_Fd) {}
    ~FileHandle() { Reset(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return i_Fd; }
    int Release() { return std::exchange(i_Fd, -1); }
    void Reset(int i_New = -1) {
        if (i_Fd >= 0) {
            ::close(i_Fd);
        }
        i_Fd = i_New;
    }

  private:
    int i_Fd;
};

// The file to replace: its path with links followed (unless bl_NoFollow: a link there is
// replaced itself), its name, and its directory held open.
struct FilePlace {
    std::string str_Final;
    std::string str_Base;
    FileHandle obj_Dir;
    bool bl_NoFollow = false;
};

// Finds the place of the file at str_Path, following links unless !bl_FollowLinks. False with
// str_Error ("open PATH: reason", "readlink PATH: reason") when its directory cannot be opened.
bool OpenPlace(const std::string& str_Path, FilePlace& obj_Place, std::string& str_Error,
               bool bl_FollowLinks = true);

// A temporary name beside str_Base, marked with str_Mark and this writer's pid.
std::string TempName(const std::string& str_Base, std::string_view str_Mark = str_TempMark);

// Removes one temporary file whose writer's pid is gone, unless it is not a plain file or some
// writer still holds its lock (one in another pid namespace can look gone by its pid).
void RemoveIfAbandoned(int i_DirFd, const char* p_Name);

// The names beside str_Base that a writer killed meanwhile left, by their mark, with their
// writers gone.
std::vector<std::string> AbandonedNames(int i_DirFd, const std::string& str_Base,
                                        std::string_view str_Mark);

// Removes the temporary files that writers of this file left beside it when they were killed,
// and nothing else. Best effort: a directory that cannot be listed is left as it is.
void RemoveLeftovers(const FilePlace& obj_Place);

// An immutable or append-only directory lets an existing file be written but refuses to create,
// rename or remove names in it.
bool DirectoryRefusesNames(int i_DirFd);

// The whole text of the file under the place's name, read through a descriptor of its own.
bool ReadPlacedText(const FilePlace& obj_Place, std::string& str_Text);

}  // namespace replace_detail
