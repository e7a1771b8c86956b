// Faults in the table files, on processors of their own (the objects behind
// the exported functions, so every test starts from a fresh state): files
// missing, unreadable, replaced by a directory, empty, cut short, of a length
// that is no whole number of blocks, enciphered under another key, changed
// between two preparations, and reloads that fail after one that succeeded.
// Each fault has one defined answer; the sanitizer builds show that none of
// them touches freed or foreign memory.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/processor.h"
#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_data.h"
#include "refdata/table_codec.h"
#include "testing/grouping_requests.h"
#include "testing/test_support.h"

namespace zeb::testing {
namespace {

const char kUnknownApcResponse[] =
    R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use APC/NAC","Value":"","Index":"","Section":"episode"}],)"
    R"("Episodes":[{"Id":"E1","Success":false},{"Id":"E2","Success":false}]})";

// What modes answer whose preparation bound their validator to tables
// without lists, and nothing else.
const char kUnboundApcResponse[] =
    R"({"Success":true,"Id":"S1","Episodes":[{"Id":"E1","Success":true},{"Id":"E2","Success":true}]})";
const char kUnboundNacResponse[] =
    R"({"Success":true,"Id":"C1","Episodes":[{"Id":"E1","Success":true},{"Id":"E2","Success":false}]})";

// Everything a host can observe of a processor.
struct Answers {
  std::string schema;
  std::string apc;
  std::string nac;
  bool operator==(const Answers& other) const {
    return schema == other.schema && apc == other.apc && nac == other.nac;
  }
};

std::ostream& operator<<(std::ostream& out, const Answers& answers) {
  return out << "schema " << answers.schema << "\nAPC " << answers.apc << "\nNAC " << answers.nac;
}

// The whole response, checked to be zero-terminated where the count says.
std::string Respond(Processor& processor, const char* request) {
  std::vector<char> buffer(1 << 16, '\x7F');
  const int32_t count = processor.Process(0, request, buffer.data(), buffer.size());
  EXPECT_GT(count, 0);
  if (count <= 0 || static_cast<size_t>(count) > buffer.size()) return "<no response>";
  EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(count) - 1);
  return std::string(buffer.data(), static_cast<size_t>(count) - 1);
}

std::string Schema(Processor& processor) {
  std::vector<char> buffer(1 << 16, '\x7F');
  const int32_t count = processor.GetSchema(buffer.data(), buffer.size());
  EXPECT_GT(count, 0);
  if (count <= 0) return "<no schema>";
  return std::string(buffer.data(), static_cast<size_t>(count) - 1);
}

Answers Observe(Processor& processor) {
  return {Schema(processor), Respond(processor, kApcRequest), Respond(processor, kNacRequest)};
}

bool IsJsonObject(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str(), text.size());
  return !document.HasParseError() && document.IsObject();
}

Answers Prepared() {
  return {ReadFile(FixturePath("schema_prepared.json")), kApcResponse, kNacResponse};
}

// No mode registered: the empty schema, and the unknown-mode answer to both
// requests.
void ExpectUnprepared(Processor& processor) {
  const Answers seen = Observe(processor);
  EXPECT_EQ(seen.schema, kEmptySchema);
  EXPECT_EQ(seen.apc, kUnknownApcResponse);
  EXPECT_NE(seen.nac.find("Unknown grouping method"), std::string::npos) << seen.nac;
}

std::string PlainFixture(const std::string& encFile) {
  return ReadFile(FixturePath("grouping/" + encFile.substr(0, encFile.size() - 4)));
}

// The text without its lines that start with prefix.
std::string Without(const std::string& text, const std::string& prefix) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(start, prefix.size(), prefix) != 0) kept += text.substr(start, end - start);
    start = end;
  }
  return kept;
}

// A fresh directory holding the "grouping" tables.
class TableSet {
 public:
  TableSet() { BuildTableSet("grouping", dir_.path()); }
  const std::string& dir() const { return dir_.path(); }
  std::string path(const std::string& file) const { return dir_.path() + file; }
  std::string Read(const std::string& file) const { return ReadFile(path(file)); }
  void Write(const std::string& file, const std::string& bytes) const {
    WriteFile(path(file), bytes);
  }
  void WritePlain(const std::string& file, const std::string& csv) const {
    WriteEncryptedTable(dir(), file, csv, TestKey());
  }
  void Remove(const std::string& file) const { std::remove(path(file).c_str()); }

 private:
  TempDir dir_;
};

class FaultInjection : public ::testing::Test {
 protected:
  ScopedTestKey key_;
};

// Faults that leave a file unopenable: the load fails, nothing is
// registered, and the processor answers as if never prepared.
TEST_F(FaultInjection, UnopenableFilesFailTheFirstLoad) {
  struct Fault {
    const char* name;
    void (*inject)(const TableSet&, const std::string& file);
  };
  const Fault faults[] = {
      {"missing", [](const TableSet& set, const std::string& file) { set.Remove(file); }},
      {"a directory in its place",
       [](const TableSet& set, const std::string& file) {
         set.Remove(file);
         ASSERT_EQ(mkdir(set.path(file).c_str(), 0755), 0);
       }},
  };
  for (const Fault& fault : faults) {
    for (const char* file : kTableFiles) {
      TableSet set;
      fault.inject(set, file);
      Processor processor;
      EXPECT_FALSE(processor.Prepare(set.dir().c_str())) << fault.name << ": " << file;
      EXPECT_TRUE(processor.modes().empty()) << fault.name << ": " << file;
      ExpectUnprepared(processor);
    }
  }
}

TEST_F(FaultInjection, UnreadableFileFailsTheLoad) {
  TableSet set;
  const std::string path = set.path("Lists.csv.enc");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  if (std::ifstream(path, std::ios::binary).is_open()) {
    GTEST_SKIP() << "chmod 000 does not stop this user (root) from reading the file";
  }
  Processor processor;
  EXPECT_FALSE(processor.Prepare(set.dir().c_str()));
  ExpectUnprepared(processor);
}

TEST_F(FaultInjection, DirectoryWithoutItsTrailingSeparatorFindsNoFile) {
  TableSet set;
  const std::string withoutSeparator = set.dir().substr(0, set.dir().size() - 1);
  Processor processor;
  EXPECT_FALSE(processor.Prepare(withoutSeparator.c_str()));
  ExpectUnprepared(processor);
  EXPECT_TRUE(processor.Prepare(set.dir().c_str()));
  EXPECT_EQ(Observe(processor), Prepared());
}

// An empty file opens and holds no row: each table's absence has its own
// effect, and the answers are whole JSON documents whatever it is.
TEST_F(FaultInjection, EmptyFiles) {
  struct Case {
    const char* file;
    bool prepared;
    bool registered;
  };
  const Case cases[] = {
      // No value is checked against a missing validation list.
      {"ValidationLists.csv.enc", true, true},
      // The rules name lists that are gone: "Rule missing from list table".
      {"Lists.csv.enc", false, false},
      // The identification rows name rules that are gone.
      {"RuleDefs.csv.enc", false, false},
      // No identification table: both modes fail to prepare.
      {"TriggerAndRulesToHrg.csv.enc", false, true},
      {"ServiceLineToNPoC.csv.enc", true, true},
      {"ServiceLineToOutputCode.csv.enc", true, true},
  };
  for (const Case& c : cases) {
    TableSet set;
    set.Write(c.file, "");
    Processor processor;
    EXPECT_EQ(processor.Prepare(set.dir().c_str()), c.prepared) << c.file;
    EXPECT_EQ(processor.modes().size(), c.registered ? 2u : 0u) << c.file;
    const Answers seen = Observe(processor);
    if (!c.registered) {
      ExpectUnprepared(processor);
      continue;
    }
    EXPECT_TRUE(IsJsonObject(seen.schema)) << c.file;
    EXPECT_TRUE(IsJsonObject(seen.apc)) << c.file << ": " << seen.apc;
    EXPECT_TRUE(IsJsonObject(seen.nac)) << c.file << ": " << seen.nac;
    // The same faulty set gives the same answers every time.
    Processor again;
    again.Prepare(set.dir().c_str());
    EXPECT_EQ(Observe(again), seen) << c.file;
  }
}

TEST_F(FaultInjection, EmptyMappingTablesLeaveTheirItemsOut) {
  TableSet noNpoc;
  noNpoc.Write("ServiceLineToNPoC.csv.enc", "");
  Processor withoutNpoc;
  ASSERT_TRUE(withoutNpoc.Prepare(noNpoc.dir().c_str()));
  EXPECT_EQ(Respond(withoutNpoc, kApcRequest).find("DominantNpoc"), std::string::npos);

  TableSet noValidation;
  noValidation.Write("ValidationLists.csv.enc", "");
  Processor unchecked;
  ASSERT_TRUE(unchecked.Prepare(noValidation.dir().c_str()));
  // "SEX" 3 is no longer checked against a list.
  EXPECT_EQ(Respond(unchecked, kApcRequest).find("is invalid"), std::string::npos);
}

// A file cut at a block boundary inside its last record: the rows before
// the cut, and the cut record by its width.
TEST_F(FaultInjection, FileCutInsideARecordKeepsWhatPrecedesTheCut) {
  TableSet set;
  const std::string cipher = set.Read("ServiceLineToOutputCode.csv.enc");
  // "SL01,10\nSL02,9\nNCBSL01,NCB10\nNCBSL03,NCB30\n": 40 bytes end in "NCBSL03,NCB".
  ASSERT_EQ(PlainFixture("ServiceLineToOutputCode.csv.enc").substr(29, 11), "NCBSL03,NCB");
  set.Write("ServiceLineToOutputCode.csv.enc", cipher.substr(0, 40));
  Processor processor;
  ASSERT_TRUE(processor.Prepare(set.dir().c_str()));
  std::string expected = kNacResponse;
  expected.replace(expected.find("NCB30"), 5, "NCB");
  EXPECT_EQ(Respond(processor, kNacRequest), expected);
  EXPECT_EQ(Respond(processor, kApcRequest), kApcResponse);
}

// The final partial block of a file whose length is no multiple of 8 is
// deciphered as if zero-filled: the same text on every load, whatever the
// reader's buffer held before (the file spans two 4096-byte chunks, so the
// bytes after the partial block are left over from the first).
TEST_F(FaultInjection, PartialFinalBlockIsDecipheredZeroFilled) {
  std::string csv;
  for (int i = 0; csv.size() < 4096; ++i) csv += "FILL" + std::to_string(i) + ",x\n";
  csv += "SL01,10\nSL02,9\nNCBSL01,NCB10\nNCBSL03,NCB30\n";
  const std::string cipher = EncryptTableText(csv, TestKey());
  ASSERT_GT(cipher.size(), 4096u + 16);

  for (size_t cut : {cipher.size() - 5, cipher.size() - 13, size_t{4096 + 3}}) {
    TableSet set;
    set.Write("ServiceLineToOutputCode.csv.enc", cipher.substr(0, cut));
    const std::string zeroFilled = DecryptTableText(cipher.substr(0, cut), TestKey(), false);
    ASSERT_EQ(zeroFilled.size(), cut);  // only the bytes that were in the file

    ReferenceData fromFile;
    ASSERT_TRUE(fromFile.Load(set.dir(), TestKey()).ok()) << cut;
    ReferenceData fromText;
    EncryptedTableReader reader;
    ASSERT_TRUE(reader.OpenPlainText(zeroFilled, TableFormat{}));
    ASSERT_TRUE(fromText.Read(TableId::ServiceLineToOutputCode, reader).ok());
    EXPECT_EQ(fromFile.serviceLineToOutputCode(), fromText.serviceLineToOutputCode()) << cut;

    Processor first;
    Processor second;
    EXPECT_TRUE(first.Prepare(set.dir().c_str())) << cut;
    EXPECT_TRUE(second.Prepare(set.dir().c_str())) << cut;
    const Answers seen = Observe(first);
    EXPECT_EQ(Observe(second), seen) << cut;
    EXPECT_TRUE(IsJsonObject(seen.nac)) << seen.nac;
  }
}

// A few stray bytes after a whole file (no multiple of 8 again) come after
// the table's last row and its padding, so they change no answer.
TEST_F(FaultInjection, StrayBytesAfterTheLastBlockChangeNothing) {
  for (const char* file : kTableFiles) {
    TableSet set;
    set.Write(file, set.Read(file) + "abc");
    Processor processor;
    EXPECT_TRUE(processor.Prepare(set.dir().c_str())) << file;
    EXPECT_EQ(Observe(processor), Prepared()) << file;
  }
}

// Tables enciphered under another key decipher to noise: every loader ends
// its table at the first record of the wrong width, without an error.
TEST_F(FaultInjection, TablesUnderAnotherKey) {
  const std::string otherKey = "0123456789abcdef";
  ASSERT_NE(otherKey, TestKey());

  // One table: the output codes are gone, the rest groups as before.
  {
    TableSet set;
    set.Write("ServiceLineToOutputCode.csv.enc",
              EncryptTableText(PlainFixture("ServiceLineToOutputCode.csv.enc"), otherKey));
    Processor processor;
    EXPECT_TRUE(processor.Prepare(set.dir().c_str()));
    const std::string apc = Respond(processor, kApcRequest);
    EXPECT_NE(apc.find(R"("DominantServiceLine":"SL01")"), std::string::npos) << apc;
    EXPECT_NE(apc.find(R"("ServiceLine":["SL01","SL02","SL03"])"), std::string::npos) << apc;
  }
  // All six: the files open, so the load succeeds and the modes are
  // registered, but neither can bind its lists. Each groups with what it did
  // bind, its validator over no lists: every episode passes and nothing is
  // identified, and neither lists a field of its own.
  {
    TableSet set;
    for (const char* file : kTableFiles) {
      set.Write(file, EncryptTableText(PlainFixture(file), otherKey));
    }
    Processor processor;
    EXPECT_FALSE(processor.Prepare(set.dir().c_str()));
    EXPECT_EQ(processor.modes().size(), 2u);
    const Answers seen = Observe(processor);
    EXPECT_EQ(seen.schema.find("PROCODET"), std::string::npos) << seen.schema;
    EXPECT_TRUE(IsJsonObject(seen.schema)) << seen.schema;
    EXPECT_EQ(seen.apc, kUnboundApcResponse);
    EXPECT_EQ(seen.nac, kUnboundNacResponse);

    // Until a preparation has succeeded in full, a reload that loads is put
    // in place whatever the modes make of it, as the first load was: here
    // the NAC mode, prepared before, is left with what it could bind.
    TableSet noSpellRanks;
    noSpellRanks.WritePlain("Lists.csv.enc", Without(PlainFixture("Lists.csv.enc"), "HV_dom_sp,"));
    Processor partly;
    EXPECT_FALSE(partly.Prepare(noSpellRanks.dir().c_str()));
    EXPECT_EQ(Respond(partly, kNacRequest), kNacResponse);
    EXPECT_FALSE(partly.Prepare(set.dir().c_str()));
    EXPECT_EQ(Respond(partly, kNacRequest), kUnboundNacResponse);
  }
}

// A file rewritten between two preparations: the second one groups with
// the new rows only.
TEST_F(FaultInjection, FileReplacedBetweenTwoPreparations) {
  TableSet set;
  Processor processor;
  ASSERT_TRUE(processor.Prepare(set.dir().c_str()));
  ASSERT_EQ(Observe(processor), Prepared());

  set.WritePlain("ServiceLineToOutputCode.csv.enc", "SL01,11\nSL02,12\nNCBSL03,NCB33\n");
  ASSERT_TRUE(processor.Prepare(set.dir().c_str()));
  const std::string apc = Respond(processor, kApcRequest);
  EXPECT_NE(apc.find(R"("DominantServiceLine":"11")"), std::string::npos) << apc;
  EXPECT_NE(apc.find(R"("ServiceLine":["11","12","SL03"])"), std::string::npos) << apc;
  std::string nac = kNacResponse;
  nac.replace(nac.find("NCB30"), 5, "NCB33");
  EXPECT_EQ(Respond(processor, kNacRequest), nac);

  // And back.
  set.WritePlain("ServiceLineToOutputCode.csv.enc",
                 PlainFixture("ServiceLineToOutputCode.csv.enc"));
  ASSERT_TRUE(processor.Prepare(set.dir().c_str()));
  EXPECT_EQ(Observe(processor), Prepared());
}

// Every way a reload can fail after one that succeeded, in its files or in
// preparing the modes on them: the processor keeps the earlier tables and
// bindings and answers byte for byte as before.
TEST_F(FaultInjection, FailedReloadKeepsTheEarlierTables) {
  TableSet good;
  Processor processor;
  ASSERT_TRUE(processor.Prepare(good.dir().c_str()));
  const Answers before = Observe(processor);
  ASSERT_EQ(before, Prepared());

  struct Reload {
    std::string name;
    std::string dir;  // empty: a null directory
  };
  TableSet sets[13];
  std::vector<Reload> reloads;
  for (size_t i = 0; i < 6; ++i) {
    sets[i].Remove(kTableFiles[i]);
    reloads.push_back({std::string("missing ") + kTableFiles[i], sets[i].dir()});
  }
  sets[6].Remove("RuleDefs.csv.enc");
  ASSERT_EQ(mkdir(sets[6].path("RuleDefs.csv.enc").c_str(), 0755), 0);
  reloads.push_back({"a directory in place of RuleDefs", sets[6].dir()});
  sets[7].WritePlain("RuleDefs.csv.enc",
                     "Always,True,,,,,Default\nBroken,DataItemInList,Diagnosis,,,,NoSuchList\n");
  reloads.push_back({"a rule naming a list that does not exist", sets[7].dir()});
  sets[8].WritePlain("TriggerAndRulesToHrg.csv.enc",
                     "heading\nAPC,Default,1,NoSuchRule,SL01,,Always,\n");
  reloads.push_back({"an identification row naming a rule that does not exist", sets[8].dir()});
  // The files open and load, but the modes cannot be prepared on them: the
  // reload is refused as a whole, the earlier bindings stay.
  for (const char* file : kTableFiles) {
    sets[9].Write(file, EncryptTableText(PlainFixture(file), "0123456789abcdef"));
  }
  reloads.push_back({"all six enciphered under another key", sets[9].dir()});
  sets[10].WritePlain("Lists.csv.enc", Without(PlainFixture("Lists.csv.enc"), "HV_dom_sp,"));
  reloads.push_back({"no HV_dom_sp: only the APC mode fails", sets[10].dir()});
  sets[11].WritePlain("TriggerAndRulesToHrg.csv.enc",
                      Without(PlainFixture("TriggerAndRulesToHrg.csv.enc"), "NAC,"));
  reloads.push_back({"no NAC identification table: only the NAC mode fails", sets[11].dir()});
  sets[12].WritePlain("TriggerAndRulesToHrg.csv.enc", "");
  reloads.push_back({"no identification table at all", sets[12].dir()});
  reloads.push_back({"no trailing separator", good.dir().substr(0, good.dir().size() - 1)});
  reloads.push_back({"a directory that does not exist", good.dir() + "nonexistent/"});
  reloads.push_back({"a null directory", ""});

  for (const Reload& reload : reloads) {
    EXPECT_FALSE(processor.Prepare(reload.dir.empty() ? nullptr : reload.dir.c_str()))
        << reload.name;
    EXPECT_EQ(Observe(processor), before) << reload.name;
  }
  {
    ScopedEnv noKey("ZEB_TABLE_KEY", std::nullopt);
    EXPECT_FALSE(processor.Prepare(good.dir().c_str()));
    EXPECT_EQ(Observe(processor), before) << "no key";
  }
  {
    ScopedEnv shortKey("ZEB_TABLE_KEY", "short");
    EXPECT_FALSE(processor.Prepare(good.dir().c_str()));
    EXPECT_EQ(Observe(processor), before) << "a key of the wrong length";
  }
  ASSERT_TRUE(processor.Prepare(good.dir().c_str()));
  EXPECT_EQ(Observe(processor), before);
}

}  // namespace
}  // namespace zeb::testing
