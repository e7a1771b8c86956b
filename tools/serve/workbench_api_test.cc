// The workbench's API without HTTP, in-process (so that it runs under the
// sanitizers too): what it refuses with 400, that grouping is the plug-in's
// response byte for byte, CSV rows read into a request as zeb group reads
// them, and that grouping and explaining from many threads at once give each
// caller its own answer.
#include "tools/serve/workbench_api.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/json_escape.h"
#include "testing/grouping_requests.h"
#include "testing/prepared_plugin_suite.h"

namespace zeb::testing {
namespace {

// Keeps one prepared Processor for the whole suite beside the plug-in of the base class, so the
// tables are loaded into it once and each test only builds a WorkbenchApi over the two.
class WorkbenchApiTest : public PreparedPluginSuite {
 protected:
  static void SetUpTestSuite() {
    PreparedPluginSuite::SetUpTestSuite();
    explainer_ = new Processor();
    ASSERT_TRUE(explainer_->Prepare(TablesPath().c_str()));
  }
  static void TearDownTestSuite() {
    delete explainer_;
    explainer_ = nullptr;
    PreparedPluginSuite::TearDownTestSuite();
  }
  static inline Processor* explainer_ = nullptr;
};

TEST_F(WorkbenchApiTest, RefusesWhatIsNoRequest) {
  const WorkbenchApi api(BuiltPlugin(), *explainer_);
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"", "empty"},
      {"{\"Group\":", "not valid JSON"},
      {"[]", "not a JSON object"},
      {"{\"Spell\":{}}", "names no mode"},
      {"{\"Group\":[\"APC\"],\"Spell\":{}}", "names no mode"},
      {"{\"Group\":\"APC\",\"Spell\":[]}", "no \"Spell\""},
      {std::string("{\"Group\":\"APC\",\"Spell\":{}}\0", 27), "zero byte"},
  };
  for (const Case& c : cases) {
    for (const ApiReply& reply : {api.Group(c.body), api.Explain(c.body, {}, false)}) {
      EXPECT_EQ(reply.status, 400) << c.body;
      rapidjson::Document error;
      error.Parse(reply.body.c_str());
      ASSERT_TRUE(error.IsObject() && error.HasMember("Error") && error["Error"].IsString())
          << reply.body;
      EXPECT_NE(std::string(error["Error"].GetString()).find(c.error), std::string::npos)
          << c.body << ": " << reply.body;
    }
  }
  EXPECT_EQ(api.Schema().body, BuiltPlugin().Schema());
}

TEST_F(WorkbenchApiTest, DeeplyNestedBodiesAreAnsweredNotCrashedOn) {
  const WorkbenchApi api(BuiltPlugin(), *explainer_);
  constexpr size_t kDepth = 300000;  // far beyond any thread's stack, read recursively
  const std::string unclosed(kDepth, '[');
  for (const ApiReply& reply : {api.Group(unclosed), api.Explain(unclosed, {}, false)}) {
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(reply.body.find("not valid JSON"), std::string::npos) << reply.body.substr(0, 200);
  }
  // A request that is valid JSON, with a deep member the plug-in does not read.
  const std::string request =
      "{\"Group\":\"APC\",\"Spell\":{\"Id\":\"S1\",\"Deep\":" + std::string(kDepth, '[') +
      std::string(kDepth, ']') + "}}";
  const ApiReply grouped = api.Group(request);
  EXPECT_EQ(grouped.status, 200);
  EXPECT_EQ(grouped.body, BuiltPlugin().Process(request));
  EXPECT_EQ(api.Explain(request, {}, false).status, 200);
}

// A CSV header and the rows of one spell become the request zeb group would
// send for them: names matched, values trimmed and upper-cased, the rows of
// the spell its episodes; what cannot be read is refused, saying where.
TEST_F(WorkbenchApiTest, CsvRowsBecomeTheRequestZebGroupSends) {
  const WorkbenchApi api(BuiltPlugin(), *explainer_);
  const auto csv = [](const std::string& text, const std::string& mode) {
    std::string body = "{\"Csv\":";
    AppendJsonString(&body, text);
    return body + ",\"Mode\":\"" + mode + "\"}";
  };
  const ApiReply read = api.RequestFromCsv(
      csv("SPELLID;Id;Age;Diagnosis_01;Ward\nS1;E1; 54 ;z491;W1\nS1;E2;54;c341;W2\n", "apc"));
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(
      read.body,
      R"({"Request":{"Group":"APC","Spell":{"Id":"S1","Episodes":[{"SpellId":"S1","Id":"E1",)"
      R"("Age":"54","Ward":"W1","Diagnosis":["Z491"]},{"SpellId":"S1","Id":"E2","Age":"54",)"
      R"("Ward":"W2","Diagnosis":["C341"]}]}},"Notes":["the CSV: reading SPELLID as SpellId",)"
      R"("the CSV: columns that APC does not read: Ward"]})");
  struct Case {
    std::string body;
    std::string error;
  };
  const Case refused[] = {
      {"[]", "the header line and the spell's rows"},
      {csv("SpellId,Id\nS1,E1\n", "XYZ"), "its modes: APC, NAC"},
      {csv("SpellId,Id,Id\nS1,E1,E1\n", "APC"), "the column Id appears twice"},
      {csv("SpellId,Id\nS1,E1\nS2,E1\n", "APC"), "holds 2 spells: give the rows of one"},
      {csv("SpellId,Id\nS1,\"E1\n", "APC"), "line 2: a quoted cell is never closed"},
  };
  for (const Case& c : refused) {
    const ApiReply reply = api.RequestFromCsv(c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    EXPECT_NE(reply.body.find(c.error), std::string::npos) << c.body << ": " << reply.body;
  }
}

TEST_F(WorkbenchApiTest, ManyCallersAtOnceEachGetTheirOwnAnswer) {
  const WorkbenchApi api(BuiltPlugin(), *explainer_);
  std::vector<std::string> requests;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    std::string request = i % 2 ? std::string(kApcRequest) : std::string(kNacRequest);
    const size_t id = request.find("\"Id\":\"") + 6;
    request.replace(id, request.find('"', id) - id, "T" + std::to_string(i));
    requests.push_back(request);
    expected.push_back(BuiltPlugin().Process(request));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&, t] {
      for (size_t i = 0; i < requests.size(); ++i) {
        const size_t r = (i + static_cast<size_t>(t) * 5) % requests.size();
        if (t % 2 == 0) {
          const ApiReply reply = api.Group(requests[r]);
          if (reply.status != 200 || reply.body != expected[r]) ++wrong;
        } else {
          const ApiReply reply = api.Explain(requests[r], {}, false);
          rapidjson::Document report;
          report.Parse(reply.body.c_str());
          if (reply.status != 200 || !report.IsObject() ||
              report["Response"].GetString() != expected[r])
            ++wrong;
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zeb::testing
