#include "nippo/cq8nippolock.h"

#include <cerrno>
#include <new>

#include "core/object/cq8app.h"
#include "core/object/result_codes.h"

namespace {

// The message log names a failure by its unit and its place in it; operators and their scripts
// know these places by number.
constexpr char kUnit[] = "cq8nippolock";
constexpr int kLogNoIndex = 72;

}  // namespace

CQ8Object* CQ8IndexNippoLockStatus::NewItem() { return new (std::nothrow) CQ8NippoLockStatus; }

CQ8NippoLock::~CQ8NippoLock() { DeleteStatusIndex(); }

int CQ8NippoLock::CreateStatusIndex() {
  if (status_index_) return 0;
  status_index_.reset(new (std::nothrow) CQ8IndexNippoLockStatus);
  if (!status_index_) {
    AppendLog("[%s:%d] errno=[%d]", kUnit, kLogNoIndex, errno);
    return kQ8NoMemory;
  }
  return 0;
}

void CQ8NippoLock::DeleteStatusIndex() { status_index_.reset(); }
