/*
 * Each save fills one error channel and sets call, which blocks later saves and tells Describe
 * there is a failure to format.
 */
#include "core/object/cq8datafault.h"

#include <cerrno>
#include <cstdio>

void CQ8DataFault::SaveError(const char* name, const std::string& where) {
  SaveError(name, where, platform::GetLastError());
}

void CQ8DataFault::SaveError(const char* name, const std::string& where, platform::Error kind) {
  if (failed()) return;
  error = kind;
  // Only the pointer is kept, so the name must outlive this fault.
  call = name;
  path = where;
}

void CQ8DataFault::SaveErrno(const char* name, const std::string& where) {
  if (failed()) return;
  err = errno;
  call = name;
  path = where;
}

std::string CQ8DataFault::Describe() const {
  if (!failed()) return "call=[]";
  char codes[64];
  // The longest 32-bit errno, 11 characters, makes 29 here, so codes never truncates.
  std::snprintf(codes, sizeof codes, "] errno=[%d] error=[", err);
  return "call=[" + std::string(call) + "] path=[" + path + codes + platform::ErrorText(error) +
         "]";
}
