// The batch mode run in the test's own process, its messages caught.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/batch_mode.h"

namespace loomfold::test {

struct BatchRun {
  int status = -1;
  std::string messages;
};

// RunMergeToFile with converter and options, its messages into
// BatchRun::messages; standard output ("-") is output_fd.
inline BatchRun RunBatch(const std::string& folder, const std::string& output,
                         const CodePageConverter& converter, int output_fd = 1,
                         const MergeOptions& options = {}) {
  BatchRun run;
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  BatchStreams streams;
  streams.messages = stream;
  streams.output_fd = output_fd;
  run.status = RunMergeToFile(folder, output, converter, streams, options);
  std::fclose(stream);
  run.messages.assign(buffer, size);
  std::free(buffer);
  return run;
}

}  // namespace loomfold::test
