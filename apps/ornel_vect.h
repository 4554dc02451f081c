// The vector-layer commands of the command-line tool: `render` burns a
// drawing into an image, `info` on vector files lists their objects.
#pragma once

#include <string>
#include <vector>

namespace ornel::cli {

// `ornel render IMAGE DRAWING.oxv|DRAWING.dxf OUT [--force]`. Returns the exit status.
int RenderMain(const std::vector<std::string>& args);
// Whether `ornel info` got vector files only (by content), to be listed by VectInfoMain.
bool IsVectInfo(const std::vector<std::string>& args);
// `ornel info FILE.oxv...`: the header and one line per object.
int VectInfoMain(const std::vector<std::string>& args);

}  // namespace ornel::cli
