// Writes a sample plan into a data root through the library's own writers, the way the web
// application leaves it:
//
//   data/q8app                              settings ("logpath" points at log/q8nippodel.log)
//   data/q8user/index, data/q8user/<uid>/info
//   data/q8user/<uid>/q8notice/1/notice     box 1: a record per report the user was sent
//   data/q8user/<uid>/q8notice/2/notice     box 2: the person in charge's own records
//   data/q8user/<uid>/q8notice/count        the ids of the reports the user was sent
//   data/q8user/<uid>/q8nippo/locksts       empty lock files of users who worked on reports
//   data/q8nippo/<bucket>/<id>/             formparts, formpartshide, notice, noticeto
//   data/tmp/                               empty
//   file/q8nippo/<bucket>/<id>/             the report's attachment files
//   file/q8nippo/formdiv/<bucket>/<id>/<part>/  the files of an attachment part
//   datadb/q8nippo.db                       the report tables, triggers and stored queries
#pragma once

#include <string>

#include "tools/q8sample/sample_plan.h"

// 0, or -1 with the reason in *error.
int WriteSampleRoot(const SampleOptions& options, const SamplePlan& plan, std::string* error);
