// A library at the transliteration library's path that lacks "transliterate".
extern "C" __attribute__((visibility("default"))) int translit_nosym_marker(void) {
    return 1;
}
