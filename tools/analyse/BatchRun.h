#pragma once

#include "AnalyseOptions.h"
#include "FileAnalysis.h"

#include <iosfwd>

// Analyses every input of a run: one processor per file on a pool of workers
// (one per core), pictures painted one at a time on the calling thread (the
// message thread), results printed in the order given, then the files written.
// Returns the exit code: 0, or 1 when any file failed, was truncated or could
// not be written.
int runBatch (const AnalyseOptions& options, const ResolvedSettings& settings, std::ostream& out, std::ostream& err);
