// stb_image_write's implementation, which the tests use to make pictures.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
