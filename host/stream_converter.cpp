#include "host/stream_converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "host/diagnostics.h"
#include "host/encoding_name.h"
#include "host/missing_pair_hint.h"
#include "host/progress.h"
#include "host/utf8_signature.h"

namespace icv {

namespace {

// Counted in blocks of a fixed size, which the compiler turns into vector instructions.
uint64_t count_lines(const char *data, size_t size) {
    constexpr size_t BLOCK = 64;
    uint64_t lines = 0;
    size_t i = 0;
    for (; i + BLOCK <= size; i += BLOCK) {
        uint8_t in_block = 0;
        for (size_t j = 0; j < BLOCK; ++j)
            in_block += data[i + j] == '\n';
        lines += in_block;
    }
    for (; i < size; ++i)
        lines += data[i] == '\n';
    return lines;
}

// " (0xA2 0xE6)", or nothing when the bytes are not known.
std::string shown(std::string_view bytes) {
    return bytes.empty() ? std::string() : " (" + hex_bytes(bytes) + ")";
}

} // namespace

StreamConverter::StreamConverter(Conversion &conversion, Sink &output, size_t buffer_size,
                                 ProgressMode progress, size_t max_buffer_size)
    : conversion_(conversion), output_(output), progress_(progress),
      max_buffer_size_(max_buffer_size), probe_(conversion, conversion.flags()), in_(buffer_size),
      out_(buffer_size) {}

StreamResult StreamConverter::convert(int fd, const std::string &name) {
    struct stat st;
    std::optional<uint64_t> total;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) total = static_cast<uint64_t>(st.st_size);
    Progress progress(name, total, progress_);
    return resume(fd, name, StreamPosition{}, progress);
}

StreamResult StreamConverter::resume(int fd, const std::string &name, const StreamPosition &before,
                                     Progress &progress, uint64_t written_ahead) {
    skip_ = written_ahead;
    Stream stream{name, before.offset, before.lines, before.non_identical, before.replaced, {}};
    uint64_t bytes_read = before.offset;
    size_t carried = 0; // bytes of a character cut by the end of the last read
    bool signature_open = drop_signature_ && before.offset == 0; // not yet known to be there
    for (bool at_end = false; !at_end;) {
        if (carried == in_.size() && !grow(in_)) {
            // No character is this long; whatever it is, it cannot be converted.
            progress.finish(bytes_read);
            flush(name);
            report(where(stream) + "character too long to convert at byte " +
                   std::to_string(stream.offset));
            return stream.result(Outcome::bad_input);
        }
        ssize_t n = read(fd, in_.data() + carried, in_.size() - carried);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            progress.finish(bytes_read);
            flush(name);
            report(name + ": read error: " + std::strerror(err));
            return stream.result(Outcome::unreadable);
        }
        at_end = n == 0;
        bytes_read += static_cast<uint64_t>(n);
        size_t size = carried + static_cast<size_t>(n);
        size_t done = 0;
        if (signature_open) {
            std::string_view head(in_.data(), std::min(size, UTF8_SIGNATURE.size()));
            if (!at_end && head.size() < UTF8_SIGNATURE.size() &&
                UTF8_SIGNATURE.starts_with(head)) {
                carried = size; // a read as short as a pipe's may give: wait for the rest
                continue;
            }
            signature_open = false;
            if (starts_with_utf8_signature(head)) done = UTF8_SIGNATURE.size();
        }
        if (convert_buffer(size, at_end, done, stream) == Step::failed) {
            progress.finish(bytes_read);
            flush(name);
            report_lines(stream.failure);
            return stream.result(Outcome::bad_input);
        }
        // Carry what is left to the front; the next read completes it.
        std::memmove(in_.data(), in_.data() + done, size - done);
        stream.offset += done;
        carried = size - done;
        progress.update(bytes_read);
    }
    progress.finish(bytes_read);
    if (!flush(name, &stream.non_identical)) return stream.result(Outcome::bad_input);
    if (carried > 0) {
        // The input ends inside a character: the policy for illegal input decides, if there is
        // one. What the flush wrote came before the character, so it goes first.
        std::string_view bytes(in_.data(), carried);
        std::optional<std::string> replaced;
        try {
            replaced = probe_.incomplete_end(bytes);
        } catch (const std::runtime_error &e) {
            report(where(stream) + e.what());
            return stream.result(Outcome::bad_input);
        }
        if (!replaced) {
            report(where(stream) + "incomplete character at byte " + std::to_string(stream.offset) +
                   shown(bytes));
            return stream.result(Outcome::bad_input);
        }
        const std::string &text = *replaced;
        write(text.data(), text.size());
    }
    return stream.result(Outcome::converted);
}

uint64_t StreamConverter::dropped_signature(int fd) const {
    char head[UTF8_SIGNATURE.size()];
    if (!drop_signature_) return 0;
    ssize_t n = pread(fd, head, sizeof head, 0);
    if (n <= 0) return 0;
    return starts_with_utf8_signature({head, static_cast<size_t>(n)}) ? sizeof head : 0;
}

PieceResult StreamConverter::convert_piece(int fd, uint64_t start, uint64_t size) {
    static const std::string unnamed;
    Stream stream{unnamed, start, 0, 0, {}, {}};
    const uint64_t end = start + size;
    uint64_t next = start; // where the next read starts
    size_t carried = 0;
    bool clean = true;
    for (bool at_end = false; !at_end && clean;) {
        if (carried == in_.size() && !grow(in_)) {
            clean = false;
            break;
        }
        size_t want = static_cast<size_t>(std::min<uint64_t>(in_.size() - carried, end - next));
        ssize_t n = pread(fd, in_.data() + carried, want, static_cast<off_t>(next));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            clean = false; // a read error, or the file got shorter
            break;
        }
        next += static_cast<uint64_t>(n);
        at_end = next == end;
        size_t buffered = carried + static_cast<size_t>(n);
        size_t done = 0;
        if (convert_buffer(buffered, at_end, done, stream) == Step::failed) clean = false;
        std::memmove(in_.data(), in_.data() + done, buffered - done);
        stream.offset += done;
        carried = buffered - done;
    }
    // A character held at the end, or output from the flush (closing bytes that a conversion
    // of the whole stream would not write here), means that the piece does not stand alone.
    char *out = out_.data();
    size_t room = out_.size();
    if (carried > 0 || conversion_.flush(&out, &room) == CONVERT_FAILED || out != out_.data())
        clean = false;
    conversion_.reset();
    return {clean, stream.lines, stream.non_identical, stream.replaced};
}

size_t StreamConverter::chunk_end(size_t from, size_t size, bool at_end) const {
    // A call's output must fit the output buffer, or the call fails and reports no count; twice
    // the input is more than any ordinary text needs.
    size_t limit = from + std::max<size_t>(out_.size() / 2, 1);
    if (limit >= size && at_end) return size;
    // After a line end a character begins (0x0A is no part of any character of these
    // encodings), so a call that ends there ends at a character.
    size_t end = std::min(limit, size);
    if (const void *nl = memrchr(in_.data() + from, '\n', end - from))
        return static_cast<size_t>(static_cast<const char *>(nl) - in_.data()) + 1;
    if (limit < size) return limit;
    // No line end in what is left: wait for more input while there is room for it.
    return from > 0 || size < in_.size() ? from : size;
}

StreamConverter::Step StreamConverter::convert_buffer(size_t size, bool at_end, size_t &done,
                                                      Stream &stream) {
    bool whole = false; // a character straddles the chunk's end: take all there is
    while (done < size) {
        size_t end = whole ? size : chunk_end(done, size, at_end);
        whole = false;
        if (end == done) break;
        const char *start = in_.data() + done;
        const char *in = start;
        size_t in_left = end - done;
        char *out = out_.data();
        size_t room = out_.size();
        NonIdenticalCount count;
        size_t result = conversion_.convert(&in, &in_left, &out, &room, &count);
        int err = errno;
        write_out(out);
        size_t consumed = static_cast<size_t>(in - start);
        bool wrote = out != out_.data();
        // A call that failed after converting told nothing of its characters: count afresh.
        const uint64_t lacking =
            count.complete ? count.counted : probe_.count_non_identical(start, consumed);
        if (lacking > 0 && probe_.transliterates() && !is_silent()) {
            const uint64_t at = stream.offset + done;
            const bool need_first = stream.replaced.count == 0;
            Replaced found;
            const std::string_view written(out_.data(), static_cast<size_t>(out - out_.data()));
            probe_.find_replaced(start, consumed, lacking, written, at, need_first, found);
            if (need_first && found.count > 0)
                found.first_lines = count_lines(start, found.first_offset - at);
            stream.replaced.add(found, stream.lines);
        }
        stream.lines += count_lines(start, consumed);
        stream.non_identical += lacking;
        done += consumed;
        if (result != CONVERT_FAILED) {
            if (consumed > 0 || wrote) continue;
            stream.failure = where(stream) + "conversion stopped at byte " +
                             std::to_string(stream.offset + done);
            return Step::failed;
        }
        if (err == E2BIG) {
            // Written out, so the next call has the whole buffer; a character whose output
            // does not fit even then needs a larger one.
            if (consumed > 0 || wrote || grow(out_)) continue;
            stream.failure = where(stream) + "character too long to convert at byte " +
                             std::to_string(stream.offset + done);
            return Step::failed;
        }
        if (err == EINVAL) {
            if (end == size) break; // the next read completes the character
            if (consumed == 0) whole = true;
            continue;
        }
        std::string offset = std::to_string(stream.offset + done);
        if (err == EILSEQ) {
            const std::string bytes = probe_.illegal_bytes(in_.data() + done, size - done);
            stream.failure = where(stream) + "illegal input at byte " + offset + shown(bytes);
            const std::string hint = missing_pair_hint(source_name(), bytes);
            if (!hint.empty()) stream.failure += "\n" + hint;
        } else
            stream.failure =
                where(stream) + "conversion failed at byte " + offset + ": " + std::strerror(err);
        return Step::failed;
    }
    return Step::more;
}

std::string StreamConverter::source_name() const {
    const std::string &path = conversion_.module().path();
    const std::optional<EncodingPair> pair =
        parse_module_file_name(std::string_view(path).substr(path.rfind('/') + 1));
    return pair ? pair->from : std::string();
}

std::string StreamConverter::where(const Stream &stream) const {
    // Lines are counted up to where the conversion stands.
    return stream.name + ":" + std::to_string(stream.lines + 1) + ": ";
}

bool StreamConverter::flush(const std::string &name, uint64_t *non_identical) {
    for (;;) {
        char *out = out_.data();
        size_t room = out_.size();
        size_t result = conversion_.flush(&out, &room);
        int err = errno;
        bool moved = out != out_.data();
        write_out(out);
        if (result != CONVERT_FAILED) {
            if (non_identical) *non_identical += result;
            return true;
        }
        if (err == E2BIG && (moved || grow(out_))) continue;
        report(name + ": cannot finish the conversion: " + std::strerror(err));
        conversion_.reset();
        return false;
    }
}

bool StreamConverter::grow(std::vector<char> &buffer) {
    if (buffer.size() >= max_buffer_size_) return false;
    buffer.resize(std::min(buffer.size() * 2, max_buffer_size_));
    return true;
}

void StreamConverter::write_out(const char *end) {
    write(out_.data(), static_cast<size_t>(end - out_.data()));
}

void StreamConverter::write(const char *data, size_t size) {
    size_t skipped = static_cast<size_t>(std::min<uint64_t>(skip_, size));
    skip_ -= skipped;
    if (size > skipped) output_.write(data + skipped, size - skipped);
}

} // namespace icv
