// Copying converted text back into the file that it replaces, in place (the file keeps its
// inode, links, owner, mode and ACLs), so that a full disk fails before the file is touched and
// a crash halfway through leaves a record from which a later run completes the copy.
#pragma once

#include <cstdint>
#include <string>

namespace icv {

struct CopyBack {
    int target;             // the file, open for writing
    int aside;              // the converted text, open for reading, already on disk
    uint64_t size;          // of the converted text
    int dir;                // the directory of the aside copy and of the record
    std::string aside_name; // their names there
    std::string record;
};

struct CopyBackResult {
    int error = 0;        // 0, or the errno of the step that failed
    bool touched = false; // whether the file had been changed by then
};

// Puts the record in place (unless `record_exists`), reserves the room that the new content
// needs, copies it, cuts the file to its size, syncs it and removes the record. A failure before
// the file changed removes a record written here; after, the record stays. The aside copy is the
// caller's.
CopyBackResult copy_back(const CopyBack &job, bool record_exists);

} // namespace icv
