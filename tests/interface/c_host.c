/* A host in plain C: loads a module by the path given and converts a Hangul syllable through the
 * interface header alone. Exit status 0 when everything behaves as the header says. */
#include <icv_module.h>

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

static int fail(const char *what) {
    fprintf(stderr, "c_host: %s\n", what);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 2) return fail("usage: c_host MODULE");
    void *dl = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
    if (dl == NULL) return fail(dlerror());
    icv_open_fn open_conv;
    icv_iconv_fn convert;
    icv_close_fn close_conv;
    /* POSIX's way of turning an object pointer into a function pointer. */
    *(void **)&open_conv = dlsym(dl, "_icv_open");
    *(void **)&convert = dlsym(dl, "_icv_iconv");
    *(void **)&close_conv = dlsym(dl, "_icv_close");
    if (open_conv == NULL || convert == NULL || close_conv == NULL) return fail("missing entry");

    void *cd = open_conv();
    if (cd == ICV_BAD_HANDLE) return fail("open failed");
    char in[] = "\xB0\xA1";
    char out[8];
    char *in_pos = in, *out_pos = out;
    uint32_t in_left = 2, out_left = sizeof out;
    if (convert(cd, &in_pos, &in_left, &out_pos, &out_left) != 0) return fail("conversion failed");
    if (out_left != sizeof out - 3 || memcmp(out, "\xEA\xB0\x80", 3) != 0)
        return fail("wrong output");
    close_conv(cd);

    errno = 0;
    in_pos = in;
    in_left = 2;
    if (convert(ICV_BAD_HANDLE, &in_pos, &in_left, &out_pos, &out_left) != ICV_FAILED ||
        errno != EBADF)
        return fail("the failed-open handle is not answered with EBADF");
    dlclose(dl);
    return 0;
}
