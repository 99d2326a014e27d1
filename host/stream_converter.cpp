#include "host/stream_converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/icvconv_options.h"
#include "host/progress.h"

namespace icv {

namespace {

void report(const std::string &name, const std::string &what) {
    std::fprintf(stderr, "icvconv: %s: %s\n", name.c_str(), what.c_str());
}

std::string at_byte(const char *what, uint64_t offset) {
    return std::string(what) + " at byte " + std::to_string(offset);
}

} // namespace

StreamConverter::StreamConverter(Conversion &conversion, Output &output, size_t buffer_size,
                                 bool progress)
    : conversion_(conversion), output_(output), progress_(progress), in_(buffer_size),
      out_(buffer_size) {}

Outcome StreamConverter::convert(int fd, const std::string &name) {
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    Progress progress(name, regular ? static_cast<uint64_t>(st.st_size) : 0, progress_ && regular);
    uint64_t base = 0; // offset in the stream of in_[0]
    uint64_t bytes_read = 0;
    size_t carried = 0; // bytes of a character cut by the end of the last read
    for (;;) {
        if (carried == in_.size() && !grow(in_)) break;
        ssize_t n = read(fd, in_.data() + carried, in_.size() - carried);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            progress.finish(bytes_read);
            report(name, std::string("read error: ") + std::strerror(err));
            flush(name);
            return Outcome::unreadable;
        }
        if (n == 0) break;
        bytes_read += static_cast<uint64_t>(n);
        const char *in = in_.data();
        size_t left = carried + static_cast<size_t>(n);
        Step step = convert_buffer(in, left, base, name);
        if (step == Step::failed) {
            progress.finish(bytes_read);
            flush(name);
            return Outcome::bad_input;
        }
        // Carry the rest of a cut character to the front; the next read completes it.
        size_t consumed = static_cast<size_t>(in - in_.data());
        base += consumed;
        std::memmove(in_.data(), in, left);
        carried = left;
        progress.update(bytes_read);
    }
    progress.finish(bytes_read);
    if (!flush(name)) return Outcome::bad_input;
    if (carried > 0) {
        report(name, at_byte("incomplete character", base));
        return Outcome::bad_input;
    }
    return Outcome::converted;
}

StreamConverter::Step StreamConverter::convert_buffer(const char *&in, size_t &left, uint64_t base,
                                                      const std::string &name) {
    const char *start = in_.data();
    while (left > 0) {
        const char *before = in;
        char *out = out_.data();
        size_t room = out_.size();
        size_t result = conversion_.convert(&in, &left, &out, &room);
        int err = errno;
        write_out(out);
        bool moved = in != before || out != out_.data();
        if (result != CONVERT_FAILED) {
            if (moved) continue;
            report(name, at_byte("conversion stopped", base + (in - start)));
            return Step::failed;
        }
        if (err == E2BIG) {
            // Written out, so the next call has the whole buffer; a character whose output
            // does not fit even then needs a larger one.
            if (moved || grow(out_)) continue;
            report(name, at_byte("character too long to convert", base + (in - start)));
            return Step::failed;
        }
        if (err == EINVAL) return Step::incomplete;
        if (err == EILSEQ)
            report(name, at_byte("illegal input", base + (in - start)));
        else
            report(name,
                   at_byte("conversion failed", base + (in - start)) + ": " + std::strerror(err));
        return Step::failed;
    }
    return Step::more;
}

bool StreamConverter::flush(const std::string &name) {
    for (;;) {
        char *out = out_.data();
        size_t room = out_.size();
        size_t result = conversion_.flush(&out, &room);
        int err = errno;
        bool moved = out != out_.data();
        write_out(out);
        if (result != CONVERT_FAILED) return true;
        if (err == E2BIG && (moved || grow(out_))) continue;
        report(name, std::string("cannot finish the conversion: ") + std::strerror(err));
        conversion_.reset();
        return false;
    }
}

bool StreamConverter::grow(std::vector<char> &buffer) {
    if (buffer.size() >= MAX_BUFFER_SIZE) return false;
    buffer.resize(std::min(buffer.size() * 2, MAX_BUFFER_SIZE));
    return true;
}

void StreamConverter::write_out(const char *end) {
    output_.write(out_.data(), static_cast<size_t>(end - out_.data()));
}

} // namespace icv
