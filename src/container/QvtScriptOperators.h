#pragma once
// The product's operators for scripts read as input files.
#include <string>

class PostScript;

// The file operators, then "qvtLogicMakeVirtualPdf" and "qvtLogicVerify"
// (they do nothing and succeed), "matrixCode2File" and "file2MatrixCode"
// (they do nothing and fail, so a script that calls them fails). 0 or -1.
int registerQvtOperators(PostScript* interpreter);

// Runs a script file with these operators; 0 or -1.
int runQvtScript(const std::string& path);
