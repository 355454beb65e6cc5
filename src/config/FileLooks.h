#pragma once
// How a file looks: its owner, its mode and its extended attributes (ACLs included), as a file
// written in its place is given them, and what a file is where the replace must know it (a
// mount point). Kept apart from the writing so that a copy is never easier to read than the
// file it copies, whichever writer makes it.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// What a written file is given: owner, mode, and the extended attributes of the file that
// i_AttrFd (when open) or str_AttrPath names.
struct FileLooks {
    uid_t i_Uid = 0;
    gid_t i_Gid = 0;
    mode_t i_Mode = 0644;
    int i_AttrFd = -1;
    std::string str_AttrPath;
};

// Gives an open file the looks: owner first, since a chown clears a file capability and set-id
// bits; the mode last, since an ACL's mask follows the group bits. 0, or the errno with p_Op
// the failed step.
int GiveLooks(int i_Fd, const FileLooks& obj_Looks, const char*& p_Op);

// The looks of the file open as i_FileFd, for a copy of its text. False with str_Error
// ("stat PATH: reason") when it cannot be looked at.
bool LooksOfOpenFile(int i_FileFd, const std::string& str_Path, FileLooks& obj_Looks,
                     std::string& str_Error);

// A file mounted over the name (as containers bind their configuration in) cannot be renamed
// over: the rename would fail, or replace the file underneath the mount.
bool IsMountPoint(const struct statx& obj_File, int i_DirFd);
