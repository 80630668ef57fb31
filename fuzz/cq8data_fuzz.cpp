// Data files come from disk, where anything may have been left: any bytes must read without a
// fault, and what the writer makes of them must read back into the same records, so that a second
// write gives the same bytes as the first. The byte ranges the reader keeps are what in-place
// saves overwrite, so they are checked too: each holds exactly its record, a read by id finds the
// same record at the same range, and the byte shift of a full rewrite is its length change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/object/cq8data.h"
#include "platform/platform.h"

namespace {

struct Files {
  std::string dir;
  platform::Handle input = platform::kInvalidHandle;
  platform::Handle rewritten = platform::kInvalidHandle;
  platform::Handle output = platform::kInvalidHandle;
  platform::Handle scratch = platform::kInvalidHandle;
  CQ8ReadBuffer buffer;
};

platform::Handle Open(const std::string& path) {
  const platform::Handle h = platform::CreateFile(
      path, platform::kAccessReadWrite, platform::kShareNone, platform::Disposition::kCreateAlways);
  if (h == platform::kInvalidHandle) abort();
  return h;
}

Files* GetFiles() {
  static Files* files = [] {
    Files* f = new Files;
    f->dir = "/tmp/cq8data_fuzz." + std::to_string(platform::GetCurrentProcessId());
    platform::MakeDir(f->dir);
    f->input = Open(f->dir + "/input");
    f->rewritten = Open(f->dir + "/rewritten");
    f->output = Open(f->dir + "/output");
    f->scratch = Open(f->dir + "/scratch");
    f->buffer.bytes.reset(new char[cq8data::kReadChunk]);
    atexit([] {
      Files* f = GetFiles();
      for (platform::Handle h : {f->input, f->rewritten, f->output, f->scratch})
        platform::CloseHandle(h);
      for (const char* name : {"/input", "/rewritten", "/output", "/scratch"})
        platform::Remove(f->dir + name);
      platform::RemoveDir(f->dir);
    });
    return f;
  }();
  return files;
}

void Replace(platform::Handle h, const std::string& bytes) {
  size_t done = 0;
  if (!platform::SetFilePointer(h, 0, platform::Whence::kBegin) || !platform::SetEndOfFile(h) ||
      !platform::WriteFile(h, bytes.data(), bytes.size(), &done) || done != bytes.size()) {
    abort();
  }
}

std::string Contents(platform::Handle h) {
  std::string out;
  char chunk[4096];
  size_t got = 0;
  if (!platform::SetFilePointer(h, 0, platform::Whence::kBegin)) abort();
  while (platform::ReadFile(h, chunk, sizeof chunk, &got) && got > 0) out.append(chunk, got);
  return out;
}

// Reads the file behind h into data.
int Parse(CQ8Data* data, platform::Handle h, const char* wanted) {
  data->set_handle(h);
  return data->ParseFile(&GetFiles()->buffer, wanted);
}

// Writes from the current record on (or the current record alone under idText) into the empty
// file behind h; the bytes written.
std::string Write(CQ8Data* data, platform::Handle h, const char* idText) {
  Replace(h, "");
  data->set_handle(h);
  if (data->WriteRecords(idText, nullptr) != 0) abort();
  return Contents(h);
}

// A read by id finds the first record of that id, at the same range as a full read does.
void CheckReadById(platform::Handle h, const std::string& id) {
  CQ8Data by_id;
  if (Parse(&by_id, h, id.c_str()) != 0 || by_id.GetRecordCount() != 1) abort();
  CQ8Data all;
  if (Parse(&all, h, nullptr) != 0 || all.MoveToId(id.c_str(), 0) <= 0) abort();
  if (by_id.current_record()->start != all.current_record()->start ||
      by_id.current_record()->end != all.current_record()->end) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Files* files = GetFiles();
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  Replace(files->input, input);

  CQ8Data first;
  const int rc = Parse(&first, files->input, nullptr);
  if (rc != 0 && rc != kQ8NotFound) abort();
  if ((rc == 0) != (first.GetRecordCount() > 0)) abort();

  // Ranges lie in order inside the file; a full rewrite shifts by its length change.
  int64_t old_length = 0;
  int64_t previous_end = 0;
  for (first.MoveFirst(); const CQ8Record* r = first.current_record(); first.MoveNext()) {
    if (r->start < previous_end || r->end <= r->start || r->end > static_cast<int64_t>(size)) {
      abort();
    }
    previous_end = r->end;
    old_length += r->end - r->start;
  }
  first.MoveFirst();
  const std::string written = Write(&first, files->rewritten, nullptr);
  if (first.byte_shift() != static_cast<int64_t>(written.size()) - old_length) abort();

  CQ8Data second;
  if (Parse(&second, files->rewritten, nullptr) != rc) abort();
  if (second.GetRecordCount() != first.GetRecordCount()) abort();
  second.MoveFirst();
  if (Write(&second, files->scratch, nullptr) != written) abort();

  // The first few records, each on its own: its bytes read alone give the same record, and a
  // read by its id finds the first record of that id, at the same range.
  int checked = 0;
  for (first.MoveFirst(); checked < 4 && first.current_record(); first.MoveNext(), ++checked) {
    const CQ8Record record = *first.current_record();
    const std::string alone = Write(&first, files->output, record.id.c_str());

    Replace(files->scratch, input.substr(record.start, record.end - record.start));
    CQ8Data part;
    if (Parse(&part, files->scratch, nullptr) != 0 || part.GetRecordCount() != 1) abort();
    if (part.current_record()->end != record.end - record.start) abort();
    if (Write(&part, files->output, record.id.c_str()) != alone) abort();

    // An "object" line without an id makes record "1", which a read by "1" does not find; the
    // rewritten file gives every record its id.
    if (record.id != "1") CheckReadById(files->input, record.id);
    CheckReadById(files->rewritten, record.id);
  }
  return 0;
}
