/*
 * Finishes an overwrite of a file that was interrupted, working from a record left in the file's
 * directory or, when there is none, in the temporary directory. The record names a second file
 * holding the full converted text; target, record and that aside copy are each checked before a
 * byte is written. A doubtful record is reported and passed over, while a valid record whose
 * target or aside copy is unusable throws, since the target may then be half written.
 */
#include "host/recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/copy_back.h"
#include "host/descriptor.h"
#include "host/diagnostics.h"
#include "host/output_file.h"
#include "host/output_path.h"
#include "host/recovery_record.h"
#include "host/temp_guard.h"

namespace icv {

namespace {

std::string joined(const std::string &dir, const std::string &name) {
    return (dir == "/" ? "" : dir) + "/" + name;
}

} // namespace

Recovery recover(const std::string &path) {
    std::string base = base_of(path);
    std::string dir_name = directory_of(path);
    Descriptor dir(open_directory(dir_name));
    struct stat st;
    // Whatever is wrong with the path itself is for the run to say.
    if (dir.get() < 0 || fstatat(dir.get(), base.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
        return Recovery::nothing;

    RecoveryRecord record;
    std::string record_dir_name = dir_name;
    std::string name = record_name(true, base, st);
    Descriptor tmp(-1);
    // Only borrowed: `dir` or `tmp` owns the descriptor, and both live until the function returns.
    int record_dir = dir.get();
    int err = read_record(record_dir, name, record);
    // Only a missing record sends the search on; a record beside the file that is refused for
    // another reason ends it with the message below.
    if (err == ENOENT) {
        record_dir_name = temp_directory();
        tmp.reset(open_directory(record_dir_name));
        record_dir = tmp.get();
        name = record_name(false, base, st);
        // A temporary directory that cannot be opened counts as holding no record.
        err = record_dir < 0 ? ENOENT : read_record(record_dir, name, record);
    }
    if (err == ENOENT) return Recovery::nothing;
    std::string shown = joined(record_dir_name, name);
    if (err != 0) {
        report(shown + ": left alone, since it is " +
               (err == EPERM    ? "another user's"
                : err == EINVAL ? "no record of icvconv's"
                                : std::strerror(err)));
        return Recovery::nothing;
    }
    // The name beside the file is built from the base name alone, so a file since replaced by
    // another of the same name finds the old record; device and inode tell them apart.
    if (record.dev != st.st_dev || record.ino != st.st_ino) {
        report(shown + ": left alone, since it tells of another file than " + path);
        return Recovery::nothing;
    }

    std::string aside_shown = joined(record_dir_name, record.aside);
    // Opened without O_TRUNC, so the old content is not thrown away at the open. O_NONBLOCK keeps
    // the open from waiting if the name has become a FIFO since the fstatat.
    Descriptor target(
        openat(dir.get(), base.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    Descriptor aside(openat(record_dir, record.aside.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat t, a;
    // The name is looked up a second time here, so the open file is compared with the first look;
    // one that was swapped in between is reported as ESTALE.
    if (target.get() < 0 || fstat(target.get(), &t) != 0 || t.st_dev != st.st_dev ||
        t.st_ino != st.st_ino)
        throw OutputError(path +
                          ": a copy back into it was cut short, and it cannot be opened "
                          "to complete it: " +
                          std::strerror(target.get() < 0 ? errno : ESTALE));
    // The size must match exactly because the whole aside copy goes into the target. A mode of
    // 0644 passes; 0664 does not, as the group could have changed the text.
    if (aside.get() < 0 || fstat(aside.get(), &a) != 0 || !S_ISREG(a.st_mode) ||
        (a.st_uid != geteuid() && a.st_uid != 0) || (a.st_mode & 022) != 0 ||
        static_cast<uint64_t>(a.st_size) != record.size)
        throw OutputError(path + ": a copy back into it was cut short, and the converted text, " +
                          aside_shown + ", is gone or changed: " + path +
                          " may be partly old and partly new; remove " + shown +
                          " once it is dealt with");

    report(path + ": a copy back into it was cut short; completing it from " + aside_shown);
    SignalHold hold;
    CopyBackResult result =
        copy_back({target.get(), aside.get(), record.size, record_dir, record.aside, name}, true);
    if (result.error != 0)
        throw OutputError(path + ": cannot complete the copy back: " + std::strerror(result.error) +
                          "; the converted text stays in " + aside_shown);
    // Reached only after a copy without error; the throw above leaves the aside copy in place, as
    // its message says.
    unlinkat(record_dir, record.aside.c_str(), 0);
    return Recovery::completed;
}

} // namespace icv
