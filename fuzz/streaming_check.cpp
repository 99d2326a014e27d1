#include "fuzz/conversion_driver.h"
#include "fuzz/fuzz_checks.h"

// Two bytes of flags, a byte that may repeat the input, the schedule, then the input.
std::string check_streaming(const uint8_t *data, size_t size) {
    ByteReader in(data, size);
    const uint32_t flags = in.u16();
    const uint8_t repeat = in.u8();
    const Schedule schedule = Schedule::read(in);
    return check_split_invariance(flags, StateSetup{}, repeat_input(in.rest(), repeat), schedule);
}
