// A file written whole or not at all: the text goes into a temporary file beside the target
// (".NAME.tmp-" with the process and thread numbers, created exclusively, so that no link
// planted under that name is followed), which is synced and renamed over the target; a link
// at the target is replaced, not followed. The pictures, the batch page and the summary files
// are written so, as the result files of a run are (output/outfile.hpp): a killed process
// leaves the old file or the new one, never a cut one, and at most a temporary file, which
// is_temporary_name tells from a result.
#pragma once

#include <string>
#include <string_view>

namespace dez {

// Writes `text` to `path`; false with the reason in `error` (which names the path) when it
// could not, the old file then left as it was and no temporary file left behind.
bool write_whole_file(const std::string& path, std::string_view text, std::string& error);

// Whether `name` (a name in a folder, no slash) is one of the temporary files that a writer
// of a result file makes beside its target: ".NAME.tmp-PID", with "-TID" and ".K" after it.
bool is_temporary_name(std::string_view name);

}  // namespace dez
