#include "core/object/cq8app.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "core/cgi.h"
#include "core/log.h"
#include "core/object/appdb.h"
#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"

namespace {

constexpr const char* kStoreName = "q8app";
constexpr const char* kServerKey = "kzqserver";
constexpr int kSettingsRecord = 1;
// A settings file that the web application is rewriting is waited for, as every data file is.
constexpr int kOpenTries = 10;
constexpr int kOpenWaitSeconds = 1;

// Outlives every static destructor: the process exit releases it, as the entry function leaves
// it in place on its early returns.
CQ8BaseApp* g_app = nullptr;

// Built before the entry function and destroyed at exit in the reverse order, the application
// object first: nothing in either refers to the other.
CQ8IndexString g_begunTables;
CQ8App g_globalApp;

// The stored server part is completed with the running script's own name.
int ReadServer(CQ8Data* data, const char* key, CQ8String* member) {
  std::string server;
  data->ReadItem(key, &server);
  std::string script;
  GetScriptName(&script);
  return member->Set((server + script).c_str());
}

constexpr CQ8MemberCodec kServerCodec = {nullptr, ReadServer};

// A rollback that could not put a data file back is worth a line in the message log.
void ReportToMessageLog(const std::string& line) { AppendLog("%s", line.c_str()); }

}  // namespace

CQ8BaseApp::CQ8BaseApp() { Clear(); }

CQ8BaseApp::~CQ8BaseApp() { currentUser_.reset(); }

void CQ8BaseApp::Clear() {
  std::string cookieCid;
  cid_.Clear();
  if (GetCookieCid(&cookieCid) != 1 || cid_.Set(cookieCid.c_str()) != 0) cid_.Set("1");
  maxuser_.Set("1000");
  maxdir_.Set("1000");
  logpath_.Clear();
  dbdirdata_.Clear();
  sqlpath_.Clear();
  deluser_.Set("100");
  std::string script;
  GetScriptName(&script);
  kzqserver_.Clear();
  kzqserver_.Set(script.c_str());  // a name too long for the setting leaves it empty
  url_.Set(kDefaultUrl);
  currentUser_.reset();
  commitunit_.Clear();
  maxselopt_.SetInt(5000);
}

int CQ8BaseApp::GetStoreName(std::string* out) {
  *out = kStoreName;
  return 0;
}

// The settings in the order of the file. The last two belong to the web application: read, never
// written, and a value they refuse never kept it from starting. Clear sets defaults of its own.
std::array<CQ8Member, 12> CQ8BaseApp::Members() {
  return {{
      {"cid", &cid_},
      {"maxuser", &maxuser_},
      {"maxdir", &maxdir_},
      {"logpath", &logpath_},
      {"dbdirdata", &dbdirdata_},
      {"sqlpath", &sqlpath_},
      {"deluser", &deluser_},
      {kServerKey, &kzqserver_, 0, &kServerCodec},
      {"Url", &url_},
      {"copyright", &copyright_},
      {"commitunit", &commitunit_, kMemberReadOnly | kMemberLenient},
      {"maxselopt", &maxselopt_, kMemberReadOnly | kMemberLenient},
  }};
}

int CQ8BaseApp::WriteData(CQ8Data* data) { return WriteMembers(data, Members()); }

int CQ8BaseApp::ReadData(CQ8Data* data) { return ReadMembers(data, Members()); }

void CQ8App::Clear() {
  value_.Clear();
  text1_.Clear();
  text2_.Clear();
}

int InitApp() {
  CQ8DataIO io;
  io.set_tries(kOpenTries);
  io.set_wait(kOpenWaitSeconds);
  if (g_app != nullptr) return 0;

  try {
    g_app = new CQ8BaseApp;
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  SetDataIOReporter(&ReportToMessageLog);
  g_app->Clear();

  int rc = io.ReadById(g_app, kSettingsRecord);
  if (rc == 0) rc = io.GetCurrent(g_app);
  if (rc != 0 && rc != kQ8NotFound) return rc;

  SetLogFile(g_app->logpath().Get());
  return 0;
}

CQ8BaseApp* GetApp() { return g_app; }

void DestroyApp() {
  DropAppDBFollowers();
  delete g_app;
  g_app = nullptr;
}

namespace {

// A message formatted and hex-encoded as the message log keeps it, without its CR LF.
int EncodeMessage(const char* format, va_list args, std::string* encoded) {
  char message[kAppendLogMax + 1];
  int length = std::vsnprintf(message, sizeof message, format, args);
  if (length < 0) length = 0;
  if (static_cast<size_t>(length) > kAppendLogMax) length = kAppendLogMax;
  // The message is a text: a NUL formatted into it ends it.
  length = static_cast<int>(strnlen(message, static_cast<size_t>(length)));

  static const char kHex[] = "0123456789abcdef";
  try {
    encoded->reserve(2 * static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
      const unsigned char byte = static_cast<unsigned char>(message[i]);
      if (byte == '\n') {
        *encoded += "\r\n";
      } else if (byte != '\r') {
        *encoded += kHex[byte >> 4];
        *encoded += kHex[byte & 0x0F];
      }
    }
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  return 0;
}

}  // namespace

int AppendLog(const char* format, ...) {
  if (g_app == nullptr) return 0;
  std::string encoded;
  va_list args;
  va_start(args, format);
  const int encodedRc = EncodeMessage(format, args, &encoded);
  va_end(args);
  if (encodedRc != 0) return encodedRc;

  CQ8String& log = g_app->message_log();
  if (int rc = log.Append(encoded.c_str())) return rc;
  if (!log.IsEmpty()) return log.Append("\r\n");
  return 0;
}

void WriteLogEntry(const char* format, ...) {
  std::string encoded;
  va_list args;
  va_start(args, format);
  const int rc = EncodeMessage(format, args, &encoded);
  va_end(args);
  // As WriteLog writes a message log of this one entry.
  if (rc == 0 && !encoded.empty()) LogPrintf("%s\r\n\n", encoded.c_str());
}

void WriteLog() {
  if (g_app == nullptr || g_app->message_log().IsEmpty()) return;
  LogPrintf("%s\n", g_app->message_log().Get());
}

CQ8IndexString& GetBegunTableList() { return g_begunTables; }

CQ8App& GetGlobalApp() { return g_globalApp; }
