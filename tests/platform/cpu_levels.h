// A test parameterised by vector level: each test runs with every fast path
// at that level (through cpu::ScopedLevelOverride), and is skipped where the
// processor lacks it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/cpu.h"

namespace loomfold::testing {

inline constexpr cpu::Level kCpuLevels[] = {cpu::Level::kBaseline, cpu::Level::kSsse3,
                                            cpu::Level::kAvx2};

inline std::string CpuLevelName(const ::testing::TestParamInfo<cpu::Level>& param_info) {
  switch (param_info.param) {
    case cpu::Level::kBaseline:
      return "Baseline";
    case cpu::Level::kSsse3:
      return "Ssse3";
    case cpu::Level::kAvx2:
      return "Avx2";
  }
  return "Unknown";
}

class AtCpuLevel : public ::testing::TestWithParam<cpu::Level> {
 protected:
  void SetUp() override {
    if (GetParam() > cpu::DetectedLevel()) GTEST_SKIP() << "the processor lacks this level";
    level_.emplace(GetParam());
  }
  void TearDown() override { level_.reset(); }

 private:
  std::optional<cpu::ScopedLevelOverride> level_;
};

}  // namespace loomfold::testing
