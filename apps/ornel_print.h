// The `print` command of the command-line tool.
#pragma once

#include <string>
#include <vector>

namespace ornel::cli {

// `ornel print INPUT OUTPUT.pdf [options]`: prints the image on one PDF page.
// Returns the exit status (0, 1 when a file cannot be read or written, 2 for usage).
int PrintMain(const std::vector<std::string>& args);

}  // namespace ornel::cli
