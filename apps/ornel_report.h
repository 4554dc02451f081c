// How the command-line tool's commands report on standard error. Every line
// goes through the tool's one writer, so a message never lands on a progress
// line (which is cleared first).
#pragma once

#include <string>

namespace ornel::cli {

// "ornel: FILE: WHY", for a file that cannot be read, processed or written
// (the command's exit status is then 1).
void Fail(const std::string& file, const std::string& why);
// "ornel: LINE" for a usage error; returns 2, the exit status of one.
int UsageError(const std::string& line);

}  // namespace ornel::cli
