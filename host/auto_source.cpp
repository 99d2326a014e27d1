/*
 * Decides for each input whether it is copied, converted as a whole or converted line by line, and
 * says which on the diagnostics. write() gets a descriptor that can be read twice, has it judged
 * into a tally, turns that into a verdict, then goes through the input again to produce the
 * output. Only the whole-CP949 case goes back to the caller, with a rewound descriptor to convert
 * from. The tally ties the two passes together: its per-line flags are matched with lines counted
 * again in the second pass, so the input must not change between them. AlreadyUtf8Check stands
 * apart, with modules of its own loaded when first needed.
 */
#include "host/auto_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/diagnostics.h"
#include "host/mojibake.h"
#include "host/output_file.h"
#include "host/utf8_signature.h"

namespace icv {

namespace {

// Only a count of exactly 1 takes the singular: 1 gives "1 CP949 line", while 0 and 2 give "0
// CP949 lines" and "2 CP949 lines".
std::string lines_text(uint64_t n, const char *what) {
    return std::to_string(n) + " " + what + (n == 1 ? " line" : " lines");
}

std::string failure_text(const char *reading, const std::optional<ReadingFailure> &failure) {
    if (!failure) return {};
    std::string text = std::string("as ") + reading + ", line " + std::to_string(failure->line) +
                       (failure->incomplete ? " ends inside a character at byte "
                                            : " holds illegal input at byte ") +
                       std::to_string(failure->offset);
    if (!failure->bytes.empty()) text += " (" + bytes_field(failure->bytes) + ")";
    return text;
}

// How far convert_all got: all of the data, up to a character that the data ends inside, or up to
// input that the conversion refused.
enum class Converted { all, cut, failed };

// Writes `data` through `conversion`; `cut` when it ends inside a character, of which `done`
// tells where it begins. CP949 lines were judged valid, so it fails only when the file changed
// since.
Converted convert_all(Conversion &conversion, const char *data, size_t size, std::vector<char> &out,
                      Sink &output, size_t &done) {
    const char *in = data;
    size_t in_left = size;
    for (;;) {
        char *o = out.data();
        size_t room = out.size();
        size_t result = conversion.convert(&in, &in_left, &o, &room);
        // Taken before the output is written, since that write may change errno, which tells the
        // three failures below apart.
        int err = errno;
        output.write(out.data(), static_cast<size_t>(o - out.data()));
        // The conversion moves `in` past what it has consumed, so this is also the offset of the
        // character that stopped it.
        done = static_cast<size_t>(in - data);
        if (result != CONVERT_FAILED) return Converted::all;
        if (err == EINVAL) return Converted::cut;
        // E2BIG only means that `out` is full. Its content has just been written, so the next
        // round has the whole buffer again and goes on from where `in` stands.
        if (err != E2BIG) return Converted::failed;
    }
}

} // namespace

// The conversion and the output are held by reference and must outlive this object. The modules
// are loaded here, so a load failure leaves no object behind.
AutoSource::AutoSource(const std::string &dir, Conversion &conversion, Sink &output,
                       size_t piece_size)
    : modules_(load_reading_modules(dir, "-f auto")), conversion_(conversion), output_(output),
      piece_size_(piece_size) {}

AutoSource::~AutoSource() {
    if (spool_ >= 0) close(spool_);
}

std::unique_ptr<AutoSource> make_auto_source(const std::string &dir, Conversion &conversion,
                                             Sink &output, size_t piece_size) {
    return std::make_unique<AutoSource>(dir, conversion, output, piece_size);
}

// Returns `fd` itself for a regular file, else a spool file filled with all that was left to read
// from `fd`. The spool belongs to this object: it stays open until the next input that needs one
// or until destruction, so a caller given it must finish reading before then and must not close
// it.
int AutoSource::seekable(int fd, const std::string &name) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    // Read twice, so kept aside in a file that is gone once closed.
    if (spool_ >= 0) close(spool_);
    const char *tmpdir = std::getenv("TMPDIR");
    std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
    std::string path = dir + "/icvconv-auto-XXXXXX";
    // mkstemp writes the chosen name over the X's in `path`, which is the name that unlink needs
    // below.
    spool_ = mkstemp(path.data());
    if (spool_ < 0) {
        int err = errno;
        report(name + ": cannot keep a copy to read twice in " + dir + ": " + std::strerror(err));
        // The second field marks the failure as reported already, so that write() does not add a
        // general read error to the more exact message.
        throw ReadFailure{err, true};
    }
    // The file lives on through its descriptor alone, so it goes away even when the process ends
    // without running the destructor.
    unlink(path.c_str());
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ReadFailure{errno};
        if (n == 0) break;
        // A write may take only part of the buffer, so it is repeated from `done` until all n
        // bytes are in the spool.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(spool_, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                int err = errno;
                report(name + ": cannot keep a copy to read twice: " + std::strerror(err));
                throw ReadFailure{err, true};
            }
            done += w;
        }
    }
    return spool_;
}

namespace {

// Whether the seekable input `fd` starts with a UTF-8 signature on a first line that is valid
// UTF-8.
bool signed_as_utf8(int fd, const FileTally &tally) {
    // A file shorter than the signature gives a short read below and so counts as unsigned. pread
    // leaves the descriptor's offset alone.
    char head[UTF8_SIGNATURE.size()];
    // `first` holds line numbers counted from 1, so a value of 1 means that the very first line is
    // of that class. The test that takes_cp949 is not empty also lets write() index its first
    // element.
    const bool first_utf8 = tally.first[static_cast<size_t>(LineClass::utf8)] == 1 ||
                            tally.first[static_cast<size_t>(LineClass::both)] == 1;
    return first_utf8 && !tally.takes_cp949.empty() &&
           pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           starts_with_utf8_signature(std::string_view(head, sizeof head));
}

} // namespace

// Every outcome except whole-file CP949 is finished here and returns a result; `convert_fd` is set
// only when no value is returned.
std::optional<StreamResult> AutoSource::write(int fd, const std::string &name,
                                              std::optional<unsigned> jobs_option,
                                              int &convert_fd) {
    FileTally tally;
    try {
        fd = seekable(fd, name);
        unsigned jobs = judge_jobs(jobs_option, fd);
        tally = jobs > 1 ? judge_file(modules_, fd, jobs, piece_size_, true)
                         : TextJudge(modules_).judge(fd, true, 0, std::nullopt, true);
    } catch (const ReadFailure &e) {
        if (!e.reported) report(name + ": read error: " + std::strerror(e.error));
        return StreamResult{Outcome::unreadable, 0, {}};
    }
    Verdict verdict = verdict_of(tally);
    if (signed_as_utf8(fd, tally)) {
        // A BOM at the start says the text is UTF-8: its first line is kept as UTF-8, and a text
        // that would otherwise be taken as CP949 is converted only where it is not UTF-8.
        tally.takes_cp949[0] = false;
        if (verdict == Verdict::both) verdict = Verdict::utf8;
        if (verdict == Verdict::cp949) {
            const bool more = std::find(tally.takes_cp949.begin() + 1, tally.takes_cp949.end(),
                                        true) != tally.takes_cp949.end();
            verdict = more ? Verdict::mixed : Verdict::utf8;
        }
    }
    switch (verdict) {
    case Verdict::ascii:
        warn(name + ": ASCII, written unchanged");
        return copy(fd, name);
    case Verdict::utf8:
        warn(name + ": UTF-8, written unchanged");
        return copy(fd, name);
    case Verdict::both: {
        // Valid UTF-8 is kept: what -f auto writes is valid UTF-8, and must stay as it is.
        std::string hint;
        // The mojibake finding comes first; the statistics are compared only when there is none,
        // so at most one hint is shown.
        if (std::optional<Mojibake> found = file_mojibake(modules_, fd))
            hint = std::string(" (it is ") + chain_description(found->chain) +
                   (found->exact ? ": --repair undoes that)" : ")");
        else if (takes_cp949(tally.utf8.stats, tally.cp949.stats))
            hint = " (it reads as Korean in CP949: if it is, convert it with -f MS-CP949)";
        warn(name + ": valid as UTF-8 and as CP949, kept as UTF-8 and written unchanged" + hint);
        return copy(fd, name);
    }
    case Verdict::cp949:
        warn(name + ": CP949, converted");
        // The caller reads on from the descriptor's offset, which for a spool stands at its end
        // after the copying, so it is moved back to the start.
        if (lseek(fd, 0, SEEK_SET) < 0) {
            report(name + ": read error: " + std::strerror(errno));
            return StreamResult{Outcome::unreadable, 0, {}};
        }
        convert_fd = fd;
        return std::nullopt;
    case Verdict::mixed: {
        // Each flag adds 0 or 1: with 10 lines and 3 flags set, the message says 7 lines kept and
        // 3 converted.
        uint64_t cp949_lines = 0;
        for (bool b : tally.takes_cp949)
            cp949_lines += b;
        warn(name + ": mixed: " + lines_text(tally.lines - cp949_lines, "UTF-8 or ASCII") +
             " kept, " + lines_text(cp949_lines, "CP949") + " converted (first CP949 line " +
             std::to_string(tally.first[static_cast<size_t>(LineClass::cp949)]) + ")");
        return convert_lines(fd, name, tally);
    }
    case Verdict::neither:
        break;
    }
    uint64_t line = tally.first[static_cast<size_t>(LineClass::neither)];
    std::string utf8 = failure_text("UTF-8", tally.utf8.first_failure);
    std::string cp949 = failure_text("CP949", tally.cp949.first_failure);
    report(name + ":" + std::to_string(line) + ": neither UTF-8 nor CP949: " + utf8 + "; " + cp949);
    report(name + ": name its encoding with -f to convert it under -c, --replace or --hex");
    return StreamResult{Outcome::bad_input, 0, {}};
}

StreamResult AutoSource::copy(int fd, const std::string &name) {
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            report(name + ": read error: " + std::strerror(errno));
            return {Outcome::unreadable, 0, {}};
        }
        if (n == 0) return {};
        output_.write(buffer.data(), static_cast<size_t>(n));
        at += n;
    }
}

// Walks the file in buffers of 1 MiB, looking up each line's flag by its number. A line longer
// than the buffer is handled in parts, all under the same flag, because `line` advances only at a
// newline.
StreamResult AutoSource::convert_lines(int fd, const std::string &name, const FileTally &tally) {
    std::vector<char> buffer(1 << 20);
    std::vector<char> out(buffer.size() * 2);
    uint64_t line = 0; // lines that ended before buffer[0]
    off_t at = 0;
    struct stat st;
    // When the size cannot be had it counts as 0, and then a character cut at the end of a buffer
    // is reported instead of being completed by another read.
    off_t file_size = fstat(fd, &st) == 0 ? st.st_size : 0;
    for (;;) {
        ssize_t n = pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            report(name + ": read error: " + std::strerror(errno));
            return {Outcome::unreadable, 0, {}};
        }
        if (n == 0) break;
        // Each line, or the part of it in the buffer, is kept or converted as a whole.
        size_t size = static_cast<size_t>(n);
        size_t pos = 0;
        while (pos < size) {
            const char *start = buffer.data() + pos;
            const char *nl = static_cast<const char *>(std::memchr(start, '\n', size - pos));
            size_t end = nl ? static_cast<size_t>(nl - buffer.data()) + 1 : size;
            // Lines beyond the tally, which a file that has grown can have, are copied as they
            // are.
            if (line < tally.takes_cp949.size() && tally.takes_cp949[line]) {
                size_t done = 0;
                Converted converted =
                    convert_all(conversion_, start, end - pos, out, output_, done);
                // Say a CP949 line begins 5 bytes before the buffer's end and holds two-byte
                // characters: `done` is 4, and the next read starts at the last byte, the first
                // half of the third character. At the end of the file no more bytes can come, so a
                // cut there is a failure.
                if (converted == Converted::cut && at + static_cast<off_t>(size) < file_size) {
                    pos += done; // the next read completes the character
                    break;
                }
                if (converted != Converted::all) {
                    report(name + ":" + std::to_string(line + 1) +
                           ": the file changed while it was read, at byte " +
                           std::to_string(at + static_cast<off_t>(pos + done)));
                    // The conversion belongs to the caller and may serve further inputs, so it is
                    // not left in the middle of this one.
                    conversion_.reset();
                    return {Outcome::bad_input, 0, {}};
                }
            } else {
                output_.write(start, end - pos);
            }
            if (nl) ++line;
            pos = end;
        }
        // Advances by what was handled, not by what was read, so that a cut character is read
        // again from its first byte.
        at += static_cast<off_t>(pos);
    }
    char *o = out.data();
    size_t room = out.size();
    // Writes out whatever the conversion still holds once the last line is through.
    conversion_.flush(&o, &room);
    output_.write(out.data(), static_cast<size_t>(o - out.data()));
    return {};
}

} // namespace icv

namespace icv {

// A load failure is remembered, so later calls return false at once without trying again. A read
// failure concerns this file only, and the next file is checked as usual.
bool AlreadyUtf8Check::check(int fd) {
    struct stat st;
    if (unavailable_ || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    try {
        if (!modules_)
            modules_ = std::make_unique<ReadingModules>(load_reading_modules(dir_, "the check"));
        return is_utf8_text(*modules_, fd);
    } catch (const LoadError &) {
        unavailable_ = true; // converting needs only the one module
    } catch (const ReadFailure &) {
    }
    return false;
}

std::string already_utf8_message(const std::string &name) {
    return name + ": valid UTF-8: already converted? `-f auto` keeps such files";
}

} // namespace icv
