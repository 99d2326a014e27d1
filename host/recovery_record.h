// The record that a copy back leaves beside the file while it runs: what a later run needs to
// complete a copy back that a crash cut short.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace icv {

struct RecoveryRecord {
    dev_t dev = 0; // the file being overwritten
    ino_t ino = 0;
    uint64_t size = 0; // of the aside copy, all of which goes into the file
    std::string aside; // the aside copy's name, in the record's directory
};

// ".BASE.icvconv-recover" in the file's own directory; elsewhere (in $TMPDIR) the name holds
// the file's device and inode instead, since files of many directories meet there.
std::string record_name(bool beside, const std::string &base, const struct stat &target);

// Puts the record `name` in the directory `dir`, whole or not at all, and on disk. Returns 0 or
// the errno.
int write_record(int dir, const std::string &name, const RecoveryRecord &record);

// Reads the record `name` in `dir`. Returns 0, ENOENT when there is none, EINVAL when it is no
// record of icvconv's, EPERM when another user than this one or root made it or may change it.
int read_record(int dir, const std::string &name, RecoveryRecord &record);

} // namespace icv
