/*
 * Stores the facts needed to resume an overwrite as a short text file, and reads them back.
 * Writing goes through a temporary file, a sync and a rename, in that order, so the final name
 * never stands for partial data. Reading checks the kind, owner and mode of the opened file before
 * its text is parsed.
 */
#include "host/recovery_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host/output_path.h"

namespace icv {

namespace {

constexpr char HEADER[] = "icvconv copy back\n";

// Device 2049, inode 77, size 5000 and aside name "a.tmp" give, after the header, the lines "into
// 2049 77", "size 5000" and "from a.tmp". With three 64-bit numbers of 20 digits the buffer needs
// 79 bytes.
std::string record_text(const RecoveryRecord &record) {
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "into %ju %ju\nsize %" PRIu64 "\nfrom ",
                  static_cast<uintmax_t>(record.dev), static_cast<uintmax_t>(record.ino),
                  record.size);
    return HEADER + std::string(numbers) + record.aside + "\n";
}

bool parse_record(const std::string &text, RecoveryRecord &record) {
    size_t header = sizeof HEADER - 1;
    // An empty text already differs from the header, so back() is not reached for it.
    if (text.compare(0, header, HEADER) != 0 || text.back() != '\n') return false;
    uintmax_t dev, ino;
    uint64_t size;
    // %n does not count in sscanf's result: three numbers can match while "from" is missing, and
    // then this stays -1.
    int from = -1;
    if (std::sscanf(text.c_str() + header, "into %ju %ju\nsize %" SCNu64 "\nfrom %n", &dev, &ino,
                    &size, &from) != 3 ||
        from < 0)
        return false;
    std::string aside = text.substr(header + static_cast<size_t>(from));
    aside.pop_back();
    // The name is opened relative to the record's directory; a slash could lead out of it.
    if (aside.empty() || aside.find('/') != std::string::npos) return false;
    record = {static_cast<dev_t>(dev), static_cast<ino_t>(ino), size, aside};
    return true;
}

} // namespace

std::string record_name(bool beside, const std::string &base, const struct stat &target) {
    // A base of 250 bytes gives a name of 217, below the usual limit of 255. Long names that share
    // their first 200 bytes share a record name, so the reader must compare device and inode.
    if (beside) return "." + base.substr(0, 200) + ".icvconv-recover";
    return ".icvconv-recover-" + std::to_string(target.st_dev) + "-" +
           std::to_string(target.st_ino);
}

int write_record(int dir, const std::string &name, const RecoveryRecord &record) {
    // Written aside and renamed into place, so that a record is never half there.
    std::string temp;
    int fd = create_temp_file(dir, name, temp);
    if (fd < 0) return errno;
    std::string text = record_text(record);
    int err = 0;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        err = errno ? errno : EIO;
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // empty or partial file.
    if (err == 0 && fsync(fd) != 0) err = errno;
    // Closed even after an error, whose errno is kept over one from close.
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && renameat(dir, temp.c_str(), dir, name.c_str()) != 0) err = errno;
    if (err != 0) {
        unlinkat(dir, temp.c_str(), 0);
        return err;
    }
    // The name on disk too; a directory open as a bare path cannot be synced, and is left so.
    if (fsync(dir) != 0 && errno != EBADF && errno != EINVAL) return errno;
    return 0;
}

int read_record(int dir, const std::string &name, RecoveryRecord &record) {
    // A symbolic link fails with ELOOP, returned as EINVAL since it is no record; O_NONBLOCK keeps
    // a FIFO from blocking the open.
    int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? EINVAL : errno;
    struct stat st;
    int err = 0;
    char text[8192];
    ssize_t n = -1;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if ((st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & 022) != 0)
        err = EPERM;
    else if ((n = read(fd, text, sizeof text)) < 0)
        err = errno;
    // `err` is already set, so close cannot disturb the errno that is returned.
    close(fd);
    if (err != 0) return err;
    return parse_record(std::string(text, static_cast<size_t>(n)), record) ? 0 : EINVAL;
}

} // namespace icv
