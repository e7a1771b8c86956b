// The workbench's API without HTTP, in-process (so that it runs under the
// sanitizers too): what it refuses with 400, that grouping is the plug-in's
// response byte for byte, and that grouping and explaining from many threads
// at once give each caller its own answer.
#include "tools/serve/workbench_api.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/grouping_requests.h"
#include "testing/prepared_plugin_suite.h"

namespace zeb::testing {
namespace {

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
