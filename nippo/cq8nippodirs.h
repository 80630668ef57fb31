// Where a report's files lie. Reports are spread over bucket directories of a thousand ids each:
// bucket B = id / 1000 + 1, so ids 1 to 999 lie in bucket 1 and 1000 in bucket 2. The report
// directory "q8nippo/B/id" exists twice: under the data directory it holds the report's
// form-part files and its notice files, under the file directory its attachment files.
#pragma once

#include <string>

// "q8nippo": the module's directory under the data and the file directory.
const char* NippoModuleDir();
// id / 1000 + 1, the division truncating toward zero.
int NippoBucket(int id);
// "q8nippo/B/id".
std::string NippoReportDir(int id);
