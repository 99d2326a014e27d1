/* Converts standard input from CP949 to UTF-8, a line at a time, through the pair module
 * MS-CP949%UTF-8.so, which it loads with dlopen from the module directory that pkg-config names:
 *
 *   cc $(pkg-config --cflags icv-cp949) \
 *      -DMODULE_DIR="\"$(pkg-config --variable=moduledir icv-cp949)\"" \
 *      convert_with_module.c -o convert_with_module
 *   ./convert_with_module < sample.cp949.txt
 */
#define _POSIX_C_SOURCE 200809L
#include <icv_module.h>

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    void *module = dlopen(MODULE_DIR "/MS-CP949%UTF-8.so", RTLD_LAZY | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    icv_open_fn open_conversion;
    icv_iconv_fn convert;
    icv_close_fn close_conversion;
    /* POSIX's way of turning the object pointer that dlsym returns into a function pointer. */
    *(void **)&open_conversion = dlsym(module, "_icv_open");
    *(void **)&convert = dlsym(module, "_icv_iconv");
    *(void **)&close_conversion = dlsym(module, "_icv_close");
    if (open_conversion == NULL || convert == NULL || close_conversion == NULL) {
        fprintf(stderr, "not a pair module: %s\n", MODULE_DIR "/MS-CP949%UTF-8.so");
        return 1;
    }

    void *cd = open_conversion();
    if (cd == ICV_BAD_HANDLE) {
        perror("_icv_open");
        return 1;
    }
    int status = 0;
    char *line = NULL, *out = NULL;
    size_t line_room = 0;
    ssize_t length;
    while (status == 0 && (length = getline(&line, &line_room, stdin)) > 0) {
        /* UTF-8 takes at most three bytes for every two of CP949. */
        char *grown = realloc(out, (size_t)length * 2);
        if (grown == NULL) {
            status = 1;
            break;
        }
        out = grown;
        char *in_pos = line, *out_pos = out;
        uint32_t in_left = (uint32_t)length, out_left = (uint32_t)length * 2;
        if (convert(cd, &in_pos, &in_left, &out_pos, &out_left) == ICV_FAILED) {
            fprintf(stderr, "at byte %zu of a line: %s\n", (size_t)(in_pos - line),
                    strerror(errno));
            status = 1;
        }
        fwrite(out, 1, (size_t)(out_pos - out), stdout);
    }
    close_conversion(cd);
    free(line);
    free(out);
    dlclose(module);
    return status;
}
