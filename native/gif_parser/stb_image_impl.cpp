// The one translation unit that holds stb_image's implementation. Its failure
// texts are the longer, readable ones. Its buffers start zeroed: a file whose
// data ends early then decodes to black instead of to whatever the heap held.
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_FAILURE_USERMSG
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(pointer, size) std::realloc(pointer, size)
#define STBI_FREE(pointer) std::free(pointer)
#include <stb/stb_image.h>
