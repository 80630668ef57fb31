// The page clamp of the paged list selects. The application's side of the database (its codes,
// the translation of the layer's codes, opening, commit, rollback and the begun table groups) is
// in core/object/appdb.h, beside the settings object that holds the connection.
#pragma once

// The start row to use for a page of pageSize rows out of total: the requested start, or the
// start of the last page when the request lies beyond it (0 when that is negative). 0 when the
// total or the page size is 0.
int ClampPageStart(int total, int pageSize, int start);
