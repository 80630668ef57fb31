// CQ8ObjAscent: an object list kept in ascending order. It adds nothing of its own; the lists
// derived from it (the visit-purpose master) supply their sort keys through SetAscentKeys.
#pragma once

#include "core/object/cq8objects.h"

class CQ8ObjAscent : public CQ8Objects {};
