// The image decoder compiled here, instrumented like everything else, in place of the system library's copy:
// the fuzzers then see its coverage and the sanitizers check its reads and writes.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
