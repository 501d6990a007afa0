// Golden transcripts: the frames a browser sends and the frames and log
// lines the host must answer with.
//
// One directive per line; '#' starts a comment line.
//   in <json>             a frame whose body is the rest of the line
//   in-empty              a frame of length zero
//   in-oversized <n>      a frame of n bytes (over the limit: skipped)
//   in-cut-header <k>     the first k bytes of a header, then end of input
//   out <json>            the next frame expected, byte for byte
//   log <line>            the next diagnostic line expected
//   exit <status>         the exit status expected
#ifndef TESTS_EXTENSION_HOST_TRANSCRIPT_FILE_H_
#define TESTS_EXTENSION_HOST_TRANSCRIPT_FILE_H_

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/extension/host/ScriptedStreams.h"

namespace vantiro_host_test {

struct Transcript {
  std::vector<uint8_t> input;
  std::vector<std::string> outputs;
  std::vector<std::string> logs;
  int exit_status = 0;
};

inline Transcript ReadTranscript(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot open " + path);
  Transcript t;
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "in") {
      Append(t.input, Frame(rest));
    } else if (word == "in-empty") {
      Append(t.input, Header(0));
    } else if (word == "in-oversized") {
      const size_t n = std::stoul(rest);
      Append(t.input, Header(static_cast<uint32_t>(n)));
      Append(t.input, std::vector<uint8_t>(n, '{'));
    } else if (word == "in-cut-header") {
      std::vector<uint8_t> h = Header(9);
      h.resize(std::stoul(rest));
      Append(t.input, h);
    } else if (word == "out") {
      t.outputs.push_back(rest);
    } else if (word == "log") {
      t.logs.push_back(rest);
    } else if (word == "exit") {
      t.exit_status = std::stoi(rest);
    } else {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": unknown directive " + word);
    }
  }
  return t;
}

}  // namespace vantiro_host_test

#endif  // TESTS_EXTENSION_HOST_TRANSCRIPT_FILE_H_
