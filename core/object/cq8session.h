// CQ8Session: a web session, kept as a small data file that records which user a browser session
// belongs to.
//
// The file of session 123 created on 29 February 2024 at 13:05 is, under the data directory,
//
//   q8user/session/20240229/05/0000000123      ("user/session/..." with the user-directory flag)
//
// the day of the creation, then its minute (not the hour), then the ten-digit id. It holds one
// record: "object 123", "UserID=<user id as %d>", "end".
//
// The key handed to the browser is "%04d%02d%02d%02d%010d" of year, month, day, minute and id,
// scrambled (core/scramble.h) and URL-encoded. The scrambler is keyless: anyone can turn a key back
// into its date, minute and id, so a key is only as secret as its random id. Ids are therefore
// drawn from the system's random source, 1 to 999,999,999, never from a clock.
#pragma once

#include <string>

#include "core/cq8date.h"
#include "core/cq8string.h"
#include "core/object/cq8object.h"

class CQ8Data;

class CQ8Session : public CQ8Object {
 public:
  CQ8Session() = default;
  ~CQ8Session() override;

  // Sets the id, then reads record id of the session's file, which the id and the time name.
  // kQ8NotFound for a missing file or record.
  int Read(int id) override;
  using CQ8Object::Read;
  // Empties the user id.
  void Clear() override;
  // The path above; kQ8Missing without an id or a time.
  int GetStoreName(std::string* out) override;
  // "UserID" as "%d" of the user id ("0" when empty).
  int WriteData(CQ8Data* data) override;
  // The user id from "UserID". Always 0.
  int ReadData(CQ8Data* data) override;

  // Set of the time member (YYYYMMDDhhmmss).
  virtual int SetTime(const char* text);
  // Turns a key back into the session's date, minute and id and reads the session; the time then
  // reads the date, hour 00, the minute, second 00. kQ8NullArgument for a null key; kQ8NotFound
  // for an empty key, for one that is no key of this system (its plain text is not 20 digits, or
  // its id is 0) and for a session whose file or record is missing.
  virtual int LoadByKey(const char* key);
  // Rewrites the session's record in place, or appends it to the (empty or missing) file.
  virtual int Save();
  // Reserves a new session: removes the day folders three days old and older, draws ids until a
  // file of that name can be created exclusively, and makes the key. The user id is then empty;
  // the caller sets it and saves. kQ8NoFolder when the folders could not be made, kQ8OpenFailed
  // when the file could not be created (or 1,000 drawn names were taken), kQ8NoMemory.
  virtual int Create();
  // Removes every top-level entry of the sessions folder whose name sorts at or before date
  // (byte by byte), day folders YYYYMMDD and anything else alike. kQ8NullArgument when date is no
  // valid YYYYMMDD date; otherwise 0, whatever the removal gave.
  virtual int PurgeSessions(const char* date);

  // The purge's filter: true (remove) when date compares byte for byte greater than or equal to
  // the entry name.
  static bool IsOlder(const char* date, const char* name);

  CQ8Id& user_id() { return userId_; }
  const CQ8String& key() const { return key_; }
  const CQ8DateTimeStr& time() const { return time_; }
  // When set, the sessions live under "user" instead of "q8user".
  bool user_dir() const { return userDir_; }
  void set_user_dir(bool on) { userDir_ = on; }

 private:
  CQ8Id userId_;
  CQ8String key_;
  bool userDir_ = false;
  CQ8DateTimeStr time_;
};

// The user id of the web session that the first non-empty "cid" cookie names: 1 with *out set
// when the session has a user, 0 when it has none, when its key does not load, or without such a
// cookie; -1 when memory runs out.
int GetSessionCid(std::string* out);
