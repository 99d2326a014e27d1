/* Converts standard input from CP949 to UTF-8, a line at a time, with the C library's iconv(3),
 * which reaches the pair modules through the bridge in the directory that GCONV_PATH names:
 *
 *   cc convert_with_iconv.c -o convert_with_iconv
 *   GCONV_PATH=$(pkg-config --variable=gconvdir icv-cp949) ./convert_with_iconv < sample.cp949.txt
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    iconv_t cd = iconv_open("UTF-8", "MS-CP949");
    if (cd == (iconv_t)-1) {
        perror("iconv_open MS-CP949 (does GCONV_PATH name the bridge's directory?)");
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
        size_t in_left = (size_t)length, out_left = (size_t)length * 2;
        if (iconv(cd, &in_pos, &in_left, &out_pos, &out_left) == (size_t)-1) {
            fprintf(stderr, "at byte %zu of a line: %s\n", (size_t)(in_pos - line),
                    strerror(errno));
            status = 1;
        }
        fwrite(out, 1, (size_t)(out_pos - out), stdout);
    }
    iconv_close(cd);
    free(line);
    free(out);
    return status;
}
