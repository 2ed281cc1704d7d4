#include "uikit/embedded_skin.h"

// The build passes the path of the archive it packed as ZEL_SKIN_ZIP; the assembler copies
// the file's bytes into read-only data between two symbols.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global zel_embedded_skin_begin\n"
    "zel_embedded_skin_begin:\n"
    ".incbin \"" ZEL_SKIN_ZIP "\"\n"
    ".global zel_embedded_skin_end\n"
    "zel_embedded_skin_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char zel_embedded_skin_begin[];
extern "C" const char zel_embedded_skin_end[];

namespace uikit {

std::string_view EmbeddedSkinZip() {
  return std::string_view(zel_embedded_skin_begin, static_cast<std::size_t>(zel_embedded_skin_end - zel_embedded_skin_begin));
}

}  // namespace uikit
