#pragma once
// The names --format takes: one for each format the command line converts
// textures to. Formats Pelmora only keeps as they are (DXT2, DXT4, 16-bit
// 555) and those it cannot write have none.

#include "containers/unitTexFormat.h"

#include <span>
#include <string>

namespace pelmora {

struct TCliFormat {
    TTexFormat Format;
    const char* Name; // lower case, as typed after --format
};

// Every name, in TTexFormat order.
std::span<const TCliFormat> CliFormats();
// The format table's row of the format named `name`, or nullptr.
const TFormatRow* FindFormatByCliName(const std::string& name);
// "dxt1, dxt3, ... or 4444": the names --format takes.
std::string FormatCliNames();

} // namespace pelmora
