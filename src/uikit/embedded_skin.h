#pragma once
// The client's skin archive: skin/ zipped at build time and linked into the program.

#include <string_view>

namespace uikit {

std::string_view EmbeddedSkinZip();

}  // namespace uikit
