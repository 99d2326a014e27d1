/*
 * Gathers what each line is under two readings, UTF-8 and CP949, and turns the sums into a
 * verdict, an output line and an exit status. FileTally::add takes lines one at a time and feeds
 * the class counts, the statistics of each reading and the list of runs; FileTally::append joins
 * the tally of the text that follows, shifting its line numbers. Tallies must therefore be
 * appended in text order. verdict_of looks at the class counts alone, and detect_line and
 * detect_status work from its answer.
 */
#include "host/encoding_verdict.h"

#include <cstdio>

#include "host/diagnostics.h"
#include "host/exit_status.h"

namespace icv {

namespace {

// --detect's statuses beside icvconv's own: 0 and 1 keep their sense (nothing to convert;
// illegal input), 2 is trouble as always.
constexpr int STATUS_UTF8 = 4;
// worse_detect_status ranks these by their value, so their order matters: a mixed file outweighs
// one that reads both ways. They must stay below the 8 and 9 used there.
constexpr int STATUS_CP949 = 5;
constexpr int STATUS_BOTH = 6;
constexpr int STATUS_MIXED = 7;

size_t index(LineClass c) {
    return static_cast<size_t>(c);
}

LineClass class_of(const LineReading &as_utf8, const LineReading &as_cp949) {
    if (as_utf8.valid && as_cp949.valid)
        return as_utf8.stats.non_ascii == 0 ? LineClass::ascii : LineClass::both;
    if (as_utf8.valid) return LineClass::utf8;
    if (as_cp949.valid) return LineClass::cp949;
    return LineClass::neither;
}

void add_stats(ReadingTally &tally, const LineReading &line) {
    if (!line.valid) return;
    ++tally.valid_lines;
    tally.stats += line.stats;
}

void append_reading(ReadingTally &to, const ReadingTally &next, uint64_t lines) {
    to.valid_lines += next.valid_lines;
    to.stats += next.stats;
    if (!to.first_failure && next.first_failure) {
        to.first_failure = next.first_failure;
        to.first_failure->line += lines;
    }
}

std::string stats_fields(const char *prefix, const TextStats &stats) {
    std::string p = std::string(" ") + prefix;
    return p + "chars=" + std::to_string(stats.chars) + p +
           "hangul=" + std::to_string(stats.hangul) + p +
           "extended=" + std::to_string(stats.extended) + p +
           "user-defined=" + std::to_string(stats.user_defined);
}

std::string failure_field(const char *prefix, const ReadingTally &tally) {
    if (!tally.first_failure) return {};
    const ReadingFailure &f = *tally.first_failure;
    std::string field = std::string(" ") + prefix + (f.incomplete ? "incomplete=" : "illegal=") +
                        std::to_string(f.line) + ":" + std::to_string(f.offset);
    if (!f.bytes.empty()) field += ":" + bytes_field(f.bytes);
    return field;
}

const char *class_name(size_t c) {
    static const char *const names[LINE_CLASSES] = {"ascii", "utf-8", "cp949", "both", "neither"};
    return names[c];
}

} // namespace

const char *verdict_name(Verdict verdict) {
    switch (verdict) {
    case Verdict::ascii:
        return "ascii";
    case Verdict::utf8:
        return "utf-8";
    case Verdict::cp949:
        return "cp949";
    case Verdict::both:
        return "both";
    case Verdict::mixed:
        return "mixed";
    case Verdict::neither:
        break;
    }
    return "neither";
}

// The comparison is strict, so a tie, such as no Hangul in either reading, goes to UTF-8.
bool takes_cp949(const TextStats &as_utf8, const TextStats &as_cp949) {
    return as_cp949.common_hangul() > as_utf8.hangul;
}

// Needs a run to exist. Past KEPT runs, the back of kept_ is an older run than last_ and must not
// grow with it.
void RunList::extend_to(uint64_t line) {
    last_->last = line;
    if (count_ <= KEPT) kept_.back().last = line;
}

void RunList::start(const LineRun &run) {
    ++count_;
    last_ = run;
    if (count_ <= KEPT) kept_.push_back(run);
}

void RunList::add(uint64_t line, std::optional<bool> cp949) {
    if (!cp949) {
        if (last_) extend_to(line); // ASCII lines before the first run are the first run's
        return;
    }
    if (last_ && last_->cp949 == *cp949)
        extend_to(line);
    else
        start({*cp949, line, line});
}

void RunList::append(const RunList &next, uint64_t lines, uint64_t next_lines) {
    auto take = [&](LineRun run) {
        run.first += lines;
        run.last += lines;
        if (last_ && last_->cp949 == run.cp949) {
            extend_to(run.last);
            return;
        }
        // The ASCII lines before it belong to the run before.
        if (last_) extend_to(run.first - 1);
        start(run);
    };
    for (const LineRun &run : next.kept_)
        take(run);
    // Runs beyond the kept ones survive only as a number, except the last, which later lines may
    // still extend. With 5 runs of which 3 are kept, one is skipped and only counted, and the
    // fifth is started here. By then count_ has reached KEPT, so start() does not store it and
    // kept_ has no gap.
    if (next.count_ > next.kept_.size()) {
        // Its last run follows one of another kind, kept or not: it starts a run here too.
        uint64_t skipped = next.count_ - next.kept_.size() - 1;
        LineRun run = *next.last_;
        run.first += lines;
        run.last += lines;
        if (skipped == 0) extend_to(run.first - 1);
        count_ += skipped;
        start(run);
    }
    if (last_) extend_to(lines + next_lines);
}

void FileTally::add(const LineReading &as_utf8, const LineReading &as_cp949) {
    // Counted first, so that line numbers start at 1.
    ++lines;
    LineClass c = class_of(as_utf8, as_cp949);
    if (count[index(c)]++ == 0) first[index(c)] = lines;
    add_stats(utf8, as_utf8);
    add_stats(cp949, as_cp949);
    std::optional<bool> cp949_line;
    if (c == LineClass::utf8) cp949_line = false;
    if (c == LineClass::cp949) cp949_line = true;
    if (c == LineClass::both) cp949_line = icv::takes_cp949(as_utf8.stats, as_cp949.stats);
    if (c != LineClass::neither) runs.add(lines, cp949_line);
    // One entry for each line, whatever its class, so that the index stays the line number less
    // one; ASCII lines and lines valid in neither reading get false.
    if (keep_choices) takes_cp949.push_back(cp949_line.value_or(false));
}

void FileTally::append(const FileTally &next) {
    for (size_t c = 0; c < LINE_CLASSES; ++c) {
        // Has to look at the count before the next line adds to it: zero means that the class
        // first appears in `next`.
        if (count[c] == 0 && next.count[c] > 0) first[c] = next.first[c] + lines;
        count[c] += next.count[c];
    }
    append_reading(utf8, next.utf8, lines);
    append_reading(cp949, next.cp949, lines);
    runs.append(next.runs, lines, next.lines);
    if (keep_choices)
        takes_cp949.insert(takes_cp949.end(), next.takes_cp949.begin(), next.takes_cp949.end());
    // Comes last, since the shifts above need the number of lines before `next`.
    lines += next.lines;
}

void FileTally::set_failure(Encoding encoding, const std::optional<ReadingFailure> &failure) {
    (encoding == Encoding::utf8 ? utf8 : cp949).first_failure = failure;
}

Verdict verdict_of(const FileTally &tally) {
    // A single line that neither reading accepts decides the whole file. Lines valid in both
    // settle nothing beside lines valid in one: UTF-8 lines with some of them are still UTF-8.
    if (tally.of(LineClass::neither) > 0) return Verdict::neither;
    bool utf8 = tally.of(LineClass::utf8) > 0;
    bool cp949 = tally.of(LineClass::cp949) > 0;
    if (utf8 && cp949) return Verdict::mixed;
    if (utf8) return Verdict::utf8;
    if (cp949) return Verdict::cp949;
    return tally.of(LineClass::both) > 0 ? Verdict::both : Verdict::ascii;
}

std::string detect_line(const std::string &name, const FileTally &tally,
                        const std::string &extra_fields) {
    Verdict verdict = verdict_of(tally);
    std::string line =
        name + ": " + verdict_name(verdict) + " lines=" + std::to_string(tally.lines);
    switch (verdict) {
    case Verdict::ascii:
        break;
    case Verdict::utf8:
        line += stats_fields("", tally.utf8.stats) + failure_field("cp949-", tally.cp949);
        break;
    case Verdict::cp949:
        line += stats_fields("", tally.cp949.stats) + failure_field("utf-8-", tally.utf8);
        break;
    case Verdict::both:
        line +=
            stats_fields("utf-8-", tally.utf8.stats) + stats_fields("cp949-", tally.cp949.stats) +
            " likely=" + (takes_cp949(tally.utf8.stats, tally.cp949.stats) ? "cp949" : "utf-8") +
            " auto=utf-8";
        break;
    case Verdict::mixed:
    case Verdict::neither:
        for (size_t c = 0; c < LINE_CLASSES; ++c) {
            line += std::string(" ") + class_name(c) + "-lines=" + std::to_string(tally.count[c]);
            if (tally.count[c] > 0 && c != index(LineClass::ascii))
                line +=
                    std::string(" first-") + class_name(c) + "=" + std::to_string(tally.first[c]);
        }
        if (verdict == Verdict::mixed) {
            std::string as_utf8, as_cp949;
            for (const LineRun &run : tally.runs.kept()) {
                // The address test below finds the first run only because the loop binds `run` by
                // reference; a copy would never match.
                std::string &to = run.cp949 ? as_cp949 : as_utf8;
                // The first run takes the ASCII lines before it.
                uint64_t first = &run == &tally.runs.kept().front() ? 1 : run.first;
                to += (to.empty() ? "" : ",") + std::to_string(first) + "-" +
                      std::to_string(run.last);
            }
            // Both lists get the ellipsis, as the kinds of the runs left out are not looked at.
            bool more = tally.runs.count() > tally.runs.kept().size();
            line += " runs=" + std::to_string(tally.runs.count()) + " as-utf-8=" + as_utf8 +
                    (more ? ",..." : "") + " as-cp949=" + as_cp949 + (more ? ",..." : "");
        }
        line += failure_field("utf-8-", tally.utf8) + failure_field("cp949-", tally.cp949);
        break;
    }
    return line + extra_fields;
}

int detect_status(Verdict verdict) {
    switch (verdict) {
    case Verdict::ascii:
        return EXIT_OK;
    case Verdict::utf8:
        return STATUS_UTF8;
    case Verdict::cp949:
        return STATUS_CP949;
    case Verdict::both:
        return STATUS_BOTH;
    case Verdict::mixed:
        return STATUS_MIXED;
    case Verdict::neither:
        break;
    }
    return EXIT_BAD_INPUT;
}

int worse_detect_status(int a, int b) {
    // Trouble outranks bad input, though its status is only one higher, and both outrank the
    // verdicts: 7 and 1 give 1, while 4 and 6 give 6.
    auto rank = [](int s) { return s == EXIT_TROUBLE ? 9 : s == EXIT_BAD_INPUT ? 8 : s; };
    return rank(a) >= rank(b) ? a : b;
}

std::string bytes_field(const std::string &bytes) {
    return hex_bytes(bytes, ",");
}

} // namespace icv
