// A small persistent object and a data root in a temporary directory, shared by the store's
// tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/object/basepaths.h"
#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/cq8object.h"
#include "core/object/cq8objects.h"
#include "core/object/result_codes.h"
#include "tests/core/object/data_root.h"
#include "tests/test_util.h"

namespace q8test {

// One record of a notes file: the item "text", plus switches that make its hooks fail or skip.
class Note : public CQ8Object {
 public:
  explicit Note(std::string store = "notes", std::string text = "")
      : text(std::move(text)), store_(std::move(store)) {}

  int GetStoreName(std::string* out) override {
    if (store_.empty()) return CQ8Object::GetStoreName(out);
    *out = store_;
    return 0;
  }
  int WriteData(CQ8Data* data) override {
    if (write_failure != 0) return write_failure;
    return data->SetItem("text", text.c_str());
  }
  int ReadData(CQ8Data* data) override {
    ++reads;
    std::string value;
    data->GetItem("text", &value);
    text = value;
    return read_failure;
  }
  void Clear() override { text.clear(); }
  bool IsSkipRecord(CQ8Data* data) override { return skip.count(data->GetRecordID()) != 0; }

  std::string text;
  int write_failure = 0;
  int read_failure = 0;
  int reads = 0;
  std::set<int> skip;  // record ids a full rewrite drops

 private:
  std::string store_;
};

// The notes of one file as a list.
class NoteList : public CQ8Objects {
 public:
  explicit NoteList(std::string store = "notes") : store_(std::move(store)) {}

  void set_store(std::string store) { store_ = std::move(store); }
  int GetStoreName(std::string* out) override {
    *out = store_;
    return 0;
  }
  CQ8Object* NewItem() override { return new Note(store_); }
  bool IsExcluded(CQ8Object* item) override { return excluded.count(item->GetObjID()) != 0; }
  int SetSortKeys(CQ8Data* data) override {
    return sort_key.empty() ? 0 : data->AddSortKey(sort_key.c_str());
  }
  int InitData(CQ8Data*) override { return init_failure; }
  int SetConditions(CQ8Data*) override { return conditions_failure; }

  // The texts of the elements, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (int k = 0; k < count(); ++k) texts.push_back(static_cast<Note*>(item(k))->text);
    return texts;
  }

  std::set<int> excluded;
  std::string sort_key;
  int init_failure = 0;
  int conditions_failure = 0;

 private:
  std::string store_;
};

// A fresh data root for every test.
class StoreTest : public ::testing::Test {
 protected:

  // The file of a store name ('/'-separated, relative to the data directory).
  std::string File(const std::string& store) const { return dir_.Sub("data/" + store); }
  void Put(const std::string& store, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(File(store)).parent_path());
    WriteFileBytes(File(store), bytes);
  }
  std::string Get(const std::string& store) const { return ReadFileBytes(File(store)); }
  bool Exists(const std::string& store) const { return FileExists(File(store)); }
  std::string TmpDir() const { return dir_.Sub("data/tmp"); }
  // The backup files left in the tmp directory.
  std::vector<std::string> Backups() const { return TmpFiles("vyrtmp"); }
  // The transaction notes left there.
  std::vector<std::string> Notes() const { return TmpFiles("vyrnote"); }
  std::vector<std::string> TmpFiles(const std::string& prefix) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(TmpDir(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  TempDir dir_;
  ScopedDataRoot root_{dir_.path()};
};

// Each file's bytes, or none for a missing file.
using Files = std::map<std::string, std::optional<std::string>>;

// A store test over a fixed set of files, as the failure sweeps run it: lays the files out, reads
// them back, and opens each as a later process would.
class StoreSetTest : public StoreTest {
 protected:
  explicit StoreSetTest(std::vector<std::string> stores) : stores_(std::move(stores)) {}

  void Reset(const Files& files) {
    std::filesystem::remove_all(dir_.Sub("data"));
    for (const auto& [store, bytes] : files) {
      if (bytes) Put(store, *bytes);
    }
  }
  Files Snapshot() const {
    Files files;
    for (const std::string& store : stores_) {
      files[store] = Exists(store) ? std::optional<std::string>(Get(store)) : std::nullopt;
    }
    return files;
  }
  // Another process's look at every file: an open of each, for update or to read.
  void OpenEach(bool update) {
    for (const std::string& store : stores_) {
      CQ8DataIO io;
      Note note(store);
      const int r = update ? io.OpenUpdate(&note) : io.Read(&note);
      EXPECT_TRUE(r == 0 || r == kQ8NotFound) << store << " " << r;
    }
  }

  const std::vector<std::string> stores_;
};

// One record as the writer forms it: "object", the id, one item "text", "end".
inline std::string NoteRecord(const std::string& id, const std::string& text) {
  return "object " + id + "\r\ntext=" + text + "\r\nend\r\n";
}

}  // namespace q8test
