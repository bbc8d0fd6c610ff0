// The program: read whole, line endings and comments taken off, and the
// lines that corla-ops turns into records found, so that every stream line
// maps back to a line of the file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "driver.h"

namespace corla {

// Programs and descriptions larger than this are refused: the stages keep
// several copies of the stream in memory.
constexpr size_t largestfile = size_t(64) << 20;

std::string readlines(const std::string &path, SourceFile &file) {
  file.name = path == "-" ? "<stdin>" : path;
  std::string data;
  if (path == "-") {
    std::ostringstream all;
    all << std::cin.rdbuf();
    if (std::cin.bad()) return "error: cannot read standard input";
    data = all.str();
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string("error: cannot open: ") + std::strerror(errno);
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0) return "error: cannot read it";
    if (size_t(size) > largestfile)
      return "error: the file has " + std::to_string(size) + " bytes; corla reads at most " +
             std::to_string(largestfile >> 20) + " MiB";
    in.seekg(0);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return "error: cannot read it";
  }
  if (data.size() > largestfile)
    return "error: the input has more than " + std::to_string(largestfile >> 20) +
           " MiB; corla reads at most that";
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t nul = line.find('\0');
    if (nul != std::string::npos)
      return std::to_string(file.lines.size() + 1) + ":" + std::to_string(nul + 1) +
             ": error: a NUL byte: this is not a text file";
    file.lines.push_back(std::move(line));
    start = end + 1;
  }
  return "";
}

// The line without its comment and the blanks before it.
static std::string uncomment(const std::string &line, const std::vector<std::string> &openers) {
  size_t cut = line.size();
  for (const std::string &opener : openers) cut = std::min(cut, line.find(opener));
  if (cut == line.size()) return line;
  while (cut > 0 && (line[cut - 1] == ' ' || line[cut - 1] == '\t')) --cut;
  return line.substr(0, cut);
}

// Whether corla-ops writes a record for the line: something after its last
// flag request.
static bool isrecord(const std::string &text) {
  std::vector<Word> ws = words(text);
  size_t last = 0;
  for (size_t i = 0; i < ws.size(); ++i)
    if (ws[i].text == "?") last = i + 1;
  return last < ws.size();
}

Program readprogram(const Options &options, const Description &description) {
  Program program;
  std::string problem = readlines(options.input, program.file);
  if (!problem.empty()) {
    printproblem(program.file.name, problem);
    std::exit(exiterror);
  }
  for (size_t i = 0; i < program.file.lines.size(); ++i) {
    program.text.push_back(uncomment(program.file.lines[i], description.comments));
    if (isrecord(program.text.back())) program.records.push_back(int(i));
  }
  return program;
}

}  // namespace corla
