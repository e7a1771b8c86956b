// A test suite whose tests share the built plug-in, prepared once on the
// "grouping" fixture tables with the test key.
#ifndef ZEB_TESTING_PREPARED_PLUGIN_SUITE_H_
#define ZEB_TESTING_PREPARED_PLUGIN_SUITE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/test_support.h"

namespace zeb::testing {

class PreparedPluginSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = std::make_unique<ScopedTestKey>();
    tables_ = std::make_unique<TempDir>();
    BuildTableSet("grouping", tables_->path());
    ASSERT_TRUE(BuiltPlugin().CS_Prepare(tables_->path().c_str()));
  }
  static void TearDownTestSuite() {
    tables_.reset();
    key_.reset();
  }

  // The tables directory, with its trailing '/'.
  static const std::string& TablesPath() { return tables_->path(); }

 private:
  static inline std::unique_ptr<ScopedTestKey> key_;
  static inline std::unique_ptr<TempDir> tables_;
};

}  // namespace zeb::testing

#endif  // ZEB_TESTING_PREPARED_PLUGIN_SUITE_H_
